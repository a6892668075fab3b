// Lock files within one process: each object has its own open file, so two
// objects on one table contend exactly as two processes would.
#include "engine/files/lock/lock_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "engine/files/fs/fault_file_system.h"
#include "engine/files/fs/os_file_system.h"
#include "engine/files/fs/test_dir.h"
#include "engine/files/lock/lock_test_util.h"

namespace vdb {
namespace {

// Each test gets a fresh directory as the root of the OS file system, so the relative name
// "tasks.dat" lands in it, and Net() and Mov() name the same files by their full path for the
// helpers that read or write raw bytes.
class LockFileTest : public ::testing::Test {
 protected:
  void SetUp() override { fs.SetRootDir(dir.path()); }

  // Every object shares the fixture's sink and events, so sink.codes and the events counters
  // gather what all users of a test report. A failed open is only noted with the user's name; the
  // object is still returned.
  std::unique_ptr<TVdbLockFile2> Open(const std::string& name, int32_t id) {
    auto f = std::make_unique<TVdbLockFile2>(&fs, &sink, &events);
    EXPECT_EQ(f->OpenLockFile("tasks.dat", false, name, id), 0) << name;
    return f;
  }
  std::string Net() const { return dir / "tasks.net"; }
  std::string Mov() const { return dir / "tasks.mov"; }

  QuickEnv env;
  ScopedEnv scoped{&env};
  TestDir dir;
  TnvOSFileSystem fs;
  RecordingSink sink;
  RecordingEvents events;
};

// Only the table's extension is replaced. The "v.1/tasks" case has no extension, and the dot in
// the directory name must not be taken for one, so ".net" is appended to the whole name.
TEST_F(LockFileTest, FileNamesFollowTheTable) {
  struct Case {
    const char* table;
    bool alternative;
    const char* lock;
    const char* moves;
    const char* log;
  } cases[] = {
      {"tasks.dat", false, "tasks.net", "tasks.mov", "tasks.netlog"},
      {"sub\\links.rel", true, "sub\\links.rnt", "sub\\links.rmv", "sub\\links.rntlog"},
      {"v.1/tasks", false, "v.1/tasks.net", "v.1/tasks.mov", "v.1/tasks.netlog"},
  };
  // Opening creates the lock and moves files beside the table, so the subdirectories must exist
  // first.
  ASSERT_TRUE(fs.CreateDir("sub"));
  ASSERT_TRUE(fs.CreateDir("v.1"));
  for (const Case& c : cases) {
    TVdbLockFile2 f(&fs);
    ASSERT_EQ(f.OpenLockFile(c.table, c.alternative, "Ann", 1), 0) << c.table;
    EXPECT_EQ(f.lock_file_name(), c.lock);
    EXPECT_EQ(f.moves_file_name(), c.moves);
    EXPECT_EQ(f.log_file_name(), c.log);
    // The log file is not expected here: it is created only with logging switched on, as
    // DiagnosticLogIsASettingOffByDefault shows.
    EXPECT_TRUE(fs.FileExists(c.lock));
    EXPECT_TRUE(fs.FileExists(c.moves));
  }
}

// Entries follow the header in the order users registered, and the header's users field counts the
// connected users.
TEST_F(LockFileTest, UsersTakeAndReuseEntrySlots) {
  auto a = Open("Ann", 11);
  auto b = Open("Bob", 22);
  EXPECT_EQ(HeaderOnDisk(Net()).users, 2);
  std::vector<TVdbLockEntry> e = EntriesOnDisk(Net());
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].user_name, "Ann");
  EXPECT_EQ(e[0].connection_id, 11);
  EXPECT_EQ(e[1].user_name, "Bob");
  EXPECT_EQ(e[1].in_use, 1);

  EXPECT_EQ(a->CloseLockFile(), 0);
  e = EntriesOnDisk(Net());
  EXPECT_EQ(e[0].in_use, 0);
  // Closing zeroes the whole entry, not just the in_use flag, so a later user finds the slot
  // clean.
  EXPECT_EQ(e[0].connection_id, 0) << "a closed entry is all zeros";
  EXPECT_EQ(HeaderOnDisk(Net()).users, 1);

