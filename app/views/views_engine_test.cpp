// The two texts the views put into the view query, run by the real engine
// through the real data module, against what the views' tests take them to
// mean (the in-memory double's answer): the same tasks in the same order,
// with the "Hide completed" filter off and on, for dates before, on and
// after the tasks' dates.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/store/date_time.h"
#include "app/store/task_record.h"
#include "app/store/vdb_data_module.h"
#include "app/testing/memory_data_module.h"
#include "app/views/view_sql.h"
#include "app/views/views_test_util.h"

namespace plenara {
namespace {

using testing::SubTask;
using testing::Task;

std::vector<TaskRecord> Tasks() {
  const TDateTime d = EncodeDate(2026, 3, 5);
  std::vector<TaskRecord> tasks = {
      Task("Pay rent", d),
      Task("call mum", d - 2),
      Task("Dentist", d + 1),
      Task("Done today", d, 2),
      Task("Done yesterday", d - 1, 2),
      Task("Started", d - 3, 1),
      SubTask("Garden", "dig", d),
      SubTask("Garden", "plant", d + 2),
      Task("Hidden from the day", d),
      Task("Discarded", d),
      Task("Zebra", d - 30),
      Task("Apple's pie", d),
  };
  tasks[3].CompleteDate = d;
  tasks[4].CompleteDate = d - 1;
  tasks[8].showindailyoption = 0;
  tasks[9].SortIndex = 0;
  tasks[11].Priority.reset();
  tasks[11].Category = "Kitchen";
  tasks[1].Category = "Family";
  return tasks;
}

// The rows a query answers, as "Title/SubTitle/status".
std::vector<std::string> Rows(Query& q) {
  std::vector<std::string> rows;
  for (q.First(); !q.Eof(); q.Next()) {
    rows.push_back(q.FieldByName("Title").AsString() + "/" + q.FieldByName("SubTitle").AsString() +
                   "/" + q.FieldByName("status").AsString());
  }
  return rows;
}

class ViewsOnTheEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/plenara-views-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    engine_ = CreateVdbDataModule();
    const std::string location = (dir_ / "ToDo.vdbd").string();
    engine_->CreateDatabase(location);
    engine_->Open(location);
    memory_.Open("memory");
    TaskTable& t = engine_->Tasks();
    for (const TaskRecord& r : Tasks()) {
      t.Insert();
      WriteTaskRecord(t, r);
      t.Post();
      memory_.tasks().Add(r);
    }
    testing::AnswerViewQueryFromTasks(memory_);
  }
  void TearDown() override {
    engine_.reset();
    std::filesystem::remove_all(dir_);
  }

  // Both answers of `sql`, filtered or not.
  void ExpectSameRows(const std::string& sql, bool filtered) {
    std::vector<std::string> answers[2];
    DataModule* modules[2] = {engine_.get(), &memory_};
    for (int i = 0; i < 2; ++i) {
      Query& q = modules[i]->GetQuery(QueryName::VdbQuery2);
      q.SetSql(sql);
      q.SetFilter("status < 2");
      q.SetFiltered(filtered);
      q.Open();
      answers[i] = Rows(q);
      q.Close();
    }
    EXPECT_EQ(answers[0], answers[1]) << sql << (filtered ? " (filtered)" : "");
  }

  std::filesystem::path dir_;
  std::unique_ptr<DataModule> engine_;
  testing::MemoryDataModule memory_;
};

TEST_F(ViewsOnTheEngine, TheDayViewsTextAnswersWhatTheViewsExpect) {
  const TDateTime d = EncodeDate(2026, 3, 5);
  for (int offset : {-31, -3, -1, 0, 1, 2, 40}) {
    for (bool filtered : {false, true}) ExpectSameRows(DayViewSql(d + offset), filtered);
  }
  // The engine really lists something: the view date's own tasks.
  Query& q = engine_->GetQuery(QueryName::VdbQuery2);
  q.SetSql(DayViewSql(d));
  q.SetFiltered(false);
  q.Open();
  EXPECT_EQ(Rows(q),
            (std::vector<std::string>{
                "Apple's pie/Apple's pie/0", "call mum/call mum/0", "Done today/Done today/2",
                "Garden/dig/0", "Pay rent/Pay rent/0", "Started/Started/1", "Zebra/Zebra/0"}));
}

TEST_F(ViewsOnTheEngine, TheCategoryViewsTextAnswersWhatTheViewsExpect) {
  for (bool filtered : {false, true}) ExpectSameRows(std::string(kCategoryViewSql), filtered);
}

}  // namespace
}  // namespace plenara
