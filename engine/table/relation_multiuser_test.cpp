// Two processes sharing one table, in a directory and in a container: each
// sees the other's records and the moves its deletions make, and no record
// or key is lost or duplicated.
//
// Every process opens its own file systems after fork, so no container
// object or thread crosses the fork.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "engine/table/record_test_util.h"

namespace vdb {
namespace {

using rectest::Append;
using rectest::FsKind;
using rectest::IdOf;
using rectest::IndexesConsistent;
using rectest::Title;
using rectest::Titles;
using rectest::World;

class RelationMultiUser : public ::testing::TestWithParam<FsKind> {
 protected:
  void MakeTable(int records) {
    World world(GetParam(), dir_.path());
    world.Create("Tasks");
    TVdbRelation* r = world.Open("Tasks");
    ASSERT_NE(r, nullptr) << world.services().LastMessage();
    for (int i = 1; i <= records; ++i) ASSERT_EQ(Append(*r, "t" + std::to_string(i)), 0);
  }

  // Runs body in a child process with its own world; true when it succeeded.
  template <typename Body>
  pid_t Spawn(int32_t connection, int wait_fd, Body body) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (wait_fd >= 0) {
      char c = 0;
      if (read(wait_fd, &c, 1) != 1) _exit(3);
    }
    bool ok = false;
    {
      World world(GetParam(), dir_.path(), connection);
      TVdbRelation* r = world.Open("Tasks");
      ok = r != nullptr && body(*r);
    }
    _exit(ok ? 0 : 1);
  }

