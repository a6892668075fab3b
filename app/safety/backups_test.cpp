// Backups beside the database: consistent copies checked before they are
// kept, rotation by days with an injected clock, restores that keep the
// current file aside, and failures that leave nothing behind.
#include "app/safety/backups.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/safety/file_ops.h"
#include "app/safety/safety_test_util.h"
#include "app/store/clock.h"
#include "app/store/errors.h"

namespace plenara {
namespace {

using safety_test::Folder;
using testing::MemoryDataModule;

class Backups : public ::testing::Test {
 protected:
  void SetUp() override {
    safety_test::MakeDatabase(db, {"Shop", "Cook"});
    data.use_files = true;
    data.Open(db);
  }
  TDateTime At(int year, int month, int day, int hour = 9, int minute = 30) {
    return EncodeDate(year, month, day) + (hour * 60 + minute) / 1440.0;
  }
  Folder dir;
  std::string db = dir / "ToDo.vdbd";
  MemoryDataModule data;
  BackupFolder backups{db};
};

TEST_F(Backups, ABackupIsAConsistentCopyNamedForItsTime) {
  const BackupFile made = MakeBackup(data, backups, At(2004, 5, 10));
  EXPECT_EQ(made.path, dir / "backups/ToDo-2004-05-10-093000.vdbd");
  EXPECT_EQ(dir.Names("backups"), std::vector<std::string>{"ToDo-2004-05-10-093000.vdbd"})
      << "no temporary file is left";
  MemoryDataModule copy;
  copy.use_files = true;
  copy.Open(made.path);
  EXPECT_EQ(safety_test::TaskNames(copy), (std::vector<std::string>{"Shop", "Cook"}));
  EXPECT_EQ(data.checked.back().find(dir / "backups/.ToDo"), 0u)
      << "the copy is checked under its temporary name, before it is kept";

  // A second one in the same second gets a name of its own.
  EXPECT_EQ(MakeBackup(data, backups, At(2004, 5, 10)).path,
            dir / "backups/ToDo-2004-05-10-093000-2.vdbd");
  const auto listed = backups.List();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].path, dir / "backups/ToDo-2004-05-10-093000-2.vdbd") << "newest first";
  EXPECT_EQ(listed[0].made, At(2004, 5, 10));
}

TEST_F(Backups, TheLastSevenDaysOfBackupsAreKept) {
  FixedClock clock(At(2004, 5, 1));
  // Files that are no backups of this database are never touched.
  MakeFolder(backups.folder());
  const std::vector<std::string> strangers = {"Other-2004-04-01-090000.vdbd", "ToDo-notes.vdbd",
                                              "ToDo-2004-13-01-090000.vdbd", "readme.txt"};
  for (const std::string& name : strangers) safety_test::Write(dir / ("backups/" + name), "x");

  for (int day = 1; day <= 10; ++day) {
    clock.Set(At(2004, 5, day));
    EXPECT_TRUE(DailyBackup(data, backups, clock.Now())) << "day " << day;
    clock.Set(At(2004, 5, day, 17));
    EXPECT_FALSE(DailyBackup(data, backups, clock.Now())) << "one a day, day " << day;
  }
  auto listed = backups.List();
  ASSERT_EQ(listed.size(), 7u);
  EXPECT_EQ(DateOf(listed.front().made), EncodeDate(2004, 5, 10));
  EXPECT_EQ(DateOf(listed.back().made), EncodeDate(2004, 5, 4));

  // Backups made on request join their day and push no day out.
  clock.Set(At(2004, 5, 10, 12));
  MakeBackup(data, backups, clock.Now());
  EXPECT_TRUE(backups.Rotate().empty());
  EXPECT_EQ(backups.List().size(), 8u);

  // Days without a start cost nothing: after a month away the week before
  // is still there, less its oldest day.
  clock.Set(At(2004, 6, 10));
  ASSERT_TRUE(DailyBackup(data, backups, clock.Now()));
  listed = backups.List();
  ASSERT_EQ(listed.size(), 8u);
  EXPECT_EQ(DateOf(listed.back().made), EncodeDate(2004, 5, 5));
  for (const std::string& name : strangers) {
    EXPECT_TRUE(FileExists(dir / ("backups/" + name))) << name;
  }
}

TEST_F(Backups, AFailedBackupLeavesNothingBehind) {
  // The folder cannot be made: a file stands where it should be.
  safety_test::Write(dir / "backups", "not a folder");
  try {
    MakeBackup(data, backups, At(2004, 5, 10));
    ADD_FAILURE() << "backed up";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find(dir / "backups"), std::string::npos) << e.what();
  }
  std::filesystem::remove(dir / "backups");

  data.on_backup = [](const std::string&) { throw DatabaseError("Disk full"); };
  EXPECT_THROW(MakeBackup(data, backups, At(2004, 5, 10)), DatabaseError);
  EXPECT_TRUE(dir.Names("backups").empty());
  data.on_backup = nullptr;

  // A copy that does not pass the check is not kept.
  data.on_check = [](const std::string&) {
    return IntegrityReport{IntegrityReport::Status::kDamaged, {"ToDoEvents.dat record 3: bad"}};
  };
  try {
    MakeBackup(data, backups, At(2004, 5, 10));
    ADD_FAILURE() << "backed up";
  } catch (const AppError& e) {
    EXPECT_NE(std::string(e.what()).find("did not pass the integrity check"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("record 3: bad"), std::string::npos);
  }
  EXPECT_TRUE(dir.Names("backups").empty());

  data.Close();
  EXPECT_THROW(MakeBackup(data, backups, At(2004, 5, 10)), AppError) << "nothing to back up";
}

