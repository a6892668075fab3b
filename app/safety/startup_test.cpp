// The database step of start-up: a clean database opened and backed up once
// a day, a damaged one reported with the newest good backup offered, and
// every choice of the user kept to.
#include "app/safety/startup.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <functional>

#include "app/safety/file_ops.h"
#include "app/safety/safety_test_util.h"
#include "app/store/errors.h"
#include "app/store/task_record.h"
#include "app/store/text_upgrade.h"
#include "app/store/vdb_data_module.h"
#include "app/testing/old_form_database.h"
#include "data/vdb_database.h"
#include "data/vdb_table.h"

namespace plenara {
namespace {

using safety_test::Folder;
using testing::MemoryDataModule;

// Keeps every error and information text in the order they arrive, so the tests can count them and
// search their wording; nothing is shown.
class RecordingMessages : public Messages {
 public:
  void Error(const QString& text) override { errors << text; }
  void Information(const QString& text) override { infos << text; }
  QStringList errors, infos;
};

// Records each notice it is asked with, runs `while_asked` between asking and answering so a test
// can act while the dialog would be open, then returns the preset answer.
class ScriptedPrompt : public RecoveryPrompt {
 public:
  DamageChoice Ask(const DamageNotice& notice) override {
    asked.push_back(notice);
    if (while_asked) while_asked();
    return answer;
  }
  // Unless a test sets another, the user runs without a database, which touches nothing.
  DamageChoice answer = DamageChoice::kWithoutDatabase;
  std::function<void()> while_asked;
  std::vector<DamageNotice> asked;
};

// Each test gets a fresh folder, a database path inside it, a memory data module that works on
// real files (set in SetUp), and a clock that stands still until a test moves it.
class Startup : public ::testing::Test {
 protected:
  void SetUp() override { data.use_files = true; }
  // The path is passed as if given on the command line.
  bool Start() {
    return OpenDatabaseAtStart(data,
                               {QString::fromStdString(db), DatabaseLocation::Source::kCommandLine},
                               messages, prompt, clock);
  }
  // A backup made by an earlier start on `day`.
  std::string EarlierBackup(int day) {
    // A second module makes the backup so that `data` stays unconnected; it is closed before
    // returning, so the test's own start finds the file free.
    MemoryDataModule earlier;
    earlier.use_files = true;
    earlier.Open(db);
    // The backup's time is midnight of `day`, so its name and the dialog's wording carry 00:00.
    const std::string path = MakeBackup(earlier, BackupFolder(db), EncodeDate(2004, 5, day)).path;
    earlier.Close();
    return path;
  }
  Folder dir;
  std::string db = dir / "ToDo.vdbd";
  MemoryDataModule data;
  RecordingMessages messages;
  ScriptedPrompt prompt;
  // 0.375 of a day is 9 hours, which gives the "090000" in the names of backups and kept-aside
  // files.
  FixedClock clock{EncodeDate(2004, 5, 10) + 0.375};
};

TEST_F(Startup, ACleanDatabaseIsOpenedAndBackedUpOnceADay) {
  safety_test::MakeDatabase(db, {"Shop"});
  ASSERT_TRUE(Start());
  EXPECT_TRUE(data.Connected());
  // `checked` lists the files checked in order; the first is the database, checked before any
  // open.
  EXPECT_EQ(data.checked.front(), db) << "checked before it is opened";
  EXPECT_TRUE(prompt.asked.empty());
  EXPECT_TRUE(messages.errors.isEmpty()) << messages.errors.join("\n").toStdString();
  // The name is the database's base name plus the clock's date and time of day.
  EXPECT_EQ(dir.Names("backups"), std::vector<std::string>{"ToDo-2004-05-10-090000.vdbd"});

  data.Close();
  // A quarter of a day later is 15:00 on the same day, so this start finds the day's backup
  // already made.
  clock.Set(clock.Now() + 0.25);
  ASSERT_TRUE(Start());
  EXPECT_EQ(dir.Names("backups").size(), 1u) << "the day's backup is made once";
  data.Close();
  // One day later is a new day, so a second backup is made.
  clock.Set(clock.Now() + 1);
  ASSERT_TRUE(Start());
  EXPECT_EQ(dir.Names("backups").size(), 2u);
}

// With no file at the path, the database is created; nothing is checked and no "backups" folder
// appears.
TEST_F(Startup, ANewDatabaseIsCreatedWithoutCheckOrBackup) {
  ASSERT_TRUE(Start());
  EXPECT_EQ(data.created, std::vector<std::string>{db});
  EXPECT_TRUE(data.checked.empty());
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"ToDo.vdbd"});
}

