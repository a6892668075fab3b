/*
 * Exercises low files against a real OS file system rooted in a fresh temporary directory:
 * opening, reading, writing, error numbers, reopening after failures, enciphered records and
 * locks. One test swaps in a fake environment through SetVdbEnv to count lock retries without
 * waiting, and another forks a child process to check that the whole-file lock keeps a second
 * process out.
 */
#include "engine/files/fs/low_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "engine/files/fs/cipher.h"
#include "engine/files/fs/os_env.h"
#include "engine/files/fs/os_file_system.h"
#include "engine/files/fs/test_dir.h"

namespace vdb {
namespace {

// Counts sleeps instead of sleeping, so retry loops run at once.
class FakeEnv : public TVdbOsEnv {
 public:
  // Records how many sleeps were asked for and their total, so a test can check both the retry
  // count and the delay range.
  void SleepMs(uint32_t ms) override {
    ++sleeps;
    slept_ms += ms;
  }
  int sleeps = 0;
  uint64_t slept_ms = 0;
};

// Each test gets its own directory as the root, so plain names such as "t.dat" land inside it.
class LowFileTest : public ::testing::Test {
 protected:
  void SetUp() override { fs.SetRootDir(dir.path()); }
  TestDir dir;
  TnvOSFileSystem fs;
};

TEST_F(LowFileTest, CreateWriteReadAndSize) {
  TVdbLowFile f(&fs);
  ASSERT_EQ(f.Create("t.dat", fmOpenReadWrite), 0);
  EXPECT_TRUE(f.is_open());
  EXPECT_EQ(f.WriteDirect(0, 5, "hello"), 0);
  EXPECT_EQ(f.Size(), 5);
  char buf[5];
  EXPECT_EQ(f.Read(0, 5, 0, buf), 0);
  EXPECT_EQ(std::string(buf, 5), "hello");
  EXPECT_EQ(f.Truncate(2), 0);
  EXPECT_EQ(f.Size(), 2);
  EXPECT_EQ(f.Close(), 0);
  EXPECT_FALSE(f.is_open());
  // Lazy opening: Size reopens by the stored name.
  EXPECT_EQ(f.Size(), 2);
  EXPECT_EQ(f.Delete(), 0);
  // The file is already gone, so the second delete fails, and a failed delete is reported as a
  // write error.
  EXPECT_EQ(f.Delete(), -kLowWriteFailed);
}

TEST_F(LowFileTest, ErrorNumbers) {
  TVdbLowFile f(&fs);
  // A failed open leaves handle 0, so the Read and Size below try to open "missing" again and fail
  // with the same error.
  EXPECT_EQ(f.Open("missing", fmOpenRead), -kLowCannotOpen);
  EXPECT_EQ(f.error(), kLowCannotOpen);
  EXPECT_EQ(f.handle(), 0);
  char buf[4];
  EXPECT_EQ(f.Read(0, 4, 0, buf), -kLowCannotOpen);
  EXPECT_EQ(f.Size(), -kLowCannotOpen);
  // "nodir" does not exist, so the create fails; a failed create counts as a write error, not an
  // open error.
  EXPECT_EQ(f.Create("nodir/x", fmOpenReadWrite), -kLowWriteFailed);
  EXPECT_EQ(f.Lock(), -kLowCannotOpen);
  EXPECT_EQ(f.lock_count(), 0);

  ASSERT_EQ(f.Create("ro", fmOpenReadWrite), 0);
  // The file is reopened read-only, so the write below must fail.
  ASSERT_EQ(f.Open("ro", fmOpenRead), 0);
  EXPECT_EQ(f.WriteDirect(0, 3, "abc"), -kLowWriteFailed);
  EXPECT_FALSE(f.is_open()) << "a failed write closes the handle";
}

TEST_F(LowFileTest, ShortReadClosesAndNextReadReopens) {
  TVdbLowFile f(&fs);
  ASSERT_EQ(f.Create("s.dat", fmOpenReadWrite), 0);
  ASSERT_EQ(f.WriteDirect(0, 4, "abcd"), 0);
  char buf[8];
  // Only 4 of the 8 bytes exist, so this short read fails with error 2 and closes the handle; once
  // 4 more bytes are appended, the same read reopens the file and succeeds.
  EXPECT_EQ(f.Read(0, 8, 0, buf), -kLowReadFailed);
  EXPECT_EQ(f.error(), kLowReadFailed);
  EXPECT_FALSE(f.is_open());

  std::ofstream(dir / "s.dat", std::ios::app) << "efgh";
  EXPECT_EQ(f.Read(0, 8, 0, buf), 0);
  EXPECT_TRUE(f.is_open());
  EXPECT_EQ(std::string(buf, 8), "abcdefgh");
}

TEST_F(LowFileTest, ShortReadKeepsHandleWhileLocked) {
  TVdbLowFile f(&fs);
  ASSERT_EQ(f.Create("k.dat", fmOpenReadWrite), 0);
  // A successful Lock answers 1, not 0.
  ASSERT_EQ(f.Lock(), 1);
  char buf[8];
  EXPECT_EQ(f.Read(0, 8, 0, buf), -kLowReadFailed);
  EXPECT_TRUE(f.is_open()) << "closing would give the lock away";
  TVdbLowFile other(&fs);
  ASSERT_EQ(other.Open("k.dat", fmOpenReadWrite), 0);
  // A second handle cannot take byte 0 while f holds the whole-file lock.
  EXPECT_FALSE(other.LockRange(0, 1, true));
  f.Unlock();
  EXPECT_TRUE(other.LockRange(0, 1, true));
}

TEST_F(LowFileTest, EncipheredRecords) {
  TVdbLowFile f(&fs);
  ASSERT_EQ(f.Create("e.dat", fmOpenReadWrite), 0);
  const char plain[] = "a record of twenty-nine bytes";
  // sizeof counts the terminating NUL, so n is 29.
  const uint16_t n = sizeof plain - 1;
  ASSERT_EQ(f.Write(0, n, 0x1234567, plain), 0);
  char raw[64];
  // The test relies on key 0 returning the bytes as stored.
  ASSERT_EQ(f.Read(0, n, 0, raw), 0);
  EXPECT_NE(std::memcmp(raw, plain, n), 0) << "stored enciphered";
  char back[64];
  ASSERT_EQ(f.Read(0, n, 0x1234567, back), 0);
  EXPECT_EQ(std::memcmp(back, plain, n), 0);
  // A key that differs by one must not give back the plain text.
  ASSERT_EQ(f.Read(0, n, 0x1234568, back), 0);
  EXPECT_NE(std::memcmp(back, plain, n), 0) << "a wrong key does not decipher";
}

TEST(Cipher, KeystreamIsKeyedAndInvertible) {
  std::vector<uint8_t> zeros(64, 0);
  auto a = zeros, b = zeros;
  VdbEncipher(a.data(), a.size(), 1);
  VdbEncipher(b.data(), b.size(), 2);
  EXPECT_NE(a, b);
  EXPECT_NE(a, zeros);
  // No repetition of a short pattern within a record.
  EXPECT_NE(std::vector<uint8_t>(a.begin(), a.begin() + 4),
            std::vector<uint8_t>(a.begin() + 4, a.begin() + 8));
  VdbDecipher(a.data(), a.size(), 1);
  EXPECT_EQ(a, zeros);
}

TEST_F(LowFileTest, WholeFileLockNestsAndExcludes) {
  TVdbLowFile f(&fs);
  ASSERT_EQ(f.Create("w.dat", fmOpenReadWrite), 0);
  EXPECT_EQ(f.Lock(), 1);
  EXPECT_EQ(f.Lock(), 1);
  EXPECT_EQ(f.lock_count(), 2);

  TVdbLowFile other(&fs);
  ASSERT_EQ(other.Open("w.dat", fmOpenReadWrite), 0);
  f.Unlock();
  // The lock count is now 1, so the OS lock is still held.
  EXPECT_FALSE(other.LockRange(0, 1, true)) << "still held after one of two unlocks";

  // The child builds its own file system and handle and exits 0 only if it can open the file but
  // cannot lock byte 0; the parent reads that exit status.
  pid_t child = fork();
  if (child == 0) {
    TnvOSFileSystem cfs;
    cfs.SetRootDir(dir.path());
    TVdbLowFile c(&cfs);
    _exit(c.Open("w.dat", fmOpenReadWrite) == 0 && !c.LockRange(0, 1, true) ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "another process is kept out";

  // The second unlock takes the count to 0 and releases the OS lock, so the other handle can now
  // lock byte 0 and unlock it with result 1.
  f.Unlock();
  EXPECT_EQ(f.lock_count(), 0);
  EXPECT_TRUE(other.LockRange(0, 1, true));
  EXPECT_EQ(other.UnlockRange(0, 1, true), 1);
  f.Unlock();  // an extra unlock is harmless
  EXPECT_EQ(f.lock_count(), 0);
}

TEST_F(LowFileTest, WholeFileLockGivesUpAfterBoundedRetries) {
  FakeEnv env;
  TVdbOsEnv* old = SetVdbEnv(&env);
  TVdbLowFile holder(&fs), f(&fs);
  ASSERT_EQ(holder.Create("b.dat", fmOpenReadWrite), 0);
  ASSERT_EQ(holder.Lock(), 1);
  ASSERT_EQ(f.Open("b.dat", fmOpenReadWrite), 0);
  // While the holder keeps the lock, every attempt fails and sleeps once, so there are
  // kLockRetries sleeps in all. Each sleep must last between 100 and 199 ms, which makes the total
  // between 100000 and 199999 ms of simulated time.
  EXPECT_EQ(f.Lock(), -kLowLocked);
  EXPECT_EQ(f.error(), kLowLocked);
  EXPECT_EQ(f.lock_count(), 0) << "a lock not obtained is not counted";
  EXPECT_EQ(env.sleeps, TnvFileSystemStream::kLockRetries);
  EXPECT_GE(env.slept_ms, 100u * env.sleeps);
  EXPECT_LT(env.slept_ms, 200u * env.sleeps);
  holder.Unlock();
  // Once the holder has unlocked, the very next Lock succeeds.
  EXPECT_EQ(f.Lock(), 1);
  f.Unlock();
  SetVdbEnv(old);
}

TEST_F(LowFileTest, RangeLocksUnlockOnlyAsLocked) {
  TVdbLowFile f(&fs);
  ASSERT_EQ(f.Create("r.dat", fmOpenReadWrite), 0);
  EXPECT_TRUE(f.LockRange(100, 10, true));
  // Byte 105 lies inside 100..109, which this handle already holds, so it is refused even though
  // the same handle holds it.
  EXPECT_FALSE(f.LockRange(105, 1, true));
  // Part of a held range does not unlock (answer 0) and the whole range stays held; only the exact
  // range unlocks.
  EXPECT_EQ(f.UnlockRange(100, 5, true), 0);
  EXPECT_EQ(f.UnlockRange(100, 10, true), 1);
  EXPECT_TRUE(f.LockRange(105, 1, true));
  EXPECT_EQ(f.UnlockRange(105, 1, true), 1);
}

}  // namespace
}  // namespace vdb
