// Import of iCalendar to-dos: Plenara's own export read back to the same
// tasks, files as other to-do programs write them, and bad input refused
// at its line with nothing imported. TZ is Europe/Berlin (CMakeLists.txt).
#include "app/exchange/ics_import.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/exchange/ics_export.h"
#include "app/exchange/task_list.h"
#include "app/store/codes.h"
#include "app/store/errors.h"
#include "app/testing/memory_data_module.h"

namespace plenara {
namespace {

using testing::MemoryDataModule;

// Passed as `today` to every import, so items without DUE or CREATED get this day; 12 May 2004 is
// a Wednesday.
const TDateTime kToday = EncodeDate(2004, 5, 12);

// Joins the lines with CRLF, the line ending of iCalendar content lines, so the position of a
// string in the list is the line an error or note names.
std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (std::string_view l : lines) {
    out += l;
    out += "\r\n";
  }
  return out;
}

// One VTODO in a calendar, with the lines given.
std::string Todo(std::initializer_list<std::string_view> lines) {
  // The four header lines come first, so the first line given is the fifth of the file and the
  // second is the sixth, where most refusal cases below expect their error.
  std::string out = Lines({"BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//test//EN", "BEGIN:VTODO"});
  for (std::string_view l : lines) {
    out += l;
    out += "\r\n";
  }
  return out + Lines({"END:VTODO", "END:VCALENDAR"});
}

// A plain open task, due and listed on 10 May; Title and SubTitle both carry the name, as an
// imported top-level task has them, which lets the tests find any task by SubTitle.
TaskRecord Base(std::string title) {
  TaskRecord t;
  t.Title = t.SubTitle = std::move(title);
  t.issub = false;
  t.Enterdate = EncodeDate(2004, 5, 1);
  t.DoDate = EncodeDate(2004, 5, 10);
  t.ListDate = t.DoDate;
  t.daysbefore = 0;
  t.showindailyoption = 1;
  t.typedo = Code(TaskType::kTask);
  t.status = Code(TaskStatus::kNotStarted);
  t.Category = "Default";
  t.SortIndex = 1;
  return t;
}

// Tasks of every kind, with the values that are hard to carry.
std::vector<TaskRecord> SampleTasks() {
  std::vector<TaskRecord> out;
  // Semicolon, comma and backslash must be escaped in an iCalendar TEXT value, and the note's
  // newlines, the trailing one included, must come back unchanged.
  TaskRecord t = Base("Call Anna; then Bob, \\ Carl");
  t.Note = "first line\nsecond, with; marks\n";
  t.Priority = 2;
  t.status = Code(TaskStatus::kStarted);
  t.StartDate = EncodeDate(2004, 5, 3);
  // CATEGORIES separates categories by commas, so this one category survives only if its comma is
  // escaped on export and not split on import.
  t.Category = "Home, garden";
  t.Hyperlink = "http://example.org/a?b=c";
  t.HyperLinked = true;
  out.push_back(t);

  t = Base("  spaced name  ");
  t.daysbefore = 3;
  // Listed three days before it is due: 10 May minus daysbefore 3 gives 7 May, a pair that must
  // come back as it was.
  t.ListDate = EncodeDate(2004, 5, 7);
  // A local path with a space, not marked as a web link, must keep both the space and HyperLinked
  // false through the round trip.
  t.Hyperlink = "/home/anna/Documents/plan b.odt";
  t.HyperLinked = false;
  t.Priority = 5;
  out.push_back(t);

  // A completed repetition with Period "2", Occur 1 and Monthdates, ending 30 April 2005, with its
  // own weekend rule and schedule base, all of which must return field for field.
  t = Base("Rent");
  t.typedo = Code(TaskType::kRecurring);
  t.Period = "2";
  t.Occur = 1;
  t.Monthdates = " 1st day";
  // -1 means no weekday, as for any task that is not weekly; the DAILY quirk case expects the
  // same.
  t.Weekstring = -1;
  t.Weekends = Code(WeekendRule::kToMonday);
  t.Shedbase = Code(ScheduleBase::kComplete);
  t.UntilDate = EncodeDate(2005, 4, 30);
  t.status = Code(TaskStatus::kComplete);
  t.CompleteDate = EncodeDate(2004, 5, 10);
  out.push_back(t);

  t = Base("Dentist");
  t.typedo = Code(TaskType::kReminder);
  // TDateTime counts days, so 08:30 is the fraction 510/1440 of a day added to the date.
  t.Reminderdate = EncodeDate(2004, 7, 1) + (8 * 60 + 30) / 1440.0;
  t.Note = "Bring the card";
  out.push_back(t);

  // A sub-task: Title is its group, SubTitle the task's own name.
  t = Base("Groceries");
  t.issub = true;
  t.SubTitle = "Milk";
  t.Category = "Shop";
  out.push_back(t);

  // Characters of two and three bytes in UTF-8 and the last day the dates allow, 31 December 9999.
  t = Base("Äpfel für Oma – 漢字");
  t.DoDate = EncodeDate(9999, 12, 31);
  t.ListDate = t.DoDate;
  out.push_back(t);
  return out;
}

// What a task holds apart from what the database assigns to a new record.
TaskRecord Comparable(TaskRecord t) {
  // With these cleared, EXPECT_EQ compares every remaining field, so any field the round trip
  // loses or alters fails the comparison.
  t.RecordId.reset();
  t.Subref.reset();
  t.Ref.reset();
  return t;
}

// The sample tasks go out through TasksToIcs and come back through ImportIcs into an empty store,
// in the same order, with no skipped items or notes.
TEST(IcsImport, PlenarasOwnExportComesBackAsTheSameTasks) {
  MemoryDataModule from;
  for (const TaskRecord& t : SampleTasks()) from.tasks().Add(t);
  from.Open("from.vdbd");
  const std::string file = TasksToIcs(ReadTasks(from), kToday, "0.1");

  MemoryDataModule to;
  to.Open("to.vdbd");
  const IcsImportResult result = ImportIcs(to, file, kToday);
  EXPECT_TRUE(result.read.skipped.empty()) << result.Summary("f.ics");
  EXPECT_TRUE(result.read.notes.empty()) << result.Summary("f.ics");
  const std::vector<TaskRecord> back = to.tasks().All();
  const std::vector<TaskRecord> sample = SampleTasks();
  ASSERT_EQ(back.size(), sample.size());
  for (size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(Comparable(back[i]), Comparable(sample[i]))
        << "task " << i << ": " << *sample[i].Title;
    // Every insertion keeps its own RecordId in Subref.
    EXPECT_EQ(back[i].Subref, back[i].RecordId);
  }
  // All six tasks went in under one transaction: exactly one commit.
  EXPECT_EQ(to.commits, 1);

  // The same file again adds nothing: every task is already there.
  const IcsImportResult again = ImportIcs(to, file, kToday);
  // Each item matches a stored task by name, sub-task name, due date, kind and status, so each is
  // skipped and the store keeps its size.
  EXPECT_TRUE(again.read.tasks.empty());
  EXPECT_EQ(again.read.skipped.size(), sample.size());
  EXPECT_EQ(to.tasks().All().size(), sample.size());
}

// A calendar as other to-do programs export it: time zones, sub-items,
// repetitions and alarms of their own kinds, and things that are no tasks.
const std::string kForeign = Lines({
    "BEGIN:VCALENDAR",                                // 1
    "VERSION:2.0",                                    // 2
    "PRODID:-//Other//Tasks 3.1//EN",                 // 3
    "BEGIN:VTIMEZONE",                                // 4
    "TZID:Custom/Zone",                               // 5
    "BEGIN:STANDARD",                                 // 6
    "DTSTART:19700101T000000",                        // 7
    "TZOFFSETFROM:+0500",                             // 8
    "TZOFFSETTO:+0500",                               // 9
    "END:STANDARD",                                   // 10
    "END:VTIMEZONE",                                  // 11
    "BEGIN:VTODO",                                    // 12
    "UID:parent-1",                                   // 13
    "SUMMARY:Move house",                             // 14
    "DUE;TZID=Custom/Zone:20040601T020000",           // 15
    "CATEGORIES:Home,Family",                         // 16
    "PRIORITY:1",                                     // 17
    "END:VTODO",                                      // 18
    "BEGIN:VTODO",                                    // 19
    "UID:child-1",                                    // 20
    "RELATED-TO;RELTYPE=PARENT:parent-1",             // 21
    "SUMMARY:Book the van",                           // 22
    "DUE;VALUE=DATE:20040520",                        // 23
    "PERCENT-COMPLETE:40",                            // 24
    "CREATED:20040401T230000Z",                       // 25
    "URL:file:///home/anna/van%20offer.pdf",          // 26
    "END:VTODO",                                      // 27
    "BEGIN:VEVENT",                                   // 28
    "SUMMARY:Team meeting",                           // 29
    "DTSTART:20040513T090000Z",                       // 30
    "END:VEVENT",                                     // 31
    "BEGIN:VTODO",                                    // 32
    "SUMMARY:Water plants",                           // 33
    "DTSTART;VALUE=DATE:20040503",                    // 34
    "RRULE:FREQ=WEEKLY;INTERVAL=2;COUNT=3;BYDAY=MO",  // 35
    "BEGIN:VALARM",                                   // 36
    "TRIGGER:-PT10M",                                 // 37
    "ACTION:DISPLAY",                                 // 38
    "END:VALARM",                                     // 39
    "END:VTODO",                                      // 40
    "BEGIN:VTODO",                                    // 41
    "SUMMARY:Birthday card",                          // 42
    "DUE;VALUE=DATE:20040229",                        // 43
    "RRULE:FREQ=YEARLY",                              // 44
    "END:VTODO",                                      // 45
    "BEGIN:VTODO",                                    // 46
    "SUMMARY:Stand-up",                               // 47
    "DUE:20040512T093000",                            // 48
    "RRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR",               // 49
    "END:VTODO",                                      // 50
    "BEGIN:VTODO",                                    // 51
    "SUMMARY:Call the plumber",                       // 52
    "DUE;TZID=Europe/Berlin:20040515T100000",         // 53
    "BEGIN:VALARM",                                   // 54
    "TRIGGER;RELATED=END:-PT1H30M",                   // 55
    "ACTION:AUDIO",                                   // 56
    "END:VALARM",                                     // 57
    "END:VTODO",                                      // 58
    "BEGIN:VTODO",                                    // 59
    "SUMMARY:Old plan",                               // 60
    "STATUS:CANCELLED",                               // 61
    "END:VTODO",                                      // 62
    "BEGIN:VTODO",                                    // 63
    "DESCRIPTION:a to-do without a name",             // 64
    "END:VTODO",                                      // 65
    "BEGIN:VTODO",                                    // 66
    "SUMMARY:Tax return",                             // 67
    "STATUS:COMPLETED",                               // 68
    "COMPLETED:20040331T230000Z",                     // 69
    "DUE;VALUE=DATE:20040531",                        // 70
    "END:VTODO",                                      // 71
    "END:VCALENDAR",                                  // 72
});

// Seven of the file's items become tasks: the event, the cancelled to-do and the nameless one are
// skipped, and the rest are taken, some with notes.
TEST(IcsImport, ToDosOfOtherProgramsBecomeTasks) {
  MemoryDataModule data;
  data.Open("ToDo.vdbd");
  const IcsImportResult result = ImportIcs(data, kForeign, kToday);
  const std::vector<TaskRecord> tasks = data.tasks().All();
  ASSERT_EQ(tasks.size(), 7u) << result.Summary("other.ics");
  // Looks a task up by SubTitle, which for a sub-task is its own name and otherwise equals Title;
  // a missing name fails the test and yields an empty record.
  const auto find = [&](std::string_view name) {
    for (const TaskRecord& t : tasks) {
      if (t.SubTitle == name) return t;
    }
    ADD_FAILURE() << "no task " << name;
    return TaskRecord{};
  };

  // Its time zone comes from the file's own VTIMEZONE, not one the system knows; of its two
  // categories the first is kept, and with no CREATED its entry day is today.
  TaskRecord t = find("Move house");
  // 02:00 at +05:00 is 21:00 UTC the day before, 23:00 in Berlin.
  EXPECT_EQ(t.DoDate, EncodeDate(2004, 5, 31));
  EXPECT_EQ(t.ListDate, t.DoDate);
  EXPECT_EQ(t.Category, "Home");
  EXPECT_EQ(t.Priority, 1);
  EXPECT_EQ(t.typedo, Code(TaskType::kTask));
  EXPECT_EQ(t.Enterdate, kToday);
  EXPECT_EQ(t.status, Code(TaskStatus::kNotStarted));
  EXPECT_EQ(t.SortIndex, 1);
  EXPECT_EQ(t.showindailyoption, 1);

  // RELATED-TO names a parent in the same file, so this item becomes a sub-task whose group is the
  // parent's SUMMARY.
  t = find("Book the van");
  EXPECT_EQ(t.issub, true);
  EXPECT_EQ(t.Title, "Move house") << "a sub-item joins the group of its parent";
  EXPECT_EQ(t.status, Code(TaskStatus::kStarted));
  // CREATED at 23:00 UTC on 1 April is 01:00 on 2 April in Berlin summer time (UTC+2), hence the
  // entry day.
  EXPECT_EQ(t.Enterdate, EncodeDate(2004, 4, 2));
  // The file URL becomes a local path with %20 read as a space and still counts as a link;
  // PERCENT-COMPLETE 40 makes it started, and no CATEGORIES gives Default.
  EXPECT_EQ(t.Hyperlink, "/home/anna/van offer.pdf");
  EXPECT_EQ(t.HyperLinked, true);
  EXPECT_EQ(t.Category, "Default");

  // Every other Monday from 3 May, three times: 3, 17 and 31 May, so UntilDate is the third
  // occurrence; the rule is expected as Period "1" with Occur 2, and the alarm is dropped because
  // the task recurs.
  t = find("Water plants");
  EXPECT_EQ(t.typedo, Code(TaskType::kRecurring));
  EXPECT_EQ(t.Period, "1");
  EXPECT_EQ(t.Occur, 2);
  EXPECT_EQ(t.DoDate, EncodeDate(2004, 5, 3));
  EXPECT_EQ(t.UntilDate, EncodeDate(2004, 5, 31)) << "the third of every other Monday";
  EXPECT_EQ(t.Shedbase, Code(ScheduleBase::kDue));
  EXPECT_EQ(t.Weekends, Code(WeekendRule::kNoMove));
  EXPECT_FALSE(t.Reminderdate.has_value());

  // A yearly rule is expected as Period "2", the Period of the monthly Rent sample, with Occur 12,
  // so a year is taken as twelve months; with neither UNTIL nor COUNT it has no end.
  t = find("Birthday card");
  EXPECT_EQ(t.typedo, Code(TaskType::kRecurring));
  EXPECT_EQ(t.Period, "2");
  EXPECT_EQ(t.Occur, 12);
  EXPECT_FALSE(t.UntilDate.has_value());

  // Weekly on three weekdays has no Plenara form, so the item is a one-off task; its DUE falls on
  // 12 May, which is kToday.
  t = find("Stand-up");
  EXPECT_EQ(t.typedo, Code(TaskType::kTask)) << "three days a week is no repetition of Plenara's";
  EXPECT_EQ(t.DoDate, kToday);

  // The VALARM makes it a reminder; RELATED=END counts the trigger from DUE, 10:00 in Berlin, so
  // minus 1h30 gives 08:30 on 15 May.
  t = find("Call the plumber");
  EXPECT_EQ(t.typedo, Code(TaskType::kReminder));
  EXPECT_EQ(t.Reminderdate, EncodeDate(2004, 5, 15) + (8 * 60 + 30) / 1440.0);

  // COMPLETED at 23:00 UTC on 31 March is 01:00 on 1 April in Berlin, the completion day expected.
  t = find("Tax return");
  EXPECT_EQ(t.status, Code(TaskStatus::kComplete));
  EXPECT_EQ(t.CompleteDate, EncodeDate(2004, 4, 1));

  // Skipped items and notes are listed in the same form, kind, name, line and reason, so a note on
  // a taken task is searched for just as a skip is.
  const std::string summary = result.Summary("other.ics");
  for (std::string_view says : {
           "Imported 7 tasks from other.ics.",
           "Skipped 3 items:",
           "- the event \"Team meeting\" (line 28): an event is not a to-do.",
           "- the to-do \"Old plan\" (line 59): it is cancelled.",
           "- the to-do (line 63): it has no name (SUMMARY).",
           "- the to-do \"Move house\" (line 12): it has 2 categories; Plenara keeps one: "
           "\"Home\".",
           "- the to-do \"Water plants\" (line 32): its alarm was left out",
           "- the to-do \"Stand-up\" (line 46): its repetition \"FREQ=WEEKLY;BYDAY=MO,WE,FR\" is "
           "not one Plenara can keep",
       }) {
    EXPECT_NE(summary.find(says), std::string::npos) << summary << "\n  should say: " << says;
  }
}

// What real servers and programs write that is harmless: taken, with a
// note where something was passed over.
TEST(IcsImport, HarmlessQuirksAreTakenWithANote) {
  // Each case holds the VTODO's lines, an optional check of the one task it gives, and text the
  // summary must contain.
  struct Case {
    std::vector<std::string_view> lines;
    std::function<void(const TaskRecord&)> check;
    // The note the summary holds; empty for none at all.
    std::string_view note;
  };
  // Worked values: DTSTART 10 May plus P3D is 13 May; 22:00 UTC plus three hours is 01:00 UTC,
  // 03:00 in Berlin on 11 May; 12 May is a Wednesday and 9 May a Sunday, weekdays counted from
  // Sunday as 0.
  const Case cases[] = {
      {{"SUMMARY:A", "PRIORITY:", "DUE;VALUE=DATE:20040510"},
       [](const TaskRecord& t) { EXPECT_FALSE(t.Priority.has_value()); },
       "its PRIORITY is empty: it has no priority"},
      {{"SUMMARY:A", "PERCENT_COMPLETE:50", "DUE;VALUE=DATE:20040510"},
       [](const TaskRecord& t) { EXPECT_EQ(t.status, Code(TaskStatus::kNotStarted)); },
       "its property PERCENT_COMPLETE (line 6) is not one iCalendar knows: it was ignored"},
      {{"SUMMARY:A", "ESTIMATE:3h", "DUE;VALUE=DATE:20040510"},
       nullptr,
       "its property ESTIMATE (line 6)"},
      // Other programs' extensions are theirs: no note.
      {{"SUMMARY:A", "X-MOZ-GENERATION:3", "GEO:52.2;21.0", "DUE;VALUE=DATE:20040510"},
       nullptr,
       ""},
      {{"SUMMARY:A", "DTSTART;VALUE=DATE:20040510", "DURATION:P3D"},
       [](const TaskRecord& t) { EXPECT_EQ(t.DoDate, EncodeDate(2004, 5, 13)); },
       ""},
      {{"SUMMARY:A", "DTSTART:20040510T220000Z", "DURATION:PT3H"},
       [](const TaskRecord& t) {
         EXPECT_EQ(t.DoDate, EncodeDate(2004, 5, 11)) << "03:00 in Berlin the next day";
       },
       ""},
      {{"SUMMARY:A", "DTSTART;VALUE=DATE:20040512", "RRULE:FREQ=WEEKLY"},
       [](const TaskRecord& t) {
         // Weekly without BYDAY repeats on DTSTART's own weekday.
         EXPECT_EQ(t.typedo, Code(TaskType::kRecurring));
         EXPECT_EQ(t.Weekstring, 3) << "a Wednesday keeps its weekday";
       },
       ""},
      {{"SUMMARY:A", "DTSTART;VALUE=DATE:20040509", "RRULE:FREQ=WEEKLY;BYDAY=SU;INTERVAL=2"},
       [](const TaskRecord& t) { EXPECT_EQ(t.Weekstring, 0) << "Sunday"; },
       ""},
      {{"SUMMARY:A", "DTSTART;VALUE=DATE:20040509", "RRULE:FREQ=DAILY"},
       [](const TaskRecord& t) { EXPECT_EQ(t.Weekstring, -1) << "only a weekly task has one"; },
       ""},
  };
  // Each case gets a fresh store and a one-item file, so the single task checked is always that
  // case's own.
  for (const Case& c : cases) {
    std::string file =
        Lines({"BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//test//EN", "BEGIN:VTODO"});
    for (std::string_view l : c.lines) file += std::string(l) + "\r\n";
    file += Lines({"END:VTODO", "END:VCALENDAR"});
    MemoryDataModule data;
    data.Open("ToDo.vdbd");
    const IcsImportResult result = ImportIcs(data, file, kToday);
    const std::string summary = result.Summary("f.ics");
    // ASSERT_EQ returns from the whole test on failure, so front() is never reached on an empty
    // list.
    ASSERT_EQ(data.tasks().All().size(), 1u) << summary;
    if (c.check) c.check(data.tasks().All().front());
    // An empty expected note demands no note at all, which is how the X- properties case shows
    // other programs' extensions pass silently.
    if (c.note.empty()) {
      EXPECT_TRUE(result.read.notes.empty()) << summary;
    } else {
      EXPECT_NE(summary.find(c.note), std::string::npos) << summary << "\n  should say: " << c.note;
    }
  }
}

// Occurrences another program completed (overrides with RECURRENCE-ID)
// are history; the series is due on its next open occurrence.
TEST(IcsImport, OccurrencesCompletedElsewhereMoveTheSeriesOn) {
  // Water: starts 3, 10, 17 and 24 May (COUNT=4), each due a day later, and EXDATE drops the 17th;
  // the first override is done with COMPLETED, the second only by PERCENT-COMPLETE 100, the fourth
  // moved but open. Bins: 1 and 2 May, both done, the first without COMPLETED or SUMMARY.
  const std::string file = Lines({
      "BEGIN:VCALENDAR",
      "VERSION:2.0",
      "PRODID:-//Other//EN",
      "BEGIN:VTODO",
      "UID:water",
      "SUMMARY:Water plants",
      "DTSTART;VALUE=DATE:20040503",
      "DUE;VALUE=DATE:20040504",
      "RRULE:FREQ=WEEKLY;COUNT=4",
      "EXDATE;VALUE=DATE:20040517",
      "END:VTODO",
      "BEGIN:VTODO",
      "UID:water",
      "RECURRENCE-ID;VALUE=DATE:20040503",
      "SUMMARY:Water plants",
      "STATUS:COMPLETED",
      "COMPLETED:20040504T080000Z",
      "END:VTODO",
      "BEGIN:VTODO",
      "UID:water",
      "RECURRENCE-ID;VALUE=DATE:20040510",
      "SUMMARY:Water plants",
      "PERCENT-COMPLETE:100",
      "END:VTODO",
      // An occurrence moved, not done: the series waits for it.
      "BEGIN:VTODO",
      "UID:water",
      "RECURRENCE-ID;VALUE=DATE:20040524",
      "SUMMARY:Water plants",
      "DUE;VALUE=DATE:20040526",
      "END:VTODO",
      "BEGIN:VTODO",
      "UID:bins",
      "SUMMARY:Bins",
      "DTSTART;VALUE=DATE:20040501",
      "RRULE:FREQ=DAILY;COUNT=2",
      "END:VTODO",
      "BEGIN:VTODO",
      "UID:bins",
      "RECURRENCE-ID;VALUE=DATE:20040501",
      "STATUS:COMPLETED",
      "END:VTODO",
      "BEGIN:VTODO",
      "UID:bins",
      "RECURRENCE-ID;VALUE=DATE:20040502",
      "STATUS:COMPLETED",
      "COMPLETED:20040502T120000Z",
      "END:VTODO",
      "END:VCALENDAR",
  });
  MemoryDataModule data;
  data.Open("ToDo.vdbd");
  const IcsImportResult result = ImportIcs(data, file, kToday);
  // DoDate and status are dereferenced: every imported task is expected to have both.
  std::vector<std::pair<TDateTime, int32_t>> water, bins;
  // Any task not titled "Water plants" is counted with the bins, including the occurrence that has
  // no SUMMARY of its own.
  for (const TaskRecord& t : data.tasks().All()) {
    (t.Title == "Water plants" ? water : bins).emplace_back(*t.DoDate, *t.status);
  }
  const int32_t done = Code(TaskStatus::kComplete), open = Code(TaskStatus::kNotStarted);
  // Due a day after each start; the 17th is left out, the 24th is next.
  EXPECT_EQ(water, (std::vector<std::pair<TDateTime, int32_t>>{{EncodeDate(2004, 5, 25), open},
                                                               {EncodeDate(2004, 5, 4), done},
                                                               {EncodeDate(2004, 5, 11), done}}))
      << result.Summary("f.ics");
  // Both days done: the series is over, its last occurrence the task.
  EXPECT_EQ(bins, (std::vector<std::pair<TDateTime, int32_t>>{{EncodeDate(2004, 5, 2), done},
                                                              {EncodeDate(2004, 5, 1), done}}));
  // The series comes first and its completed occurrences follow in file order, as the vectors
  // above show, so index 1 is the 3 May occurrence and index 2 the 10 May one.
  const std::vector<TaskRecord> all = data.tasks().All();
  EXPECT_EQ(all[1].CompleteDate, EncodeDate(2004, 5, 4));
  // Started 10 May and due a day later, so its completion day is 11 May.
  EXPECT_EQ(all[2].CompleteDate, EncodeDate(2004, 5, 11)) << "not given: the day it was due";
  EXPECT_EQ(all[0].typedo, Code(TaskType::kRecurring));
}

// Each file is sound but for one bad line: ImportIcs must throw ics::IcsError naming that line and
// leave the store as it was, with no transaction open.
TEST(IcsImport, BadInputIsRefusedAtItsLineWithNothingImported) {
  struct Case {
    std::string file;
    int line;
    std::string_view says;
  };
  // Worked limits: "A category far too long" has 23 characters; the URL is a 20-character prefix
  // plus 190, 210 in all; DAYSBEFORE -1 on a task due 31 December 9999 lists it a day later, in
  // year 10000, an error of the whole item at its BEGIN:VTODO; the cut-short file fails at its
  // last line, inside the item opened on the fifth.
  const Case cases[] = {
      {Todo({"SUMMARY:A", "CATEGORIES:A category far too long"}), 6,
       "the category has 23 characters; Plenara keeps at most 20"},
      {Todo({"SUMMARY:A", "URL:https://example.org/" + std::string(190, 'a')}), 6,
       "the link has 210 characters"},
      {Todo({"SUMMARY:A", "DUE;VALUE=DATE:20040230"}), 6,
       "the date \"20040230\" in DUE does not exist"},
      {Todo({"SUMMARY:A", "DUE:00000101T000000"}), 6, "out of range (1 to 9999)"},
      {Todo({"SUMMARY:A", "DTSTART:20041301"}), 6, "does not exist"},
      {Todo({"SUMMARY:A", "DUE:tomorrow"}), 6, "\"tomorrow\" in DUE is not a date or date-time"},
      {Todo({"SUMMARY:A", "DUE:20040510T250000"}), 6, "the time of \"20040510T250000\""},
      {Todo({"SUMMARY:A", "PRIORITY:12"}), 6, "PRIORITY 12 is out of range (0 to 9)"},
      {Todo({"SUMMARY:A", "PRIORITY:high"}), 6, "is not a whole number"},
      {Todo({"SUMMARY:A", "STATUS:DONE"}), 6, "\"DONE\" is not a status of a to-do"},
      {Todo({"SUMMARY:A", "RRULE:FREQ=SOMETIMES"}), 6, "is not a repetition rule"},
      {Todo({"SUMMARY:A", "DUE;VALUE=DATE:20040510", "RRULE:FREQ=DAILY;INTERVAL=70000"}), 7,
       "repeats every 70000 days; Plenara repeats at most every 65535"},
      {Todo({"SUMMARY:A", "BEGIN:VALARM", "TRIGGER:soon", "END:VALARM"}), 7,
       "\"soon\" in TRIGGER is neither a date-time nor a duration"},
      {Todo({"SUMMARY:A", "X-PLENARA-TYPE:7"}), 6, "X-PLENARA-TYPE 7 is out of range"},
      {Todo({"SUMMARY:A", "COMPLETED:20040512T120000", "DUE;VALUE=DATE:99991231",
             "X-PLENARA-DAYSBEFORE:-1"}),
       4, "the day it is listed from lies outside the years 1 to 9999"},
      {Lines({"BEGIN:VCALENDAR", "VERSION:1.0", "BEGIN:VTODO", "SUMMARY:A", "END:VTODO",
              "END:VCALENDAR"}),
       2, "vCalendar 1.0"},
      // Cut short: the file ends within an item.
      {Lines({"BEGIN:VCALENDAR", "BEGIN:VTODO", "SUMMARY:Fine", "END:VTODO", "BEGIN:VTODO",
              "SUMMARY:Cut"}),
       6, "inside the to-do \"Cut\" (line 5): it is cut short"},
  };
  for (const Case& c : cases) {
    MemoryDataModule data;
    // The store is not empty, so a refused import is also shown to leave tasks already there
    // untouched.
    data.tasks().Add(Base("Already there"));
    data.Open("ToDo.vdbd");
    const auto before = data.tasks().All();
    // A good item before the bad one is not imported either.
    std::string file = c.file;
    try {
      ImportIcs(data, file, kToday);
      // Reached only if ImportIcs returned instead of throwing.
      ADD_FAILURE() << "imported: " << file;
    } catch (const ics::IcsError& e) {
      // The line is checked twice: as line() and inside the message text.
      EXPECT_EQ(e.line(), c.line) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos)
          << e.what() << "\n  should say: " << c.says;
      EXPECT_NE(std::string(e.what()).find("line " + std::to_string(c.line)), std::string::npos)
          << e.what();
    }
    // Checked after every case, thrown or not, together with InTransaction, so a half-done import
    // cannot pass unnoticed.
    EXPECT_EQ(data.tasks().All(), before) << c.says;
    EXPECT_FALSE(data.InTransaction());
  }
}

