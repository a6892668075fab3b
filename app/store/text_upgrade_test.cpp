// The change of an old database's 8-bit texts to wide ones: every text kept
// exactly (all of Windows-1252), the backup first, the check clean, a
// second run doing nothing; a failure at any step leaving the file byte for
// byte as it was, the program working on the old form with messages in the
// editor's words.
#include "app/store/text_upgrade.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/store/errors.h"
#include "app/store/vdb_data_module.h"
#include "app/testing/old_form_database.h"
#include "data/code_page.h"

namespace plenara {
namespace {

namespace fs = std::filesystem;
using testing::OldFormTask;

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The characters of Windows-1252 from `from` to 255, as the old form read
// them.
std::string CodePage(int from) {
  std::string ansi;
  for (int b = from; b < 256; ++b) ansi.push_back(static_cast<char>(b));
  return vdb::data::AnsiToUtf8(ansi);
}

// Every character of the code page is in a text of the old form: the
// upper half in a link, the printable lower half in a note. (An 8-bit note
// keeps its line breaks as CR LF and ends at a Ctrl-Z; the change keeps a
// note as the old form reads it, which the comparison with the texts read
// before the change shows.)
std::vector<OldFormTask> Tasks() {
  return {
      {"Call Müller about the Œuvre", "Call Müller about the Œuvre", CodePage(32), "Bürö",
       CodePage(128), "1", "31st day"},
      {"Smörgåsbord for €12", "Ice — “quoted” …", "Çà et là\r\nñ ß ÿ ‰ ™\tend", "Café", "", "2",
       "Last day"},
      {"Plain", "Plain", "", "Default", "", "0", ""},
  };
}

class TextUpgradeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/plenara-upgrade-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    db_ = (dir_ / "ToDo.vdbd").string();
    backup_ = (dir_ / "ToDo-backup.vdbd").string();
    testing::CreateOldFormDatabase(db_, Tasks());
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The tasks' texts as the program reads them, in table order.
  std::vector<OldFormTask> Read(DataModule& data) {
    std::vector<OldFormTask> out;
    TaskTable& t = data.Tasks();
    for (t.First(); !t.Eof(); t.Next()) {
      out.push_back({t.FieldByName("Title").AsString(), t.FieldByName("SubTitle").AsString(),
                     t.FieldByName("Note").AsString(), t.FieldByName("Category").AsString(),
                     t.FieldByName("Hyperlink").AsString(), t.FieldByName("Period").AsString(),
                     t.FieldByName("Monthdates").AsString()});
    }
    return out;
  }

  static void ExpectSame(const std::vector<OldFormTask>& got,
                         const std::vector<OldFormTask>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].title, want[i].title);
      EXPECT_EQ(got[i].sub_title, want[i].sub_title);
      EXPECT_EQ(got[i].note, want[i].note) << "task " << i;
      EXPECT_EQ(got[i].category, want[i].category);
      EXPECT_EQ(got[i].link, want[i].link);
      EXPECT_EQ(got[i].period, want[i].period);
      EXPECT_EQ(got[i].month_text, want[i].month_text);
    }
  }

  fs::path dir_;
  std::string db_;
  std::string backup_;
};

