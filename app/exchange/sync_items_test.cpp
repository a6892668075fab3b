// The identity of tasks across imports and exports: stable UIDs, sub-tasks
// naming their group's item, and items that go back out as they came with
// only the changed fields written anew. TZ is Europe/Berlin.
#include "app/exchange/sync_items.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/exchange/ics_export.h"
#include "app/exchange/ics_import.h"
#include "app/exchange/ics_reader.h"
#include "app/exchange/task_list.h"
#include "app/store/codes.h"
#include "app/testing/memory_data_module.h"

namespace plenara {
namespace {

using testing::MemoryDataModule;

// Midnight of Wednesday 12 May 2004. TDateTime counts days, so fractions are parts of a day.
const TDateTime kToday = EncodeDate(2004, 5, 12);

// Ends each line with CR LF, as iCalendar content lines require.
std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (std::string_view l : lines) {
    out += l;
    out += "\r\n";
  }
  return out;
}

// Builds a top-level task whose Title and SubTitle are the same text; the tests then change fields
// to make sub-tasks.
TaskRecord Task(std::string title) {
  TaskRecord t;
  t.Title = t.SubTitle = std::move(title);
  t.issub = false;
  t.Enterdate = EncodeDate(2004, 5, 1);
  t.DoDate = t.ListDate = EncodeDate(2004, 5, 10);
  t.daysbefore = 0;
  t.showindailyoption = 1;
  t.typedo = Code(TaskType::kTask);
  t.status = Code(TaskStatus::kNotStarted);
  t.Category = "Default";
  t.SortIndex = 1;
  return t;
}

// Reads the tasks, gives each an identity and writes them out as of kToday + 0.5, noon of 12 May.
std::string Export(MemoryDataModule& data) {
  const std::vector<TaskRecord> tasks = ReadTasks(data);
  const std::vector<ItemIdentity> ids = ExportIdentities(data, tasks);
  return TasksToIcs(tasks, kToday + 0.5, "0.1", &ids);
}

// The to-dos of a file by their SUMMARY.
std::map<std::string, ics::IcsComponent> Todos(const std::string& file) {
  std::map<std::string, ics::IcsComponent> out;
  const std::vector<ics::IcsComponent> calendars = ics::ReadCalendars(file);
  // Only the first calendar is searched. A later to-do with the same SUMMARY replaces the earlier
  // one in the map.
  for (const ics::IcsComponent& c : calendars.front().children) {
    if (c.name == "VTODO") out[ics::UnescapeText(c.First("SUMMARY")->value)] = c;
  }
  return out;
}

std::string Value(const ics::IcsComponent& c, std::string_view name) {
  const ics::ContentLine* p = c.First(name);
  return p == nullptr ? "<none>" : p->value;
}

TEST(SyncItems, UidsStayAndSubTasksNameTheirGroupsItem) {
  MemoryDataModule data;
  data.tasks().Add(Task("Move house"));
  // A sub-task's Title names its group, here the top-level "Move house". Its SubTitle is its own
  // name, and that name becomes its SUMMARY.
  TaskRecord sub = Task("Move house");
  sub.issub = true;
  sub.SubTitle = "Book the van";
  data.tasks().Add(sub);
  TaskRecord lone = Task("Pack");
  lone.issub = true;
  // A sub-task whose group title matches no top-level task.
  lone.Title = "No such group";
  data.tasks().Add(lone);
  data.Open("ToDo.vdbd");

  const std::string first = Export(data);
  auto todos = Todos(first);
  ASSERT_EQ(todos.size(), 3u) << first;
  const std::string parent = Value(todos["Move house"], "UID");
  // The sub-task points at its group's to-do with RELTYPE=PARENT and that to-do's UID.
  EXPECT_EQ(todos["Book the van"].First("RELATED-TO")->Text(),
            "RELATED-TO;RELTYPE=PARENT:" + parent)
      << first;
  EXPECT_EQ(todos["Pack"].First("RELATED-TO"), nullptr) << "its group has no task";
  // Byte-identical text from a second export shows the UIDs are kept, not made again for each
  // export.
  EXPECT_EQ(Export(data), first) << "a second export gives the same UIDs";

  // Imported into another database, the tasks keep their UIDs.
  MemoryDataModule other;
  other.Open("Other.vdbd");
  // Importing into an empty database and exporting from it must give each SUMMARY the UID it had.
  ImportIcs(other, first, kToday);
  const auto again = Todos(Export(other));
  for (const auto& [name, todo] : todos) {
    EXPECT_EQ(Value(again.at(name), "UID"), Value(todo, "UID")) << name;
  }
}

TEST(SyncItems, AnItemGoesBackOutAsItCameWithOnlyItsChangesWrittenAnew) {
  // A to-do from another program that Plenara cannot fully model: a Monday, Wednesday and Friday
  // rule, an X- property, SEQUENCE 4, an alarm and its VTIMEZONE.
  const std::string file = Lines({
      "BEGIN:VCALENDAR",
      "VERSION:2.0",
      "PRODID:-//Other//EN",
      "BEGIN:VTIMEZONE",
      "TZID:Europe/Berlin",
      "BEGIN:STANDARD",
      "DTSTART:19701025T030000",
      "TZOFFSETFROM:+0200",
      "TZOFFSETTO:+0100",
      "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU",
      "END:STANDARD",
      "END:VTIMEZONE",
      "BEGIN:VTODO",
      "UID:stand-up@other",
      "SUMMARY:Stand-up",
      "DTSTART;TZID=Europe/Berlin:20040512T093000",
      "RRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR",
      "X-OTHER-APP:keep me",
      "SEQUENCE:4",
      "BEGIN:VALARM",
      "TRIGGER:-PT5M",
      "ACTION:DISPLAY",
      "DESCRIPTION:Stand-up",
      "END:VALARM",
      "END:VTODO",
      "END:VCALENDAR",
  });
  MemoryDataModule data;
  data.Open("ToDo.vdbd");
  ImportIcs(data, file, kToday);
  ASSERT_EQ(data.tasks().All().size(), 1u);
  EXPECT_EQ(data.tasks().All().front().typedo, Code(TaskType::kReminder))
      << "three days a week is none of Plenara's repetitions; the alarm makes it a reminder";

  // Exporting with no edits must give back the item's own properties.
  const std::string unchanged = Export(data);
  const ics::IcsComponent out = Todos(unchanged).at("Stand-up");
  EXPECT_EQ(Value(out, "UID"), "stand-up@other");
  EXPECT_EQ(Value(out, "RRULE"), "FREQ=WEEKLY;BYDAY=MO,WE,FR") << unchanged;
  EXPECT_EQ(Value(out, "X-OTHER-APP"), "keep me");
  EXPECT_EQ(Value(out, "SEQUENCE"), "4") << "nothing changed";
  EXPECT_EQ(out.First("DTSTART")->Text(), "DTSTART;TZID=Europe/Berlin:20040512T093000");
  // The one child is the VALARM, carried over with its trigger.
  ASSERT_EQ(out.children.size(), 1u);
  EXPECT_EQ(Value(out.children.front(), "TRIGGER"), "-PT5M");
  EXPECT_NE(unchanged.find("TZID:Europe/Berlin"), std::string::npos) << "its time zone goes too";

  // A change writes its own properties; the rest stays.
  TaskTable& tasks = data.Tasks();
  // Edits follow First, Edit, set fields, Post; the export below reads what Post stored.
  tasks.First();
  tasks.Edit();
  tasks.FieldByName("Priority").SetInteger(1);
  tasks.FieldByName("SubTitle").SetString("Daily stand-up");
  // The new name becomes the SUMMARY that the to-do is looked up by below.
  tasks.FieldByName("Title").SetString("Daily stand-up");
  tasks.Post();
  const std::string changed = Export(data);
  const ics::IcsComponent after = Todos(changed).at("Daily stand-up");
  EXPECT_EQ(Value(after, "PRIORITY"), "1");
  EXPECT_EQ(Value(after, "RRULE"), "FREQ=WEEKLY;BYDAY=MO,WE,FR");
  EXPECT_EQ(Value(after, "X-OTHER-APP"), "keep me");
  // The edit raises SEQUENCE from 4 to 5, while the untouched RRULE, X- property, DTSTART and
  // alarm stay as imported.
  EXPECT_EQ(Value(after, "SEQUENCE"), "5");
  EXPECT_EQ(after.First("DTSTART")->Text(), "DTSTART;TZID=Europe/Berlin:20040512T093000");
  EXPECT_EQ(Value(after.children.front(), "TRIGGER"), "-PT5M");
  EXPECT_NE(after.First("LAST-MODIFIED"), nullptr);

  // And it reads back as the task it is now.
  MemoryDataModule other;
  other.Open("Other.vdbd");
  // A fresh import of the changed file gives the edited priority and name.
  ImportIcs(other, changed, kToday);
  EXPECT_EQ(other.tasks().All().front().Priority, 1);
  EXPECT_EQ(other.tasks().All().front().SubTitle, "Daily stand-up");

  // Completing it completes this occurrence; the series goes on.
  tasks.First();
  tasks.Edit();
  // Completing writes the status and the completion date of 12 May.
  tasks.FieldByName("status").SetInteger(Code(TaskStatus::kComplete));
  tasks.FieldByName("CompleteDate").SetDateTime(kToday);
  tasks.Post();
  const std::string completed = Export(data);
  const std::vector<ics::IcsComponent> calendars = ics::ReadCalendars(completed);
  std::vector<const ics::IcsComponent*> todos;
  for (const ics::IcsComponent& c : calendars.front().children) {
    if (c.name == "VTODO") todos.push_back(&c);
  }
  ASSERT_EQ(todos.size(), 2u) << completed;
  // The first to-do is the series, still recurring and with no status.
  EXPECT_EQ(Value(*todos[0], "RRULE"), "FREQ=WEEKLY;BYDAY=MO,WE,FR");
  EXPECT_EQ(todos[0]->First("STATUS"), nullptr) << completed;
  // The second to-do is the completed occurrence, named by the series' DTSTART of Wednesday 09:30
  // Berlin time and sharing its UID.
  EXPECT_EQ(todos[1]->First("RECURRENCE-ID")->Text(),
            "RECURRENCE-ID;TZID=Europe/Berlin:20040512T093000");
  EXPECT_EQ(Value(*todos[1], "STATUS"), "COMPLETED");
  EXPECT_EQ(Value(*todos[1], "UID"), "stand-up@other");
  MemoryDataModule third;
  third.Open("Third.vdbd");
  ImportIcs(third, completed, kToday);
  const std::vector<TaskRecord> read = third.tasks().All();
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].status, Code(TaskStatus::kNotStarted));
  // Read back, the series moves past the completed Wednesday 12 May to its next rule day, Friday
  // 14 May.
  EXPECT_EQ(read[0].DoDate, EncodeDate(2004, 5, 14)) << "the Friday after";
  EXPECT_EQ(read[1].status, Code(TaskStatus::kComplete));
  EXPECT_EQ(read[1].DoDate, kToday);
}

