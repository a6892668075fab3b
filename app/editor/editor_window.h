// The task editor window ("Edit"): the controls of TaskEditor, shown
// modally over the task table's current record. It only draws the editor's
// state and hands it the user's actions; errors are shown in a message box
// and the editor stays open.
#pragma once

#include <QDialog>
#include <functional>
#include <optional>
#include <string>

#include "app/editor/task_editor.h"
#include "app/shell/shell_context.h"
#include "app/views/ports.h"
#include "app/views/view_icons.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QDateTimeEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSpinBox;
class QToolButton;

namespace plenara {

class AnalogClock;

class EditorWindow : public QDialog, public EditorPort {
  Q_OBJECT

 public:
  EditorWindow(ShellContext& context, const MainWindowState& state, QWidget* parent = nullptr);
  ~EditorWindow() override;

  // EditorPort.
  void SetStatus(int32_t status) override;
  bool OpenModal() override;

  // Loads the current record and shows the window without waiting for it
  // to close (OpenModal is this and the wait).
  void Open();

  TaskEditor& editor() { return editor_; }
  // Runs the open dialog of a link double-click: the preset file (or "")
  // in, the chosen file or nothing out. A file dialog unless tests set it.
  std::function<std::optional<std::string>(const std::string&)> choose_file;

  // The controls, for tests.
  QToolButton* note_button() const { return note_button_; }
  QLineEdit* name_box() const { return name_; }
  QToolButton* name_list_button() const { return name_list_button_; }
  QComboBox* type_box() const { return type_; }
  QCheckBox* sub_task_box() const { return sub_task_; }
  QLineEdit* sub_name_box() const { return sub_name_; }
  QDateEdit* due_box() const { return due_; }
  QCheckBox* link_box() const { return link_; }
  QLineEdit* link_text_box() const { return link_text_; }
  QSpinBox* every_box() const { return every_; }
  QComboBox* unit_box() const { return unit_; }
  QComboBox* weekday_box() const { return weekday_; }
  QComboBox* month_day_box() const { return month_day_; }
  QDateEdit* end_box() const { return end_; }
  QToolButton* end_clear_button() const { return end_clear_; }
  QComboBox* weekends_box() const { return weekends_; }
  QLabel* completed_label() const { return completed_; }
  QSpinBox* priority_box() const { return priority_; }
  QButtonGroup* schedule_group() const { return schedule_; }
  QButtonGroup* show_group() const { return show_; }
  QSpinBox* days_box() const { return days_; }
  QComboBox* category_box() const { return category_; }
  QButtonGroup* status_group() const { return status_; }
  QPushButton* save_button() const { return save_; }
  QScrollArea* controls_area() const { return scroll_; }
  // Sizes the window for its controls within `available` (a screen's free
  // area): what does not fit scrolls, Save and Cancel stay below.
  void FitTo(const QRect& available);
  QPushButton* cancel_button() const { return cancel_; }
  QPlainTextEdit* note_box() const { return note_; }
  QWidget* reminder_panel() const { return reminder_panel_; }
  AnalogClock* clock() const { return clock_; }
  QSpinBox* hour_box() const { return hour_; }
  QSpinBox* minute_box() const { return minute_; }
  QDateTimeEdit* reminder_box() const { return reminder_; }

  void done(int result) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void Build();
  void Connect();
  // Shows the editor's state in every control; no control event runs.
  void Refresh();
  // Runs a control event, shows an error in a box, then shows the state.
  void Run(const std::function<void()>& work);
  void SaveClicked();

  ShellContext& context_;
  TaskEditor editor_;
  ViewIcons icons_;

  QToolButton* note_button_ = nullptr;
  QLineEdit* name_ = nullptr;
  QToolButton* name_list_button_ = nullptr;
  QComboBox* type_ = nullptr;
  QCheckBox* sub_task_ = nullptr;
  QLineEdit* sub_name_ = nullptr;
  QDateEdit* due_ = nullptr;
  QCheckBox* link_ = nullptr;
  QLineEdit* link_text_ = nullptr;
  QLabel* every_label_ = nullptr;
  QSpinBox* every_ = nullptr;
  QComboBox* unit_ = nullptr;
  QLabel* on_label_ = nullptr;
  QComboBox* weekday_ = nullptr;
  QLabel* on_the_label_ = nullptr;
  QComboBox* month_day_ = nullptr;
  QLabel* end_label_ = nullptr;
  QDateEdit* end_ = nullptr;
  QToolButton* end_clear_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* body_ = nullptr;
  QLabel* weekends_label_ = nullptr;
  QComboBox* weekends_ = nullptr;
  QLabel* completed_ = nullptr;
  QSpinBox* priority_ = nullptr;
  QButtonGroup* schedule_ = nullptr;
  QButtonGroup* show_ = nullptr;
  QRadioButton* show_days_ = nullptr;
  QSpinBox* days_ = nullptr;
  QComboBox* category_ = nullptr;
  QButtonGroup* status_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* save_ = nullptr;
  QPlainTextEdit* note_ = nullptr;
  QWidget* reminder_panel_ = nullptr;
  AnalogClock* clock_ = nullptr;
  QSpinBox* hour_ = nullptr;
  QSpinBox* minute_ = nullptr;
  QDateTimeEdit* reminder_ = nullptr;
  bool refreshing_ = false;
};

}  // namespace plenara
