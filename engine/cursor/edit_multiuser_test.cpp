// Editing while another process holds the table or a record: inserts are
// queued and written by the next post that gets the table or by the close,
// an edit's post fails and registers the browser as waiting, and an edit of
// a record another process has locked is refused.
//
// The other process is a child that opens the database on its own, takes
// its lock, says so through a pipe and keeps the lock until told to let
// go.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/cursor_test_util.h"
#include "engine/cursor/edit_test_util.h"

namespace vdb {
namespace {

using cursortest::FsKind;
using cursortest::GetText;
using cursortest::SetText;
using cursortest::Stored;
using cursortest::StoredTasks;
using cursortest::World;
using cursortest::WriteChunks;

// A child process holding a lock of the Tasks table until Release().
class Holder {
 public:
  // take: takes the lock in the child's own opening of the table; true
  // when it has it.
  Holder(FsKind kind, const TestDir& dir, std::function<bool(TVdbRelation&)> take) {
    int up[2];
    int down[2];
    EXPECT_EQ(pipe(up), 0);
    EXPECT_EQ(pipe(down), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(up[0]);
      close(down[1]);
      bool ok = false;
      {
        World there(kind, dir, 3, 7);
        TVdbRelation* r = there.Open("Tasks");
        ok = r != nullptr && take(*r);
        const char said = ok ? 'L' : 'F';
        ok = write(up[1], &said, 1) == 1 && ok;
        char heard = 0;
        ok = read(down[0], &heard, 1) == 1 && ok;
        // Leaving the scope gives every lock back.
      }
      _exit(ok ? 0 : 1);
    }
    close(up[1]);
    close(down[0]);
    to_child_ = down[1];
    char said = 0;
    locked_ = read(up[0], &said, 1) == 1 && said == 'L';
    close(up[0]);
  }
  ~Holder() { Release(); }
  bool locked() const { return locked_; }
  // Lets go and waits for the child; true when it did everything.
  bool Release() {
    if (pid_ <= 0) return ok_;
    const char go = 'R';
    EXPECT_EQ(write(to_child_, &go, 1), 1);
    close(to_child_);
    int status = 0;
    ok_ = waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    pid_ = -1;
    return ok_;
  }

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  bool locked_ = false;
  bool ok_ = false;
};

class EditMultiUser : public ::testing::TestWithParam<FsKind> {
 protected:
  void SetUp() override {
    world_ = std::make_unique<World>(GetParam(), dir_);
    world_->CreateTasks();
    tasks_ = world_->Open("Tasks");
    ASSERT_NE(tasks_, nullptr);
    for (int i = 1; i <= 3; ++i) World::AddTask(*tasks_, {"t" + std::to_string(i), i});
  }

  TestDir dir_;
  std::unique_ptr<World> world_;
  TVdbRelation* tasks_ = nullptr;
};

// While the child holds the table write lock: an insert post answers 0 and
// waits in the browser's queue with its memo value; an edit's post fails
// with -31 and the browser waits. Afterwards the browser's next insert post
// writes the queued insert first, the edit posts, and a browser that is
// closed writes its queue. (Every post here waits for the lock as long as
// a post does, some seconds: the single-file database alone is tried.)
class EditTableHeld : public EditMultiUser {};

TEST_P(EditTableHeld, InsertsWaitWhileAnotherProcessHoldsTheTable) {
  TVdbBrowser& a = *world_->Cursor(*tasks_);
  TVdbBrowser& b = *world_->Cursor(*tasks_);
  TVdbBrowser& c = *world_->Cursor(*tasks_);
  // Everything that reads the table happens before the child takes it.
  ASSERT_EQ(a.BeginAppend(), 0);
  SetText(a, "Title", "queued");
  WriteChunks(a, "Note", {"queued ", "note"});
  ASSERT_EQ(c.BeginAppend(), 0);
  SetText(c, "Title", "at close");
  ASSERT_EQ(b.GotoPosition(1), 1);
  ASSERT_EQ(b.Edit(), 0);
  SetText(b, "Title", "edited");

  Holder holder(GetParam(), dir_, [](TVdbRelation& r) { return r.LockTableWrite() == 0; });
  ASSERT_TRUE(holder.locked());
  EXPECT_EQ(a.PostAppend(), 0);
  EXPECT_EQ(a.InsertLevel, 0);
  EXPECT_TRUE(a.PendingBlobs.empty());
  EXPECT_EQ(a.DeferredInserts.size(), 1u);
  EXPECT_EQ(c.PostAppend(), 0);
  EXPECT_EQ(b.PostEdit(), -31);
  EXPECT_EQ(world_->services().LastMessage(), "Table is in use by another application");
  EXPECT_EQ(b.EditLevel, 1);
  EXPECT_TRUE(b.WaitingRegistered);
  EXPECT_EQ(tasks_->LockFile->header().waiting, 1);
  ASSERT_TRUE(holder.Release());

  ASSERT_EQ(a.BeginAppend(), 0);
  SetText(a, "Title", "next");
  ASSERT_EQ(a.PostAppend(), 0);
  EXPECT_TRUE(a.DeferredInserts.empty());
  ASSERT_EQ(b.PostEdit(), 0);
  EXPECT_FALSE(b.WaitingRegistered);
  EXPECT_EQ(world_->session().CloseCursor(c.Handle), 0);
  EXPECT_EQ(StoredTasks(*tasks_), (std::vector<Stored>{{"edited", ""},
                                                       {"t2", ""},
                                                       {"t3", ""},
                                                       {"queued", "queued note"},
                                                       {"next", ""},
                                                       {"at close", ""}}));
  EXPECT_EQ(tasks_->LockFile->header().waiting, 0);
}

// A record another process has locked can be neither edited nor deleted;
// other records can.
TEST_P(EditMultiUser, RecordLockedByAnotherProcess) {
  TVdbBrowser& c = *world_->Cursor(*tasks_);
  ASSERT_EQ(c.GotoPosition(2), 2);
  Holder holder(GetParam(), dir_, [](TVdbRelation& r) {
    r.DataFile->set_current_record(2);
    return r.LockRecord() == 0;
  });
  ASSERT_TRUE(holder.locked());
  EXPECT_EQ(c.Edit(), -31);
  EXPECT_EQ(world_->services().LastMessage(), "Record is being edited by another user");
  EXPECT_EQ(c.EditLevel, 0);
  EXPECT_FALSE(c.RecordLocked);
  EXPECT_EQ(c.DeleteCurrent(), -5);
  EXPECT_EQ(tasks_->GetRecordCount(), 3);
  ASSERT_EQ(c.GotoPosition(3), 3);
  ASSERT_EQ(c.Edit(), 0);
  SetText(c, "Title", "mine");
  ASSERT_EQ(c.PostEdit(), 0);
  ASSERT_TRUE(holder.Release());
  ASSERT_EQ(c.GotoPosition(2), 2);
  EXPECT_EQ(c.Edit(), 0);
  EXPECT_EQ(GetText(c, "Title"), "t2");
  EXPECT_EQ(c.CancelEdit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Fs, EditTableHeld, ::testing::Values(FsKind::kContainer),
                         cursortest::FsKindName);
INSTANTIATE_TEST_SUITE_P(Fs, EditMultiUser,
                         ::testing::Values(FsKind::kOsDirectory, FsKind::kContainer),
                         cursortest::FsKindName);

}  // namespace
}  // namespace vdb
