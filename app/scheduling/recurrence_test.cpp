/*
 * Tests the recurrence step through the task table of an in-memory data module. Recurring builds a
 * completed, posted occurrence with every field set. Complete stores that record, makes it
 * current, runs frnt_Complete and returns only the records appended after it, so each case sees
 * what a single completion inserted. The cases check the next due and list dates, which fields are
 * copied or dropped, the end-date rule, and that a failing step or post inserts nothing and leaves
 * the table in browse state. MakeCompleteTest covers the editor path in the same way, and the last
 * tests cover MovetoNext moving a record in place.
 */
#include "app/scheduling/recurrence.h"

#include <gtest/gtest.h>

#include "app/store/errors.h"
#include "app/store/task_record.h"
#include "app/testing/memory_data_module.h"

namespace plenara {
namespace {

// Shorthand for a calendar date as a TDateTime day value.
TDateTime D(int y, int m, int d) {
  return EncodeDate(y, m, d);
}

class RecurrenceTest : public ::testing::Test {
 protected:
  // Records added in one case of a table-driven test stay for the next case, which is why the
  // helpers count rows before each call.
  void SetUp() override { dm.Open("ToDo.vdbd"); }

  // A recurring occurrence as the "Completed" command leaves it: complete,
  // posted, and the current record of the task table.
  TaskRecord Recurring(TDateTime due, const char* period, int occur) {
    TaskRecord r;
    r.Title = "Water plants";
    r.SubTitle = "Water plants";
    r.Note = "The ferns too";
    r.Category = "Home";
    r.typedo = 1;
    // Status 2 is the completion the failure tests expect to survive unchanged, while the new
    // occurrence must come out with status 0.
    r.status = 2;
    // The completion-only dates are set so the copy test can check that none of them reaches the
    // next occurrence.
    r.CompleteDate = today;
    r.StartDate = today - 2;
    r.NextDate = today - 3;
    r.Reminderdate = today + 0.5;
    r.DoDate = due;
    r.ListDate = due;
    // The entry date lies before every due date used here, so end dates in the cases are not
    // ignored for being earlier than the entry.
    r.Enterdate = D(2004, 1, 2);
    r.Period = period;
    r.Occur = occur;
    r.Weekends = 0;
    r.Weekstring = 3;
    r.Monthdates = "31st day";
    r.Shedbase = 1;
    r.daysbefore = 0;
    r.showindailyoption = 1;
    r.Priority = 2;
    r.issub = false;
    r.SortIndex = 1;
    r.Hyperlink = "http://example.org/plants";
    r.HyperLinked = true;
    // Complete passes this on as `ref`, so the new record's Ref becomes 41.
    r.Subref = 41;
    return r;
  }

  // Stores the record, makes it current, completes it from the main window
  // and answers the records inserted.
  std::vector<TaskRecord> Complete(TaskRecord r, TDateTime view_date) {
    const int32_t id = dm.tasks().Add(r);
    EXPECT_TRUE(dm.Tasks().Locate(id));
    // Rows present before the call; any row past this count was inserted by frnt_Complete.
    const size_t before = dm.tasks().rows().size();
    frnt_Complete(dm.Tasks(), view_date, today, r.Subref.value_or(0));
    // After the completion the table must be back in browse state.
    EXPECT_EQ(dm.Tasks().State(), DatasetState::kBrowse);
    const auto all = dm.tasks().All();
    // Relies on All() listing records in insertion order, so the tail is exactly the new records.
    return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
  }

