#include "app/views/views_test_util.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "app/store/errors.h"
#include "app/store/vdb_data_module.h"
#include "app/views/view_sql.h"

namespace plenara::testing {

namespace {

// Field numbers start at 1, so the field numbered 1 is row[0].
const Value& At(const Row& row, TaskField field) {
  return row[static_cast<size_t>(field) - 1];
}

// A cell holding any other alternative, such as null, gives nullopt.
std::optional<int64_t> Int(const Row& row, TaskField field) {
  const auto* n = std::get_if<int64_t>(&At(row, field));
  return n ? std::optional<int64_t>(*n) : std::nullopt;
}

std::optional<double> Date(const Row& row, TaskField field) {
  const auto* d = std::get_if<double>(&At(row, field));
  return d ? std::optional<double>(*d) : std::nullopt;
}

// Null sorts first, as in the engine's indexes.
std::string Text(const Row& row, TaskField field) {
  const auto* s = std::get_if<std::string>(&At(row, field));
  return s ? *s : std::string();
}

// Texts are ordered as the engine's indexes order them: without regard to
// case.
std::string Folded(const Row& row, TaskField field) {
  std::string t = Text(row, field);
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return t;
}

// Both Is and IsNot are false for a null cell, so a row with a null status fails both branches of
// the day filter.
bool Is(const Row& row, TaskField field, int64_t value) {
  const auto n = Int(row, field);
  return n && *n == value;
}

bool IsNot(const Row& row, TaskField field, int64_t value) {
  const auto n = Int(row, field);
  return n && *n != value;
}

// A row is kept when SortIndex and showindailyoption are both 1, and it is either listed on or
// before `day` and not status 2, or has status 2 and was completed exactly on `day`. Ties on the
// case-folded title fall back to RecordId, with null taken as 0. For example, "beta" with id 3 and
// "Alpha" with id 5 give Alpha first.
std::vector<Row> DayRows(const std::vector<Row>& table, TDateTime day) {
  std::vector<Row> out;
  for (const Row& row : table) {
    const auto list = Date(row, kListDate);
    const auto done = Date(row, kCompleteDate);
    const bool live = Is(row, kSortIndex, 1) && Is(row, kShowindailyoption, 1);
    if ((live && list && *list <= day && IsNot(row, kStatus, 2)) ||
        (live && done && *done == day && Is(row, kStatus, 2))) {
      out.push_back(row);
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const Row& a, const Row& b) {
    const std::string ta = Folded(a, kTitle), tb = Folded(b, kTitle);
    if (ta != tb) return ta < tb;
    return Int(a, kRecordId).value_or(0) < Int(b, kRecordId).value_or(0);
  });
  return out;
}

std::vector<Row> CategoryRows(const std::vector<Row>& table) {
  std::vector<Row> out;
  for (const Row& row : table) {
    const auto live = Int(row, kSortIndex);
    if (IsNot(row, kStatus, 2) && live && *live == 1) out.push_back(row);
  }
  // The sort is stable, so rows equal on both folded category and folded title keep their table
  // order.
  std::stable_sort(out.begin(), out.end(), [](const Row& a, const Row& b) {
    const std::string ca = Folded(a, kCategory), cb = Folded(b, kCategory);
    if (ca != cb) return ca < cb;
    return Folded(a, kTitle) < Folded(b, kTitle);
  });
  return out;
}

}  // namespace

TaskRecord Task(const std::string& title, TDateTime due, int32_t status) {
  TaskRecord r;
  r.Title = title;
  r.SubTitle = title;
  r.issub = false;
  r.Enterdate = due;
  r.DoDate = due;
  r.ListDate = due;
  r.daysbefore = 0;
  r.status = status;
  r.typedo = 0;
  r.showindailyoption = 1;
  r.SortIndex = 1;
  r.Category = "Default";
  r.Priority = 1;
  r.HyperLinked = false;
  return r;
}

// The group's name goes into Title and the sub-task's own name into SubTitle.
TaskRecord SubTask(const std::string& group, const std::string& name, TDateTime due) {
  TaskRecord r = Task(group, due);
  r.issub = true;
  r.SubTitle = name;
  return r;
}

// The record is read before `work` runs, so opened_on is the state at opening. The filter is
// turned on after `work` whether or not `saves` is set.
bool RecordingEditor::OpenModal() {
  ++opened;
  paused_while_open = timer_.depth() > 0;
  opened_on = ReadTaskRecord(tasks_);
  if (work) work();
  tasks_.SetFiltered(true);
  return saves;
}

EngineDatabase::EngineDatabase() {
  // mkdtemp rewrites the trailing X's in place, which is why the pattern is a writable array.
  char pattern[] = "/tmp/plenara-engine-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw DatabaseError("no temporary directory");
  dir_ = pattern;
  location_ = dir_ + "/ToDo.vdbd";
  data_ = CreateVdbDataModule();
  data_->CreateDatabase(location_);
  data_->Open(location_);
}

EngineDatabase::~EngineDatabase() {
  // The data module is released first so the database is closed before its directory is deleted.
  data_.reset();
  std::filesystem::remove_all(dir_);
}

int32_t EngineDatabase::Add(const TaskRecord& record) {
  TaskTable& t = data_->Tasks();
  t.Insert();
  WriteTaskRecord(t, record);
  // The RecordId is read after the insert and before Post, so Subref can point to it within the
  // same post.
  const int32_t id = t.FieldByName("RecordId").AsInteger();
  if (!record.Subref) t.FieldByName("Subref").SetInteger(id);
  t.Post();
  return id;
}

std::optional<TaskRecord> EngineDatabase::Find(int32_t record_id) {
  TaskTable& t = data_->Tasks();
  const bool filtered = t.Filtered();
  // With the filter off, Locate also reaches records the views would hide. The old filter state is
  // restored whether or not the record was found.
  t.SetFiltered(false);
  std::optional<TaskRecord> found;
  if (t.Locate(record_id)) found = ReadTaskRecord(t);
  t.SetFiltered(filtered);
  return found;
}

std::vector<TaskRecord> EngineDatabase::All() {
  TaskTable& t = data_->Tasks();
  const bool filtered = t.Filtered();
  t.SetFiltered(false);
  std::vector<TaskRecord> all;
  for (t.First(); !t.Eof(); t.Next()) all.push_back(ReadTaskRecord(t));
  t.SetFiltered(filtered);
  // Sorting makes the result independent of the table's own scan order.
  std::sort(all.begin(), all.end(),
            [](const TaskRecord& a, const TaskRecord& b) { return a.RecordId < b.RecordId; });
  return all;
}

void AnswerViewQueryFromTasks(MemoryDataModule& data) {
  MemoryTaskTable& tasks = data.tasks();
  // The lambda holds the task table by reference, so `data` must outlive every query run.
  data.query(QueryName::VdbQuery2).answer = [&tasks](const std::string& sql) {
    if (sql == kCategoryViewSql) return CategoryRows(tasks.rows());
    // The date is read from the text, which must then be the day view's
    // text for that date, letter for letter.
    const size_t at = sql.find("ListDate <= ");
    int d = 0, m = 0, y = 0;
    TDateTime day = 0;
    if (at != std::string::npos &&
        std::sscanf(sql.c_str() + at, "ListDate <= %d.%d.%d", &d, &m, &y) == 3 &&
        TryEncodeDate(y, m, d, day) && sql == DayViewSql(day)) {
      return DayRows(tasks.rows(), day);
    }
    ADD_FAILURE() << "the view query was given an unexpected text: " << sql;
    return std::vector<Row>{};
  };
}

}  // namespace plenara::testing