  // Cy takes slot 0, which Ann freed, so the file keeps two entries, and UserCount sees Cy and
  // Bob.
  auto c = Open("Cy", 33);
  e = EntriesOnDisk(Net());
  ASSERT_EQ(e.size(), 2u) << "the free slot is reused, not appended";
  EXPECT_EQ(e[0].user_name, "Cy");
  EXPECT_EQ(c->UserCount(), 2);
}

// This object is never opened: each call answers 0 at once and keeps no count. That is why the
// unbalanced calls and IsIdle after LockShared still pass, no lock file appears, and nothing is
// reported.
TEST_F(LockFileTest, InactiveObjectGrantsEverything) {
  TVdbLockFile2 f(&fs, &sink);
  EXPECT_EQ(f.LockShared(), 0);
  EXPECT_EQ(f.LockWrite(), 0);
  EXPECT_TRUE(f.TryLockWrite());
  EXPECT_EQ(f.LockExclusive(), 0);
  EXPECT_EQ(f.LockRecord(5), 0);
  EXPECT_EQ(f.LockMode(1, true), 0);
  EXPECT_EQ(f.UnlockWrite(), 0);
  EXPECT_EQ(f.UnlockShared(), 0);
  EXPECT_TRUE(f.IsIdle());
  EXPECT_EQ(f.CloseLockFile(), 0);
  EXPECT_EQ(f.level(), 0);
  EXPECT_FALSE(fs.FileExists("tasks.net"));
  EXPECT_TRUE(sink.codes.empty());
}

// TVdbFaultFileSystem wraps fs and counts its calls. The first locks touch the file; the counts
// checked at the end start after ClearFaults, so they cover only the nested calls.
TEST_F(LockFileTest, HeldLevelsNestWithoutFileAccess) {
  TVdbFaultFileSystem counted(&fs);
  TVdbLockFile2 f(&counted);
  ASSERT_EQ(f.OpenLockFile("tasks.dat", false, "Ann", 1), 0);
  ASSERT_EQ(f.LockShared(), 0);
  ASSERT_EQ(f.LockWrite(), 0);
  ASSERT_EQ(f.LockRecord(4), 0);
  ASSERT_EQ(f.LockMode(2, false), 0);
  counted.ClearFaults();
  // Each level already held is granted three more times. LockMode with count=true on a held mode
  // raises nothing, since only the first lock of a kind counts.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(f.LockShared(), 0);
    ASSERT_EQ(f.LockWrite(), 0);
    ASSERT_EQ(f.LockRecord(4), 0);
    ASSERT_EQ(f.LockMode(2, true), 0);
  }
  // Each release is matched by an earlier nested grant, so after these loops one hold of each
  // remains: level 2 and lock_state -1 on disk.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(f.UnlockMode(2), 0);
    ASSERT_EQ(f.UnlockRecord(), 0);
    ASSERT_EQ(f.UnlockWrite(), 0);
    ASSERT_EQ(f.UnlockShared(), 0);
  }
  for (FsOp op : {FsOp::kRead, FsOp::kWrite, FsOp::kLock}) {
    EXPECT_EQ(counted.Calls(op), 0u) << "op " << static_cast<int>(op);
  }
  EXPECT_EQ(f.level(), 2);
  EXPECT_EQ(HeaderOnDisk(Net()).lock_state, -1);
}