  testing::MemoryDataModule dm;
  // 10 May 2004, a Monday.
  TDateTime today = D(2004, 5, 10);
};

TEST_F(RecurrenceTest, CompletingInsertsTheNextOccurrenceAsACopy) {
  const TaskRecord done = Recurring(D(2004, 1, 31), "2", 1);
  const auto added = Complete(done, today);
  ASSERT_EQ(added.size(), 1u);
  const TaskRecord& n = added[0];
  // Monthly from 31 January 2004 lands on 29 February, the last day of the month in a leap year;
  // ListDate matches because daysbefore is 0.
  EXPECT_EQ(n.DoDate, D(2004, 2, 29));
  EXPECT_EQ(n.ListDate, D(2004, 2, 29));
  // The status resets to 0 even though the completed record carries 2.
  EXPECT_EQ(n.status, 0);
  EXPECT_EQ(n.SortIndex, 1);
  EXPECT_EQ(n.Enterdate, today);
  EXPECT_EQ(n.Subref, n.RecordId);
  EXPECT_EQ(n.Ref, 41);
  for (auto copied :
       {&TaskRecord::Title, &TaskRecord::SubTitle, &TaskRecord::Note, &TaskRecord::Category,
        &TaskRecord::Monthdates, &TaskRecord::Hyperlink, &TaskRecord::Period}) {
    EXPECT_EQ(n.*copied, done.*copied);
  }
  for (auto copied : {&TaskRecord::Occur, &TaskRecord::Weekends, &TaskRecord::Weekstring,
                      &TaskRecord::Priority, &TaskRecord::typedo, &TaskRecord::showindailyoption,
                      &TaskRecord::daysbefore, &TaskRecord::Shedbase}) {
    EXPECT_EQ(n.*copied, done.*copied);
  }
  EXPECT_EQ(n.issub, false);
  EXPECT_EQ(n.HyperLinked, true);
  // What belongs to the completed occurrence is not carried over.
  EXPECT_FALSE(n.StartDate || n.CompleteDate || n.NextDate || n.Reminderdate);
  // No end date stays no end date (never the zero date, 30.12.1899).
  EXPECT_FALSE(n.UntilDate.has_value());
  // The completed occurrence stays as it was.
  EXPECT_EQ(dm.tasks().Find(*n.RecordId - 1)->status, 2);
}

TEST_F(RecurrenceTest, TheNextDueDate) {
  // Worked through: Sunday 30 May plus a week is Sunday 6 June, moved 2 days back to Friday 4
  // June. Saturday 29 May plus a week moves 1 day back to the same Friday. Thursday 3 June plus
  // two days is Saturday 5 June, moved 2 days on to Monday 7 June. With Shedbase 0 the base is the
  // view date today+3, so one day on is today+4.
  const struct {
    const char* what;
    TDateTime due;
    const char* period;
    int occur, weekends, shedbase, daysbefore;
    TDateTime view_date, next, list;
  } cases[] = {
      {"monthly from 31 January, common year", D(2003, 1, 31), "2", 1, 0, 1, 0, today,
       D(2003, 2, 28), D(2003, 2, 28)},
      {"weekly onto a Sunday, to Friday", D(2004, 5, 30), "1", 1, 1, 1, 0, today, D(2004, 6, 4),
       D(2004, 6, 4)},
      {"weekly onto a Saturday, to Friday", D(2004, 5, 29), "1", 1, 1, 1, 0, today, D(2004, 6, 4),
       D(2004, 6, 4)},
      {"weekly onto a Monday stays", D(2004, 5, 31), "1", 1, 1, 1, 0, today, D(2004, 6, 7),
       D(2004, 6, 7)},
      {"every 2 days onto a Saturday, to Monday", D(2004, 6, 3), "0", 2, 2, 1, 0, today,
       D(2004, 6, 7), D(2004, 6, 7)},
      {"counted from the view date three days ahead", D(2004, 4, 1), "0", 1, 0, 0, 0, today + 3,
       today + 4, today + 4},
      {"listed three days before", D(2004, 5, 13), "1", 1, 0, 1, 3, today, D(2004, 5, 20),
       D(2004, 5, 17)},
      {"a period code other than 0, 1, 2 stays on the base", D(2004, 5, 3), "7", 1, 0, 1, 0, today,
       D(2004, 5, 3), D(2004, 5, 3)},
      {"the period text is read as a number", D(2004, 5, 3), " 1", 1, 0, 1, 0, today,
       D(2004, 5, 10), D(2004, 5, 10)},
  };
  // Records from earlier cases stay in the table; Complete looks only at the rows added by its own
  // call.
  for (const auto& c : cases) {
    TaskRecord r = Recurring(c.due, c.period, c.occur);
    r.Weekends = c.weekends;
    r.Shedbase = c.shedbase;
    r.daysbefore = c.daysbefore;
    const auto added = Complete(r, c.view_date);
    ASSERT_EQ(added.size(), 1u) << c.what;
    EXPECT_EQ(added[0].DoDate, c.next) << c.what;
    EXPECT_EQ(added[0].ListDate, c.list) << c.what;
  }
  // The last case's " 1" is read as 1 and written back through IntToStr, so the stored text loses
  // its space.
  EXPECT_EQ(dm.tasks().All().back().Period, "1") << "stored as the number's decimal text";
}

TEST_F(RecurrenceTest, TheEndDate) {
  // Every case steps 4 June by 7 days to 11 June. The end date stops the chain only when it is
  // strictly before that day and not before the entry date.
  const struct {
    const char* what;
    std::optional<TDateTime> until;
    TDateTime enterdate;
    bool inserted;
  } cases[] = {
      {"end date before the next due date", D(2004, 6, 10), D(2004, 1, 2), false},
      {"end date on the next due date", D(2004, 6, 11), D(2004, 1, 2), true},
      {"end date after it", D(2004, 6, 12), D(2004, 1, 2), true},
      {"no end date", std::nullopt, D(2004, 1, 2), true},
      {"an end date earlier than the record's entry does not count", D(2004, 6, 1), D(2004, 6, 2),
       true},
      {"an end date on the entry day does", D(2004, 6, 2), D(2004, 6, 2), false},
  };
  for (const auto& c : cases) {
    TaskRecord r = Recurring(D(2004, 6, 4), "0", 7);  // next due date: 11 June
    // std::nullopt leaves UntilDate null, which is the no-end-date case.
    r.UntilDate = c.until;
    r.Enterdate = c.enterdate;
    const auto added = Complete(r, today);
    EXPECT_EQ(added.size(), c.inserted ? 1u : 0u) << c.what;
  }
}

TEST_F(RecurrenceTest, SubTasksJoinTheSameGroup) {
  TaskRecord r = Recurring(D(2004, 5, 3), "1", 1);
  r.issub = true;
  r.Title = "Shop";
  r.SubTitle = "Bread";
  const auto added = Complete(r, today);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].issub, true);
  EXPECT_EQ(added[0].Title, "Shop");
  EXPECT_EQ(added[0].SubTitle, "Bread");
}

