// The main window's menu entries for the user's data: "Back up now",
// "Restore a backup...", the exports as CSV and iCalendar and the import
// from iCalendar, in a submenu of the tray menu (which the main window also
// offers where there is no tray).
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "app/safety/backups.h"
#include "app/shell/services.h"
#include "app/store/clock.h"
#include "app/store/data_module.h"

class QAction;
class QMenu;

namespace plenara {

// The file and backup choosers of the menu; tests give their own.
class DataDialogs {
 public:
  virtual ~DataDialogs() = default;
  // A file to write, or "" when the user cancels.
  virtual QString SaveFileName(const QString& caption, const QString& proposed,
                               const QString& filter) = 0;
  // A file to read, or "".
  virtual QString OpenFileName(const QString& caption, const QString& folder,
                               const QString& filter) = 0;
  // The backup to restore, one of `backups` or another file the user
  // picks, or "". `aside` names where the current file will be kept.
  virtual QString ChooseBackup(const std::vector<BackupFile>& backups, const QString& aside) = 0;
};

class QtDataDialogs : public DataDialogs {
 public:
  explicit QtDataDialogs(QWidget* parent = nullptr) : parent_(parent) {}
  void SetParent(QWidget* parent) { parent_ = parent; }
  QString SaveFileName(const QString& caption, const QString& proposed,
                       const QString& filter) override;
  QString OpenFileName(const QString& caption, const QString& folder,
                       const QString& filter) override;
  QString ChooseBackup(const std::vector<BackupFile>& backups, const QString& aside) override;

 private:
  QPointer<QWidget> parent_;
};

class DataMenu : public QObject {
  Q_OBJECT

 public:
  // `database`: the database file. `refresh` rebuilds the views after the
  // tasks changed under them (a restore, an import).
  DataMenu(DataModule& data, const Clock& clock, Messages& messages, DataDialogs& dialogs,
           QString database, std::function<void()> refresh, QObject* parent = nullptr);
  ~DataMenu() override;

  QMenu* menu() const { return menu_; }
  QAction* BackUpNowAction() const { return backup_now_; }
  QAction* RestoreAction() const { return restore_; }
  QAction* ExportCsvAction() const { return export_csv_; }
  QAction* ExportIcsAction() const { return export_ics_; }
  QAction* ImportIcsAction() const { return import_ics_; }

 public slots:
  void BackUpNow();
  void Restore();
  void ExportCsv();
  void ExportIcs();
  void ImportIcs();

 private:
  // False, after saying so, while another window is open modally (the
  // editor may hold a record of the table these commands change).
  bool Free();
  void Export(bool ics);
  std::string Local(const QString& path) const;

  DataModule& data_;
  const Clock& clock_;
  Messages& messages_;
  DataDialogs& dialogs_;
  QString database_;
  std::function<void()> refresh_;
  QString last_folder_;
  QMenu* menu_;
  QAction* backup_now_;
  QAction* restore_;
  QAction* export_csv_;
  QAction* export_ics_;
  QAction* import_ics_;
};

}  // namespace plenara