// The header's lock_state is -1 under a write lock and the number of readers under shared locks,
// as the checks below show.
TEST_F(LockFileTest, WriteLockFallsBackToSharedAndCountsChanges) {
  auto a = Open("Ann", 1);
  auto b = Open("Bob", 2);
  ASSERT_EQ(a->LockShared(), 0);
  ASSERT_EQ(a->LockWrite(), 0) << "the only shared holder upgrades at once";
  EXPECT_EQ(a->level(), 2);
  TVdbLockHeader h = HeaderOnDisk(Net());
  EXPECT_EQ(h.lock_state, -1);
  int32_t changes = h.change_counter;

  // Bob's shared request finds Ann's write lock and gives up after its wait rounds with -103. The
  // waiting count it raised while waiting is taken back.
  EXPECT_EQ(b->LockShared(), kLockTableBusy);
  EXPECT_EQ(HeaderOnDisk(Net()).waiting, 0) << "a waiter that gave up is no longer counted";

  // Releasing the write lock drops Ann back to shared (level 1, one reader). It raises the change
  // counter by one and tells the events handler with wrote=true.
  ASSERT_EQ(a->UnlockWrite(), 0);
  h = HeaderOnDisk(Net());
  EXPECT_EQ(a->level(), 1);
  EXPECT_EQ(h.lock_state, 1);
  EXPECT_EQ(h.change_counter, changes + 1);
  EXPECT_EQ(events.released, std::vector<bool>{true});

  EXPECT_EQ(b->LockShared(), 0);
  EXPECT_EQ(HeaderOnDisk(Net()).lock_state, 2);
  // The upgrade is refused while another user also reads. Once Ann releases, Bob is the only
  // reader and upgrades at once.
  EXPECT_FALSE(b->TryLockWrite()) << "another reader is not upgrading";
  ASSERT_EQ(a->UnlockShared(), 0);
  EXPECT_TRUE(b->TryLockWrite());
  EXPECT_EQ(b->UnlockWrite(), 0);
  EXPECT_EQ(b->UnlockShared(), 0);
  EXPECT_EQ(HeaderOnDisk(Net()).lock_state, 0);
  // Each write release counted one change, so two releases give changes + 2.
  EXPECT_EQ(HeaderOnDisk(Net()).change_counter, changes + 2);
}

TEST_F(LockFileTest, PublishedValuesAndWaitingCounts) {
  auto a = Open("Ann", 1);
  auto b = Open("Bob", 2);
  // Without the write lock the values go straight into the header; Bob's Refresh reads them into
  // his header().
  ASSERT_EQ(a->PublishTableValues(1234, 3), 0);
  ASSERT_EQ(b->Refresh(), 0);
  EXPECT_EQ(b->header().table_value, 1234);
  EXPECT_EQ(b->header().second_value, 3);

  // Each call raises the header's waiting count by one, so two users give 2.
  ASSERT_EQ(a->RaiseWaiting(), 0);
  ASSERT_EQ(b->RaiseWaiting(), 0);
  EXPECT_EQ(HeaderOnDisk(Net()).waiting, 2);
  // Seen from a user that is not waiting itself, at most the others wait.
  ASSERT_EQ(a->Refresh(), 0);
  // The refresh writes the recomputed header back, so the lower count is visible on disk.
  EXPECT_EQ(HeaderOnDisk(Net()).waiting, 1);
  ASSERT_EQ(a->LowerWaiting(), 0);
  // The first call takes waiting from 1 to 0; the second finds 0 and leaves it there.
  ASSERT_EQ(a->LowerWaiting(), 0);
  EXPECT_EQ(HeaderOnDisk(Net()).waiting, 0) << "never below zero";
  // Recomputing the header keeps the published table value.
  EXPECT_EQ(HeaderOnDisk(Net()).table_value, 1234);
}

TEST_F(LockFileTest, ValuesPublishedUnderTheWriteLockAreSeenAfterItsRelease) {
  auto a = Open("Ann", 1);
  auto b = Open("Bob", 2);
  ASSERT_EQ(a->PublishTableValues(10, 1), 0);
  ASSERT_EQ(a->LockWrite(), 0);
  // Under Ann's write lock these values stay pending and are not yet written.
  ASSERT_EQ(a->PublishTableValues(11, 2), 0);
  // A mode lock taken meanwhile writes the header without losing them.
  ASSERT_EQ(a->LockMode(1, false), 0);
  ASSERT_EQ(a->UnlockMode(1), 0);
  ASSERT_EQ(a->PublishTableValues(12, 2), 0);
  // Only the last pending values, 12 and 2, are written, with the release of the write lock.
  ASSERT_EQ(a->UnlockWrite(), 0);
  ASSERT_EQ(b->Refresh(), 0);
  EXPECT_EQ(b->header().table_value, 12);
  EXPECT_EQ(b->header().second_value, 2);
  EXPECT_EQ(HeaderOnDisk(Net()).table_value, 12);
  // Without the write lock they are written at once.
  ASSERT_EQ(b->PublishTableValues(13, 2), 0);
  EXPECT_EQ(HeaderOnDisk(Net()).table_value, 13);
}