TEST_F(RecurrenceTest, AFailedStepOrPostInsertsNothing) {
  // 9363 lies inside NextDueDate's 0 ... 65535 check, so that case's error is raised further along
  // the step; -1 fails the check itself.
  const struct {
    const char* what;
    const char* period;
    int occur;
    bool fail_post;
  } cases[] = {
      {"period not a number", "x", 1, false},
      {"empty period", "", 1, false},
      {"interval out of range", "1", 9363, false},
      {"negative interval", "0", -1, false},
      {"post refused", "0", 1, true},
  };
  for (const auto& c : cases) {
    const int32_t id = dm.tasks().Add(Recurring(D(2004, 5, 3), c.period, c.occur));
    ASSERT_TRUE(dm.Tasks().Locate(id));
    const size_t before = dm.tasks().rows().size();
    // Here the step succeeds and the insertion is filled; only the post of the new record fails.
    if (c.fail_post) dm.tasks().FailNextWrite("Appending record to dataset VdbTable1: locked.");
    EXPECT_THROW(frnt_Complete(dm.Tasks(), today, today, 41), AppError) << c.what;
    // The row count is unchanged because InsertAndPost cancelled the insertion.
    EXPECT_EQ(dm.tasks().rows().size(), before) << c.what;
    EXPECT_EQ(dm.Tasks().State(), DatasetState::kBrowse) << c.what;
    EXPECT_EQ(dm.tasks().Find(id)->status, 2) << c.what << ": the completion stays";
  }
}

