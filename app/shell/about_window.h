// The about window: the program's name, its version and the number of task
// records. Shown without being modal; "Ok" closes it.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace plenara {

class AboutWindow : public QWidget {
  Q_OBJECT

 public:
  // `record_count` answers the task table's record count, or nothing when
  // there is no database to count.
  AboutWindow(QString version, std::function<std::optional<int>()> record_count,
              QWidget* parent = nullptr);

  // Refreshes the count and shows the window (not modal), centred over
  // `over` (the main window) when it was not shown yet.
  void Open(const QWidget* over = nullptr);

  QString VersionText() const;
  QString RecordsText() const;
  QPushButton* OkButton() const { return ok_; }

 private:
  std::function<std::optional<int>()> record_count_;
  QLabel* version_;
  QLabel* records_;
  QPushButton* ok_;
};

}  // namespace plenara