// A release with nothing held answers -109 each time and reports 109 with the lock file's name.
TEST_F(LockFileTest, UnbalancedReleaseReports109) {
  auto a = Open("Ann", 1);
  EXPECT_EQ(a->UnlockShared(), kLockNotHeld);
  EXPECT_EQ(a->UnlockWrite(), kLockNotHeld);
  ASSERT_EQ(sink.codes, (std::vector<int16_t>{109, 109}));
  EXPECT_EQ(sink.arguments[0], "tasks.net");

  // The header shows the table free although this user holds it: the release
  // is reported and still leaves nothing held behind.
  ASSERT_EQ(a->LockShared(), 0);
  // The file is changed behind the object's back, while the object still believes it holds a
  // shared lock.
  std::vector<uint8_t> bytes = ReadAll(Net());
  bytes[5] = 0;
  WriteAll(Net(), bytes);
  EXPECT_EQ(a->UnlockShared(), kLockNotHeld);
  // Even as it reports the mismatch, the release clears this user's entry and level.
  EXPECT_EQ(EntriesOnDisk(Net())[0].table_lock, 0);
  EXPECT_EQ(a->level(), 0);
}

TEST_F(LockFileTest, RecordLocks) {
  auto a = Open("Ann", 1);
  auto b = Open("Bob", 2);
  // LockRecord(0) takes no lock, so no UnlockRecord is needed for it.
  EXPECT_EQ(a->LockRecord(0), 0) << "record 0 is no record";
  ASSERT_EQ(a->LockRecord(5), 0);
  EXPECT_EQ(EntriesOnDisk(Net())[0].record, 5);
  // Holding record 5, Ann is refused record 6 with the same code another user's lock gives.
  EXPECT_EQ(a->LockRecord(6), kLockRecordBusy) << "one record per user";
  EXPECT_EQ(b->LockRecord(5), kLockRecordBusy);
  EXPECT_EQ(sink.codes.back(), 105);
  EXPECT_EQ(sink.arguments.back(), "Ann") << "the holder's name goes with the message";
  EXPECT_EQ(b->LockRecord(6), 0);

  // A deletion moved record 6 to number 3: Bob's lock follows it.
  EXPECT_EQ(a->RenumberRecordLocks(6, 3), 0);
  EXPECT_EQ(EntriesOnDisk(Net())[1].record, 3);
  EXPECT_EQ(EntriesOnDisk(Net())[0].record, 5) << "the caller's own lock stays";
  ASSERT_EQ(a->UnlockRecord(), 0);
  // After Ann's unlock, record 3 now belongs to Bob and is refused, while 6 is free.
  EXPECT_EQ(a->LockRecord(3), kLockRecordBusy);
  EXPECT_EQ(a->LockRecord(6), 0);
}

