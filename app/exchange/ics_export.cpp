/*
 * Turns tasks into iCalendar text. NewItem builds each task's VTODO with libical, then reads the
 * written text back into content lines. ItemCalendar then either lays that fresh item over a
 * calendar kept from earlier, or wraps it in a new calendar. In the overlay, only the property
 * groups in kGroups whose fields differ from the kept task are replaced. TaskItem folds one such
 * calendar into text, and TasksToIcs gathers every item's components into one calendar, with each
 * time zone once. One DTSTAMP, from now in UTC, serves every item of a call.
 */
#include "app/exchange/ics_export.h"

#include <QString>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>

#include "app/exchange/ics_common.h"
#include "app/exchange/ics_reader.h"
#include "app/exchange/local_time.h"
#include "app/exchange/sync_items.h"
#include "app/store/codes.h"
#include "app/store/decimal.h"
#include "app/store/errors.h"

namespace plenara {

namespace {

using ics::Component;

// Only the day part is written, in compact form: 2004-05-10 gives 20040510.
std::string DateText(TDateTime value) {
  const YearMonthDay d = DecodeDate(value);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", d.year, d.month, d.day);
  return buf;
}

std::string LocalDateTimeText(TDateTime value) {
  // The time of day is written as local time with no zone: 08:30 on 2004-05-09 gives
  // 20040509T083000.
  const int seconds = MillisecondOfDay(value) / 1000;
  char buf[96];
  std::snprintf(buf, sizeof buf, "T%02d%02d%02d", seconds / 3600 % 24, seconds / 60 % 60,
                seconds % 60);
  return DateText(value) + buf;
}

// "yyyymmddThhmmssZ" of a local date-time.
std::string UtcText(TDateTime local) {
  const time_t seconds = static_cast<time_t>(LocalToUtcSeconds(local));
  std::tm utc{};
  // gmtime_r splits the seconds into UTC fields. tm_year counts from 1900 and tm_mon from 0, which
  // is why the offsets are added below.
  gmtime_r(&seconds, &utc);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return buf;
}

// Dates and times go in as text: libical's typed values stop at the year
// 3000, Plenara's dates at 9999.
void AddLine(icalcomponent* item, const std::string& line) {
  // libical parses the whole content line. A null result means it rejected the line, and the
  // export stops with an AppError naming it.
  icalproperty* p = icalproperty_new_from_string(line.c_str());
  if (p == nullptr) throw AppError("libical does not take the line \"" + line + "\"");
  icalcomponent_add_property(item, p);
}

// iCalendar's text has no carriage returns: a line break is one LF.
std::string LineBreaks(std::string_view text) {
  // A CR LF pair and a lone CR each become one LF, so a CR LF b CR c gives a LF b LF c.
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

void AddX(icalcomponent* item, std::string_view name, const std::string& value) {
  // The value is made first, and the X- name is set on it afterwards.
  icalproperty* p = icalproperty_new_x(LineBreaks(value).c_str());
  icalproperty_set_x_name(p, std::string(name).c_str());
  icalcomponent_add_property(item, p);
}

void AddX(icalcomponent* item, std::string_view name, int32_t value) {
  // Numbers are written as decimal text.
  AddX(item, name, std::to_string(value));
}

// The repetition of a recurring task as iCalendar states it ("FREQ=...")
// when it can.
std::optional<std::string> Repetition(const TaskRecord& task) {
  // Only a recurring task with both Period and Occur set can repeat; anything else gives no rule.
  if (task.typedo != Code(TaskType::kRecurring) || !task.Period || !task.Occur) {
    return std::nullopt;
  }
  int32_t period = 0;
  try {
    // Period is stored as text, and one that is not a whole number gives no rule.
    period = StrToInt(*task.Period);
  } catch (const ConvertError&) {
    return std::nullopt;
  }
  // INTERVAL is only written for values from 1 to 65535.
  if (*task.Occur < 1 || *task.Occur > 65535) return std::nullopt;
  std::string rule;
  switch (period) {
    case Code(RepeatUnit::kDay):
      rule = "FREQ=DAILY";
      break;
    case Code(RepeatUnit::kWeek):
      rule = "FREQ=WEEKLY";
      break;
    case Code(RepeatUnit::kMonth):
      rule = "FREQ=MONTHLY";
      break;
    default:
      return std::nullopt;
  }
  // For example, a weekly task every 2 weeks up to 2004-06-30 gives
  // FREQ=WEEKLY;INTERVAL=2;UNTIL=20040630.
  rule += ";INTERVAL=" + std::to_string(*task.Occur);
  // An end date before the day the task was entered never ends the chain.
  if (task.UntilDate && (!task.Enterdate || DateOf(*task.UntilDate) >= DateOf(*task.Enterdate))) {
    rule += ";UNTIL=" + DateText(*task.UntilDate);
  }
  return rule;
}

// The task's item as libical builds it, then read into its lines.
ics::IcsComponent NewItem(const TaskRecord& task, const ItemIdentity& id,
                          const std::string& stamp) {
  // Component frees the libical tree when this function returns, after its text has been copied
  // out.
  Component item(icalcomponent_new(ICAL_VTODO_COMPONENT));
  icalcomponent_add_property(item.get(), icalproperty_new_uid(id.uid.c_str()));
  AddLine(item.get(), "DTSTAMP:" + stamp);
  // CREATED is the entry day's midnight in local time, given in UTC.
  if (task.Enterdate) AddLine(item.get(), "CREATED:" + UtcText(DateOf(*task.Enterdate)));

  const bool sub = task.issub.value_or(false);
  // A sub-task is named by its SubTitle, or by its Title when that is null, and its Title then
  // goes into X-PLENARA-GROUP.
  const std::string name = sub && task.SubTitle ? *task.SubTitle : task.Title.value_or("");
  icalcomponent_add_property(item.get(), icalproperty_new_summary(LineBreaks(name).c_str()));
  if (sub) AddX(item.get(), ics::kXGroup, task.Title.value_or(""));
  // The parent link needs a known parent UID; without one, the sub-task is written unlinked.
  if (sub && !id.parent_uid.empty()) {
    icalproperty* related = icalproperty_new_relatedto(id.parent_uid.c_str());
    icalproperty_add_parameter(related, icalparameter_new_reltype(ICAL_RELTYPE_PARENT));
    icalcomponent_add_property(item.get(), related);
  }
  if (task.Note && !task.Note->empty()) {
    icalcomponent_add_property(item.get(),
                               icalproperty_new_description(LineBreaks(*task.Note).c_str()));
  }

  // A missing status counts as not started.
  const int32_t status = task.status.value_or(Code(TaskStatus::kNotStarted));
  // A completed occurrence of a recurring task is history, not a series.
  const std::optional<std::string> rule =
      status == Code(TaskStatus::kComplete) ? std::nullopt : Repetition(task);
  // DUE is written for every task with a DoDate, but DTSTART only when there is a rule.
  if (task.DoDate) {
    // A repetition counts from its start, which for a task is its due date.
    if (rule) AddLine(item.get(), "DTSTART;VALUE=DATE:" + DateText(*task.DoDate));
    AddLine(item.get(), "DUE;VALUE=DATE:" + DateText(*task.DoDate));
  }
  if (rule) AddLine(item.get(), "RRULE:" + *rule);

  if (task.Priority) {
    if (const auto p = ics::ToIcalPriority(*task.Priority)) {
      icalcomponent_add_property(item.get(), icalproperty_new_priority(*p));
    }
  }
  // Complete maps to COMPLETED, started to IN-PROCESS, and every other status to NEEDS-ACTION.
  icalcomponent_add_property(
      item.get(),
      icalproperty_new_status(status == Code(TaskStatus::kComplete)  ? ICAL_STATUS_COMPLETED
                              : status == Code(TaskStatus::kStarted) ? ICAL_STATUS_INPROCESS
                                                                     : ICAL_STATUS_NEEDSACTION));
  if (status == Code(TaskStatus::kComplete)) {
    icalcomponent_add_property(item.get(), icalproperty_new_percentcomplete(100));
  }
  // COMPLETED carries the completion day's midnight in UTC.
  if (task.CompleteDate) AddLine(item.get(), "COMPLETED:" + UtcText(DateOf(*task.CompleteDate)));

  if (task.Hyperlink && !task.Hyperlink->empty()) {
    const bool linked = task.HyperLinked.value_or(false);
    // Only a linked value that holds :// and no line break goes out as URL. Any other link text is
    // kept in X-PLENARA-LINK, so an import can restore it.
    if (linked && task.Hyperlink->find("://") != std::string::npos &&
        task.Hyperlink->find_first_of("\r\n") == std::string::npos) {
      icalcomponent_add_property(item.get(), icalproperty_new_url(task.Hyperlink->c_str()));
    } else {
      AddX(item.get(), ics::kXLink, *task.Hyperlink);
    }
  }
  if (task.HyperLinked) AddX(item.get(), ics::kXLinked, *task.HyperLinked ? "TRUE" : "FALSE");

  // These fields have no place in iCalendar. Each one that is set goes out under Plenara's own
  // property name.
  if (task.typedo) AddX(item.get(), ics::kXType, *task.typedo);
  if (task.StartDate) AddX(item.get(), ics::kXStarted, DateText(*task.StartDate));
  if (task.ListDate) AddX(item.get(), ics::kXListDate, DateText(*task.ListDate));
  if (task.daysbefore) AddX(item.get(), ics::kXDaysBefore, *task.daysbefore);
  if (task.showindailyoption) AddX(item.get(), ics::kXShow, *task.showindailyoption);
  if (task.Occur) AddX(item.get(), ics::kXOccur, *task.Occur);
  if (task.Period) AddX(item.get(), ics::kXPeriod, *task.Period);
  if (task.UntilDate) AddX(item.get(), ics::kXUntil, DateText(*task.UntilDate));
  if (task.Weekends) AddX(item.get(), ics::kXWeekends, *task.Weekends);
  if (task.Shedbase) AddX(item.get(), ics::kXBase, *task.Shedbase);
  if (task.Weekstring) AddX(item.get(), ics::kXWeekday, *task.Weekstring);
  if (task.Monthdates) AddX(item.get(), ics::kXMonthDay, *task.Monthdates);
  if (!id.device.empty()) AddX(item.get(), ics::kXDevice, id.device);

  if (task.Reminderdate) {
    // Only a reminder-type task gets a displayed alarm, triggered at the reminder time in UTC.
    if (task.typedo == Code(TaskType::kReminder)) {
      icalcomponent* alarm = icalcomponent_new(ICAL_VALARM_COMPONENT);
      icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
      icalcomponent_add_property(alarm, icalproperty_new_description(LineBreaks(name).c_str()));
      AddLine(alarm, "TRIGGER;VALUE=DATE-TIME:" + UtcText(*task.Reminderdate));
      icalcomponent_add_component(item.get(), alarm);
    }
    // The local reminder time is kept for every task that has one, whatever its type.
    AddX(item.get(), ics::kXReminder, LocalDateTimeText(*task.Reminderdate));
  }

  // libical returns a heap string that the caller owns, so it is copied into a std::string and
  // then freed.
  char* text = icalcomponent_as_ical_string_r(item.get());
  const std::string written(text);
  std::free(text);
  // Read back through a calendar: the reader wants one around its items.
  std::vector<ics::IcsComponent> read =
      ics::ReadCalendars("BEGIN:VCALENDAR\r\n" + written + "END:VCALENDAR\r\n");
  // The one calendar read back holds the one VTODO built here, with any VALARM as its child.
  ics::IcsComponent out = std::move(read.front().children.front());

  // A category is one text: its commas escaped (libical would write them
  // as separators between categories).
  if (task.Category && !task.Category->empty()) {
    out.properties.push_back({0, "CATEGORIES", {}, ics::EscapeText(LineBreaks(*task.Category))});
  }
  return out;
}

// The properties that carry each group of fields. A group whose fields
// changed has all of its properties written anew.
struct FieldGroup {
  // The names of every property this group owns; they are replaced together.
  std::vector<std::string_view> properties;
  // When set, the master's VALARM children are replaced along with the properties.
  bool alarms = false;
  // Returns true when the new task and the kept one differ in this group's fields.
  bool (*changed)(const TaskRecord& a, const TaskRecord& b);
};

// kStatusGroup indexes this array, so adding or moving entries means updating it too.
const FieldGroup kGroups[] = {
    {{"SUMMARY", ics::kXGroup, "RELATED-TO"},
     false,
     [](const TaskRecord& a, const TaskRecord& b) {
       // A null issub counts as false, so null against false is no change.
       return a.Title != b.Title || a.SubTitle != b.SubTitle ||
              a.issub.value_or(false) != b.issub.value_or(false);
     }},
    {{"DESCRIPTION"},
     false,
     [](const TaskRecord& a, const TaskRecord& b) {
       // A null note counts as an empty one.
       return a.Note.value_or("") != b.Note.value_or("");
     }},
    {{"DUE", "DTSTART", "DURATION", "RRULE", ics::kXType, ics::kXOccur, ics::kXPeriod, ics::kXUntil,
      ics::kXWeekends, ics::kXBase, ics::kXWeekday, ics::kXMonthDay},
     false,
     [](const TaskRecord& a, const TaskRecord& b) {
       return a.DoDate != b.DoDate || a.typedo != b.typedo || a.Occur != b.Occur ||
              a.Period != b.Period || a.UntilDate != b.UntilDate || a.Weekends != b.Weekends ||
              a.Shedbase != b.Shedbase || a.Weekstring != b.Weekstring ||
              a.Monthdates != b.Monthdates ||
              // Completing an occurrence of Plenara's own series makes it
              // history: its repetition goes to the next occurrence's task.
              (a.typedo == Code(TaskType::kRecurring) &&
               (a.status == Code(TaskStatus::kComplete)) !=
                   (b.status == Code(TaskStatus::kComplete)));
     }},
    {{"CREATED"},
     false,
     [](const TaskRecord& a, const TaskRecord& b) { return a.Enterdate != b.Enterdate; }},
    {{ics::kXStarted},
     false,
     [](const TaskRecord& a, const TaskRecord& b) { return a.StartDate != b.StartDate; }},
    {{"STATUS", "PERCENT-COMPLETE", "COMPLETED"},
     false,
     [](const TaskRecord& a, const TaskRecord& b) {
       // STATUS, PERCENT-COMPLETE and COMPLETED are all rewritten when either field changes.
       return a.status != b.status || a.CompleteDate != b.CompleteDate;
     }},
    {{"PRIORITY"},
     false,
     [](const TaskRecord& a, const TaskRecord& b) { return a.Priority != b.Priority; }},
    {{"CATEGORIES", ics::kXCategory},
     false,
     [](const TaskRecord& a, const TaskRecord& b) { return a.Category != b.Category; }},
    {{"URL", ics::kXLink, ics::kXLinked},
     false,
     [](const TaskRecord& a, const TaskRecord& b) {
       return a.Hyperlink != b.Hyperlink || a.HyperLinked != b.HyperLinked;
     }},
    {{ics::kXReminder},
     true,
     [](const TaskRecord& a, const TaskRecord& b) {
       // The alarm also depends on the task being a reminder, so a change of type rewrites it.
       return a.Reminderdate != b.Reminderdate ||
              (a.typedo == Code(TaskType::kReminder)) != (b.typedo == Code(TaskType::kReminder));
     }},
    {{ics::kXListDate, ics::kXDaysBefore, ics::kXShow},
     false,
     [](const TaskRecord& a, const TaskRecord& b) {
       return a.ListDate != b.ListDate || a.daysbefore != b.daysbefore ||
              a.showindailyoption != b.showindailyoption;
     }},
};

// kGroups' entry of the status.
constexpr size_t kStatusGroup = 5;

// The override that completes `occurrence` of the series `master`.
ics::IcsComponent CompletedOccurrence(const ics::IcsComponent& master,
                                      const ics::IcsComponent& fresh,
                                      const icaltimetype& occurrence, const std::string& stamp) {
  // The override carries only what marks the occurrence: the series UID, a stamp, the
  // RECURRENCE-ID, the summary and the fresh item's completion lines.
  ics::IcsComponent done;
  done.name = "VTODO";
  // The master's UID line is copied as it stands.
  done.properties.push_back(*master.First("UID"));
  done.properties.push_back({0, "DTSTAMP", {}, stamp});
  const ics::ContentLine* start = master.First("DTSTART");
  if (start == nullptr) start = master.First("DUE");
  // The start's parameters, such as VALUE=DATE or TZID, carry over, so the RECURRENCE-ID takes the
  // start's form.
  ics::ContentLine id{0, "RECURRENCE-ID", start->params, ""};
  icaltimetype at = occurrence;
  // Without a zone, the time is written as given rather than converted.
  at.zone = nullptr;
  id.value = icaltime_as_ical_string(at);
  // A UTC start makes a UTC id: DTSTART:20040510T090000Z and an occurrence one week on give
  // 20040517T090000Z.
  if (!at.is_date && !start->value.empty() && start->value.back() == 'Z') id.value += 'Z';
  done.properties.push_back(id);
  if (const ics::ContentLine* summary = master.First("SUMMARY"))
    done.properties.push_back(*summary);
  for (std::string_view name : {"STATUS", "PERCENT-COMPLETE", "COMPLETED"}) {
    if (const ics::ContentLine* p = fresh.First(name)) done.properties.push_back(*p);
  }
  return done;
}

bool Named(const ics::ContentLine& p, std::string_view name) {
  return p.name == name;
}

// Replaces the properties named `names` of `into` with those of `from`.
void Replace(ics::IcsComponent& into, const ics::IcsComponent& from,
             const std::vector<std::string_view>& names) {
  // Lines named in `names` are removed first. A RELATED-TO line is removed only when it has no
  // RELTYPE or a PARENT one, in any letter case.
  std::erase_if(into.properties, [&](const ics::ContentLine& p) {
    for (std::string_view n : names) {
      if (!Named(p, n)) continue;
      // Only the parent link is Plenara's: other relations stay.
      if (n == "RELATED-TO") {
        const std::string* type = p.Param("RELTYPE");
        return type == nullptr || QString::fromStdString(*type).toUpper() == "PARENT";
      }
      return true;
    }
    return false;
  });
  // Then every matching line of `from` is appended, in `from`'s order.
  for (const ics::ContentLine& p : from.properties) {
    for (std::string_view n : names) {
      if (Named(p, n)) into.properties.push_back(p);
    }
  }
}

void Set(ics::IcsComponent& c, std::string_view name, const std::string& value) {
  // Every line of that name gives way to a single line with the new value.
  std::erase_if(c.properties, [&](const ics::ContentLine& p) { return p.name == name; });
  c.properties.push_back({0, std::string(name), {}, value});
}

// The kept item with the task's changes written in: its master to-do
// (the component without RECURRENCE-ID) is changed, all else stays.
std::optional<ics::IcsComponent> Overlay(const TaskRecord& task, const ItemIdentity& id,
                                         const ics::IcsComponent& fresh, const std::string& stamp) {
  std::vector<ics::IcsComponent> calendars;
  try {
    // Kept text that cannot be read gives nothing, and the caller then writes a new calendar
    // instead.
    calendars = ics::ReadCalendars(id.kept);
  } catch (const ics::IcsError&) {
    return std::nullopt;
  }
  if (calendars.empty()) return std::nullopt;
  ics::IcsComponent calendar = std::move(calendars.front());
  ics::IcsComponent* master = nullptr;
  // The master is the first VTODO without a RECURRENCE-ID; without one there is nothing to
  // overlay.
  for (ics::IcsComponent& c : calendar.children) {
    if (c.name == "VTODO" && c.First("RECURRENCE-ID") == nullptr) {
      master = &c;
      break;
    }
  }
  if (master == nullptr) return std::nullopt;
  // kept_task is dereferenced here because ItemCalendar calls this only when it is set.
  const TaskRecord& before = *id.kept_task;
  bool changed = false;
  // An occurrence of a series Plenara cannot hold is completed as the
  // series' other programs complete one: by an override, the series going
  // on.
  const FieldGroup* completing = nullptr;
  std::optional<ics::IcsComponent> occurrence_done;
  // This path needs a kept series with an RRULE, a task that is not Plenara's own recurring kind,
  // and a status that turned complete in this change.
  if (master->First("RRULE") != nullptr && task.typedo != Code(TaskType::kRecurring) &&
      task.status == Code(TaskStatus::kComplete) && before.status != Code(TaskStatus::kComplete)) {
    std::vector<const ics::IcsComponent*> overrides;
    for (const ics::IcsComponent& c : calendar.children) {
      if (c.name == "VTODO" && c.First("RECURRENCE-ID") != nullptr) overrides.push_back(&c);
    }
    // When no occurrence is open, the status group is written into the master in the loop below as
    // usual.
    if (const auto occurrence = ics::OpenOccurrence(*master, overrides)) {
      occurrence_done = CompletedOccurrence(*master, fresh, *occurrence, stamp);
      completing = &kGroups[kStatusGroup];
      changed = true;
    }
  }
  for (const FieldGroup& group : kGroups) {
    // Once an override completes the occurrence, the status group is skipped, so the master stays
    // open.
    if (&group == completing || !group.changed(task, before)) continue;
    changed = true;
    Replace(*master, fresh, group.properties);
    // Alarms are swapped whole: every kept VALARM goes, and the fresh ones come in.
    if (group.alarms) {
      std::erase_if(master->children,
                    [](const ics::IcsComponent& c) { return c.name == "VALARM"; });
      for (const ics::IcsComponent& c : fresh.children) {
        if (c.name == "VALARM") master->children.push_back(c);
      }
    }
  }
  // Every item says which one it is (its overrides too); a changed one says
  // when it changed.
  const ics::ContentLine* old_uid = master->First("UID");
  const std::string was = old_uid == nullptr ? "" : old_uid->value;
  // The master and every VTODO that shared its old UID, overrides among them, take the fresh
  // item's UID.
  for (ics::IcsComponent& c : calendar.children) {
    const ics::ContentLine* uid = c.First("UID");
    if (c.name == "VTODO" && (&c == master || (uid != nullptr && uid->value == was))) {
      Set(c, "UID", fresh.First("UID")->value);
    }
  }
  if (changed) {
    // A change stamps the master with this call's stamp, both as DTSTAMP and as LAST-MODIFIED.
    Set(*master, "DTSTAMP", stamp);
    Set(*master, "LAST-MODIFIED", stamp);
    if (const ics::ContentLine* sequence = master->First("SEQUENCE")) {
      // SEQUENCE is raised only where one exists: 3 gives 4, while a negative or unreadable value
      // gives 1.
      const long n = std::strtol(sequence->value.c_str(), nullptr, 10);
      Set(*master, "SEQUENCE", std::to_string(n < 0 ? 1 : n + 1));
    }
    // The device line is replaced only on a change, so an unchanged item keeps the device that
    // last changed it.
    Replace(*master, fresh, {ics::kXDevice});
  }
  // Last: it moves the components (and `master`).
  if (occurrence_done) calendar.children.push_back(std::move(*occurrence_done));
  return calendar;
}

ics::IcsComponent NewCalendar(std::string_view version) {
  ics::IcsComponent calendar;
  calendar.name = "VCALENDAR";
  calendar.properties.push_back({0, "VERSION", {}, "2.0"});
  // PRODID carries the version the caller passes in.
  calendar.properties.push_back(
      {0, "PRODID", {}, "-//Plenara//Plenara " + std::string(version) + "//EN"});
  calendar.properties.push_back({0, "CALSCALE", {}, "GREGORIAN"});
  return calendar;
}

// The item's calendar: the kept one with the changes, or a new one.
ics::IcsComponent ItemCalendar(const TaskRecord& task, const ItemIdentity& id,
                               const std::string& stamp, std::string_view version) {
  const ics::IcsComponent fresh = NewItem(task, id, stamp);
  // Overlay needs both the kept text and the kept task. When either is missing, or Overlay gives
  // nothing, the fresh item goes into a new calendar.
  if (!id.kept.empty() && id.kept_task) {
    if (std::optional<ics::IcsComponent> kept = Overlay(task, id, fresh, stamp)) return *kept;
  }
  ics::IcsComponent calendar = NewCalendar(version);
  calendar.children.push_back(fresh);
  return calendar;
}

}  // namespace

std::string TaskItem(const TaskRecord& task, const ItemIdentity& id, TDateTime now,
                     std::string_view version) {
  // The item calendar is folded into text, and now becomes its UTC stamp.
  return ics::FoldedText(ItemCalendar(task, id, UtcText(now), version));
}

std::string TasksToIcs(const std::vector<TaskRecord>& tasks, TDateTime now,
                       std::string_view version, const std::vector<ItemIdentity>* ids) {
  ics::IcsComponent calendar = NewCalendar(version);
  // One stamp serves every item of this export.
  const std::string stamp = UtcText(now);
  std::set<std::string> zones;
  for (size_t i = 0; i < tasks.size(); ++i) {
    ItemIdentity id;
    // ids may be null or shorter than tasks. A task without an identity, or with an empty UID,
    // gets a new UID.
    if (ids != nullptr && i < ids->size()) {
      id = (*ids)[i];
    }
    if (id.uid.empty()) id.uid = NewUid();
    ics::IcsComponent item = ItemCalendar(tasks[i], id, stamp, version);
    for (ics::IcsComponent& c : item.children) {
      // A time zone once, however many items use it.
      if (c.name == "VTIMEZONE") {
        const ics::ContentLine* tzid = c.First("TZID");
        if (tzid == nullptr || !zones.insert(tzid->value).second) continue;
        calendar.children.insert(calendar.children.begin() + static_cast<long>(zones.size() - 1),
                                 std::move(c));
      } else {
        // Every other component follows the zones, in the order the items give them.
        calendar.children.push_back(std::move(c));
      }
    }
  }
  return ics::FoldedText(calendar);
}

}  // namespace plenara
