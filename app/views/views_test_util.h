// Test helpers for the views: tasks made in a line, and the view query
// answered from the in-memory task table as the engine answers the two
// texts the views write.
#pragma once

#include <QStringList>
#include <functional>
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

// An editor that notes how it was used and does what the port promises of
// a closing editor: the task table's filter is on afterwards.
class RecordingEditor : public EditorPort {
 public:
  RecordingEditor(TaskTable& tasks, NoReminderTimer& timer) : tasks_(tasks), timer_(timer) {}
  void SetStatus(int32_t status) override { statuses.push_back(status); }
  void OpenModal() override;

  std::vector<int32_t> statuses;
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
    return true;
  }
  bool OpenFile(const QString& path) override {
    files << path;
    return true;
  }
  QStringList urls, files;
};

class RecordingMessages : public Messages {
 public:
  void Error(const QString& text) override { errors << text; }
  void Information(const QString& text) override { infos << text; }
  QStringList errors, infos;
};

}  // namespace plenara::testing
