// Sharing a container between connections, threads and processes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/files/container/compound_create.h"
#include "engine/files/container/compound_file_intf.h"
#include "engine/files/container/compound_file_list.h"
#include "engine/files/container/container_test_util.h"
#include "engine/files/fs/os_env.h"
#include "engine/files/fs/os_errors.h"
#include "engine/files/fs/os_file_system.h"
#include "engine/files/fs/test_dir.h"

namespace vdb {
namespace {

// Before each test a fresh container is created in the fixture's directory; the helpers open
// connections to it and read or write a four-byte little-endian integer at offset 0 of an inner
// file.
class SharingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_ / "ToDo.vdbd";
    ASSERT_EQ(CreateCompoundFile(path_), 0);
  }
  // A shared connection joins the container this process already has open for the path, while an
  // unshared one opens the file again on its own, as the first two tests show; Open is called
  // before the connection is returned.
  std::unique_ptr<TnvCompoundFileIntf> Connect(bool shared = true, bool read_only = false) {
    auto fs = std::make_unique<TnvCompoundFileIntf>(path_);
    fs->SetShared(shared);
    fs->SetReadOnly(read_only);
    fs->Open();
    return fs;
  }
  // Reads the counter from the file itself, so it sees only committed changes and never a cached
  // page 0.
  int32_t DiskCounter() { return ReadRawContainer(path_).counter; }
  // The buffer starts at zero, so a failed read answers 0 rather than stale bytes.
  static int32_t ReadInt(TnvCompoundFileIntf& fs, int32_t h) {
    uint8_t b[4] = {};
    fs.FileRead(h, b, 4, 0);
    return GetLE32(b);
  }
  // ASSERT_EQ inside a void helper only leaves the helper; the test goes on after a failed write.
  static void WriteInt(TnvCompoundFileIntf& fs, int32_t h, int32_t v) {
    uint8_t b[4];
    PutLE32(b, v);
    ASSERT_EQ(fs.FileWrite(h, b, 4, 0), 4);
  }
  // True when some process holds one of the lock bytes.
  bool LockBytesTaken() {
    TnvOSFileSystem os;
    int32_t fd = os.FileOpen(path_, fmOpenReadWrite);
    // Asks for all ten lock bytes at once through a separate opening; any answer but 1 counts as
    // taken, and closing the handle lets the bytes go again.
    bool taken = os.LockRange(fd, true, 768, 778) != 1;
    os.FileClose(fd);
    return taken;
  }

  TestDir dir_;
  std::string path_;
};