// Apart from UntilDate and Enterdate, the posted record's fields play no part in the next
// occurrence.
class MakeCompleteTest : public RecurrenceTest {
 protected:
  // The edited record as Save posted it, current in the task table.
  int32_t Posted(std::optional<TDateTime> until, TDateTime enterdate) {
    // The due date of 3 May differs from the editor's 7 May, so the tests can tell which date the
    // step used.
    TaskRecord r = Recurring(D(2004, 5, 3), "0", 1);
    r.UntilDate = until;
    r.Enterdate = enterdate;
    const int32_t id = dm.tasks().Add(r);
    EXPECT_TRUE(dm.Tasks().Locate(id));
    return id;
  }

  // Friday 7 May plus two weeks is 21 May; with days_before 2 the occurrence is listed from 19
  // May.
  EditorChoices Editor() {
    EditorChoices e;
    e.task_name = "Report";
    e.type_index = 1;
    e.due_date = D(2004, 5, 7);  // a Friday
    e.unit_index = 1;
    e.every = 2;
    e.weekend_index = 0;
    e.schedule_index = 1;
    e.show_index = 1;
    e.days_before = 2;
    e.priority = 4;
    e.category = "Work";
    e.month_text = " 7th day";
    e.weekday_index = 5;
    e.note = "Numbers for May";
    return e;
  }

  // Returns the one record added since `before`, or nothing when MakeComplete stopped; more than
  // one added record fails the test.
  std::optional<TaskRecord> Inserted(size_t before) {
    const auto all = dm.tasks().All();
    if (all.size() == before) return std::nullopt;
    EXPECT_EQ(all.size(), before + 1);
    return all.back();
  }
};

TEST_F(MakeCompleteTest, TheNextOccurrenceComesFromTheEditor) {
  Posted(std::nullopt, D(2004, 1, 2));
  const size_t before = dm.tasks().rows().size();
  EditorChoices e = Editor();
  // today+30 is not before today, so it is stored as the new UntilDate.
  e.end_date = today + 30;
  MakeComplete(dm.Tasks(), e, today, today);
  const auto n = Inserted(before);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->DoDate, D(2004, 5, 21));
  EXPECT_EQ(n->ListDate, D(2004, 5, 19));
  EXPECT_EQ(n->Title, "Report");
  EXPECT_EQ(n->SubTitle, "Report");
  EXPECT_EQ(n->Category, "Work");
  EXPECT_EQ(n->status, 0);
  EXPECT_EQ(n->typedo, 1);
  EXPECT_EQ(n->Period, "1");
  EXPECT_EQ(n->Occur, 2);
  EXPECT_EQ(n->Priority, 4);
  EXPECT_EQ(n->Shedbase, 1);
  EXPECT_EQ(n->showindailyoption, 1);
  EXPECT_EQ(n->daysbefore, 2);
  EXPECT_EQ(n->Monthdates, " 7th day");
  EXPECT_EQ(n->Weekstring, 5);
  EXPECT_EQ(n->Weekends, 0);
  EXPECT_EQ(n->Note, "Numbers for May");
  EXPECT_EQ(n->UntilDate, today + 30);
  EXPECT_EQ(n->HyperLinked, false);
  EXPECT_FALSE(n->Hyperlink.has_value()) << "no link text without \"Link\"";
  EXPECT_EQ(n->Subref, n->RecordId);
  EXPECT_EQ(n->Enterdate, today);
  EXPECT_EQ(n->SortIndex, 1);
  // MakeComplete sets no Ref.
  EXPECT_FALSE(n->Ref.has_value());
}