TEST_F(TextUpgradeTest, KeepsEveryTextExactlyAndTakesAnyLanguageAfterwards) {
  ASSERT_TRUE(HasNarrowText(db_));
  std::vector<OldFormTask> before;
  {
    auto old = CreateVdbDataModule();
    old->Open(db_);
    before = Read(*old);
  }
  ExpectSame(before, Tasks());
  const TextUpgrade done = UpgradeTextFields(db_, backup_);
  ASSERT_EQ(done.outcome, TextUpgrade::Outcome::kUpgraded) << done.reason;
  EXPECT_EQ(done.backup, backup_);
  EXPECT_FALSE(HasNarrowText(db_));
  // The backup is the database as it was, in good order.
  EXPECT_TRUE(HasNarrowText(backup_));
  EXPECT_FALSE(fs::exists(db_ + ".upgrade"));

  auto data = CreateVdbDataModule();
  EXPECT_TRUE(data->CheckIntegrity(db_).clean());
  EXPECT_TRUE(data->CheckIntegrity(backup_).clean());
  data->Open(db_);
  ExpectSame(Read(*data), before);
  for (const char* field : {"Title", "SubTitle", "Category", "Hyperlink", "Period", "Monthdates"}) {
    EXPECT_EQ(data->Tasks().FieldByName(field).DataType(), dtWideString) << field;
  }
  EXPECT_EQ(data->Tasks().FieldByName("Note").DataType(), dtWideMemo);

  // The name index still finds and orders by name, now in any script.
  TaskTable& t = data->Tasks();
  t.Insert();
  const int32_t id = t.FieldByName("RecordId").AsInteger();
  EXPECT_GT(id, 3);
  t.FieldByName("Title").SetString("Łódź 日本語 👍🏽");
  t.FieldByName("Note").SetString("Привет, שלום");
  t.FieldByName("SortIndex").SetInteger(1);
  t.FieldByName("typedo").SetInteger(0);
  t.FieldByName("status").SetInteger(0);
  t.Post();
  ASSERT_TRUE(t.Locate(id));
  EXPECT_EQ(t.FieldByName("Title").AsString(), "Łódź 日本語 👍🏽");
  EXPECT_EQ(t.FieldByName("Note").AsString(), "Привет, שלום");
  Query& names = data->GetQuery(QueryName::VdbQuery1);
  names.Open();
  std::vector<std::string> listed;
  for (; !names.Eof(); names.Next()) listed.push_back(names.FieldAt(1).AsString());
  EXPECT_NE(std::find(listed.begin(), listed.end(), "Łódź 日本語 👍🏽"), listed.end());
  data->Close();
  EXPECT_TRUE(data->CheckIntegrity(db_).clean());

  // The upgraded table holds what a new one holds: sizes in characters, an
  // emoji two of them, a text that does not fit refused, not cut.
  const std::string fresh = (dir_ / "New.vdbd").string();
  data->CreateDatabase(fresh);
  for (const std::string& location : {db_, fresh}) {
    SCOPED_TRACE(location);
    data->Open(location);
    TaskTable& tasks = data->Tasks();
    tasks.Insert();
    const std::string fits = std::string(48, 'x') + "😀";
    tasks.FieldByName("Title").SetString(fits);
    tasks.FieldByName("Category").SetString(std::string(20, 'c'));
    tasks.FieldByName("SortIndex").SetInteger(1);
    EXPECT_THROW(tasks.FieldByName("Title").SetString(std::string(49, 'x') + "😀"), DatabaseError);
    EXPECT_THROW(tasks.FieldByName("Category").SetString(std::string(21, 'c')), DatabaseError);
    const int32_t added = tasks.FieldByName("RecordId").AsInteger();
    tasks.Post();
    ASSERT_TRUE(tasks.Locate(added));
    EXPECT_EQ(tasks.FieldByName("Title").AsString(), fits);
    EXPECT_EQ(tasks.FieldByName("Category").AsString(), std::string(20, 'c'));
    data->Close();
    EXPECT_TRUE(data->CheckIntegrity(location).clean());
  }

  // A second start finds nothing to do.
  const std::string upgraded = Bytes(db_);
  EXPECT_EQ(UpgradeTextFields(db_, backup_ + "2").outcome, TextUpgrade::Outcome::kCurrent);
  EXPECT_EQ(Bytes(db_), upgraded);
  EXPECT_FALSE(fs::exists(backup_ + "2"));
}

