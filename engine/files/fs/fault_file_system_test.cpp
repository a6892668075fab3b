/*
 * Runs the fault file system over an OS file system rooted in a temporary directory. The tests
 * check nth-call faults, the failure shape of each kind of call, each power-loss fate, and the
 * frozen disk after PowerOffAtSync. Results are read back through os directly, so that no fault or
 * recording touches the check.
 */
#include "engine/files/fs/fault_file_system.h"

#include <gtest/gtest.h>

#include "engine/files/fs/low_file.h"
#include "engine/files/fs/os_file_system.h"
#include "engine/files/fs/test_dir.h"

namespace vdb {
namespace {

class FaultFsTest : public ::testing::Test {
 protected:
  void SetUp() override { os.SetRootDir(dir.path()); }
  TestDir dir;
  TnvOSFileSystem os;
  // Declared after os, so the wrapped file system exists before the wrapper that points to it.
  TVdbFaultFileSystem fs{&os};
};

TEST_F(FaultFsTest, NthCallFailsOnceOrFromThenOn) {
  TVdbLowFile f(&fs);
  ASSERT_EQ(f.Create("a", fmOpenReadWrite), 0);
  fs.FailAt(FsOp::kWrite, 2, /*persistent=*/false, kOsDiskFull);
  EXPECT_EQ(f.WriteDirect(0, 4, "abcd"), 0);
  // The tripped write stores 2 of its 4 bytes and returns 2, which the low file reports as a
  // failed write.
  EXPECT_EQ(f.WriteDirect(4, 4, "efgh"), -kLowWriteFailed);
  EXPECT_EQ(fs.GetLastError(), kOsDiskFull);
  EXPECT_EQ(f.WriteDirect(4, 4, "efgh"), 0) << "a one-off fault passes";

  fs.FailAt(FsOp::kRead, 1, /*persistent=*/true);
  char buf[4];
  EXPECT_EQ(f.Read(0, 4, 0, buf), -kLowReadFailed);
  EXPECT_EQ(f.Read(0, 4, 0, buf), -kLowReadFailed);
  EXPECT_EQ(fs.Calls(FsOp::kRead), 2u);
  fs.ClearFaults();
  EXPECT_EQ(f.Read(0, 4, 0, buf), 0);
  // Three faults in all: one write and two reads. ClearFaults reset the read count but not this
  // total.
  EXPECT_EQ(fs.Injected(), 3u);
}

TEST_F(FaultFsTest, EveryKindFailsAsTheRealCallWould) {
  int32_t h = fs.FileCreate("b");
  ASSERT_GE(h, 0);
  fs.FailAt(FsOp::kSync, 1);
  EXPECT_FALSE(fs.FileSync(h));
  fs.FailAt(FsOp::kSetSize, 1);
  EXPECT_THROW(fs.SetFileSize(h, 10), EInOutError);
  fs.FailAt(FsOp::kLock, 1);
  EXPECT_LT(fs.LockRange(h, true, 0, 1), 0);
  fs.FileClose(h);
  fs.FailAt(FsOp::kOpen, 1);
  EXPECT_EQ(fs.FileOpen("b", fmOpenRead), -1);
  fs.FailAt(FsOp::kCreate, 1);
  EXPECT_EQ(fs.FileCreate("c"), -1);
  fs.FailAt(FsOp::kRename, 1);
  EXPECT_FALSE(fs.RenameFile("b", "c"));
  fs.FailAt(FsOp::kDelete, 1);
  EXPECT_FALSE(fs.DeleteFile("b"));
  EXPECT_TRUE(fs.FileExists("b"));
}

// Reads the whole file through whichever file system is given. Passing os bypasses faults.
std::string Contents(TnvFileSystem& fs, const std::string& name) {
  int32_t h = fs.FileOpen(name, fmOpenRead);
  std::string s(static_cast<size_t>(fs.FileSize(h)), '\0');
  fs.FileRead(h, s.data(), static_cast<int32_t>(s.size()), 0);
  fs.FileClose(h);
  return s;
}

TEST_F(FaultFsTest, PowerLossKeepsOnlyWhatWasSynced) {
  int32_t h = fs.FileCreate("p");
  fs.FileWrite(h, "synced..", 8, 0);
  fs.FileSync(h);
  fs.StartRecording();
  fs.FileWrite(h, "LOST", 4, 0);
  fs.FileWrite(h, "+tail", 5, 8);
  EXPECT_EQ(fs.UnsyncedWrites(), 2u);
  fs.FileClose(h);
  // The newest record, "+tail" at the old end 8, has no old bytes; dropping it cuts the file from
  // 13 back to 8. The older record then writes "sync" back over "LOST".
  EXPECT_EQ(fs.SimulatePowerLoss(TVdbFaultFileSystem::LossFate::kDrop), 2u);
  EXPECT_EQ(Contents(os, "p"), "synced..");
}

TEST_F(FaultFsTest, PowerLossAfterSyncLosesNothing) {
  int32_t h = fs.FileCreate("q");
  fs.StartRecording();
  fs.FileWrite(h, "abcdef", 6, 0);
  fs.SetFileSize(h, 3);
  EXPECT_TRUE(fs.FileSync(h));
  fs.FileClose(h);
  // The sync discarded both records, so no write is lost whatever fates the seed draws.
  EXPECT_EQ(fs.SimulatePowerLoss(uint64_t{7}), 0u);
  EXPECT_EQ(Contents(os, "q"), "abc");
}

TEST_F(FaultFsTest, LostShrinkRestoresTheCutBytes) {
  int32_t h = fs.FileCreate("r");
  fs.FileWrite(h, "abcdef", 6, 0);
  fs.FileSync(h);
  fs.StartRecording();
  fs.SetFileSize(h, 2);
  fs.FileClose(h);
  fs.SimulatePowerLoss(TVdbFaultFileSystem::LossFate::kDrop);
  // The drop writes the recorded "cdef" back at 2, growing the file back to 6.
  EXPECT_EQ(Contents(os, "r"), "abcdef");
}

TEST_F(FaultFsTest, PowerOffAtASyncFreezesTheDisk) {
  int32_t h = fs.FileCreate("s");
  fs.StartRecording();
  fs.PowerOffAtSync(2);
  fs.FileWrite(h, "one.", 4, 0);
  // This first sync passes and discards the record for "one.".
  EXPECT_TRUE(fs.FileSync(h));
  fs.FileWrite(h, "two.", 4, 4);
  EXPECT_FALSE(fs.PoweredOff());
  EXPECT_FALSE(fs.FileSync(h)) << "the machine stops at the second sync";
  EXPECT_TRUE(fs.PoweredOff());
  EXPECT_EQ(fs.GetLastError(), kOsWriteFault);
  // Nothing reaches the disk any more, but what it holds can still be read.
  EXPECT_EQ(fs.FileWrite(h, "three", 5, 8), -1);
  EXPECT_THROW(fs.SetFileSize(h, 1), EInOutError);
  EXPECT_FALSE(fs.FileSync(h));
  EXPECT_EQ(fs.FileCreate("t"), -1);
  EXPECT_FALSE(fs.DeleteFile("s"));
  EXPECT_FALSE(fs.RenameFile("s", "t"));
  char buf[8];
  EXPECT_EQ(fs.FileRead(h, buf, 8, 0), 8);
  fs.FileClose(h);
  // Only "two." remains, because the failing sync never reached the base.
  EXPECT_EQ(fs.UnsyncedWrites(), 1u) << "only the write before the power went";
  // "two." lay at the old end 4 with no old bytes, so dropping it cuts the file back to 4 bytes.
  EXPECT_EQ(fs.SimulatePowerLoss(TVdbFaultFileSystem::LossFate::kDrop), 1u);
  EXPECT_EQ(Contents(os, "s"), "one.");
  EXPECT_FALSE(fs.PoweredOff()) << "the machine is back on";
  EXPECT_GE(fs.FileCreate("t"), 0);
}

}  // namespace
}  // namespace vdb