TEST_F(Startup, ADamagedDatabaseIsRestoredFromTheNewestGoodBackupAndKeptAside) {
  safety_test::MakeDatabase(db, {"Shop"});
  // Of the three earlier backups, the newest is damaged and the oldest is older than the middle
  // one, so the middle one is the newest in good order.
  EarlierBackup(7);
  const std::string good = EarlierBackup(8);
  const std::string bad = EarlierBackup(9);
  safety_test::Damage(bad);
  safety_test::Damage(db);
  const std::string damaged = safety_test::Read(db);
  prompt.answer = DamageChoice::kRestore;
  // The user takes a while to choose.
  prompt.while_asked = [&] { clock.Set(clock.Now() + 0.01); };

  ASSERT_TRUE(Start());
  ASSERT_EQ(prompt.asked.size(), 1u);
  const DamageNotice& notice = prompt.asked.front();
  EXPECT_EQ(notice.report.status, IntegrityReport::Status::kDamaged);
  ASSERT_TRUE(notice.backup);
  EXPECT_EQ(notice.backup->path, good) << "the newest backup in good order";
  EXPECT_EQ(notice.aside, dir / "ToDo-damaged-2004-05-10-090000.vdbd");

  EXPECT_TRUE(data.Connected());
  EXPECT_EQ(safety_test::TaskNames(data), std::vector<std::string>{"Shop"});
  EXPECT_EQ(safety_test::Read(notice.aside), damaged)
      << "the damaged file, untouched, under the name the dialog showed";
  // One information message tells the day of the restored backup and where the damaged file went.
  ASSERT_EQ(messages.infos.size(), 1);
  EXPECT_TRUE(messages.infos[0].contains(QStringLiteral("Saturday, 8 May 2004")));
  EXPECT_TRUE(messages.infos[0].contains(QString::fromStdString(notice.aside)));
  EXPECT_TRUE(messages.errors.isEmpty());

  // The dialog's wording is built from the same notice the prompt received.
  const DamageWords words = DescribeDamage(notice);
  EXPECT_EQ(words.text, QStringLiteral("Your task database is damaged."));
  EXPECT_TRUE(words.informative.contains(QString::fromStdString(db)));
  EXPECT_TRUE(words.informative.contains(QStringLiteral("Saturday, 8 May 2004 at 00:00")));
  EXPECT_TRUE(words.informative.contains(QStringLiteral("nothing is deleted")));
  EXPECT_TRUE(words.details.contains(QStringLiteral("checksum")));
}

// One damaged file serves the three choices in turn; after each failed start `data` is left
// unconnected, so the next start begins afresh.
TEST_F(Startup, TheUsersOtherChoicesAreKeptTo) {
  safety_test::MakeDatabase(db, {"Shop"});
  safety_test::Damage(db);
  const std::string damaged = safety_test::Read(db);

  prompt.answer = DamageChoice::kWithoutDatabase;
  EXPECT_FALSE(Start());
  EXPECT_FALSE(data.Connected());
  // No backup was ever made here, so the notice carries none and restoring is not offered.
  EXPECT_FALSE(prompt.asked.front().backup) << "no backup to offer";
  EXPECT_TRUE(messages.errors.isEmpty() && messages.infos.isEmpty());
  EXPECT_EQ(safety_test::Read(db), damaged);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"ToDo.vdbd"});
  // Without a backup the explanation leaves out any mention of one.
  EXPECT_FALSE(DescribeDamage(prompt.asked.front()).informative.contains("newest backup"));

  // Opening it as it is: this data module refuses a damaged file, and says so.
  prompt.answer = DamageChoice::kOpenAnyway;
  std::vector<std::string> opened;
  // `on_open` records each attempt to open, which shows the open was tried exactly once, on the
  // database itself, before it failed.
  data.on_open = [&](const std::string& at) { opened.push_back(at); };
  EXPECT_FALSE(Start());
  EXPECT_EQ(opened, std::vector<std::string>{db});
  ASSERT_EQ(messages.errors.size(), 1);
  EXPECT_EQ(safety_test::Read(db), damaged);
  // A damaged database is never backed up, so the "backups" folder is never made.
  EXPECT_FALSE(FileExists(dir / "backups")) << "no backup of a damaged database";

  // A file that is no database at all is reported as unreadable.
  safety_test::Write(db, "Title,SubTitle\r\n");
  prompt.answer = DamageChoice::kWithoutDatabase;
  Start();
  // An unreadable file gets its own status and its own headline.
  EXPECT_EQ(prompt.asked.back().report.status, IntegrityReport::Status::kCannotOpen);
  EXPECT_EQ(DescribeDamage(prompt.asked.back()).text,
            QStringLiteral("Plenara cannot read your task database."));
}

