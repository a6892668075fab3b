/*
 * Runs start-up's database step: it checks what is at the resolved path, creates a database when
 * nothing is there, then opens it. For the user data folder it also creates the missing folder.
 * Every failure becomes a message through Messages and a false result, never an exception.
 */
#include "app/shell/database_open.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace plenara {

namespace {

// The advice appended to the open and not-a-file messages; the path fills its single placeholder.
QString WhatToDo(const QString& path) {
  return QStringLiteral(
             "Plenara goes on without its tasks. Check that the file is a Plenara database, "
             "that you may read and write it and that no other program holds it; "
             "\"vdbcheck %1\" tells whether it is damaged. To use another file, start Plenara "
             "with --database PATH.")
      .arg(path);
}

}  // namespace

bool OpenDatabase(DataModule& data, const DatabaseLocation& location, Messages& messages) {
  const QString& path = location.path;
  const QFileInfo file(path);
  // A directory or other non-file at the path is refused before any create or open is tried.
  if (file.exists() && !file.isFile()) {
    messages.Error(
        QStringLiteral("The database %1 is not a file.\n\n%2").arg(path, WhatToDo(path)));
    return false;
  }
  if (!file.exists()) {
    const QDir folder = file.absoluteDir();
    if (!folder.exists()) {
      // Only the default user data location gets its folder made; for any other source a missing
      // folder is an error.
      if (location.source != DatabaseLocation::Source::kUserData) {
        messages.Error(QStringLiteral("The folder %1 of the database does not exist.")
                           .arg(folder.absolutePath()));
        return false;
      }
      // mkpath also creates missing parent folders and answers true when the folder already
      // exists.
      if (!QDir().mkpath(folder.absolutePath())) {
        messages.Error(
            QStringLiteral("Plenara cannot create the folder %1 for its database. Check that "
                           "you may write there.")
                .arg(folder.absolutePath()));
        return false;
      }
    }
    try {
      // encodeName gives the path in the file system's local 8-bit encoding, since the data module
      // takes a std::string.
      data.CreateDatabase(QFile::encodeName(path).toStdString());
    } catch (const std::exception& e) {
      messages.Error(QStringLiteral("Plenara could not create its database %1:\n%2")
                         .arg(path, QString::fromStdString(e.what())));
      return false;
    }
  }
  try {
    // Runs after a fresh create as well, so a new database is opened the same way as an existing
    // one.
    data.Open(QFile::encodeName(path).toStdString());
  } catch (const std::exception& e) {
    messages.Error(QStringLiteral("%1\n\nThe database %2 could not be opened. %3")
                       .arg(QString::fromStdString(e.what()), path, WhatToDo(path)));
    return false;
  }
  return true;
}

}  // namespace plenara