TEST_F(Backups, ARestoreKeepsTheCurrentFileAsideAndOpensTheBackup) {
  const BackupFile monday = MakeBackup(data, backups, At(2004, 5, 10));
  data.tasks().Add(safety_test::NamedTask("Added later"));
  data.Close();
  const std::string current = safety_test::Read(db);
  data.Open(db);

  const std::string aside = RestoreBackup(data, monday.path, db, "replaced", At(2004, 5, 11, 8));
  EXPECT_EQ(aside, dir / "ToDo-replaced-2004-05-11-083000.vdbd");
  EXPECT_EQ(safety_test::Read(aside), current) << "the file as it was, byte for byte";
  EXPECT_TRUE(data.Connected());
  EXPECT_EQ(safety_test::TaskNames(data), (std::vector<std::string>{"Shop", "Cook"}));
  EXPECT_TRUE(FileExists(monday.path)) << "the backup stays";

  // Set aside again in the same minute: another name, nothing written over.
  EXPECT_EQ(RestoreBackup(data, monday.path, db, "replaced", At(2004, 5, 11, 8)),
            dir / "ToDo-replaced-2004-05-11-083000-2.vdbd");
  EXPECT_TRUE(FileExists(aside));
}

TEST_F(Backups, ABackupThatIsNotInGoodOrderIsNotRestored) {
  const BackupFile good = MakeBackup(data, backups, At(2004, 5, 9));
  const BackupFile bad = MakeBackup(data, backups, At(2004, 5, 10));
  safety_test::Damage(bad.path);
  data.tasks().Add(safety_test::NamedTask("Kept"));
  const auto before = data.tasks().All();

  try {
    RestoreBackup(data, bad.path, db, "replaced", At(2004, 5, 11));
    ADD_FAILURE() << "restored";
  } catch (const AppError& e) {
    EXPECT_NE(std::string(e.what()).find("not in good order"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(data.Connected());
  EXPECT_EQ(data.tasks().All(), before);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"ToDo.vdbd", "backups"}));
  EXPECT_THROW(RestoreBackup(data, db, db, "replaced", At(2004, 5, 11)), AppError)
      << "the database is no backup of itself";

  const auto newest_clean = NewestCleanBackup(data, backups);
  ASSERT_TRUE(newest_clean);
  EXPECT_EQ(newest_clean->path, good.path);
}

TEST_F(Backups, TheUsersFilesStayTheUsersOwn) {
  const mode_t old_mask = ::umask(022);
  ::chmod(db.c_str(), 0600);
  const BackupFile made = MakeBackup(data, backups, At(2004, 5, 10));
  struct stat st {};
  ASSERT_EQ(::stat(backups.folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u) << "the backups folder is for the user alone";
  ::chmod(made.path.c_str(), 0600);
  ::chmod(db.c_str(), 0644);
  RestoreBackup(data, made.path, db, "replaced", At(2004, 5, 11));
  ASSERT_EQ(::stat(db.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "a restored database is as private as its backup";

  // A new export is private; one written again keeps who may read it.
  const std::string out = dir / "out.csv";
  WriteFileReplacing(out, "first");
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::chmod(out.c_str(), 0640);
  WriteFileReplacing(out, "second");
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(safety_test::Read(out), "second");
  EXPECT_EQ(dir.Names().size(), 4u) << "no temporary file is left";

  // Into a folder that is not there: the error names the user's file, never
  // the temporary one beside it.
  const std::string nowhere = dir / "no such folder/tasks.csv";
  try {
    WriteFileReplacing(nowhere, "lost?");
    ADD_FAILURE() << "written into a folder that does not exist";
  } catch (const std::exception& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find(nowhere), std::string::npos) << message;
    EXPECT_EQ(message.find(".part"), std::string::npos) << message;
  }
  ::umask(old_mask);
}

TEST(BackupWords, WhenABackupWasMade) {
  EXPECT_EQ(WhenText(EncodeDate(2004, 5, 10) + (9 * 60 + 5) / 1440.0),
            "Monday, 10 May 2004 at 09:05");
  EXPECT_EQ(AsideName("/x/plain", "damaged", EncodeDate(2004, 5, 10)),
            "/x/plain-damaged-2004-05-10-000000");
}

}  // namespace
}  // namespace plenara
