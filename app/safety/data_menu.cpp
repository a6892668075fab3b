/*
 * Builds the data submenu and turns each entry into one run of DataCommands. Each entry checks
 * that no modal window is open, asks the user through DataDialogs for a file or a backup, builds
 * DataCommands on the absolute database path, and shows the answer through Messages, all inside
 * Guarded. QtDataDialogs supplies the real file pickers and the backup chooser. The folder of the
 * last chosen file is remembered for the next dialog, and restore and import call the refresh
 * callback so the views show the changed tasks.
 */
#include "app/safety/data_menu.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/safety/data_commands.h"
#include "app/shell/guard.h"

namespace plenara {

namespace {

// Qt's ";;" separates the filters, and the first is the one preselected.
constexpr char kCsvFilter[] = "CSV files (*.csv);;All files (*)";
constexpr char kIcsFilter[] = "iCalendar files (*.ics);;All files (*)";

// Under 1024 bytes the size is exact, and KB are rounded up: 1500 bytes gives (1500 + 1023) / 1024
// = 2 KB. MB get one decimal: 1572864 bytes gives "1.5 MB".
QString SizeText(const QString& path) {
  const qint64 bytes = QFileInfo(path).size();
  if (bytes < 1024) return QStringLiteral("%1 bytes").arg(bytes);
  if (bytes < 1024 * 1024) return QStringLiteral("%1 KB").arg((bytes + 1023) / 1024);
  return QStringLiteral("%1 MB").arg(static_cast<double>(bytes) / (1024 * 1024), 0, 'f', 1);
}

}  // namespace

QString QtDataDialogs::SaveFileName(const QString& caption, const QString& proposed,
                                    const QString& filter) {
  return QFileDialog::getSaveFileName(parent_, caption, proposed, filter);
}

QString QtDataDialogs::OpenFileName(const QString& caption, const QString& folder,
                                    const QString& filter) {
  return QFileDialog::getOpenFileName(parent_, caption, folder, filter);
}

// Builds a modal chooser; the widgets are children of `dialog` and go with it when the method
// returns.
QString QtDataDialogs::ChooseBackup(const std::vector<BackupFile>& backups, const QString& aside) {
  QDialog dialog(parent_);
  dialog.setObjectName(QStringLiteral("backupChooser"));
  dialog.setWindowTitle(QStringLiteral("Restore a backup"));
  auto* layout = new QVBoxLayout(&dialog);
  auto* label = new QLabel(
      QStringLiteral("Choose the backup to bring back. The tasks you have now are kept as %1: "
                     "nothing is deleted.")
          .arg(aside),
      &dialog);
  label->setWordWrap(true);
  layout->addWidget(label);
  auto* list = new QListWidget(&dialog);
  list->setObjectName(QStringLiteral("backupList"));
  list->setAccessibleName(QStringLiteral("Backups, newest first"));
  for (const BackupFile& b : backups) {
    // Turns the file-system bytes back into a QString, the reverse of Local.
    const QString path = QFile::decodeName(QByteArray::fromStdString(b.path));
    auto* item = new QListWidgetItem(
        QStringLiteral("%1 (%2)").arg(QString::fromStdString(WhenText(b.made)), SizeText(path)),
        list);
    // The row shows the date and the size; the full path rides in UserRole and is what gets
    // returned.
    item->setData(Qt::UserRole, path);
    item->setToolTip(path);
  }
  // With no backups, a placeholder row with no flags cannot be selected and holds no path, and
  // Restore stays disabled.
  if (backups.empty()) {
    auto* none = new QListWidgetItem(QStringLiteral("There are no backups yet."), list);
    none->setFlags(Qt::NoItemFlags);
  } else {
    // Selecting the first row lets Restore work without a click.
    list->setCurrentRow(0);
  }
  layout->addWidget(list);
  auto* buttons = new QDialogButtonBox(&dialog);
  QPushButton* restore =
      buttons->addButton(QStringLiteral("Restore"), QDialogButtonBox::AcceptRole);
  restore->setObjectName(QStringLiteral("restoreButton"));
  restore->setEnabled(!backups.empty());
  QPushButton* other =
      buttons->addButton(QStringLiteral("Other file..."), QDialogButtonBox::ActionRole);
  buttons->addButton(QDialogButtonBox::Cancel);
  layout->addWidget(buttons);

  QString chosen;
  // Accepts only when the current row holds a path, so the placeholder can never close the dialog
  // as accepted.
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
    if (QListWidgetItem* item = list->currentItem()) {
      chosen = item->data(Qt::UserRole).toString();
      if (!chosen.isEmpty()) dialog.accept();
    }
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  // A double-click goes through the Restore button, so it follows the same accepted path.
  QObject::connect(list, &QListWidget::itemDoubleClicked, restore, &QPushButton::click);
  // Any file may be picked here; cancelling the file picker leaves the chooser open.
  QObject::connect(other, &QPushButton::clicked, &dialog, [&] {
    const QString file =
        QFileDialog::getOpenFileName(&dialog, QStringLiteral("Restore from a file"), QString(),
                                     QStringLiteral("Plenara databases (*.vdbd);;All files (*)"));
    if (!file.isEmpty()) {
      chosen = file;
      dialog.accept();
    }
  });
  // Returns "" for Cancel, even if `chosen` was set along the way.
  return dialog.exec() == QDialog::Accepted ? chosen : QString();
}

DataMenu::DataMenu(DataModule& data, const Clock& clock, Messages& messages, DataDialogs& dialogs,
                   QString database, std::function<void()> refresh, QObject* parent)
    : QObject(parent),
      data_(data),
      clock_(clock),
      messages_(messages),
      dialogs_(dialogs),
      database_(std::move(database)),
      refresh_(std::move(refresh)),
      last_folder_(QDir::homePath()) {
  // The menu has no QObject parent, so the destructor deletes it.
  menu_ = new QMenu(QStringLiteral("Backup, export, import"));
  menu_->setObjectName(QStringLiteral("dataMenu"));
  backup_now_ = menu_->addAction(QStringLiteral("Back up now"), this, &DataMenu::BackUpNow);
  restore_ = menu_->addAction(QStringLiteral("Restore a backup..."), this, &DataMenu::Restore);
  menu_->addSeparator();
  export_csv_ =
      menu_->addAction(QStringLiteral("Export tasks as CSV..."), this, &DataMenu::ExportCsv);
  export_ics_ =
      menu_->addAction(QStringLiteral("Export tasks as iCalendar..."), this, &DataMenu::ExportIcs);
  import_ics_ = menu_->addAction(QStringLiteral("Import tasks from iCalendar..."), this,
                                 &DataMenu::ImportIcs);
}

DataMenu::~DataMenu() {
  delete menu_;
}

std::string DataMenu::Local(const QString& path) const {
  return QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString();
}

// Commands run only when no modal widget is active; otherwise the user is told and nothing
// happens.
bool DataMenu::Free() {
  if (QApplication::activeModalWidget() == nullptr) return true;
  messages_.Information(QStringLiteral("Close the open window first, then try again."));
  return false;
}

void DataMenu::BackUpNow() {
  if (!Free()) return;
  Guarded(messages_, [this] {
    // A new DataCommands for each run, built on the current absolute database path.
    DataCommands commands(data_, clock_, Local(database_));
    messages_.Information(QString::fromStdString(commands.BackUpNow()));
  });
}

void DataMenu::Restore() {
  if (!Free()) return;
  Guarded(messages_, [this] {
    DataCommands commands(data_, clock_, Local(database_));
    // The name shown is the name used, however long the choice takes.
    const TDateTime now = clock_.Now();
    // Built before the chooser opens, from `now`, and the same `now` is passed to Restore.
    const QString aside = QFile::decodeName(
        QByteArray::fromStdString(AsideName(commands.database(), "replaced", now)));
    const QString chosen = dialogs_.ChooseBackup(commands.backups().List(), aside);
    // An empty choice is a cancel: nothing is done and nothing is shown.
    if (chosen.isEmpty()) return;
    std::string result;
    try {
      result = commands.Restore(Local(chosen), now);
    } catch (...) {
      // A restore that failed may have closed the database or put the
      // backup in place: the views show what is there now.
      if (refresh_) refresh_();
      // The original error goes on to Guarded after the views are refreshed.
      throw;
    }
    if (refresh_) refresh_();
    messages_.Information(QString::fromStdString(result));
  });
}

void DataMenu::Export(bool ics) {
  if (!Free()) return;
  Guarded(messages_, [this, ics] {
    // The first proposal is in the home folder, from the constructor; later ones use the folder of
    // the last chosen file.
    const QString proposed = QDir(last_folder_)
                                 .filePath(ics ? QStringLiteral("Plenara tasks.ics")
                                               : QStringLiteral("Plenara tasks.csv"));
    const QString file = dialogs_.SaveFileName(
        ics ? QStringLiteral("Export tasks as iCalendar") : QStringLiteral("Export tasks as CSV"),
        proposed, QString::fromUtf8(ics ? kIcsFilter : kCsvFilter));
    if (file.isEmpty()) return;
    // Remembered as soon as a file is chosen, so the folder is kept even if the export then fails.
    last_folder_ = QFileInfo(file).absolutePath();
    DataCommands commands(data_, clock_, Local(database_));
    const std::string result =
        ics ? commands.ExportIcs(Local(file)) : commands.ExportCsv(Local(file));
    messages_.Information(QString::fromStdString(result));
  });
}

void DataMenu::ExportCsv() {
  Export(false);
}

void DataMenu::ExportIcs() {
  Export(true);
}

void DataMenu::ImportIcs() {
  if (!Free()) return;
  Guarded(messages_, [this] {
    const QString file = dialogs_.OpenFileName(QStringLiteral("Import tasks from iCalendar"),
                                               last_folder_, QString::fromUtf8(kIcsFilter));
    if (file.isEmpty()) return;
    last_folder_ = QFileInfo(file).absolutePath();
    DataCommands commands(data_, clock_, Local(database_));
    // A box lists a screenful; the command line lists everything.
    const std::string summary = commands.ImportIcs(Local(file), 15);
    // The views are rebuilt before the summary is shown, so they already list the imported tasks.
    if (refresh_) refresh_();
    messages_.Information(QString::fromStdString(summary));
  });
}

}  // namespace plenara