// A check that throws is reported as one error; the database is still opened, and no backup is
// made that day.
TEST_F(Startup, ProblemsAroundTheCheckAndTheBackupAreToldAndStartUpGoesOn) {
  safety_test::MakeDatabase(db, {"Shop"});
  data.on_check = [](const std::string&) -> IntegrityReport {
    throw DatabaseError("The check cannot run.");
  };
  ASSERT_TRUE(Start());
  ASSERT_EQ(messages.errors.size(), 1);
  EXPECT_TRUE(messages.errors[0].contains(QStringLiteral("could not check")));
  EXPECT_TRUE(messages.errors[0].contains(QStringLiteral("No backup was made today")));
  EXPECT_FALSE(FileExists(dir / "backups"));
  data.Close();

  data.on_check = nullptr;
  // A plain file where the folder belongs makes the day's backup fail; the start still succeeds.
  safety_test::Write(dir / "backups", "a file where the folder should be");
  // The error from the first start is dropped so that only this start's messages are counted.
  messages.errors.clear();
  ASSERT_TRUE(Start()) << messages.errors.join("\n").toStdString();
  ASSERT_EQ(messages.errors.size(), 1);
  EXPECT_TRUE(messages.errors[0].contains(QString::fromStdString(dir / "backups")));
  EXPECT_TRUE(messages.errors[0].contains(QStringLiteral("Your tasks are not affected")));
}

// A database of an earlier version, on the real data module: changed at
// start with its backup, or, when the change cannot be made, opened as it
// was with the reason given; either way the user is told.
TEST(StartupTextUpgrade, AnOldDatabaseIsChangedOrKeptAndTheUserIsTold) {
  // Each pass starts from the same old-form database; in the obstructed pass a directory under the
  // database's ".upgrade" path stands in the change's way.
  for (const bool obstructed : {false, true}) {
    SCOPED_TRACE(obstructed);
    Folder dir;
    const std::string db = dir / "ToDo.vdbd";
    plenara::testing::CreateOldFormDatabase(
        db, {{"Call Müller", "Call Müller", "Crème brûlée", "Büro", "", "0", ""}});
    if (obstructed) std::filesystem::create_directories(db + ".upgrade/in-the-way");
    auto data = CreateVdbDataModule();
    RecordingMessages messages;
    ScriptedPrompt prompt;
    FixedClock clock{EncodeDate(2026, 12, 13) + 0.375};
    ASSERT_TRUE(OpenDatabaseAtStart(
        *data, {QString::fromStdString(db), DatabaseLocation::Source::kCommandLine}, messages,
        prompt, clock));
    TaskTable& tasks = data->Tasks();
    tasks.First();
    EXPECT_EQ(tasks.FieldByName("Title").AsString(), "Call Müller");
    EXPECT_EQ(tasks.FieldByName("Note").AsString(), "Crème brûlée");
    // The texts read the same either way; only the field's type shows whether the change was made.
    EXPECT_EQ(tasks.FieldByName("Title").DataType(), obstructed ? dtString : dtWideString);
    // One backup: the one made before the change is the day's.
    const std::vector<std::string> backups = dir.Names("backups");
    // The backup made before the change counts as the day's backup, so step 4 makes no second one,
    // and it holds the old narrow text.
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_TRUE(HasNarrowText(dir / ("backups/" + backups[0])));
    data->Close();
    if (obstructed) {
      EXPECT_TRUE(HasNarrowText(db));
      // When the change fails, a single error says the file is unchanged and what the old form
      // limits the texts to.
      ASSERT_EQ(messages.errors.size(), 1) << messages.infos.join("\n").toStdString();
      EXPECT_TRUE(messages.errors[0].contains("is exactly as it was"))
          << messages.errors[0].toStdString();
      EXPECT_TRUE(messages.errors[0].contains("Western European letters only"));
    } else {
      EXPECT_TRUE(messages.errors.isEmpty()) << messages.errors.join("\n").toStdString();
      // When the change succeeds, a single information message names the backup, and the file no
      // longer has narrow text.
      ASSERT_EQ(messages.infos.size(), 1);
      EXPECT_TRUE(messages.infos[0].contains("can be written in any language"));
      EXPECT_TRUE(messages.infos[0].contains(QString::fromStdString(backups[0])))
          << messages.infos[0].toStdString();
      EXPECT_FALSE(HasNarrowText(db));
    }
  }
}