TEST(IcsImport, ANameTooLongIsShortenedBetweenCharactersAndKeptWholeInTheNote) {
  struct Case {
    std::string name;
    std::string note;  // DESCRIPTION, "" for none
    std::string title;
    std::string task_note;
  };
  // A name keeps at most 50 characters: x50 is taken whole, and x50 plus "y" is cut back to x50
  // with the whole name in the note.
  const std::string x49(49, 'x');
  const std::string x50(50, 'x');
  // More than 50 letters of two UTF-8 bytes each; the title keeps the first 50 characters, 100
  // bytes, which shows the cut counts characters, not bytes.
  const std::string greek = "Αγορά δώρων για τη γιορτή της μητέρας μου στην Αθήνα";
  // When cut, the note starts with the whole name, and a DESCRIPTION follows it after a blank
  // line; in the emoji case the thumbs-up and its skin-tone modifier each count two, so even the
  // first would reach 51 and none of it is kept.
  const Case cases[] = {
      {x50, "", x50, ""},
      {x50, "Bring the list", x50, "Bring the list"},
      {x50 + "y", "", x50, x50 + "y"},
      {x50 + "y", "Bring the list", x50, x50 + "y\n\nBring the list"},
      // An emoji that would end past the limit goes whole.
      {x49 + "👍🏽 done", "", x49, x49 + "👍🏽 done"},
      {greek, "", "Αγορά δώρων για τη γιορτή της μητέρας μου στην Αθή", greek},
  };
  for (const Case& c : cases) {
    MemoryDataModule data;
    data.Open("ToDo.vdbd");
    std::string file = Lines({"BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//test//EN", "BEGIN:VTODO",
                              "SUMMARY:" + ics::EscapeText(c.name), "DUE;VALUE=DATE:20040510"});
    if (!c.note.empty()) file += Lines({"DESCRIPTION:" + ics::EscapeText(c.note)});
    // A second, short item after the long one shows the file goes on being read; having no DUE, it
    // is due today.
    file +=
        Lines({"END:VTODO", "BEGIN:VTODO", "SUMMARY:Short and fine", "END:VTODO", "END:VCALENDAR"});
    const IcsImportResult result = ImportIcs(data, file, kToday);
    const std::vector<TaskRecord> all = data.tasks().All();
    ASSERT_EQ(all.size(), 2u) << result.Summary("f.ics");
    EXPECT_EQ(all[0].Title, c.title);
    EXPECT_EQ(all[0].SubTitle, c.title);
    EXPECT_EQ(all[0].Note.value_or(""), c.task_note);
    EXPECT_EQ(all[1].Title, "Short and fine");
    const std::string summary = result.Summary("f.ics");
    // "shortened" must appear in the summary exactly when the title differs from the name.
    EXPECT_EQ(summary.find("shortened") != std::string::npos, c.title != c.name) << summary;
    if (c.title != c.name) {
      EXPECT_NE(summary.find("the name has"), std::string::npos) << summary;
    }
  }
}

