/*
 * Resolves the database file path by a fixed precedence of command line, then portable file, then
 * user data folder, and works out the user data folder itself.
 */
#include "app/shell/database_location.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "app/store/schema.h"

namespace plenara {

DatabaseLocation ResolveDatabaseLocation(const QString& option, const QString& executable_dir,
                                         const QString& user_data_dir) {
  // Built from the view's data and explicit length, so the name need not end in a null character.
  const QString file_name =
      QString::fromUtf8(kDatabaseFileName.data(), static_cast<qsizetype>(kDatabaseFileName.size()));
  if (!option.isEmpty()) {
    // A relative option is made absolute against the working directory.
    return {QFileInfo(option).absoluteFilePath(), DatabaseLocation::Source::kCommandLine};
  }
  const QFileInfo portable(QDir(executable_dir), file_name);
  // The portable file wins only if it already exists; otherwise the user data path is answered
  // even when no file is there yet.
  if (portable.exists()) {
    return {portable.absoluteFilePath(), DatabaseLocation::Source::kPortable};
  }
  return {QFileInfo(QDir(user_data_dir), file_name).absoluteFilePath(),
          DatabaseLocation::Source::kUserData};
}

QString UserDataDirectory() {
  QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  // Used when Qt reports no writable generic data location.
  if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.local/share");
  return QDir(base).filePath(QStringLiteral("plenara"));
}

}  // namespace plenara