TEST(SyncItems, RecordsAndTheirTasksTextsComeBackExactly) {
  // The title holds a tab, a newline, a backslash and '='. The note starts with CR LF and holds a
  // literal backslash-n. All must survive EncodeTask and DecodeTask.
  TaskRecord t = Task("Tab\there, line\nbreak \\ and = sign");
  t.Note = "\r\nCR LF\\n not a break";
  // One third of a day past midnight is 08:00, checking that the time part survives.
  t.Reminderdate = EncodeDate(2004, 7, 1) + 1.0 / 3;
  t.HyperLinked = false;
  t.Weekstring = -1;
  EXPECT_EQ(DecodeTask(EncodeTask(t)), t);
  // A Priority value that is not a whole number rejects the whole record.
  EXPECT_EQ(DecodeTask("Title=s\nPriority=i7x\n"), std::nullopt) << "no number";
  EXPECT_EQ(DecodeTask("garbage"), std::nullopt);

  MemoryDataModule data;
  data.Open("ToDo.vdbd");
  SyncItems items(data);
  SyncItem item;
  item.task_id = 7;
  item.state = SyncItemState::kSynced;
  // A non-ASCII UID and href and a quoted ETag must be stored byte for byte.
  item.uid = "ü-1";
  item.href = "/cal/ü-1.ics";
  item.etag = "\"abc\"";
  item.ics = "BEGIN:VCALENDAR\r\n";
  item.base = EncodeTask(t);
  item.changed = kToday;
  // The first Write gives the item its id.
  items.Write(item);
  EXPECT_NE(item.id, 0);
  item.etag = "\"def\"";
  // Writing again with that id updates the stored row, so ReadAll still finds one item, now with
  // the new ETag.
  items.Write(item);
  const std::vector<SyncItem> all = items.ReadAll();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].etag, "\"def\"");
  EXPECT_EQ(all[0].uid, "ü-1");
  EXPECT_EQ(all[0].state, SyncItemState::kSynced);
  items.Remove(all[0]);
  EXPECT_TRUE(items.ReadAll().empty());
}

}  // namespace
}  // namespace plenara
