// Test helpers for the views: tasks made in a line, and the view query
// answered from the in-memory task table as the engine answers the two
// texts the views write.
#pragma once

#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/services.h"
#include "app/store/task_record.h"
#include "app/testing/memory_data_module.h"
#include "app/views/ports.h"

namespace plenara::testing {

// A live one-off task listed from its due date, not started, priority 1, in
// the category "Default".
TaskRecord Task(const std::string& title, TDateTime due, int32_t status = 0);
// A sub-task `name` of the group `group`.
TaskRecord SubTask(const std::string& group, const std::string& name, TDateTime due);

// From now on the view query of `data` answers the day view's text for any
// date and the category view's text from the rows of the task table; any
// other text fails the test and answers no rows.
void AnswerViewQueryFromTasks(MemoryDataModule& data);

// A database file of the real engine in a directory of its own, removed
// with it.
class EngineDatabase {
 public:
  EngineDatabase();
  ~EngineDatabase();
  EngineDatabase(const EngineDatabase&) = delete;
  EngineDatabase& operator=(const EngineDatabase&) = delete;

  DataModule& data() { return *data_; }
  // Stores a task as the program does (its Subref its own RecordId unless
  // it has one) and answers its RecordId.
  int32_t Add(const TaskRecord& record);
  // The stored record, discarded or not.
  std::optional<TaskRecord> Find(int32_t record_id);
  // Every stored record in RecordId order.
  std::vector<TaskRecord> All();
  std::string location() const { return location_; }

 private:
  std::string dir_;
  std::string location_;
  std::unique_ptr<DataModule> data_;
};

// An editor that notes how it was used and does what the port promises of
// a closing editor: the task table's filter is on afterwards.
class RecordingEditor : public EditorPort {
 public:
  RecordingEditor(TaskTable& tasks, NoReminderTimer& timer) : tasks_(tasks), timer_(timer) {}
  void SetStatus(int32_t status) override { statuses.push_back(status); }
  bool OpenModal() override;

  std::vector<int32_t> statuses;
  // What OpenModal answers: the user saved.
  bool saves = true;
  int opened = 0;
  // The reminder timer was paused while the editor was open.
  bool paused_while_open = false;
  // The record the editor was opened on.
  TaskRecord opened_on;
  // Run while the editor is open.
  std::function<void()> work;

 private:
  TaskTable& tasks_;
  NoReminderTimer& timer_;
};

class RecordingLinks : public Links {
 public:
  bool OpenUrl(const QString& url) override {
    urls << url;
    return opens;
  }
  bool OpenFile(const QString& path) override {
    files << path;
    return opens;
  }
  QStringList urls, files;
  // What the desktop answers: the link was opened.
  bool opens = true;
};

class RecordingMessages : public Messages {
 public:
  void Error(const QString& text) override { errors << text; }
  void Information(const QString& text) override { infos << text; }
  bool Confirm(const QString& text) override {
    questions << text;
    return confirms;
  }
  QStringList errors, infos, questions;
  // What Confirm answers.
  bool confirms = false;
};

}  // namespace plenara::testing
