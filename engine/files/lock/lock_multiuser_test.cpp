// Lock files shared by processes: every other user here is a forked child
// with its own lock file object, paced through pipes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "engine/files/fs/os_file_system.h"
#include "engine/files/fs/test_dir.h"
#include "engine/files/lock/lock_file.h"
#include "engine/files/lock/lock_test_util.h"

namespace vdb {
namespace {

// Each test gets an empty directory as the file system root. The parent's lock file objects report
// into sink and events, which the tests inspect, while children build theirs from fs alone.
class MultiUserTest : public ::testing::Test {
 protected:
  void SetUp() override { fs.SetRootDir(dir.path()); }

  // Opens the lock file of "tasks.dat" in the calling process and expects success; Net() is the
  // path of that lock file.
  std::unique_ptr<TVdbLockFile2> Open(const std::string& name, int32_t id) {
    auto f = std::make_unique<TVdbLockFile2>(&fs, &sink, &events);
    EXPECT_EQ(f->OpenLockFile("tasks.dat", false, name, id), 0) << name;
    return f;
  }

  // Runs body as user "Kid" in a child process and answers its exit code:
  // 0 when body answered true.
  int InChild(const std::function<bool(TVdbLockFile2&)>& body) {
    // Exit code 2 means the child could not open; 1 means body answered false or closing failed.
    Child child([&] {
      TVdbLockFile2 f(&fs);
      if (f.OpenLockFile("tasks.dat", false, "Kid", 99) != 0) return 2;
      bool ok = body(f);
      return f.CloseLockFile() == 0 && ok ? 0 : 1;
    });
    return child.Wait();
  }

  std::string Net() const { return dir / "tasks.net"; }