TEST_F(LockFileTest, ModeLocksNestCountAndKeepOthersOut) {
  auto a = Open("Ann", 1);
  auto b = Open("Bob", 2);
  int32_t changes = HeaderOnDisk(Net()).change_counter;
  ASSERT_EQ(a->LockMode(1, true), 0);
  ASSERT_EQ(a->LockMode(1, true), 0);
  ASSERT_EQ(a->LockMode(2, false), 0);
  TVdbLockHeader h = HeaderOnDisk(Net());
  // Mode 1 was taken twice with count and mode 2 without, so the counter rose by exactly one.
  EXPECT_EQ(h.change_counter, changes + 1) << "only the first lock of a kind counts";
  ++changes;
  // Mode 7 takes no lock, so it needs no UnlockMode.
  EXPECT_EQ(a->LockMode(7, false), 0) << "no such mode: nothing happens";

  // Bob waits for mode 1 until Ann has given it back as often as she took
  // it; a refresh meanwhile changes nothing of it.
  std::atomic<bool> got{false};
  // The mode lock waits without limit, so Bob runs in his own thread. The sleeps give the thread
  // time to show that it is still waiting.
  std::thread bob([&] {
    EXPECT_EQ(b->LockMode(1, false), 0);
    got = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(got);
  // The refresh clears gone users and recomputes the header, but the mode lock lives only as an OS
  // byte lock, so Ann keeps it.
  ASSERT_EQ(a->Refresh(), 0);
  ASSERT_EQ(a->UnlockMode(1), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(got) << "still held once";
  // The second unlock frees the byte and ends Bob's wait; the join makes sure got is set before it
  // is checked.
  ASSERT_EQ(a->UnlockMode(1), 0);
  bob.join();
  EXPECT_TRUE(got);
  ASSERT_EQ(a->UnlockMode(2), 0);
  ASSERT_EQ(b->UnlockMode(1), 0);
  h = HeaderOnDisk(Net());
  // Bob took mode 1 with count=false, so the counter is unchanged.
  EXPECT_EQ(h.change_counter, changes);
  EXPECT_EQ(h.mode1, 0) << "the mode locks are not written into the file";
  EXPECT_EQ(h.mode2, 0);
  for (const TVdbLockEntry& e : EntriesOnDisk(Net())) EXPECT_EQ(e.mode, 0);
}

TEST_F(LockFileTest, RecordCheckWritesNothingAndAnswersAsALockWould) {
  auto a = Open("Ann", 1);
  auto b = Open("Bob", 2);
  // This snapshot proves that checks write nothing while no gone users need clearing.
  const std::vector<uint8_t> before = ReadAll(Net());
  EXPECT_EQ(b->CheckRecordFree(5), 0);
  EXPECT_EQ(b->CheckRecordFree(0), 0);
  EXPECT_EQ(ReadAll(Net()), before) << "a check leaves no trace";
  ASSERT_EQ(a->LockRecord(5), 0);
  EXPECT_EQ(b->CheckRecordFree(5), kLockRecordBusy);
  EXPECT_EQ(sink.arguments.back(), "Ann");
  EXPECT_EQ(b->CheckRecordFree(6), 0);
  // These two checks answer as LockRecord would for the holder: its own record is free, any other
  // record is refused.
  EXPECT_EQ(a->CheckRecordFree(5), 0) << "the holder's own record";
  EXPECT_EQ(a->CheckRecordFree(6), kLockRecordBusy) << "one record per user";
  ASSERT_EQ(a->UnlockRecord(), 0);
  EXPECT_EQ(b->CheckRecordFree(5), 0);
}

TEST_F(LockFileTest, MovedRecords) {
  auto a = Open("Ann", 1);
  auto b = Open("Bob", 2);
  // Each move takes 8 bytes, freed then moved_from, as the raw file compared below shows.
  ASSERT_EQ(a->AppendMove(5, 9), 0);
  ASSERT_EQ(a->AppendMove(2, 8), 0);
  std::vector<TVdbRecordMove> moves;
  ASSERT_EQ(a->ReadMoves(&moves), 0);
  EXPECT_TRUE(moves.empty()) << "its own entries count as read";
  ASSERT_EQ(b->ReadMoves(&moves), 0);
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0].freed, 5);
  EXPECT_EQ(moves[0].moved_from, 9);
  EXPECT_EQ(moves[1].freed, 2);
  ASSERT_EQ(b->ReadMoves(&moves), 0);
  EXPECT_TRUE(moves.empty());
  EXPECT_EQ(ReadAll(Mov()), (std::vector<uint8_t>{5, 0, 0, 0, 9, 0, 0, 0, 2, 0, 0, 0, 8, 0, 0, 0}));

  // A user that opens after the appends starts reading at the end of the moves file.
  auto c = Open("Cy", 3);
  ASSERT_EQ(c->ReadMoves(&moves), 0);
  EXPECT_TRUE(moves.empty()) << "a new user starts at the end";

  // A pair that no deletion writes, and half an entry still being written.
  std::vector<uint8_t> bytes = ReadAll(Mov());
  // Three things are appended: a pair with freed 0, the sound pair 4 and 7, and two bytes of an
  // entry not yet complete.
  bytes.insert(bytes.end(), {0, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 7, 0, 0, 0, 3, 0});
  WriteAll(Mov(), bytes);
  // The read hands over the sound entry and still answers -2 for the bad one.
  EXPECT_EQ(c->ReadMoves(&moves), kLockDamaged);
  ASSERT_EQ(moves.size(), 1u) << "the sound entry still arrives";
  EXPECT_EQ(moves[0].freed, 4);
  // The second read gets nothing and answers 0, so the faulty bytes are reported only once.
  ASSERT_EQ(c->ReadMoves(&moves), 0);
  EXPECT_TRUE(moves.empty());
}

TEST_F(LockFileTest, IsIdle) {
  auto a = Open("Ann", 1);
  EXPECT_TRUE(a->IsIdle());
  ASSERT_EQ(a->LockShared(), 0);
  EXPECT_FALSE(a->IsIdle());
  ASSERT_EQ(a->UnlockShared(), 0);
  EXPECT_TRUE(a->IsIdle());

  // Someone else holds the global lock this moment.
  int32_t h = fs.FileOpen("tasks.net", fmOpenReadWrite);
  ASSERT_GE(h, 0);
  ASSERT_EQ(fs.LockRange(h, true, 0, 1), 1);
  EXPECT_FALSE(a->IsIdle());
  fs.UnlockRange(h, true, 0, 1);
  fs.FileClose(h);
  EXPECT_TRUE(a->IsIdle());
}

TEST_F(LockFileTest, DiagnosticLogIsASettingOffByDefault) {
  {
    // The object is destroyed at the closing brace. With logging off by default, no ".netlog" ever
    // appears.
    auto a = Open("Ann", 1);
    ASSERT_EQ(a->LockShared(), 0);
  }
  EXPECT_FALSE(fs.FileExists("tasks.netlog"));

  TVdbLockFile2 f(&fs);
  // Logging must be set before OpenLockFile, because that is where it takes effect.
  f.set_logging(true);
  ASSERT_EQ(f.OpenLockFile("tasks.dat", false, "Ann", 42), 0);
  ASSERT_EQ(f.LockWrite(), 0);
  ASSERT_EQ(f.UnlockWrite(), 0);
  ASSERT_EQ(f.CloseLockFile(), 0);
  std::vector<uint8_t> bytes = ReadAll(dir / "tasks.netlog");
  std::string text(bytes.begin(), bytes.end());
  // There is one CRLF line per event: the user, the event, the connection id, and then the header
  // counts. Locks shows -1 under the write lock, and Users drops to 0 at Close.
  EXPECT_EQ(text,
            "  Ann    Open         42: Users = 1, Locks =  0, Waiting = 0, WaitRW = 0\r\n"
            "  Ann   LockW         42: Users = 1, Locks = -1, Waiting = 0, WaitRW = 0\r\n"
            "  Ann UnlockW         42: Users = 1, Locks =  0, Waiting = 0, WaitRW = 0\r\n"
            "  Ann   Close         42: Users = 0, Locks =  0, Waiting = 0, WaitRW = 0\r\n");
}

TEST_F(LockFileTest, LastUserDeletesTheFiles) {
  auto a = Open("Ann", 1);
  auto b = Open("Bob", 2);
  ASSERT_EQ(a->AppendMove(1, 2), 0);
  // Bob leaves while Ann remains, so both files stay; Ann's close as the last user deletes them.
  ASSERT_EQ(b->CloseLockFile(), 0);
  EXPECT_TRUE(fs.FileExists("tasks.net"));
  EXPECT_TRUE(fs.FileExists("tasks.mov"));
  ASSERT_EQ(a->CloseLockFile(), 0);
  EXPECT_FALSE(fs.FileExists("tasks.net"));
  EXPECT_FALSE(fs.FileExists("tasks.mov"));

  // The next open starts fresh: one user, counter 0, a file of exactly the header and one entry,
  // and an empty moves file.
  auto c = Open("Cy", 3);
  TVdbLockHeader h = HeaderOnDisk(Net());
  EXPECT_EQ(h.users, 1);
  EXPECT_EQ(h.change_counter, 0);
  EXPECT_EQ(ReadAll(Net()).size(), size_t(kLockHeaderSize + kLockEntrySize));
  EXPECT_TRUE(ReadAll(Mov()).empty());
}

// An empty lock file is taken over as a new one rather than refused as damaged, and locks work on
// it.
TEST_F(LockFileTest, EmptyFileLeftBehindIsTakenOver) {
  // A creator that died before writing the header leaves an empty file.
  WriteAll(Net(), {});
  auto a = Open("Ann", 1);
  EXPECT_EQ(HeaderOnDisk(Net()).users, 1);
  EXPECT_EQ(a->LockWrite(), 0);
}

TEST_F(LockFileTest, DamagedFilesAreRefused) {
  // Builds a zeroed header followed by one entry whose fields are set here and encoded with
  // EncodeLockEntry.
  auto entry = [](uint8_t in_use, uint8_t mode, int8_t table_lock, int32_t record) {
    TVdbLockEntry e;
    e.connection_id = 9;
    e.user_name = "Zed";
    e.in_use = in_use;
    e.mode = mode;
    e.table_lock = table_lock;
    e.record = record;
    std::vector<uint8_t> bytes(kLockHeaderSize + kLockEntrySize, 0);
    EncodeLockEntry(e, bytes.data() + kLockHeaderSize);
    return bytes;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"in use 2", entry(2, 0, 0, 0)},       {"table lock 2", entry(1, 0, 2, 0)},
      {"table lock -2", entry(0, 0, -2, 0)}, {"mode 9", entry(1, 9, 0, 0)},
      {"record -1", entry(0, 0, 0, -1)},     {"header cut short", std::vector<uint8_t>(7, 0)},
  };
  for (const Case& c : cases) {
    WriteAll(Net(), c.bytes);
    sink.codes.clear();
    TVdbLockFile2 f(&fs, &sink);
    // Each case must be refused at open with -2 and leave the object inactive. Code 2 is reported
    // exactly once, and the file stays byte for byte as written.
    EXPECT_EQ(f.OpenLockFile("tasks.dat", false, "Ann", 1), kLockDamaged) << c.what;
    EXPECT_FALSE(f.active()) << c.what;
    EXPECT_EQ(sink.codes, std::vector<int16_t>{2}) << c.what;
    EXPECT_EQ(ReadAll(Net()), c.bytes) << c.what << ": a refused file stays as it was";
  }
}