  static bool Succeeded(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  TestDir dir_;
};

// Deleting record 5 of 9 moves record 9 into 5. The other user's position
// follows on its next lock: from 9 to 5, and from 5 on to 6.
TEST_P(RelationMultiUser, OtherUsersDeletionMovesThePosition) {
  struct Case {
    int32_t position;
    int32_t after;
    std::string title;
  };
  for (const Case& c : {Case{9, 5, "t9"}, Case{5, 6, "t6"}}) {
    MakeTable(9);
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = Spawn(2, go[0], [](TVdbRelation& r) {
      r.DataFile->set_current_record(5);
      if (r.ReadCurrent() != 0) return false;
      bool no_next = false;
      return r.DeleteRecord(true, true, no_next, 0) == 0;
    });
    {
      World world(GetParam(), dir_.path(), 1);
      TVdbRelation* r = world.Open("Tasks");
      ASSERT_NE(r, nullptr) << world.services().LastMessage();
      r->DataFile->set_current_record(c.position);
      ASSERT_EQ(r->ReadCurrent(), 0);
      ASSERT_EQ(write(go[1], "x", 1), 1);
      ASSERT_TRUE(Succeeded(child));
      ASSERT_EQ(r->LockTableRead(), 0);
      EXPECT_EQ(r->DataFile->current_record(), c.after) << "from " << c.position;
      EXPECT_EQ(Title(*r), c.title) << "from " << c.position;
      EXPECT_EQ(r->GetRecordCount(), 8);
      r->UnlockTableRead();
      EXPECT_TRUE(IndexesConsistent(*r));
    }
    close(go[0]);
    close(go[1]);
    World cleanup(GetParam(), dir_.path());
    for (const char* name : {"Tasks.dat", "Tasks.inr", "Tasks.id", "Tasks.mmo"}) {
      cleanup.fs()->DeleteFile(name);
    }
  }
}

// Both users append and delete at once; afterwards every record is there once,
// every AutoInc value once, and the indexes hold exactly the records.
TEST_P(RelationMultiUser, ConcurrentAppendsAndDeletesLoseNothing) {
  MakeTable(4);
  constexpr int kAppends = 24;
  auto work = [](const std::string& who) {
    return [who](TVdbRelation& r) {
      for (int i = 1; i <= kAppends; ++i) {
        if (Append(r, who + std::to_string(i)) != 0) return false;
        if (i % 6 == 0) {
          // Delete the first record, whoever wrote it.
          if (r.LockTableWrite() != 0) return false;
          r.DataFile->set_current_record(1);
          bool no_next = false;
          const bool ok = r.ReadCurrent() == 0 && r.DeleteRecord(true, true, no_next, 0) == 0;
          r.UnlockTableWrite();
          if (!ok) return false;
        }
      }
      return true;
    };
  };
  const pid_t child = Spawn(2, -1, work("c"));
  bool parent_ok = false;
  {
    World world(GetParam(), dir_.path(), 1);
    TVdbRelation* r = world.Open("Tasks");
    ASSERT_NE(r, nullptr) << world.services().LastMessage();
    parent_ok = work("p")(*r);
  }
  ASSERT_TRUE(Succeeded(child));
  ASSERT_TRUE(parent_ok);

  World world(GetParam(), dir_.path(), 1);
  TVdbRelation* r = world.Open("Tasks");
  ASSERT_NE(r, nullptr);
  const std::vector<std::string> titles = Titles(*r);
  EXPECT_EQ(titles.size(), 4u + 2 * kAppends - 2 * (kAppends / 6));
  const std::set<std::string> distinct(titles.begin(), titles.end());
  EXPECT_EQ(distinct.size(), titles.size());
  int from_child = 0;
  for (const std::string& t : titles) from_child += t[0] == 'c' ? 1 : 0;
  EXPECT_GT(from_child, 0);
  std::set<int32_t> ids;
  std::vector<uint8_t> rec(static_cast<size_t>(r->DataFile->record_size()));
  for (int32_t n = 1; n <= r->GetRecordCount(); ++n) {
    ASSERT_EQ(r->DataFile->ReadRecord(rec.data(), n), 0);
    ids.insert(IdOf(*r, rec.data()));
  }
  EXPECT_EQ(ids.size(), titles.size());
  EXPECT_TRUE(IndexesConsistent(*r));
}

// A transaction left open by a process that died is rolled back by the next
// user to open the table.
TEST_P(RelationMultiUser, KilledTransactionIsRolledBackAtOpen) {
  MakeTable(3);
  const pid_t child = fork();
  if (child == 0) {
    World world(GetParam(), dir_.path(), 2);
    TVdbRelation* r = world.Open("Tasks", rectest::kShared | kRightSecureFlush);
    if (r == nullptr || r->BeginTransaction() != 0) _exit(1);
    r->DataFile->set_current_record(2);
    if (r->ReadCurrent() != 0) _exit(1);
    std::vector<uint8_t> old(r->DataFile->record(),
                             r->DataFile->record() + r->DataFile->record_size());
    r->DataFile->SetString(r->DataFile->record(), 2, "half done");
    bool changed = false;
    if (r->UpdateRecord(old.data(), changed, 0, true, true, false) != 0) _exit(1);
    if (Append(*r, "never committed") != 0) _exit(1);
    // What it wrote so far reaches the disk, as a container's background
    // commit may write it (a transaction forces nothing before its end).
    TnvFileSystem* fs = world.fs();
    const int32_t h = fs->FileOpen("Tasks.dat", fmOpenRead | fmShareDenyNone);
    if (h < 0 || !fs->FileSync(h)) _exit(1);
    fs->FileClose(h);
    _exit(0);  // dies inside the transaction, holding its locks
  }
  ASSERT_TRUE(Succeeded(child));
  World world(GetParam(), dir_.path(), 1);
  ASSERT_TRUE(world.fs()->FileExists("Tasks.tra"));
  TVdbRelation* r = world.Open("Tasks");
  ASSERT_NE(r, nullptr) << world.services().LastMessage();
  EXPECT_EQ(Titles(*r), (std::vector<std::string>{"t1", "t2", "t3"}));
  EXPECT_FALSE(world.fs()->FileExists("Tasks.tra"));
  EXPECT_TRUE(IndexesConsistent(*r));
}

// With rights bit 9 a record is durable when the append returns: a process
// that dies right after it (without closing anything, before a commit thread
// could write its pages) has still written it.
TEST_P(RelationMultiUser, SecureFlushedAppendOutlivesItsProcess) {
  MakeTable(2);
  const pid_t child = fork();
  if (child == 0) {
    World world(GetParam(), dir_.path(), 2);
    TVdbRelation* r = world.Open("Tasks", rectest::kShared | kRightSecureFlush);
    if (r == nullptr || Append(*r, "durable") != 0) _exit(1);
    _exit(0);
  }
  ASSERT_TRUE(Succeeded(child));
  World world(GetParam(), dir_.path(), 1);
  TVdbRelation* r = world.Open("Tasks");
  ASSERT_NE(r, nullptr) << world.services().LastMessage();
  EXPECT_EQ(Titles(*r), (std::vector<std::string>{"t1", "t2", "durable"}));
  EXPECT_TRUE(IndexesConsistent(*r));
}

// In a container the writes under the table write lock are one update. A
// note rewritten into its own blocks under the lock, with secure flush, by a
// process that dies before it updates the record, leaves the old note with
// the old record -- not the new note with the old record.
TEST_P(RelationMultiUser, NoteOfAnUnfinishedUpdateIsNotCommittedAlone) {
  if (GetParam() == FsKind::kOsDirectory) GTEST_SKIP() << "a directory has no updates";
  constexpr int kNote = 4;
  MakeTable(0);
  {
    World world(GetParam(), dir_.path(), 1);
    TVdbRelation* r = world.Open("Tasks");
    ASSERT_NE(r, nullptr);
    r->DataFile->BlankRecord(r->DataFile->record());
    r->AssignAutoInc();
    r->DataFile->SetString(r->DataFile->record(), 2, "t1");
    ASSERT_EQ(r->WriteMemo(kNote, "the old note"), 0);
    ASSERT_EQ(r->AppendRecord(true, 0), 0);
  }
  const pid_t child = fork();
  if (child == 0) {
    World world(GetParam(), dir_.path(), 2);
    TVdbRelation* r = world.Open("Tasks", rectest::kShared | kRightSecureFlush);
    if (r == nullptr || r->LockTableWrite() != 0) _exit(1);
    r->DataFile->set_current_record(1);
    if (r->ReadCurrent() != 0 || r->WriteMemo(kNote, "the new note") != 0) _exit(1);
    _exit(0);  // dies before the record is updated, holding the lock
  }
  ASSERT_TRUE(Succeeded(child));
  World world(GetParam(), dir_.path(), 1);
  TVdbRelation* r = world.Open("Tasks");
  ASSERT_NE(r, nullptr) << world.services().LastMessage();
  r->DataFile->set_current_record(1);
  ASSERT_EQ(r->ReadCurrent(), 0);
  std::string note;
  ASSERT_EQ(r->ReadMemo(kNote, note), 0);
  EXPECT_EQ(note, "the old note");
}

INSTANTIATE_TEST_SUITE_P(Fs, RelationMultiUser,
                         ::testing::Values(FsKind::kOsDirectory, FsKind::kContainer),
                         rectest::FsKindName);

}  // namespace
}  // namespace vdb