// A table removed by another program (as "drop table Settings" in vdbsql
// does), on the real engine: the user is told which table is missing and
// chooses between the newest good backup and the table made again, empty;
// the program never runs with the table missing.
TEST(StartupOnTheEngine, AMissingTableIsNamedAndRestoredOrMadeAgain) {
  // One row per run: the table dropped, the user's answer, whether the start should open the
  // database, and the task titles expected afterwards.
  struct Case {
    const char* table;
    DamageChoice answer;
    bool opens;
    std::vector<std::string> tasks;  // after the start
  };
  // Restoring brings back yesterday's backup, which holds Shop alone. Making Settings again keeps
  // both tasks, while making the task table again leaves it empty.
  const Case cases[] = {
      {"Settings", DamageChoice::kOpenAnyway, true, {"Shop", "Tax"}},
      {"Settings", DamageChoice::kRestore, true, {"Shop"}},
      {"Settings", DamageChoice::kWithoutDatabase, false, {}},
      {"ToDoEvents.dat", DamageChoice::kOpenAnyway, true, {}},
      {"ToDoEvents.dat", DamageChoice::kRestore, true, {"Shop"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.table) + " " + std::to_string(static_cast<int>(k.answer)));
    Folder dir;
    const std::string db = dir / "ToDo.vdbd";
    FixedClock clock{EncodeDate(2004, 5, 10) + 0.375};
    {
      const std::unique_ptr<DataModule> first = CreateVdbDataModule();
      first->CreateDatabase(db);
      first->Open(db);
      for (const char* name : {"Shop", "Tax"}) {
        TaskTable& t = first->Tasks();
        t.Insert();
        t.FieldByName("Title").SetString(name);
        t.FieldByName("SortIndex").SetInteger(1);
        t.Post();
        if (std::string(name) == "Shop") {
          // Yesterday's backup holds Shop alone.
          MakeBackup(*first, BackupFolder(db), EncodeDate(2004, 5, 9) + 0.5);
        }
      }
      first->Close();
    }
    {
      namespace vd = vdb::data;
      vd::TVdbDatabase other(nullptr, "OtherProgram");
      other.SetDatabaseType(vd::TVdbDatabaseType::dbtSingleFile);
      other.SetLocation(db);
      other.SetConnected(true);
      vd::TVdbTable table(nullptr, "Dropped");
      table.SetDatabaseName("OtherProgram");
      table.SetTableName(k.table);
      table.DeleteTable();
      other.SetConnected(false);
    }

    const std::unique_ptr<DataModule> data = CreateVdbDataModule();
    RecordingMessages messages;
    ScriptedPrompt prompt;
    prompt.answer = k.answer;
    const bool opened = OpenDatabaseAtStart(
        *data, {QString::fromStdString(db), DatabaseLocation::Source::kCommandLine}, messages,
        prompt, clock);
    EXPECT_EQ(opened, k.opens);
    ASSERT_EQ(prompt.asked.size(), 1u);
    const DamageNotice& notice = prompt.asked.front();
    // The notice names the table without its ".dat" ending.
    const std::string shown = std::string(k.table) == "Settings" ? "Settings" : "ToDoEvents";
    EXPECT_EQ(notice.missing_tables, std::vector<std::string>{shown});
    // The backup made before the drop still checks good, so it is offered in every case.
    ASSERT_TRUE(notice.backup) << "the newest good backup is offered";
    const DamageWords words = DescribeDamage(notice);
    EXPECT_TRUE(words.text.contains(QString::fromStdString(shown))) << words.text.toStdString();
    EXPECT_TRUE(messages.errors.isEmpty()) << messages.errors.join("\n").toStdString();
    EXPECT_EQ(data->Connected(), k.opens);
    if (k.opens) {
      // Whichever way it opened, no table is missing afterwards.
      EXPECT_TRUE(data->MissingTables(db).empty());
      std::vector<std::string> titles;
      TaskTable& t = data->Tasks();
      for (t.First(); !t.Eof(); t.Next()) titles.push_back(t.FieldByName("Title").AsString());
      EXPECT_EQ(titles, k.tasks);
      // The settings are there to be read and written.
      Dataset& settings = data->Settings();
      settings.Edit();
      settings.Post();
      data->Close();
    } else {
      // Running without the database leaves the dropped table missing.
      EXPECT_EQ(data->MissingTables(db), std::vector<std::string>{shown}) << "left as it was";
    }
  }
}

}  // namespace
}  // namespace plenara