TEST_F(LockFileTest, GarbageNeverCrashes) {
  // Whatever the header says, every operation answers a code.
  std::vector<uint8_t> bytes(kLockHeaderSize + 3 * kLockEntrySize + 5);
  // A linear congruential generator with a fixed seed gives the same bytes on every run.
  uint32_t x = 12345;
  for (int round = 0; round < 50; ++round) {
    for (uint8_t& b : bytes) {
      x = x * 1103515245u + 12345u;
      b = static_cast<uint8_t>(x >> 16);
    }
    // In even rounds each whole entry has its fields masked into accepted ranges, so the open can
    // succeed and the operations run on plausible entries. Odd rounds keep the raw bytes.
    for (size_t at = kLockHeaderSize; at + kLockEntrySize <= bytes.size(); at += kLockEntrySize) {
      if (round % 2 == 0) {
        bytes[at + 17] &= 1;     // in use
        bytes[at + 18] &= 3;     // mode
        bytes[at + 19] = 0;      // table lock
        bytes[at + 27] &= 0x7F;  // record >= 0
      }
    }
    WriteAll(Net(), bytes);
    TVdbLockFile2 f(&fs, &sink, &events);
    // Refused files are skipped. The return values below are ignored, because the test only
    // requires that no call crashes.
    if (f.OpenLockFile("tasks.dat", false, "Ann", 1) != 0) continue;
    f.LockShared();
    f.TryLockWrite();
    f.LockRecord(3);
    f.UnlockRecord();
    f.UnlockWrite();
    f.UnlockShared();
    f.UserCount();
    f.CloseLockFile();
  }
}

