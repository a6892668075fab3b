/*
 * Decides at start whether the database is opened, repaired from a backup, upgraded or backed up,
 * and words what the user is told about it. OpenDatabaseAtStart checks integrity and missing
 * tables first. On damage it builds a DamageNotice, asks the RecoveryPrompt, whose dialog text
 * comes from DescribeDamage, and acts on the choice. A clean file has its text upgraded, is opened
 * and gets the day's backup through BackUpToday; a file whose check threw is opened without
 * either.
 */
#include "app/safety/startup.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "app/shell/database_open.h"

namespace plenara {

namespace {

// Converts text from UTF-8, for messages and findings.
QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// Paths go through QFile::decodeName, the local file name encoding, the inverse of the encodeName
// used in OpenDatabaseAtStart.
QString Path(const std::string& s) {
  return QFile::decodeName(QByteArray::fromStdString(s));
}

// At most this many findings go into the detailed text: with 73 findings the details list 50 and
// end with "... and 23 more.".
constexpr int kFindingsShown = 50;

// What an empty table made again means for the user.
QString MissingTableWords(const QStringList& names) {
  return names.contains(QStringLiteral("ToDoEvents"))
             ? QStringLiteral("the tasks that were in it are not brought back.")
             : QStringLiteral("your settings start again from their defaults; your tasks stay.");
}

}  // namespace

DamageWords DescribeDamage(const DamageNotice& notice) {
  DamageWords words;
  const QString file = Path(notice.database);
  const auto& findings = notice.report.findings;
  // Missing tables come first: their words are returned whole, without the damage text or the
  // findings.
  if (!notice.missing_tables.empty()) {
    QStringList names;
    for (const std::string& name : notice.missing_tables) names << Q(name);
    // With two names the title reads "tables A and B", and the informative text reads "no table A
    // and no table B".
    words.text =
        notice.missing_tables.size() == 1
            ? QStringLiteral("Your task database has lost its table %1.").arg(names.front())
            : QStringLiteral("Your task database has lost its tables %1.")
                  .arg(names.join(QStringLiteral(" and ")));
    words.informative =
        QStringLiteral(
            "The file %1 has no table %2 (another program may have removed it). Plenara does "
            "not run with a table missing.")
            .arg(file, names.join(QStringLiteral(" and no table ")));
    if (notice.backup) {
      words.informative +=
          QStringLiteral(
              "\n\nThe newest backup in good order is from %1. Restoring it brings your tasks "
              "back as they were then; the file as it is now is kept as %2. Or make the missing "
              "table again, empty: %3")
              .arg(Q(WhenText(notice.backup->made)), Path(notice.aside), MissingTableWords(names));
    } else {
      words.informative += QStringLiteral(
                               "\n\nThere is no backup in good order to restore. You can make the "
                               "missing table again, empty: %1")
                               .arg(MissingTableWords(names));
    }
    return words;
  }
  // kCannotOpen quotes only the first finding, if there is one.
  if (notice.report.status == IntegrityReport::Status::kCannotOpen) {
    words.text = QStringLiteral("Plenara cannot read your task database.");
    words.informative =
        QStringLiteral("The file %1 cannot be read as a database%2.")
            .arg(file, findings.empty() ? QString() : QStringLiteral(": ") + Q(findings.front()));
  } else {
    words.text = QStringLiteral("Your task database is damaged.");
    words.informative =
        QStringLiteral(
            "Plenara checked %1 and found %2 in it. Using it as it is may lose or "
            "change tasks.")
            .arg(file, findings.size() == 1 ? QStringLiteral("a problem")
                                            : QStringLiteral("%1 problems").arg(findings.size()));
  }
  if (notice.backup) {
    words.informative +=
        QStringLiteral(
            "\n\nThe newest backup in good order is from %1. Restoring it brings your tasks back "
            "as they were then; changes made after that are not in it. The damaged file is kept "
            "as %2: nothing is deleted.")
            .arg(Q(WhenText(notice.backup->made)), Path(notice.aside));
  } else {
    words.informative +=
        QStringLiteral(
            "\n\nThere is no backup in good order to restore. You can open the file as it is "
            "(and export your tasks from it), or go on without your tasks and leave the file "
            "untouched; \"vdbcheck %1\" shows the damage in detail.")
            .arg(file);
  }
  // Findings are joined one per line, up to kFindingsShown.
  for (int i = 0; i < static_cast<int>(findings.size()) && i < kFindingsShown; ++i) {
    if (i > 0) words.details += QLatin1Char('\n');
    words.details += Q(findings[static_cast<size_t>(i)]);
  }
  if (static_cast<int>(findings.size()) > kFindingsShown) {
    words.details += QStringLiteral("\n... and %1 more.")
                         .arg(static_cast<int>(findings.size()) - kFindingsShown);
  }
  return words;
}

TextUpgrade UpgradeTextAtStart(DataModule& data, const std::string& database, Messages& messages,
                               TDateTime now) {
  const BackupFolder backups(database);
  TextUpgrade upgrade;
  try {
    // The backup kept by the upgrade is named from `now` by the backup folder.
    upgrade = data.UpgradeText(database, backups.NameFor(now));
  } catch (const std::exception& e) {
    // A thrown error becomes kFailed, with its text as the reason, so callers always get an
    // outcome.
    upgrade.outcome = TextUpgrade::Outcome::kFailed;
    upgrade.reason = e.what();
  }
  const QString file = Path(database);
  const QString as_is = QStringLiteral(
      "Plenara works on it as it is: names, notes and categories can hold Western European "
      "letters only until the change is made.");
  switch (upgrade.outcome) {
    case TextUpgrade::Outcome::kCurrent:
      // A database that is already current produces no message.
      break;
    case TextUpgrade::Outcome::kUpgraded:
      messages.Information(
          QStringLiteral("Plenara changed your task database %1 so that its tasks can be written "
                         "in any language. Every task kept its text.\n\nThe database as it was "
                         "before is kept as the backup %2.")
              .arg(file, Path(upgrade.backup)));
      break;
    case TextUpgrade::Outcome::kInUse:
      messages.Error(QStringLiteral("Plenara could not change your task database %1 so that its "
                                    "tasks can be written in any language: another program has "
                                    "it open (%2).\n\n%3 Close the other program (another "
                                    "Plenara, perhaps) and start Plenara again to make the "
                                    "change.")
                         .arg(file, Q(upgrade.reason), as_is));
      break;
    case TextUpgrade::Outcome::kFailed:
      messages.Error(QStringLiteral("Plenara could not change your task database %1 so that its "
                                    "tasks can be written in any language: %2.\n\nThe database "
                                    "is exactly as it was. %3 Plenara tries again at its next "
                                    "start.")
                         .arg(file, Q(upgrade.reason), as_is));
      break;
  }
  return upgrade;
}

bool OpenDatabaseAtStart(DataModule& data, const DatabaseLocation& location, Messages& messages,
                         RecoveryPrompt& prompt, const Clock& clock) {
  const QFileInfo file(location.path);
  // A new database is made by the open; a folder where the file should be
  // is reported by it.
  if (!file.exists() || !file.isFile()) return OpenDatabase(data, location, messages);

  // encodeName gives the bytes the file system uses, so the checks see the same file the open
  // will.
  const std::string path = QFile::encodeName(location.path).toStdString();
  IntegrityReport report;
  QString check_failed;
  try {
    // A check that throws is remembered, not fatal: the file is still opened below, but with no
    // prompt, upgrade or backup.
    report = data.CheckIntegrity(path);
  } catch (const std::exception& e) {
    check_failed = QString::fromStdString(e.what());
  }

  // A table removed by another program: never run half-open.
  std::vector<std::string> missing;
  // Missing tables are looked for only when the check ran and found nothing.
  if (check_failed.isEmpty() && report.clean()) {
    try {
      missing = data.MissingTables(path);
    } catch (const std::exception&) {
      // The open says what keeps it from reading the file.
    }
  }

  if (check_failed.isEmpty() && (!report.clean() || !missing.empty())) {
    // The name the dialog shows is the name used, however long the user
    // takes to choose.
    const TDateTime now = clock.Now();
    // The aside name is fixed here from `now` and reused by the restore, so the file kept is the
    // one the dialog named.
    DamageNotice notice{path, report, std::nullopt, AsideName(path, "damaged", now), missing};
    try {
      // If NewestCleanBackup throws, `backup` stays empty and the dialog offers no restore.
      notice.backup = NewestCleanBackup(data, BackupFolder(path));
    } catch (const std::exception&) {
      // Backups that cannot be checked are not offered.
    }
    switch (prompt.Ask(notice)) {
      case DamageChoice::kRestore:
        // A restore choice without a backup opens nothing.
        if (!notice.backup) return false;
        try {
          const std::string aside = RestoreBackup(data, notice.backup->path, path, "damaged", now);
          messages.Information(
              QStringLiteral("Your tasks were restored from the backup of %1.\n\nThe damaged file "
                             "is kept as %2.")
                  .arg(Q(WhenText(notice.backup->made)), Path(aside)));
        } catch (const std::exception& e) {
          messages.Error(QStringLiteral("Plenara could not restore the backup %1:\n%2")
                             .arg(Path(notice.backup->path), QString::fromStdString(e.what())));
        }
        // After a restore, success means the data module ended up connected; a failed restore has
        // already told the user.
        return data.Connected();
      case DamageChoice::kOpenAnyway:
        // Open anyway first recreates any missing tables; if that fails, the database stays
        // closed.
        if (!missing.empty()) {
          try {
            data.CreateMissingTables(path);
          } catch (const std::exception& e) {
            messages.Error(QStringLiteral("Plenara could not make the missing table again in "
                                          "%1:\n%2")
                               .arg(Path(path), QString::fromStdString(e.what())));
            return false;
          }
        }
        return OpenDatabase(data, location, messages);
      case DamageChoice::kWithoutDatabase:
        return false;
    }
    // Reached only for a value outside the enumeration.
    return false;
  }

  // The upgrade runs before the open, and only on a file that was checked.
  if (check_failed.isEmpty()) UpgradeTextAtStart(data, path, messages, clock.Now());
  if (!OpenDatabase(data, location, messages)) return false;
  if (!check_failed.isEmpty()) {
    messages.Error(QStringLiteral("Plenara could not check its database %1 for damage:\n%2\n\nNo "
                                  "backup was made today.")
                       .arg(location.path, check_failed));
    return true;
  }
  // A clean, opened file gets the day's backup; a failure there is told but does not stop the
  // start.
  BackUpToday(data, path, clock.Now(), messages);
  return true;
}

bool BackUpToday(DataModule& data, const std::string& database, TDateTime now, Messages& messages) {
  // Nothing is backed up without an open connection.
  if (!data.Connected()) return false;
  const BackupFolder backups(database);
  try {
    // True only when DailyBackup returned a backup.
    return DailyBackup(data, backups, now).has_value();
  } catch (const std::exception& e) {
    messages.Error(QStringLiteral("Plenara could not make today's backup in %1:\n%2\n\nYour tasks "
                                  "are not affected. Check that the folder can be written, or "
                                  "use \"Back up now\" later.")
                       .arg(Path(backups.folder()), QString::fromStdString(e.what())));
    return false;
  }
}

}  // namespace plenara