TEST_F(MakeCompleteTest, EditorChoicesTable) {
  // No unit leaves Friday 7 May unchanged. Monthly gives Monday 7 June, which the Monday rule
  // leaves. One day from 7 May gives Saturday 8 May, kept because the rule is 0. Daily from the
  // view date gives today+1. End dates are stored only when they are not before today.
  const struct {
    const char* what;
    int unit, every, weekend, schedule;
    bool sub_task, link;
    TDateTime end_date;
    TDateTime next;
    const char* subtitle;
    std::optional<std::string> hyperlink;
    std::optional<TDateTime> until;
  } cases[] = {
      {"no unit chosen: no step", -1, 3, 0, 1, false, false, 0, D(2004, 5, 7), "Report",
       std::nullopt, std::nullopt},
      {"monthly, weekend to Monday", 2, 1, 2, 1, false, false, 0, D(2004, 6, 7), "Report",
       std::nullopt, std::nullopt},
      {"daily from the view date", 0, 1, 0, 0, false, false, 0, today + 1, "Report", std::nullopt,
       std::nullopt},
      {"sub-task keeps its own name", 0, 1, 0, 1, true, false, 0, D(2004, 5, 8), "Paper",
       std::nullopt, std::nullopt},
      {"link text only with Link", 0, 1, 0, 1, false, true, 0, D(2004, 5, 8), "Report",
       "/home/me/report.ods", std::nullopt},
      {"an end date of today is stored", 0, 1, 0, 1, false, false, today, D(2004, 5, 8), "Report",
       std::nullopt, today},
      {"an end date before today is not", 0, 1, 0, 1, false, false, today - 1, D(2004, 5, 8),
       "Report", std::nullopt, std::nullopt},
      {"an end date after today is", 0, 1, 0, 1, false, false, today + 1, D(2004, 5, 8), "Report",
       std::nullopt, today + 1},
  };
  for (const auto& c : cases) {
    Posted(std::nullopt, D(2004, 1, 2));
    const size_t before = dm.tasks().rows().size();
    EditorChoices e = Editor();
    e.unit_index = c.unit;
    e.every = c.every;
    e.weekend_index = c.weekend;
    e.schedule_index = c.schedule;
    e.sub_task = c.sub_task;
    e.sub_task_name = "Paper";
    e.link = c.link;
    e.link_text = "/home/me/report.ods";
    e.end_date = c.end_date;
    MakeComplete(dm.Tasks(), e, today, today);
    const auto n = Inserted(before);
    ASSERT_TRUE(n) << c.what;
    EXPECT_EQ(n->DoDate, c.next) << c.what;
    // Period is the unit index as text, "-1" included.
    EXPECT_EQ(n->Period, std::to_string(c.unit)) << c.what;
    EXPECT_EQ(n->SubTitle, c.subtitle) << c.what;
    EXPECT_EQ(n->Hyperlink, c.hyperlink) << c.what;
    EXPECT_EQ(n->UntilDate, c.until) << c.what;
    EXPECT_EQ(n->issub, c.sub_task) << c.what;
  }
}

TEST_F(MakeCompleteTest, TheEndDateOfThePostedRecordStopsTheChain) {
  // The next due date is 21 May; the editor's own end date plays no part.
  Posted(D(2004, 5, 20), D(2004, 1, 2));
  // 20 May is before the next due date of 21 May and after the entry date, so nothing is inserted.
  size_t before = dm.tasks().rows().size();
  EditorChoices e = Editor();
  e.end_date = today + 100;
  MakeComplete(dm.Tasks(), e, today, today);
  EXPECT_FALSE(Inserted(before));

  // An end date on the next due date itself does not stop the chain.
  Posted(D(2004, 5, 21), D(2004, 1, 2));
  before = dm.tasks().rows().size();
  MakeComplete(dm.Tasks(), e, today, today);
  EXPECT_TRUE(Inserted(before));
}

