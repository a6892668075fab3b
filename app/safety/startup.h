// The database step of start-up with its safety net, before the views open:
//  1. a database file that is there is checked for damage;
//  2. when it is damaged, the user is told in plain words and offered the
//     newest backup in good order; restoring keeps the damaged file aside;
//  3. the database is opened (created first when there is none);
//  4. after a clean check, the day's first start backs the database up into
//     "backups" beside it, keeping the last seven days of backups.
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "app/safety/backups.h"
#include "app/shell/database_location.h"
#include "app/shell/services.h"
#include "app/store/clock.h"
#include "app/store/data_module.h"

namespace plenara {

struct DamageNotice {
  std::string database;
  IntegrityReport report;
  // The newest backup in good order, when there is one.
  std::optional<BackupFile> backup;
  // Where the damaged file is kept when the backup is restored.
  std::string aside;
  // The program's tables the file lacks ("Settings"); when there are any,
  // kOpenAnyway makes them again, empty.
  std::vector<std::string> missing_tables = {};
};

enum class DamageChoice {
  // Put the backup in place of the damaged file (kept aside).
  kRestore,
  // Open the damaged file as it is; for missing tables, make them again,
  // empty, and open it.
  kOpenAnyway,
  // Run without a database; nothing is touched.
  kWithoutDatabase,
};

// Asks the user what to do about a damaged database; kRestore is offered
// only with a backup.
class RecoveryPrompt {
 public:
  virtual ~RecoveryPrompt() = default;
  virtual DamageChoice Ask(const DamageNotice& notice) = 0;
};

// What the damage dialog says: a headline, the explanation with the
// choices, and the check's findings for those who want them.
struct DamageWords {
  QString text;
  QString informative;
  QString details;
};
DamageWords DescribeDamage(const DamageNotice& notice);

// The captions of the dialog's choices.
inline constexpr char kRestoreCaption[] = "Restore the backup";
inline constexpr char kOpenAnywayCaption[] = "Open it as it is";
inline constexpr char kWithoutDatabaseCaption[] = "Go on without tasks";
inline constexpr char kRecreateTablesCaption[] = "Make the missing table again, empty";

// The change of a database still in the old 8-bit form of its texts to the
// form that holds every language (DataModule::UpgradeText), with its backup
// in "backups" under the usual name, before the database is opened. What
// happened is told through `messages`: the change and where its backup is,
// or why the database stays as it was (the program then works on it as it
// is). Answers the outcome.
TextUpgrade UpgradeTextAtStart(DataModule& data, const std::string& database, Messages& messages,
                               TDateTime now);

// Steps 1 to 4, with the change of the texts' form between 1 and 3. Answers whether the database is
// open. Every failure is shown through `messages` with what to do; start-up goes on either way.
bool OpenDatabaseAtStart(DataModule& data, const DatabaseLocation& location, Messages& messages,
                         RecoveryPrompt& prompt, const Clock& clock);

// The day's backup of the connected database at `database`, when none was
// made on `now`'s day: at start, and again when the program runs across
// midnight into a new day. A failure is shown through `messages`; the
// tasks are not affected. Answers whether a backup was made.
bool BackUpToday(DataModule& data, const std::string& database, TDateTime now, Messages& messages);

}  // namespace plenara