  QuickEnv env;
  // scoped holds env's address, so env must be declared first, because members are built in
  // declaration order and destroyed in reverse.
  ScopedEnv scoped{&env};
  TestDir dir;
  TnvOSFileSystem fs;
  RecordingSink sink;
  RecordingEvents events;
};

TEST_F(MultiUserTest, UsersOpeningAtOnceAllCount) {
  // Several processes find no lock file and create it at the same moment;
  // none may wipe out another's entry.
  constexpr int kUsers = 6;
  // Three rounds, each expecting every file to be gone at its end, so each round again races to
  // create the lock file from nothing.
  for (int round = 0; round < 3; ++round) {
    Signal start;
    Signal ready;
    Signal finish;
    std::vector<std::unique_ptr<Child>> users;
    for (int i = 0; i < kUsers; ++i) {
      users.push_back(std::make_unique<Child>([&, i] {
        if (!start.Await()) return 10;
        TVdbLockFile2 f(&fs);
        if (f.OpenLockFile("tasks.dat", false, "U" + std::to_string(i), 100 + i) != 0) return 11;
        if (f.LockShared() != 0) return 12;
        ready.Post();
        if (!finish.Await()) return 13;
        if (f.UnlockShared() != 0) return 14;
        return f.CloseLockFile() == 0 ? 0 : 15;
      }));
    }
    for (int i = 0; i < kUsers; ++i) start.Post();
    for (int i = 0; i < kUsers; ++i) ASSERT_TRUE(ready.Await());
    TVdbLockHeader h = HeaderOnDisk(Net());
    EXPECT_EQ(h.users, kUsers) << "round " << round;
    EXPECT_EQ(h.lock_state, kUsers) << "round " << round;
    for (int i = 0; i < kUsers; ++i) finish.Post();
    for (auto& user : users) EXPECT_EQ(user->Wait(), 0) << "round " << round;
    EXPECT_FALSE(fs.FileExists("tasks.net"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              0)
        << "nothing left behind";
  }
}

// Stops before its first file creation until told to go on.
class PausingCreateFs : public TnvOSFileSystem {
 public:
  // Only the first call pauses: it signals creating, then blocks on proceed before creating the
  // file.
  int32_t FileCreate(const std::string& name) override {
    if (!paused_) {
      paused_ = true;
      creating.Post();
      proceed.Await();
    }
    return TnvOSFileSystem::FileCreate(name);
  }
  Signal creating;
  Signal proceed;

 private:
  bool paused_ = false;
};

TEST_F(MultiUserTest, LateCreatorDoesNotWipeTheFirstUser) {
  // Only Bob's child uses slow_fs, so only Bob's open pauses; Ann opens through the fixture's fs.
  PausingCreateFs slow_fs;
  slow_fs.SetRootDir(dir.path());
  Signal ready;
  Signal finish;
  Child bob([&] {
    // Bob found no lock file and is about to create one...
    TVdbLockFile2 f(&slow_fs);
    if (f.OpenLockFile("tasks.dat", false, "Bob", 2) != 0) return 10;
    if (f.LockShared() != 0) return 11;
    ready.Post();
    if (!finish.Await()) return 12;
    return f.UnlockShared() == 0 && f.CloseLockFile() == 0 ? 0 : 13;
  });
  // Bob has reached his file creation, so Ann's open below runs inside Bob's window.
  ASSERT_TRUE(slow_fs.creating.Await());
  // ...when Ann creates it first and takes a lock.
  auto ann = Open("Ann", 1);
  ASSERT_EQ(ann->LockShared(), 0);
  slow_fs.proceed.Post();
  ASSERT_TRUE(ready.Await());

  // Bob's late creation must have joined Ann's file. That means two users, both shared, with Ann
  // still in slot 0 holding her shared lock and no error codes sent to the sink.
  TVdbLockHeader h = HeaderOnDisk(Net());
  EXPECT_EQ(h.users, 2);
  EXPECT_EQ(h.lock_state, 2);
  std::vector<TVdbLockEntry> e = EntriesOnDisk(Net());
  ASSERT_GE(e.size(), 2u);
  EXPECT_EQ(e[0].user_name, "Ann");
  EXPECT_EQ(e[0].table_lock, 1);
  EXPECT_EQ(ann->UnlockShared(), 0) << "Ann's entry is intact";
  finish.Post();
  EXPECT_EQ(bob.Wait(), 0);
  EXPECT_TRUE(sink.codes.empty());
}

TEST_F(MultiUserTest, TwoSharedHoldersKeepAWriterOut) {
  Signal ready;
  Signal go;
  // Builds a child body; name and id are captured by copy so each body keeps its own after holder
  // returns.
  auto holder = [&](const char* name, int32_t id) {
    return [&, name, id]() -> int {
      TVdbLockFile2 f(&fs);
      if (f.OpenLockFile("tasks.dat", false, name, id) != 0) return 10;
      if (f.LockShared() != 0) return 11;
      ready.Post();
      if (!go.Await()) return 12;
      if (f.UnlockShared() != 0) return 13;
      return f.CloseLockFile() == 0 ? 0 : 14;
    };
  };
  Child ann(holder("Ann", 1));
  Child bob(holder("Bob", 2));
  ASSERT_TRUE(ready.Await());
  ASSERT_TRUE(ready.Await());
  TVdbLockHeader h = HeaderOnDisk(Net());
  EXPECT_EQ(h.lock_state, 2);
  EXPECT_EQ(h.users, 2);

  auto cy = Open("Cy", 3);
  // Cleared here so that WaitRounds below is expected to count only this LockWrite's rounds.
  env.Clear();
  // Cy gives up after kLongWaitRounds with kLockTableBusy. Afterwards the header is unchanged
  // apart from Cy counted as a user, and Cy is no longer counted as waiting.
  EXPECT_EQ(cy->LockWrite(), kLockTableBusy);
  EXPECT_EQ(env.WaitRounds(), TVdbLockFile2::kLongWaitRounds);
  h = HeaderOnDisk(Net());
  EXPECT_EQ(h.lock_state, 2);
  EXPECT_EQ(h.waiting, 0);
  EXPECT_EQ(h.users, 3);
  EXPECT_EQ(cy->level(), 0);
  EXPECT_FALSE(cy->TryLockWrite());
  ASSERT_EQ(cy->LockShared(), 0) << "readers share";
  EXPECT_EQ(HeaderOnDisk(Net()).lock_state, 3);
  ASSERT_EQ(cy->UnlockShared(), 0);

  go.Post();
  go.Post();
  EXPECT_EQ(ann.Wait(), 0);
  EXPECT_EQ(bob.Wait(), 0);
  EXPECT_EQ(cy->LockWrite(), 0);
  EXPECT_EQ(HeaderOnDisk(Net()).lock_state, -1);
}

TEST_F(MultiUserTest, OnlySharedHolderUpgradesAtOnce) {
  Signal ready;
  Signal go;
  Child bob([&] {
    TVdbLockFile2 f(&fs);
    if (f.OpenLockFile("tasks.dat", false, "Bob", 2) != 0) return 10;
    ready.Post();
    if (!go.Await()) return 11;
    return f.CloseLockFile() == 0 ? 0 : 12;
  });
  ASSERT_TRUE(ready.Await());
  // Bob is open but holds no table lock, so Ann, the only shared holder, turns her lock into a
  // write lock without a single wait round and falls back to 1 on UnlockWrite.
  auto ann = Open("Ann", 1);
  ASSERT_EQ(ann->LockShared(), 0);
  env.Clear();
  ASSERT_EQ(ann->LockWrite(), 0);
  EXPECT_EQ(env.WaitRounds(), 0);
  EXPECT_EQ(HeaderOnDisk(Net()).lock_state, -1);
  ASSERT_EQ(ann->UnlockWrite(), 0);
  EXPECT_EQ(HeaderOnDisk(Net()).lock_state, 1);
  ASSERT_EQ(ann->UnlockShared(), 0);
  go.Post();
  EXPECT_EQ(bob.Wait(), 0);
}

TEST_F(MultiUserTest, TwoUpgradersTheSecondGoesFirst) {
  Signal ready;
  Signal go;
  Signal done;
  Child bob([&] {
    // Slower rounds, so that Bob is well past his middle-round refresh
    // before Ann asks.
    QuickEnv slow(10);
    ScopedEnv scoped_slow(&slow);
    TVdbLockFile2 f(&fs);
    if (f.OpenLockFile("tasks.dat", false, "Bob", 2) != 0) return 10;
    if (f.LockShared() != 0) return 11;
    ready.Post();
    if (!go.Await()) return 12;
    int16_t rc = f.LockWrite();
    done.Post();
    if (rc != 0) return 13;
    f.UnlockWrite();
    f.UnlockShared();
    return f.CloseLockFile() == 0 ? 0 : 14;
  });
  // Both users hold shared locks; Bob asks to upgrade first and waits because Ann reads.
  auto ann = Open("Ann", 1);
  ASSERT_EQ(ann->LockShared(), 0);
  ASSERT_TRUE(ready.Await());
  go.Post();
  ASSERT_TRUE(AwaitHeader(Net(), [](const TVdbLockHeader& h) { return h.waiting_rw == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(600));

  env.Clear();
  ASSERT_EQ(ann->LockWrite(), 0) << "both shared holders wait to upgrade: one may";
  EXPECT_EQ(env.WaitRounds(), 0);
  EXPECT_EQ(HeaderOnDisk(Net()).lock_state, -1);
  // Bob's LockWrite has not returned within 50 ms, so Bob is still waiting behind Ann's write
  // lock.
  EXPECT_FALSE(done.Await(50)) << "Bob waits while Ann writes";
  ASSERT_EQ(ann->UnlockWrite(), 0);
  ASSERT_EQ(ann->UnlockShared(), 0);
  EXPECT_TRUE(done.Await());
  EXPECT_EQ(bob.Wait(), 0);
  EXPECT_EQ(HeaderOnDisk(Net()).lock_state, 0);
}

TEST_F(MultiUserTest, UpgraderThatGaveUpLeavesTheWriterExclusive) {
  Signal ready;
  Signal go;
  Signal gave_up;
  Signal finish;
  Child bob([&] {
    TVdbLockFile2 f(&fs);
    if (f.OpenLockFile("tasks.dat", false, "Bob", 2) != 0) return 10;
    if (f.LockShared() != 0) return 11;
    ready.Post();
    if (!go.Await()) return 12;
    int16_t rc = f.LockWrite();
    gave_up.Post();
    if (!finish.Await()) return 13;
    f.UnlockShared();
    f.CloseLockFile();
    return rc == kLockTableBusy ? 0 : 14;
  });
  auto ann = Open("Ann", 1);
  ASSERT_EQ(ann->LockShared(), 0);
  ASSERT_TRUE(ready.Await());
  go.Post();
  ASSERT_TRUE(AwaitHeader(Net(), [](const TVdbLockHeader& h) { return h.waiting_rw == 1; }));
  // Granted even though Bob holds a shared lock, because Bob is waiting to upgrade as well.
  ASSERT_EQ(ann->LockWrite(), 0);
  ASSERT_TRUE(gave_up.Await());

  // Bob still holds his shared lock under Ann's write lock; recomputing the
  // header must not make the table look free.
  ASSERT_EQ(ann->Refresh(), 0);
  EXPECT_EQ(HeaderOnDisk(Net()).lock_state, -1);
  auto cy = Open("Cy", 3);
  EXPECT_FALSE(cy->TryLockWrite());

  ASSERT_EQ(ann->UnlockWrite(), 0);
  // Ann's write lock drops back to her shared lock next to Bob's, giving 2. It falls to 1 after
  // her UnlockShared and to 0 once Bob's child closes.
  EXPECT_EQ(HeaderOnDisk(Net()).lock_state, 2);
  ASSERT_EQ(ann->UnlockShared(), 0);
  EXPECT_EQ(HeaderOnDisk(Net()).lock_state, 1);
  finish.Post();
  EXPECT_EQ(bob.Wait(), 0);
  EXPECT_EQ(HeaderOnDisk(Net()).lock_state, 0);
}

TEST_F(MultiUserTest, UpgraderKilledWhileWaitingIsNotCountedAnyMore) {
  auto ann = Open("Ann", 1);
  ASSERT_EQ(ann->LockShared(), 0);
  Signal ready;
  // The kid enters LockWrite and is counted in waiting_rw; if that call ever returns, the child
  // blocks in pause until killed.
  Child kid([&] {
    TVdbLockFile2 f(&fs);
    if (f.OpenLockFile("tasks.dat", false, "Kid", 9) != 0) return 10;
    if (f.LockShared() != 0) return 11;
    ready.Post();
    f.LockWrite();
    for (;;) ::pause();
  });
  ASSERT_TRUE(ready.Await());
  ASSERT_TRUE(AwaitHeader(Net(), [](const TVdbLockHeader& h) { return h.waiting_rw == 1; }));
  auto bob = Open("Bob", 2);
  kid.Kill();

  auto cy = Open("Cy", 3);  // refreshes: the kid is gone
  ASSERT_EQ(bob->LockShared(), 0);
  TVdbLockHeader h = HeaderOnDisk(Net());
  // Ann and Bob share, giving 2; the dead kid's shared lock and upgrade mark no longer count.
  EXPECT_EQ(h.lock_state, 2);
  EXPECT_EQ(h.waiting_rw, 0) << "the kid's upgrade died with it";
  EXPECT_FALSE(ann->TryLockWrite()) << "Bob is reading and not upgrading";
  EXPECT_EQ(HeaderOnDisk(Net()).lock_state, 2);
  ASSERT_EQ(bob->UnlockShared(), 0);
  EXPECT_TRUE(ann->TryLockWrite());
}

TEST_F(MultiUserTest, KilledUserLosesRecordTableAndModeLocks) {
  Signal ready;
  // The kid takes a shared table lock, record 7 and mode 1, then stays alive until killed.
  Child kid([&] {
    TVdbLockFile2 f(&fs);
    if (f.OpenLockFile("tasks.dat", false, "Kid", 9) != 0) return 10;
    if (f.LockShared() != 0 || f.LockRecord(7) != 0 || f.LockMode(1, false) != 0) return 11;
    ready.Post();
    for (;;) ::pause();
  });
  ASSERT_TRUE(ready.Await());
  auto ann = Open("Ann", 1);
  // While the kid lives, record 7 is busy and the sink's last argument names the holder.
  EXPECT_EQ(ann->LockRecord(7), kLockRecordBusy);
  EXPECT_EQ(sink.arguments.back(), "Kid");
  EXPECT_TRUE(events.cleared.empty()) << "a live user is not cleared";

  kid.Kill();
  // After the kill, Ann's record request succeeds and the kid's entry is cleared, reported exactly
  // once through events.
  EXPECT_EQ(ann->LockRecord(7), 0);
  EXPECT_EQ(events.cleared, std::vector<std::string>{"Kid"});
  TVdbLockHeader h = HeaderOnDisk(Net());
  EXPECT_EQ(h.users, 1);
  EXPECT_EQ(h.lock_state, 0);
  EXPECT_EQ(h.mode1, 0);
  std::vector<TVdbLockEntry> e = EntriesOnDisk(Net());
  // The kid's entry stays in slot 0 next to Ann's in slot 1; the cleared entry has in_use 0 and no
  // record.
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].in_use, 0);
  EXPECT_EQ(e[0].user_name, "Kid") << "a cleared entry keeps id and name";
  EXPECT_EQ(e[0].connection_id, 9);
  EXPECT_EQ(e[0].record, 0);
  EXPECT_EQ(ann->LockWrite(), 0);
  EXPECT_EQ(ann->LockMode(1, false), 0);
}

TEST_F(MultiUserTest, KilledWriterIsClearedByTheWaitersRefresh) {
  Signal ready;
  Child kid([&] {
    TVdbLockFile2 f(&fs);
    if (f.OpenLockFile("tasks.dat", false, "Kid", 9) != 0) return 10;
    if (f.LockWrite() != 0) return 11;
    ready.Post();
    for (;;) ::pause();
  });
  ASSERT_TRUE(ready.Await());
  // Ann opens while the kid still lives, so the dead writer can only be found while Ann waits for
  // her shared lock.
  auto ann = Open("Ann", 1);
  kid.Kill();
  env.Clear();
  EXPECT_EQ(ann->LockShared(), 0);
  // Half of kLongWaitRounds is the round at which the refresh clears the dead writer and the
  // shared lock is granted.
  EXPECT_EQ(env.WaitRounds(), TVdbLockFile2::kLongWaitRounds / 2) << "granted after the refresh";
  EXPECT_EQ(HeaderOnDisk(Net()).lock_state, 1);
}

TEST_F(MultiUserTest, NestedRecordLocks) {
  auto ann = Open("Ann", 1);
  // Record locks nest: two LockRecord(5) calls need two UnlockRecord calls, and until the second a
  // child still finds 5 busy.
  ASSERT_EQ(ann->LockRecord(5), 0);
  ASSERT_EQ(ann->LockRecord(5), 0);
  ASSERT_EQ(ann->UnlockRecord(), 0);
  EXPECT_EQ(InChild([](TVdbLockFile2& f) { return f.LockRecord(5) == kLockRecordBusy; }), 0);
  ASSERT_EQ(ann->UnlockRecord(), 0);
  EXPECT_EQ(InChild([](TVdbLockFile2& f) { return f.LockRecord(5) == 0; }), 0);
}

TEST_F(MultiUserTest, RecordLocksFollowRenumbering) {
  Signal ready;
  Signal go;
  Child bob([&] {
    TVdbLockFile2 f(&fs);
    if (f.OpenLockFile("tasks.dat", false, "Bob", 2) != 0) return 10;
    if (f.LockRecord(9) != 0) return 11;
    ready.Post();
    if (!go.Await()) return 12;
    // Still holding what was record 9, now numbered 5.
    if (f.UnlockRecord() != 0) return 13;
    return f.CloseLockFile() == 0 ? 0 : 14;
  });
  ASSERT_TRUE(ready.Await());
  auto ann = Open("Ann", 1);
  // Ann renumbers record 9 to 5 while Bob holds 9, so 5 becomes busy and 9 is free for Ann.
  ASSERT_EQ(ann->RenumberRecordLocks(9, 5), 0);
  EXPECT_EQ(ann->LockRecord(5), kLockRecordBusy);
  EXPECT_EQ(ann->LockRecord(9), 0);
  ASSERT_EQ(ann->UnlockRecord(), 0);
  go.Post();
  EXPECT_EQ(bob.Wait(), 0);
  EXPECT_EQ(ann->LockRecord(5), 0);
}

TEST_F(MultiUserTest, ModeLockWaitsForItsHolder) {
  auto ann = Open("Ann", 1);
  // Mode 1 and mode 2 are separate locks: Bob takes 2 at once and waits for 1, which Ann holds.
  ASSERT_EQ(ann->LockMode(1, false), 0);
  Signal ready;
  Signal got;
  Child bob([&] {
    TVdbLockFile2 f(&fs);
    if (f.OpenLockFile("tasks.dat", false, "Bob", 2) != 0) return 10;
    if (f.LockMode(2, false) != 0) return 11;  // the other kind is free
    ready.Post();
    // The true argument makes Bob wait; got is posted once the call returns, granted or not.
    int16_t rc = f.LockMode(1, true);
    got.Post();
    if (rc != 0) return 12;
    f.UnlockMode(1);
    f.UnlockMode(2);
    return f.CloseLockFile() == 0 ? 0 : 13;
  });
  ASSERT_TRUE(ready.Await());
  // Read after Bob holds mode 2 and is waiting for mode 1; the counter is expected to rise by
  // exactly one by the end.
  int32_t changes = HeaderOnDisk(Net()).change_counter;
  EXPECT_FALSE(got.Await(200)) << "mode 1 is Ann's";
  ASSERT_EQ(ann->UnlockMode(1), 0);
  EXPECT_TRUE(got.Await());
  EXPECT_EQ(bob.Wait(), 0);
  TVdbLockHeader h = HeaderOnDisk(Net());
  EXPECT_EQ(h.change_counter, changes + 1) << "counted once Bob had it";
  EXPECT_EQ(h.mode1, 0);
  EXPECT_EQ(h.mode2, 0);
}

TEST_F(MultiUserTest, ExclusiveOnlyForTheOnlyUser) {
  auto ann = Open("Ann", 1);
  // Alone, Ann gets exclusive use at level 2, released by UnlockWrite.
  ASSERT_EQ(ann->LockExclusive(), 0);
  EXPECT_EQ(ann->level(), 2);
  ASSERT_EQ(ann->UnlockWrite(), 0);

  Signal ready;
  Signal go;
  Child bob([&] {
    TVdbLockFile2 f(&fs);
    if (f.OpenLockFile("tasks.dat", false, "Bob", 2) != 0) return 10;
    ready.Post();
    if (!go.Await()) return 11;
    return f.CloseLockFile() == 0 ? 0 : 12;
  });
  ASSERT_TRUE(ready.Await());
  // Bob's open entry alone, with no lock held, makes exclusive use refused, and Ann's level stays
  // 0.
  EXPECT_EQ(ann->LockExclusive(), kLockExclusiveRefused);
  EXPECT_EQ(ann->level(), 0);
  ASSERT_EQ(ann->LockWrite(), 0);
  EXPECT_EQ(ann->LockExclusive(), kLockExclusiveRefused) << "a write lock is not exclusive use";
  go.Post();
  EXPECT_EQ(bob.Wait(), 0);
  // With Bob closed, exclusive use is granted on top of Ann's write lock, so two UnlockWrite calls
  // bring the state back to 0.
  EXPECT_EQ(ann->LockExclusive(), 0);
  ASSERT_EQ(ann->UnlockWrite(), 0);
  ASSERT_EQ(ann->UnlockWrite(), 0);
  EXPECT_EQ(HeaderOnDisk(Net()).lock_state, 0);
}

TEST_F(MultiUserTest, LastUserDeletesTheFiles) {
  auto ann = Open("Ann", 1);
  EXPECT_EQ(InChild([](TVdbLockFile2&) { return true; }), 0);
  EXPECT_TRUE(fs.FileExists("tasks.net"));

  // A user that was killed does not keep the files alive either.
  Signal ready;
  Child kid([&] {
    TVdbLockFile2 f(&fs);
    if (f.OpenLockFile("tasks.dat", false, "Kid", 9) != 0) return 10;
    ready.Post();
    for (;;) ::pause();
  });
  ASSERT_TRUE(ready.Await());
  kid.Kill();
  // The killed kid's entry doesn't count: Ann's close as the last live user removes both tasks.net
  // and tasks.mov.
  ASSERT_EQ(ann->CloseLockFile(), 0);
  EXPECT_FALSE(fs.FileExists("tasks.net"));
  EXPECT_FALSE(fs.FileExists("tasks.mov"));

  EXPECT_EQ(InChild([&](TVdbLockFile2&) {
              // Read inside the child, the only open user: a new file with one user, no lock and a
              // zero change counter.
              TVdbLockHeader h = HeaderOnDisk(Net());
              return h.users == 1 && h.lock_state == 0 && h.change_counter == 0;
            }),
            0)
      << "the next opener starts a fresh file";
  EXPECT_FALSE(fs.FileExists("tasks.net"));
}

}  // namespace
}  // namespace vdb
