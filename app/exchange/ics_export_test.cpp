// The export read back by libical's own parser. The tests run with
// TZ=Europe/Berlin (see CMakeLists.txt): UTC values are an hour or two off
// the local ones.
#include "app/exchange/ics_export.h"

#include <gtest/gtest.h>
#include <libical/ical.h>

#include <map>
#include <string>

#include "app/exchange/ics_common.h"
#include "app/store/codes.h"

namespace plenara {
namespace {

// Owns the calendar libical parses from the text through ics::Component; a null calendar means the
// text did not parse, which each test asserts before using it.
struct Parsed {
  explicit Parsed(const std::string& text) : calendar(icalparser_parse_string(text.c_str())) {}
  ics::Component calendar;

  // VTODO children in file order; the tests index them by the order the tasks were passed to
  // TasksToIcs.
  std::vector<icalcomponent*> Todos() const {
    std::vector<icalcomponent*> out;
    for (icalcomponent* c = icalcomponent_get_first_component(calendar.get(), ICAL_VTODO_COMPONENT);
         c; c = icalcomponent_get_next_component(calendar.get(), ICAL_VTODO_COMPONENT)) {
      out.push_back(c);
    }
    return out;
  }
};

icalproperty* Prop(icalcomponent* c, icalproperty_kind kind) {
  return icalcomponent_get_first_property(c, kind);
}

std::string X(icalcomponent* c, std::string_view name) {
  for (icalproperty* p = Prop(c, ICAL_X_PROPERTY); p;
       p = icalcomponent_get_next_property(c, ICAL_X_PROPERTY)) {
    if (icalproperty_get_x_name(p) == name) return icalproperty_get_x(p);
  }
  return "<none>";
}

// Each time checked through this also proves the export wrote it in UTC, not as floating or zoned
// local time.
std::string Utc(icaltimetype t) {
  EXPECT_TRUE(icaltime_is_utc(t));
  return icaltime_as_ical_string(t);
}

// A plain top-level task of the given type, with Title and SubTitle both set to the name, status
// 0, record 1 and fixed entry and due days that every item's CREATED and DUE are checked against.
TaskRecord Task(std::string title, int32_t type) {
  TaskRecord t;
  t.Title = t.SubTitle = std::move(title);
  t.issub = false;
  t.typedo = type;
  t.status = 0;
  t.RecordId = 1;
  t.Enterdate = EncodeDate(2004, 5, 1);
  t.DoDate = EncodeDate(2004, 5, 10);
  t.Category = "Default";
  return t;
}

TEST(IcsExport, EveryTaskIsAToDoThatLibicalReadsBack) {
  // Semicolon, comma and backslash in the name must survive iCalendar text escaping and come back
  // unchanged.
  TaskRecord one = Task("Call Anna; then Bob, \\ Carl", Code(TaskType::kTask));
  // The CR LF inside the note comes back from libical as a single LF.
  one.Note = "line 1\r\nline 2, with; marks";
  // Priority 2 on the 1 to 5 scale is expected as 3 on iCalendar's scale.
  one.Priority = 2;
  one.status = Code(TaskStatus::kStarted);
  one.Category = "Home, garden";
  one.Hyperlink = "https://example.org/a?b=c";
  one.HyperLinked = true;

  TaskRecord monthly = Task("Rent", Code(TaskType::kRecurring));
  monthly.RecordId = 2;
  // Period "2" with Occur 3 is expected back as FREQ=MONTHLY with INTERVAL=3.
  monthly.Period = "2";
  monthly.Occur = 3;
  monthly.UntilDate = EncodeDate(2005, 1, 31);
  monthly.Priority = 5;
  // An occurrence completed is the series' history, no series of its own.
  TaskRecord done = monthly;
  done.RecordId = 5;
  done.status = Code(TaskStatus::kComplete);
  done.CompleteDate = EncodeDate(2004, 5, 11);

  TaskRecord reminder = Task("Dentist", Code(TaskType::kReminder));
  reminder.RecordId = 3;
  // The day plus 510/1440 of a day, that is 08:30 local time on that day.
  reminder.Reminderdate = EncodeDate(2004, 12, 24) + (8 * 60 + 30) / 1440.0;

  TaskRecord sub = Task("Groceries", Code(TaskType::kTask));
  sub.RecordId = 4;
  sub.issub = true;
  sub.SubTitle = "Milk";

  // "now" is noon local time; with the test zone two hours ahead of UTC in summer, DTSTAMP becomes
  // 10:00 UTC.
  const std::string text =
      TasksToIcs({one, monthly, reminder, sub, done}, EncodeDate(2004, 5, 12) + 0.5, "0.1");
  EXPECT_NE(text.find("\r\n"), std::string::npos) << "iCalendar lines end in CR LF";
  Parsed parsed(text);
  ASSERT_NE(parsed.calendar, nullptr);
  // libical's check of RFC 5545's rules: required and single properties.
  EXPECT_EQ(icalrestriction_check(parsed.calendar.get()), 1) << text;
  EXPECT_STREQ(icalproperty_get_version(Prop(parsed.calendar.get(), ICAL_VERSION_PROPERTY)), "2.0");
  EXPECT_STREQ(icalproperty_get_prodid(Prop(parsed.calendar.get(), ICAL_PRODID_PROPERTY)),
               "-//Plenara//Plenara 0.1//EN");
  const auto todos = parsed.Todos();
  // Five items: the completed occurrence is written as an item of its own, alongside its series.
  ASSERT_EQ(todos.size(), 5u);
  std::map<std::string, int> uids;
  for (icalcomponent* t : todos) {
    ++uids[icalcomponent_get_uid(t)];
    EXPECT_EQ(Utc(icalproperty_get_dtstamp(Prop(t, ICAL_DTSTAMP_PROPERTY))), "20040512T100000Z");
    // Local midnight of the entry day is 22:00 UTC on the day before in the test zone.
    EXPECT_EQ(Utc(icalproperty_get_created(Prop(t, ICAL_CREATED_PROPERTY))), "20040430T220000Z")
        << "local midnight of the day entered";
    const icaltimetype due = icalcomponent_get_due(t);
    // DUE is written as a DATE value with no time of day.
    EXPECT_TRUE(due.is_date);
    EXPECT_EQ(std::string(icaltime_as_ical_string(due)), "20040510");
  }
  // Counting the UIDs through a map proves that no two items share one.
  EXPECT_EQ(uids.size(), 5u) << "every item has its own UID";

  icalcomponent* t = todos[0];
  EXPECT_STREQ(icalcomponent_get_summary(t), "Call Anna; then Bob, \\ Carl");
  EXPECT_STREQ(icalcomponent_get_description(t), "line 1\nline 2, with; marks");
  EXPECT_EQ(icalproperty_get_priority(Prop(t, ICAL_PRIORITY_PROPERTY)), 3);
  EXPECT_EQ(icalcomponent_get_status(t), ICAL_STATUS_INPROCESS);
  EXPECT_STREQ(icalproperty_get_url(Prop(t, ICAL_URL_PROPERTY)), "https://example.org/a?b=c");
  EXPECT_STREQ(icalproperty_get_categories(Prop(t, ICAL_CATEGORIES_PROPERTY)), "Home, garden")
      << "the comma is escaped: one category, not two";
  EXPECT_NE(text.find("CATEGORIES:Home\\, garden\r\n"), std::string::npos) << text;
  // A one-off task gets no RRULE, no DTSTART and no alarm.
  EXPECT_EQ(Prop(t, ICAL_RRULE_PROPERTY), nullptr);
  EXPECT_EQ(Prop(t, ICAL_DTSTART_PROPERTY), nullptr);
  EXPECT_EQ(icalcomponent_get_first_component(t, ICAL_VALARM_COMPONENT), nullptr);

  t = todos[4];
  EXPECT_EQ(icalcomponent_get_status(t), ICAL_STATUS_COMPLETED);
  // A completed task is also marked 100 percent complete, and its completion day is written as
  // local midnight in UTC.
  EXPECT_EQ(icalproperty_get_percentcomplete(Prop(t, ICAL_PERCENTCOMPLETE_PROPERTY)), 100);
  EXPECT_EQ(Utc(icalproperty_get_completed(Prop(t, ICAL_COMPLETED_PROPERTY))), "20040510T220000Z");
  EXPECT_EQ(Prop(t, ICAL_RRULE_PROPERTY), nullptr);
  // No RRULE, because the occurrence is already done, but its unit stays in the program's own
  // property so an import restores it.
  EXPECT_EQ(X(t, "X-PLENARA-PERIOD"), "2") << "the repetition is kept for Plenara";

  t = todos[1];
  EXPECT_EQ(icalcomponent_get_status(t), ICAL_STATUS_NEEDSACTION);
  // Priority 5 maps to 9, the lowest urgency iCalendar has.
  EXPECT_EQ(icalproperty_get_priority(Prop(t, ICAL_PRIORITY_PROPERTY)), 9);
  const icalrecurrencetype rule = icalproperty_get_rrule(Prop(t, ICAL_RRULE_PROPERTY));
  EXPECT_EQ(rule.freq, ICAL_MONTHLY_RECURRENCE);
  EXPECT_EQ(rule.interval, 3);
  // UNTIL is written as a bare date, like DUE.
  EXPECT_EQ(std::string(icaltime_as_ical_string(rule.until)), "20050131");
  EXPECT_EQ(std::string(icaltime_as_ical_string(icalcomponent_get_dtstart(t))), "20040510")
      << "a repetition counts from its start";

  t = todos[2];
  icalcomponent* alarm = icalcomponent_get_first_component(t, ICAL_VALARM_COMPONENT);
  ASSERT_NE(alarm, nullptr);
  EXPECT_EQ(icalproperty_get_action(Prop(alarm, ICAL_ACTION_PROPERTY)), ICAL_ACTION_DISPLAY);
  EXPECT_STREQ(icalproperty_get_description(Prop(alarm, ICAL_DESCRIPTION_PROPERTY)), "Dentist");
  const icaltriggertype trigger = icalproperty_get_trigger(Prop(alarm, ICAL_TRIGGER_PROPERTY));
  // 08:30 local in winter is one hour ahead of UTC, hence 07:30Z.
  EXPECT_EQ(Utc(trigger.time), "20041224T073000Z") << "08:30 in Berlin in winter";
  EXPECT_EQ(X(t, "X-PLENARA-TYPE"), "2");

  t = todos[3];
  // A sub-task's SUMMARY is its own name; the group's name goes in X-PLENARA-GROUP.
  EXPECT_STREQ(icalcomponent_get_summary(t), "Milk") << "a sub-task by its own name";
  EXPECT_EQ(X(t, "X-PLENARA-GROUP"), "Groceries");
}

TEST(IcsExport, RepetitionsIcalendarCannotStateAreLeftToPlenarasOwnProperties) {
  // rule says whether an RRULE is expected; until_in_rule whether it carries an UNTIL.
  struct Case {
    std::string_view why;
    std::optional<std::string> period;
    std::optional<int32_t> occur;
    std::optional<TDateTime> until;
    bool rule;
    bool until_in_rule;
  };
  // Only complete, known units with an interval of at least 1 give an RRULE; in every case
  // X-PLENARA-PERIOD mirrors the Period as stored.
  const Case cases[] = {
      {"daily", "0", 1, std::nullopt, true, false},
      {"weekly until", "1", 2, EncodeDate(2004, 6, 1), true, true},
      // The chain ends only on an end date after the day the task was entered.
      {"end before entry", "1", 2, EncodeDate(2004, 4, 1), true, false},
      {"unit not a number", "x", 1, std::nullopt, false, false},
      {"unknown unit", "3", 1, std::nullopt, false, false},
      {"no interval", "0", 0, std::nullopt, false, false},
      {"no unit", std::nullopt, 1, std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    TaskRecord task = Task("R", Code(TaskType::kRecurring));
    task.Period = c.period;
    task.Occur = c.occur;
    task.UntilDate = c.until;
    // "now" is a bare day here; only the repetition matters in these cases.
    Parsed parsed(TasksToIcs({task}, EncodeDate(2004, 5, 1), "0"));
    icalcomponent* todo = parsed.Todos().at(0);
    icalproperty* rrule = Prop(todo, ICAL_RRULE_PROPERTY);
    EXPECT_EQ(rrule != nullptr, c.rule) << c.why;
    if (rrule) {
      // A null UNTIL time means the rule repeats without end.
      EXPECT_EQ(!icaltime_is_null_time(icalproperty_get_rrule(rrule).until), c.until_in_rule)
          << c.why;
    }
    EXPECT_EQ(X(todo, "X-PLENARA-PERIOD"), c.period.value_or("<none>")) << c.why;
  }
}

TEST(IcsExport, PrioritiesMapOntoIcalendarsScaleAndBack) {
  // The five levels map exactly both ways onto the odd iCalendar values.
  const std::pair<int, int> plenara_to_ical[] = {{1, 1}, {2, 3}, {3, 5}, {4, 7}, {5, 9}};
  for (const auto& [plenara, ical] : plenara_to_ical) {
    EXPECT_EQ(ics::ToIcalPriority(plenara), ical);
    EXPECT_EQ(ics::FromIcalPriority(ical), plenara);
  }
  // Even iCalendar values map onto neighbouring levels as this table gives them: 2 and 4 go to 1
  // and 2, while 6 and 8 go to 4 and 5.
  const std::pair<int, int> ical_to_plenara[] = {{2, 1}, {4, 2}, {6, 4}, {8, 5}};
  for (const auto& [ical, plenara] : ical_to_plenara) {
    EXPECT_EQ(ics::FromIcalPriority(ical), plenara);
  }
  // 0 means undefined in iCalendar, and 10 and -1 lie outside its 0 to 9 range, so none of these
  // gives a priority.
  for (int undefined : {0, 10, -1}) EXPECT_FALSE(ics::FromIcalPriority(undefined).has_value());
  // Levels 0 and 6 lie outside 1 to 5 and count as unset, so no PRIORITY is written for them.
  for (int unset : {0, 6}) EXPECT_FALSE(ics::ToIcalPriority(unset).has_value());
}

}  // namespace
}  // namespace plenara