// Waits for the commit thread to give every OS lock up.
void WaitIdle(TnvCompoundFileImpl* c) {
  // Polls for about one second at most; callers check lock_state themselves afterwards.
  for (int i = 0; i < 200 && c->lock_state() != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Shared connections of one process meet in one container but get different client slots.
TEST_F(SharingTest, ConnectionsOfOneProcessShareOneContainer) {
  auto a = Connect();
  auto b = Connect(true, /*read_only=*/true);
  EXPECT_EQ(a->container(), b->container());
  EXPECT_NE(a->client_slot(), b->client_slot());
  EXPECT_EQ(TnvCompoundFileList::Count(), 1);
  int32_t h = a->FileCreate("a.dat");
  WriteInt(*a, h, 7);
  // The joining connection's read-only flag does not change the container.
  int32_t hb = b->FileOpen("a.dat", fmOpenReadWrite);
  EXPECT_EQ(ReadInt(*b, hb), 7);
  WriteInt(*b, hb, 8);
  // The container stays open while b still uses it, so b keeps reading the value it wrote.
  a->Close();
  EXPECT_EQ(ReadInt(*b, hb), 8);
  // An unshared connection gets a container of its own, even while a shared one is open.
  auto c = Connect(false);
  EXPECT_NE(c->container(), b->container());
  c->Close();
  b->Close();
  EXPECT_EQ(TnvCompoundFileList::Count(), 0);
  EXPECT_FALSE(LockBytesTaken());
  // The committed bytes of 8 in little-endian order.
  EXPECT_EQ(ReadRawContainer(path_).files["\\a.dat"], std::string("\x08\0\0\0", 4));
}

TEST_F(SharingTest, SecondConnectionWaitsForTheFirstWithinOneThread) {
  auto a = Connect();
  auto b = Connect();
  int32_t ha = a->FileCreate("a.dat");
  WriteInt(*a, ha, 1);
  int32_t hb = b->FileOpen("a.dat", fmOpenReadWrite);
  // A shared lock on the inner file begins a read transaction for a's slot; a second slot may join
  // as a reader but not begin writing.
  ASSERT_EQ(a->LockRange(ha, false, 0, 1), 1);  // a reads
  EXPECT_EQ(ReadInt(*b, hb), 1);                // b may read too
  EXPECT_EQ(b->FileWrite(hb, "x", 1, 0), 0);    // but not write
  EXPECT_EQ(b->GetLastError(), kOsSharingViolation);
  // a itself may begin writing while it reads.
  WriteInt(*a, ha, 2);
  a->UnlockRange(ha, false, 0, 1);
  ASSERT_EQ(a->LockRange(ha, true, 0, 1), 1);  // a writes
  char c;
  // While a writes, every other slot is refused, even for reads.
  EXPECT_EQ(b->FileRead(hb, &c, 1, 0), 0);
  EXPECT_EQ(b->GetLastError(), kOsSharingViolation);
  EXPECT_LT(b->FileOpen("a.dat", fmOpenRead), 0);
  EXPECT_EQ(b->GetLastError(), 0);  // FileOpen only answers -1
  EXPECT_EQ(b->LockRange(hb, false, 0, 1), -1);
  a->UnlockRange(ha, true, 0, 1);
  EXPECT_EQ(ReadInt(*b, hb), 2);
  b->Close();
  a->Close();
}

// Writes inside one exclusive lock commit together, so the counter rises once for them; each sync
// outside a lock is a period of its own, which makes start + 3 after two more.
TEST_F(SharingTest, ChangeCounterRisesOncePerExclusivePeriod) {
  auto a = Connect();
  int32_t h = a->FileCreate("a.dat");
  ASSERT_TRUE(a->FileSync(h));
  int32_t start = DiskCounter();
  ASSERT_EQ(a->LockRange(h, true, 0, 1), 1);
  for (int i = 0; i < 5; ++i) WriteInt(*a, h, i);
  a->UnlockRange(h, true, 0, 1);
  ASSERT_TRUE(a->FileSync(h));
  EXPECT_EQ(DiskCounter(), start + 1);
  for (int i = 0; i < 2; ++i) {
    WriteInt(*a, h, i);
    ASSERT_TRUE(a->FileSync(h));
  }
  EXPECT_EQ(DiskCounter(), start + 3);
  // The commit thread commits and gives the locks up by itself.
  WriteInt(*a, h, 99);
  EXPECT_EQ(a->container()->lock_state(), 2);
  WaitIdle(a->container());
  EXPECT_EQ(a->container()->lock_state(), 0);
  EXPECT_EQ(DiskCounter(), start + 4);
  // 99 in little-endian order is the bytes 'c', 0, 0, 0.
  EXPECT_EQ(ReadRawContainer(path_).files["\\a.dat"], std::string("c\0\0\0", 4));
  a->Close();
}

// Counts sleeps of 10 to 19 ms as lock back-offs and all others apart, without sleeping, so a
// hundred rounds cost no time.
class CountingEnv : public TVdbOsEnv {
 public:
  void SleepMs(uint32_t ms) override {
    if (ms >= 10 && ms <= 19) {
      ++backoffs;
    } else {
      ++others;
    }
  }
  std::atomic<int> backoffs{0};
  std::atomic<int> others{0};
};

// Ten unshared readers each keep one of the ten shared lock bytes, leaving none for an eleventh
// opening.
TEST_F(SharingTest, AnEleventhReaderGivesUpAfterOneHundredRounds) {
  {
    auto a = Connect();
    a->FileClose(a->FileCreate("a.dat"));
    a->Close();
  }
  // Unshared connections are separate openings of the file, as separate
  // processes would be.
  auto eleventh = Connect(false);
  std::vector<std::unique_ptr<TnvCompoundFileIntf>> readers;
  std::vector<int32_t> handles;
  for (int i = 0; i < 10; ++i) {
    readers.push_back(Connect(false));
    handles.push_back(readers.back()->FileOpen("a.dat", fmOpenRead));
    // The index in the message tells which reader failed to get a byte.
    ASSERT_EQ(readers.back()->LockRange(handles.back(), false, 0, 1), 1) << i;
  }
  CountingEnv env;
  TVdbOsEnv* old = SetVdbEnv(&env);
  char c;
  TnvFindFileRec rec;
  // Handle 32 was never opened, so the read fails at once without trying any lock, and no back-off
  // is counted yet.
  EXPECT_EQ(eleventh->FileRead(32, &c, 1, 0), 0);
  EXPECT_EQ(eleventh->GetLastError(), kOsInvalidHandle);
  EXPECT_LT(eleventh->FileOpen("a.dat", fmOpenRead), 0);
  // Opening needs a read transaction: one hundred rounds over all lock bytes, each ending in one
  // back-off.
  EXPECT_EQ(env.backoffs, 100);
  EXPECT_FALSE(eleventh->FindFirst("*", 0, rec));
  EXPECT_EQ(eleventh->GetLastError(), kOsSharingViolation);
  EXPECT_EQ(env.backoffs, 200);
  // A writer needs every byte.
  EXPECT_EQ(readers[9]->UnlockRange(handles[9], false, 0, 1), 1);
  // Nine bytes are still held and a writer needs all ten, so creating fails after another hundred
  // rounds.
  EXPECT_LT(eleventh->FileCreate("b.dat"), 0);
  EXPECT_EQ(eleventh->GetLastError(), kOsSharingViolation);
  EXPECT_EQ(env.backoffs, 300);
  SetVdbEnv(old);
  // A connection closed inside a transaction ends it.
  readers[9]->LockRange(handles[9], false, 0, 1);
  readers[9]->Close();
  readers.pop_back();
  handles.pop_back();
  for (size_t i = 0; i < readers.size(); ++i) readers[i]->UnlockRange(handles[i], false, 0, 1);
  // The check expects handles numbered from 32 up.
  EXPECT_GE(eleventh->FileOpen("a.dat", fmOpenRead), 32);
  eleventh->Close();
  for (auto& r : readers) r->Close();
  EXPECT_FALSE(LockBytesTaken());
}

// Runs body in a child process; answers its exit status.
template <class Body>
int InChild(Body&& body) {
  // The child runs body and leaves with its answer, or 2 when body throws; _exit skips
  // destructors, so the child never tears down the fixture or objects it shares with the parent.
  pid_t pid = fork();
  if (pid == 0) {
    int rc = 1;
    try {
      rc = body();
    } catch (...) {
      rc = 2;
    }
    _exit(rc);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // 100 stands for a child that did not exit normally.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST_F(SharingTest, AnExclusiveOpeningAndAnyOtherKeepEachOtherOut) {
  // A child opens the file while this process has it open exclusively, or
  // exclusively while this process shares it: neither may get it.
  auto open_in_child = [&](bool exclusive) {
    return InChild([&] {
      auto fs = std::make_unique<TnvCompoundFileIntf>(path_);
      fs->SetExclusive(exclusive);
      fs->Open();
      const bool opened = fs->IsOpen();
      fs->Close();
      return opened ? 0 : 5;
    });
  };
  {
    auto fs = std::make_unique<TnvCompoundFileIntf>(path_);
    fs->SetExclusive(true);
    fs->Open();
    ASSERT_TRUE(fs->IsOpen());
    // Neither a shared nor an exclusive opening in the child may get the file while this process
    // holds it exclusively.
    EXPECT_NE(open_in_child(false), 0);
    EXPECT_NE(open_in_child(true), 0);
    fs->Close();
  }
  {
    auto a = Connect();
    auto b = Connect();  // a second connection of this process is no other
    // Both connections of this process share one container, which is one opening, and that opening
    // alone keeps an exclusive child out.
    EXPECT_NE(open_in_child(true), 0);
    EXPECT_EQ(open_in_child(false), 0);  // sharers share
    a->Close();
    b->Close();
  }
  // Once both connections are closed, the presence bytes are free and an exclusive opening
  // succeeds.
  EXPECT_EQ(open_in_child(true), 0);
}

TEST_F(SharingTest, TwoProcessesIncrementOneCounter) {
  {
    auto a = Connect();
    int32_t h = a->FileCreate("counter.dat");
    WriteInt(*a, h, 0);
    a->Close();
  }
  constexpr int kRounds = 40;
  auto work = [&] {
    auto fs = Connect();
    int32_t h = fs->FileOpen("counter.dat", fmOpenReadWrite);
    for (int i = 0; i < kRounds;) {
      // A refused lock is retried without counting a round, so each process does exactly kRounds
      // increments.
      if (fs->LockRange(h, true, 0, 1) != 1) continue;  // the other one holds it
      WriteInt(*fs, h, ReadInt(*fs, h) + 1);
      fs->UnlockRange(h, true, 0, 1);
      // Each sync commits one round, so the other process reads the new value on its next lock.
      if (!fs->FileSync(h)) return 3;
      ++i;
    }
    fs->Close();
    return 0;
  };
  pid_t pid = fork();
  if (pid == 0) _exit(work());
  int mine = work();
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(mine, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  RawContainer raw = ReadRawContainer(path_);
  EXPECT_EQ(raw.error, "");
  EXPECT_EQ(GetLE32(reinterpret_cast<const uint8_t*>(raw.files["\\counter.dat"].data())),
            2 * kRounds);
  // The expectation counts one raise for the setup block and one for each of the 80 locked rounds.
  EXPECT_EQ(raw.counter, 1 + 2 * kRounds);
}

TEST_F(SharingTest, AReaderNoticesAnotherProcessesChange) {
  {
    auto a = Connect();
    int32_t h = a->FileCreate("a.dat");
    std::string old(20000, 'o');
    a->FileWrite(h, old.data(), 20000, 0);
    a->Close();
  }
  int to_child[2], to_parent[2];
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(pipe(to_parent), 0);
  pid_t pid = fork();
  if (pid == 0) {
    char go;
    if (read(to_child[0], &go, 1) != 1) _exit(1);
    auto fs = Connect();
    int32_t h = fs->FileOpen("a.dat", fmOpenReadWrite);
    std::string now(30000, 'n');
    fs->FileWrite(h, now.data(), 30000, 0);
    fs->FileCreate("b.dat");
    fs->Close();
    if (write(to_parent[1], "d", 1) != 1) _exit(1);
    _exit(0);
  }
  auto fs = Connect();
  int32_t h = fs->FileOpen("a.dat", fmOpenRead);
  std::string seen(20000, '\0');
  // The 20000 bytes are cached now, so only the external change check can show the child's write.
  ASSERT_EQ(fs->FileRead(h, seen.data(), 20000, 0), 20000);  // cached now
  EXPECT_EQ(seen, std::string(20000, 'o'));
  // The parent must hold no lock, or the child could not take the exclusive lock to write.
  WaitIdle(fs->container());
  int32_t counter = fs->container()->ChangeCounter();
  ASSERT_EQ(write(to_child[1], "g", 1), 1);
  char done;
  ASSERT_EQ(read(to_parent[0], &done, 1), 1);
  // The next transaction takes a lock from state 0, finds a different counter on disk and reads
  // the caches again, which gives the new size.
  EXPECT_EQ(fs->FileSize(h), 30000);
  std::string now(30000, '\0');
  ASSERT_EQ(fs->FileRead(h, now.data(), 30000, 0), 30000);
  EXPECT_EQ(now, std::string(30000, 'n'));
  EXPECT_TRUE(fs->FileExists("b.dat"));
  // The expectation counts the child's write and create as a single raise.
  EXPECT_EQ(fs->container()->ChangeCounter(), counter + 1);
  fs->Close();
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {to_child[0], to_child[1], to_parent[0], to_parent[1]}) close(fd);
}

TEST_F(SharingTest, AChildProcessOpensTheFileAnew) {
  auto parent = Connect();
  int32_t h = parent->FileCreate("a.dat");
  WriteInt(*parent, h, 5);
  // Syncing commits the 5 to disk before the fork, since the child reads the file through an
  // opening of its own.
  ASSERT_TRUE(parent->FileSync(h));
  int status = InChild([&] {
    auto fs = Connect();
    // Answering 3 means the child reused the parent's container instead of opening the file anew.
    if (fs->container() == parent->container()) return 3;
    int32_t ch = fs->FileOpen("a.dat", fmOpenReadWrite);
    if (ReadInt(*fs, ch) != 5) return 4;
    WriteInt(*fs, ch, 6);
    fs->Close();
    return 0;
  });
  EXPECT_EQ(status, 0);
  // The child's commit on close changed the counter on disk, so the parent reads 6.
  EXPECT_EQ(ReadInt(*parent, h), 6);
  parent->Close();
}

TEST_F(SharingTest, ThreadsOpenAndCloseConnectionsAtOnce) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        try {
          auto fs = Connect();
          int32_t h = fs->FileCreate("t" + std::to_string(t) + ".dat");
          // Another thread's connection may hold the lock, so a sharing violation is allowed; any
          // other error or any exception counts as a failure.
          if (h < 0 && fs->GetLastError() != kOsSharingViolation) ++failures;
          fs->Close();
        } catch (...) {
          ++failures;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(TnvCompoundFileList::Count(), 0);
  // An empty error means the raw container still reads back as valid after all the concurrent
  // opening and closing.
  EXPECT_EQ(ReadRawContainer(path_).error, "");
}

}  // namespace
}  // namespace vdb