TEST_F(MakeCompleteTest, AnIntervalOutOfRangeInsertsNothing) {
  Posted(std::nullopt, D(2004, 1, 2));
  const size_t before = dm.tasks().rows().size();
  EditorChoices e = Editor();
  e.every = 9363;
  // The RangeError passes out of MakeComplete and the table gets no new row.
  EXPECT_THROW(MakeComplete(dm.Tasks(), e, today, today), RangeError);
  EXPECT_FALSE(Inserted(before));
}

TEST_F(RecurrenceTest, MoveToNextMovesTheOccurrenceItself) {
  // From the view date, today+5 plus two days is today+7, listed one day before at today+6.
  // Saturday 1 May plus a week is Saturday 8 May: rule 2 moves it to Monday 10 May, while -3
  // leaves it there. An end date of 4 May does not hold the move back.
  const struct {
    const char* what;
    TDateTime due;
    const char* period;
    int occur, weekends, shedbase, daysbefore;
    std::optional<TDateTime> until;
    TDateTime view_date, next, list;
  } cases[] = {
      {"weekly from the due date", D(2004, 5, 3), "1", 1, 0, 1, 0, std::nullopt, today,
       D(2004, 5, 10), D(2004, 5, 10)},
      {"past the end date all the same", D(2004, 5, 3), "1", 1, 0, 1, 0, D(2004, 5, 4), today,
       D(2004, 5, 10), D(2004, 5, 10)},
      {"from the view date", D(2004, 5, 3), "0", 2, 0, 0, 1, std::nullopt, today + 5, today + 7,
       today + 6},
      {"a negative weekend rule counts as none", D(2004, 5, 1), "1", 1, -3, 1, 0, std::nullopt,
       today, D(2004, 5, 8), D(2004, 5, 8)},
      {"weekend rule applied", D(2004, 5, 1), "1", 1, 2, 1, 0, std::nullopt, today, D(2004, 5, 10),
       D(2004, 5, 10)},
  };
  for (const auto& c : cases) {
    TaskRecord r = Recurring(c.due, c.period, c.occur);
    r.status = 0;
    r.Weekends = c.weekends;
    r.Shedbase = c.shedbase;
    r.daysbefore = c.daysbefore;
    r.UntilDate = c.until;
    const int32_t id = dm.tasks().Add(r);
    ASSERT_TRUE(dm.Tasks().Locate(id));
    const size_t before = dm.tasks().rows().size();
    MovetoNext(dm.Tasks(), c.view_date);
    // The move edits in place, so the row count stays the same.
    EXPECT_EQ(dm.tasks().rows().size(), before) << c.what << ": nothing inserted";
    const TaskRecord moved = *dm.tasks().Find(id);
    EXPECT_EQ(moved.DoDate, c.next) << c.what;
    EXPECT_EQ(moved.ListDate, c.list) << c.what;
    // The status is untouched, because moving does not complete the task.
    EXPECT_EQ(moved.status, 0) << c.what;
  }
}

TEST_F(RecurrenceTest, AFailedMoveLeavesTheRecordAsItWas) {
  // "x" fails in StrToInt before anything changes; "1" steps fine, but the post is made to fail.
  for (const char* period : {"x", "1"}) {
    TaskRecord r = Recurring(D(2004, 5, 3), period, 1);
    const int32_t id = dm.tasks().Add(r);
    ASSERT_TRUE(dm.Tasks().Locate(id));
    if (std::string(period) == "1") dm.tasks().FailNextWrite("Writing record: locked.");
    EXPECT_THROW(MovetoNext(dm.Tasks(), today), AppError) << period;
    EXPECT_EQ(dm.Tasks().State(), DatasetState::kBrowse);
    // The whole record must equal the one added, with only the assigned RecordId filled in, which
    // shows that Cancel undid the new dates.
    EXPECT_EQ(*dm.tasks().Find(id), [&] {
      TaskRecord want = r;
      want.RecordId = id;
      return want;
    }()) << period;
  }
}

}  // namespace
}  // namespace plenara