TEST_F(LockFileTest, EntryRemovedByAnotherProcessIsReportedAndRepaired) {
  auto a = Open("Ann", 1);
  ASSERT_EQ(a->LockShared(), 0);
  std::vector<uint8_t> bytes = ReadAll(Net());
  // Offset 17 of the first entry is its in_use flag, as the masks in GarbageNeverCrashes mark it.
  bytes[kLockHeaderSize + 17] = 0;  // as if another user had cleared it
  WriteAll(Net(), bytes);
  // The next operation finds the entry no longer ours and answers -108. It reports 108, fires
  // EntryLost once, registers again, and drops every lock it held, yet stays active.
  EXPECT_EQ(a->UnlockShared(), kLockEntryLost);
  EXPECT_EQ(sink.codes, std::vector<int16_t>{108});
  EXPECT_EQ(events.lost, 1);
  EXPECT_TRUE(a->active());
  EXPECT_EQ(a->level(), 0);
  std::vector<TVdbLockEntry> e = EntriesOnDisk(Net());
  ASSERT_FALSE(e.empty());
  EXPECT_EQ(e[0].in_use, 1) << "registered again";
  EXPECT_EQ(HeaderOnDisk(Net()).users, 1);
  EXPECT_EQ(a->LockWrite(), 0);
}