// A write failing partway through must undo the writes before it.
TEST(IcsImport, AFailureWhileStoringUndoesTheWholeImport) {
  MemoryDataModule data;
  data.tasks().Add(Base("Already there"));
  data.Open("ToDo.vdbd");
  const auto before = data.tasks().All();
  // Two header lines, then three items of three lines each, so the third item's BEGIN:VTODO is the
  // ninth line of the file.
  std::string file = Lines({"BEGIN:VCALENDAR", "VERSION:2.0"});
  for (const char* name : {"One", "Two", "Three"}) {
    file += Lines({"BEGIN:VTODO", std::string("SUMMARY:") + name, "END:VTODO"});
  }
  file += Lines({"END:VCALENDAR"});
  // The first two writes succeed and the third fails with "Disk full", so One and Two are already
  // written when Three fails.
  data.tasks().FailWriteAfter(2, "Disk full");
  try {
    ImportIcs(data, file, kToday);
    ADD_FAILURE() << "imported";
  } catch (const ics::IcsError& e) {
    // The storage error comes back as ics::IcsError naming the item's first line, its name and the
    // database's message.
    EXPECT_EQ(e.line(), 9);
    EXPECT_EQ(std::string(e.what()),
              "The task of line 9 (\"Three\") could not be stored: Disk full");
  }
  // Both earlier writes are undone: one rollback, no commit, and the task dataset back in browse
  // state rather than left mid-edit.
  EXPECT_EQ(data.tasks().All(), before);
  EXPECT_EQ(data.rollbacks, 1);
  EXPECT_EQ(data.commits, 0);
  EXPECT_EQ(data.Tasks().State(), DatasetState::kBrowse);
}

}  // namespace
}  // namespace plenara