TEST_F(TextUpgradeTest, AFailureAtAnyStepLeavesTheFileAsItWas) {
  const std::string before = Bytes(db_);
  for (const UpgradeStep failing :
       {UpgradeStep::kBackup, UpgradeStep::kCopy, UpgradeStep::kChange, UpgradeStep::kCompare,
        UpgradeStep::kCheck, UpgradeStep::kReplace}) {
    SCOPED_TRACE(static_cast<int>(failing));
    fs::remove(backup_);
    const TextUpgrade failed = UpgradeTextFields(db_, backup_, [&](UpgradeStep s) {
      if (s == failing) throw DatabaseError("the disk is full");
    });
    EXPECT_EQ(failed.outcome, TextUpgrade::Outcome::kFailed);
    EXPECT_NE(failed.reason.find("the disk is full"), std::string::npos) << failed.reason;
    EXPECT_EQ(Bytes(db_), before);
    EXPECT_FALSE(fs::exists(db_ + ".upgrade"));
    EXPECT_FALSE(fs::exists(db_ + ".upgrade-journal"));
  }
  // A real failure: the copy cannot be written where it belongs.
  fs::remove(backup_);
  fs::create_directory(db_ + ".upgrade");
  fs::create_directory(db_ + ".upgrade/keep");
  EXPECT_EQ(UpgradeTextFields(db_, backup_).outcome, TextUpgrade::Outcome::kFailed);
  EXPECT_EQ(Bytes(db_), before);
  fs::remove_all(db_ + ".upgrade");

  // The program works on the old form, and says in the editor's words what
  // it cannot store and what to do.
  auto data = CreateVdbDataModule();
  data->Open(db_);
  ExpectSame(Read(*data), Tasks());
  TaskTable& t = data->Tasks();
  t.First();
  t.Edit();
  try {
    t.FieldByName("Title").SetString("Łódź");
    FAIL() << "stored";
  } catch (const DatabaseError& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("The Task \"Łódź\" holds the character \"Ł\""), std::string::npos) << text;
    EXPECT_NE(text.find("start it again"), std::string::npos) << text;
  }
  t.Cancel();
  data->Close();
  fs::remove(backup_);
  const TextUpgrade done = UpgradeTextFields(db_, backup_);
  EXPECT_EQ(done.outcome, TextUpgrade::Outcome::kUpgraded) << done.reason;
}

// vdbsql holds the old database open: the change waits for another start,
// and the other program goes on writing the old form undisturbed.
TEST_F(TextUpgradeTest, AnotherProgramHoldingTheOldFormKeepsItWhole) {
  const std::string answers = (dir_ / "answers.txt").string();
  const std::string command = std::string(VDBSQL) + " " + db_ + " > " + answers + " 2>&1";
  FILE* other = ::popen(command.c_str(), "w");
  ASSERT_NE(other, nullptr);
  std::fputs("SELECT Title FROM ToDoEvents WHERE Category = 'Default';\n", other);
  std::fflush(other);
  // Its lock on the file shows it has the database open.
  const auto held = [&] {
    const int fd = ::open(db_.c_str(), O_RDWR);
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    const bool locked = fd >= 0 && ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    if (fd >= 0) ::close(fd);
    return locked;
  };
  for (int i = 0; i < 3000 && !held(); ++i) ::usleep(10000);
  ASSERT_TRUE(held());
  const std::string before = Bytes(db_);
  const TextUpgrade busy = UpgradeTextFields(db_, backup_);
  EXPECT_EQ(busy.outcome, TextUpgrade::Outcome::kInUse) << busy.reason;
  EXPECT_EQ(Bytes(db_), before);
  EXPECT_FALSE(fs::exists(backup_));
  EXPECT_FALSE(fs::exists(db_ + ".upgrade"));

  std::fputs(
      "INSERT INTO ToDoEvents (Title, SubTitle, SortIndex) VALUES ('Straße', 'Straße', 1);\n",
      other);
  EXPECT_EQ(::pclose(other), 0) << Bytes(answers);
  EXPECT_NE(Bytes(answers).find("Plain"), std::string::npos) << Bytes(answers);
  EXPECT_NE(Bytes(answers).find("1 row inserted"), std::string::npos) << Bytes(answers);

  auto data = CreateVdbDataModule();
  EXPECT_TRUE(data->CheckIntegrity(db_).clean());
  const TextUpgrade done = UpgradeTextFields(db_, backup_);
  ASSERT_EQ(done.outcome, TextUpgrade::Outcome::kUpgraded) << done.reason;
  data->Open(db_);
  std::vector<OldFormTask> want = Tasks();
  want.push_back({"Straße", "Straße", "", "", "", "", ""});
  ExpectSame(Read(*data), want);
}

}  // namespace
}  // namespace plenara
