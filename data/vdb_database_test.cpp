// The connection component: connecting and disconnecting, the names
// datasets find it by, and a database or table another process holds
// exclusively.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/data_test_util.h"
#include "data/errors.h"

namespace vdb::data::test {
namespace {

template <class Body>
std::string Raised(Body&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST_F(DataTest, ConnectAndDisconnectClosesTheDatasets) {
  std::vector<std::string> events;  // outlives the database's last disconnect
  TVdbDatabase db(nullptr, "VdbDatabase1");
  db.BeforeConnect = [&](TVdbDatabase&) { events.push_back("before connect"); };
  db.AfterConnect = [&](TVdbDatabase& d) {
    events.push_back(d.Connected() ? "after connect" : "after connect, not connected");
  };
  db.BeforeDisconnect = [&](TVdbDatabase&) { events.push_back("before disconnect"); };
  db.AfterDisconnect = [&](TVdbDatabase&) { events.push_back("after disconnect"); };
  Connect(db);
  EXPECT_TRUE(db.Connected());
  EXPECT_GT(db.SessionHandle(), 0);
  EXPECT_EQ(db.DatabaseType(), TVdbDatabaseType::dbtSingleFile);
  EXPECT_EQ(db.DatabaseDirectory(), "\\");
  EXPECT_FALSE(db.ReadOnly());
  EXPECT_FALSE(db.Exclusive());

  TVdbTable tasks(nullptr, "VdbTable1");
  tasks.SetDatabaseName("vdbdatabase1");  // names compare without case
  tasks.SetTableName("ToDoEvents.dat");
  TVdbTable settings(nullptr, "VdbTable2");
  settings.SetDatabaseName("VdbDatabase1");
  settings.SetTableName("Settings");
  tasks.Open();
  settings.Open();
  EXPECT_EQ(tasks.Database(), &db);
  EXPECT_EQ(db.DataSets(), (std::vector<TVdbDataSet*>{&tasks, &settings}));

  db.Close();
  EXPECT_FALSE(db.Connected());
  EXPECT_EQ(db.SessionHandle(), 0);
  EXPECT_FALSE(tasks.Active());
  EXPECT_FALSE(settings.Active());
  // Opening a dataset connects its database again.
  tasks.Open();
  EXPECT_TRUE(db.Connected());
  EXPECT_EQ(tasks.RecordCount(), 5);
  EXPECT_EQ(events,
            (std::vector<std::string>{"before connect", "after connect", "before disconnect",
                                      "after disconnect", "before connect", "after connect"}));
  // Changing the mode while connected disconnects first.
  db.SetReadOnly(true);
  EXPECT_FALSE(db.Connected());
  EXPECT_FALSE(tasks.Active());
  tasks.Open();
  EXPECT_TRUE(db.ReadOnly());
  EXPECT_FALSE(tasks.CanModify());
  EXPECT_EQ(Raised([&] { tasks.Edit(); }), "Cannot modify a read-only dataset");
}

TEST_F(DataTest, NamesAndTheirErrors) {
  TVdbDatabase db(nullptr, "VdbDatabase1");
  TVdbDatabase other(nullptr, "Other");
  EXPECT_EQ(Raised([&] { other.SetDatabaseName("VDBDATABASE1"); }),
            "VellixDB database with that name already exists.");
  other.SetDatabaseName("");
  other.SetLocation(Location());
  EXPECT_EQ(Raised([&] { other.Open(); }), "Other: Database name missing.");

  // A location that is neither a database file nor a directory.
  db.SetLocation((dir_ / "missing.vdbd"));
  try {
    db.Open();
    ADD_FAILURE() << "opened a missing database";
  } catch (const EVellixDBError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot open VellixDB database \"" + (dir_ / "missing.vdbd") + "\"");
    EXPECT_EQ(e.ErrorCode(), -58);
  }
  EXPECT_FALSE(db.Connected());
  EXPECT_EQ(db.SessionHandle(), 0);

  Connect(db);
  EXPECT_EQ(Raised([&] { db.SetDatabaseName("Renamed"); }),
            "Cannot change the database name when connected");
  EXPECT_EQ(db.DatabaseName(), "VdbDatabase1");

  // A dataset naming no known database takes the first one made; one naming
  // a database file takes the database on that file, or one made for it.
  TVdbTable t(nullptr, "T");
  t.SetTableName("Settings");
  t.SetDatabaseName("Unknown");
  t.Open();
  EXPECT_EQ(t.Database(), &db);
  t.Close();
  // The implicit database is a second connection to the same container.
  t.SetDatabaseName(Location());
  t.Open();
  EXPECT_EQ(t.Database(), &db);
  t.Close();
  db.SetLocation("");
  other.SetLocation("");
  t.Open();
  ASSERT_NE(t.Database(), nullptr);
  EXPECT_NE(t.Database(), &db);
  EXPECT_EQ(t.Database()->Location(), Location());
  EXPECT_EQ(t.Database()->DatabaseName(), Location());
  t.Database()->Close();
  EXPECT_FALSE(t.Active());
}

TEST_F(DataTest, AutoDatabaseNameNumbersTheNamesAndRepointsTheDatasets) {
  TComponent module(nullptr, "DataModule1");
  TVdbDatabase db(&module, "VdbDatabase1");
  TVdbTable tasks(&module, "VdbTable1");
  tasks.SetDatabaseName("VdbDatabase1");
  db.SetAutoDatabaseName(true);
  EXPECT_EQ(db.DatabaseName(), "VdbDatabase1_1");
  EXPECT_EQ(tasks.DatabaseName(), "VdbDatabase1_1");
  // Another module's database of the same name counts one higher.
  TComponent module2(nullptr, "DataModule2");
  TVdbDatabase db2(&module2, "VdbDatabase1");
  db2.SetAutoDatabaseName(true);
  EXPECT_EQ(db2.DatabaseName(), "VdbDatabase1_2");
  EXPECT_EQ(Raised([&] { TVdbDatabase third(&module, "VdbDatabase3"); }),
            "Cannot add a session to the form or data-module while session 'VdbDatabase1' has "
            "AutoSessionName enabled");
  TComponent module3(nullptr, "DataModule3");
  TVdbDatabase a(&module3, "A");
  TVdbDatabase b(&module3, "B");
  EXPECT_EQ(Raised([&] { a.SetAutoDatabaseName(true); }),
            "Cannot enable AutoSessionName property with more than one session on a form or "
            "data-module");
  Connect(db);
  tasks.SetTableName("ToDoEvents.dat");
  tasks.Open();
  EXPECT_EQ(tasks.Database(), &db);
}

TEST(DataVersion, VersionTextCarriesTheEngineVersion) {
  // The engine's 6124: its thousands, hundreds and units digits.
  EXPECT_EQ(TVdbDataSet::Version(), "4.2.0/6.1.4");
}

// A child process that holds the database (or one table) until the parent
// lets go: `hold` opens what it holds, then calls the wait it is given.
class Holder {
 public:
  template <class Hold>
  explicit Holder(Hold&& hold) {
    if (pipe(to_child_) != 0 || pipe(to_parent_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      auto wait = [&] {
        char c = 'h';
        if (write(to_parent_[1], &c, 1) != 1) _exit(3);
        if (read(to_child_[0], &c, 1) != 1) _exit(4);
      };
      try {
        hold(wait);
      } catch (...) {
        const char c = 'x';
        if (write(to_parent_[1], &c, 1) != 1) _exit(3);
        _exit(2);
      }
      _exit(0);
    }
    char c = 0;
    holding_ = pid_ > 0 && read(to_parent_[0], &c, 1) == 1 && c == 'h';
  }
  ~Holder() {
    if (pid_ > 0) {
      const char c = 'g';
      if (write(to_child_[1], &c, 1) == 1) {
        int status = 0;
        waitpid(pid_, &status, 0);
      }
    }
    for (int fd : {to_child_[0], to_child_[1], to_parent_[0], to_parent_[1]}) {
      if (fd >= 0) close(fd);
    }
  }
  bool holding() const { return holding_; }

 private:
  int to_child_[2] = {-1, -1};
  int to_parent_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool holding_ = false;
};

TEST_F(DataTest, ADatabaseOnlyReadableIsRetriedReadOnlyAndExclusive) {
  // This process has the container open read-only: a writer cannot join it
  // (the engine answers -58), and the retry opens it read-only.
  TVdbDatabase reader(nullptr, "Reader");
  reader.SetReadOnly(true);
  Connect(reader);
  TVdbDatabase db(nullptr, "VdbDatabase1");
  Connect(db);
  EXPECT_TRUE(db.ReadOnly());
  EXPECT_TRUE(db.Exclusive());
  TVdbTable tasks(nullptr, "VdbTable1");
  tasks.SetDatabaseName("VdbDatabase1");
  tasks.SetTableName("ToDoEvents.dat");
  tasks.Open();
  EXPECT_FALSE(tasks.CanModify());
  EXPECT_EQ(Titles(tasks).size(), 5u);
}

TEST_F(DataTest, ADatabaseAnotherProcessHoldsExclusivelyCannotBeOpened) {
  const std::string location = Location();
  {
    Holder holder([&](auto wait) {
      TVdbDatabase mine(nullptr, "Mine");
      mine.SetLocation(location);
      mine.SetExclusive(true);
      mine.Open();
      wait();
    });
    ASSERT_TRUE(holder.holding());
    // Neither for writing nor, on the retry, for reading.
    TVdbDatabase db(nullptr, "VdbDatabase1");
    EXPECT_EQ(Raised([&] { Connect(db); }), "Cannot open VellixDB database \"" + location + "\"");
    EXPECT_FALSE(db.Connected());
    EXPECT_FALSE(db.ReadOnly());
    db.SetExclusive(true);
    EXPECT_FALSE(Raised([&] { Connect(db); }).empty());
  }
  // The other way round: while this process has it open, another cannot
  // take it exclusively; once it let go, it can.
  TVdbDatabase db(nullptr, "VdbDatabase1");
  Connect(db);
  auto exclusive_in_child = [&] {
    Holder holder([&](auto wait) {
      TVdbDatabase mine(nullptr, "Mine");
      mine.SetLocation(location);
      mine.SetExclusive(true);
      mine.Open();
      wait();
    });
    return holder.holding();
  };
  EXPECT_FALSE(exclusive_in_child());
  db.Close();
  EXPECT_TRUE(exclusive_in_child());
}

}  // namespace
}  // namespace vdb::data::test