TEST_F(LockFileTest, UserThatCannotRegisterAgainIsRefusedEverything) {
  TVdbFaultFileSystem faulty(&fs);
  TVdbLockFile2 a(&faulty, &sink, &events);
  ASSERT_EQ(a.OpenLockFile("tasks.dat", false, "Ann", 1), 0);
  ASSERT_EQ(a.LockShared(), 0);
  std::vector<uint8_t> bytes = ReadAll(Net());
  bytes[kLockHeaderSize + 17] = 0;
  WriteAll(Net(), bytes);
  // Failing open and create makes the reopening that follows the lost entry fail, so the object is
  // left without an entry.
  faulty.FailAt(FsOp::kOpen, 1, true);
  faulty.FailAt(FsOp::kCreate, 1, true);
  EXPECT_EQ(a.UnlockShared(), kLockEntryLost);
  EXPECT_EQ(events.lost, 1);
  // Without an entry no lock may be granted: another user could not see it.
  EXPECT_LT(a.LockWrite(), 0);
  EXPECT_LT(a.LockRecord(3), 0);
  EXPECT_EQ(a.level(), 0);

  faulty.ClearFaults();
  // With the faults cleared, the next lock first registers again and then is granted; the header
  // shows one user and a write lock.
  EXPECT_EQ(a.LockWrite(), 0) << "registered again once the file opens";
  EXPECT_EQ(HeaderOnDisk(Net()).users, 1);
  EXPECT_EQ(HeaderOnDisk(Net()).lock_state, -1);
}

TEST_F(LockFileTest, DiskErrorsAnswerCodes) {
  TVdbFaultFileSystem faulty(&fs);
  TVdbLockFile2 f(&faulty, &sink);
  // A failed create makes the open fail and leaves the object inactive. The same object opens
  // normally once faults are cleared.
  faulty.FailAt(FsOp::kCreate, 1);
  EXPECT_LT(f.OpenLockFile("tasks.dat", false, "Ann", 1), 0);
  EXPECT_FALSE(f.active());

  faulty.ClearFaults();
  ASSERT_EQ(f.OpenLockFile("tasks.dat", false, "Ann", 1), 0);
  faulty.FailAt(FsOp::kWrite, 1);
  // A failed write while taking the shared lock answers the low file's error negated and leaves no
  // lock held.
  EXPECT_EQ(f.LockShared(), -kLowWriteFailed);
  EXPECT_EQ(f.level(), 0);
  faulty.FailAt(FsOp::kRead, 1, true);
  EXPECT_EQ(f.LockWrite(), -kLowReadFailed);
  faulty.ClearFaults();
  EXPECT_EQ(f.LockWrite(), 0);
  EXPECT_EQ(HeaderOnDisk(Net()).lock_state, -1);
  EXPECT_EQ(f.UnlockWrite(), 0);
  EXPECT_EQ(f.CloseLockFile(), 0);
  // Closing as the only user deletes the lock file.
  EXPECT_FALSE(fs.FileExists("tasks.net"));
}

}  // namespace
}  // namespace vdb
