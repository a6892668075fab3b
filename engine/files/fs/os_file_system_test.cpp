/*
 * Tests of the OS file-system layer and of ResolveOsName, run against a fresh temporary directory
 * per test. The fixture sets that directory as the layer's root, so relative names resolve inside
 * it, while Touch writes files directly with std::ofstream and bypasses the layer under test. The
 * cases cover name resolution, searching by wildcard, positioned reads and writes with their error
 * codes, offsets beyond 32 bits, permissions, refusal of links and pipes, and byte-range locks
 * inside one process and across a fork.
 */
#include "engine/files/fs/os_file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "engine/files/fs/os_errors.h"
#include "engine/files/fs/test_dir.h"

namespace vdb {
namespace {

// In each case a leading ".." consumes one segment of the root and stops at "/", so "/a" +
// "../../../t.dat" gives "/t.dat". With the relative root "data", "../../t" consumes "data" and
// keeps one "..", giving "../t". A ".." after a normal segment, as in "x/../y", is left in place.
TEST(ResolveOsName, Table) {
  struct Case {
    const char* root;
    const char* name;
    const char* expected;
  } cases[] = {
      {"", "a\\b.dat", "a/b.dat"},
      {"/a/b/c", "t.dat", "/a/b/c/t.dat"},
      {"/a/b/c/", "t.dat", "/a/b/c/t.dat"},
      {"/a/b/c", "sub\\t.dat", "/a/b/c/sub/t.dat"},
      {"/a/b/c", "..\\..\\t.dat", "/a/t.dat"},
      {"/a/b/c", "../t.dat", "/a/b/t.dat"},
      {"/a/b/c", "..\\../t.dat", "/a/t.dat"},
      {"/a", "../../../t.dat", "/t.dat"},
      {"/a/b/c", "/etc/x", "/etc/x"},
      {"/a/b/c", "\\etc\\x", "/etc/x"},
      {"/a/b/c", "x/../y", "/a/b/c/x/../y"},
      {"\\a\\b", "t", "/a/b/t"},
      {"data", "../../t", "../t"},
      {"data", "t", "data/t"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveOsName(c.root, c.name), c.expected) << c.root << " + " << c.name;
  }
}

class OsFsTest : public ::testing::Test {
 protected:
  void SetUp() override { fs.SetRootDir(dir.path()); }
  void Touch(const std::string& name, const std::string& content = "") {
    std::ofstream(dir / name) << content;
  }
  TestDir dir;
  TnvOSFileSystem fs;
};

TEST_F(OsFsTest, FileExistsAndSearch) {
  Touch("one.dat", "12345");
  Touch("two.dat");
  Touch("three.idx");
  ASSERT_TRUE(fs.CreateDir("sub.dat"));

  EXPECT_TRUE(fs.FileExists("one.dat"));
  EXPECT_FALSE(fs.FileExists("missing.dat"));
  EXPECT_FALSE(fs.FileExists("sub.dat")) << "a directory is not a file";
  EXPECT_FALSE(fs.FileExists("nodir/one.dat"));

  // Attribute 0 lists only files, and faDirectory adds directories. FindClose runs even when
  // FindFirst found nothing.
  auto collect = [&](const std::string& pattern, int32_t attr) {
    std::set<std::string> names;
    TnvFindFileRec rec;
    for (bool ok = fs.FindFirst(pattern, attr, rec); ok; ok = fs.FindNext(rec)) {
      names.insert(rec.Name);
      if (rec.Name == "one.dat") {
        EXPECT_EQ(rec.Size, 5);
        EXPECT_NE(rec.Time, 0);
      }
    }
    fs.FindClose(rec);
    return names;
  };
  EXPECT_EQ(collect("*.dat", 0), (std::set<std::string>{"one.dat", "two.dat"}));
  EXPECT_EQ(collect("*.dat", faDirectory),
            (std::set<std::string>{"one.dat", "two.dat", "sub.dat"}));
  EXPECT_EQ(collect("*.*", 0), (std::set<std::string>{"one.dat", "two.dat", "three.idx"}));
  EXPECT_EQ(collect("t??.dat", 0), (std::set<std::string>{"two.dat"}));
  EXPECT_TRUE(collect("*.none", 0).empty());
}

// ExpandFileName works from the process's working directory, not the root set in SetUp. It
// collapses "." and "..", turns backslashes into slashes and keeps a trailing separator.
TEST_F(OsFsTest, ExpandFileNameIgnoresRoot) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(fs.ExpandFileName("t.dat"), std::string(cwd) + "/t.dat");
  EXPECT_EQ(fs.ExpandFileName("/x/./y/../z"), "/x/z");
  EXPECT_EQ(fs.ExpandFileName("\\x\\y\\"), "/x/y/");
}

TEST_F(OsFsTest, ReadWriteSizeAndErrors) {
  int32_t h = fs.FileCreate("f.bin");
  ASSERT_GE(h, 3);
  const char data[] = "abcdef";
  // Six bytes written at offset 10 make the file 16 bytes long; the gap before them is 10 bytes.
  EXPECT_EQ(fs.FileWrite(h, data, 6, 10), 6);
  EXPECT_EQ(fs.FileSize(h), 16);
  char buf[8] = {};
  EXPECT_EQ(fs.FileRead(h, buf, 6, 10), 6);
  EXPECT_EQ(std::string(buf, 6), "abcdef");
  // A read of 8 bytes at 12 gets only 16 − 12 = 4 and sets kOsHandleEof.
  EXPECT_EQ(fs.FileRead(h, buf, 8, 12), 4);
  EXPECT_EQ(fs.GetLastError(), kOsHandleEof);
  // The error is cleared here so that the check after FileReadAvailable proves that call set
  // kOsHandleEof itself.
  fs.SetLastError(0);
  // Bytes 13 to 15 hold "def" because "abcdef" starts at 10. A start at 40, past the end, yields
  // 0.
  EXPECT_EQ(fs.FileReadAvailable(h, buf, 8, 13), 3);
  EXPECT_EQ(std::string(buf, 3), "def");
  EXPECT_EQ(fs.GetLastError(), kOsHandleEof);
  EXPECT_EQ(fs.FileReadAvailable(h, buf, 8, 40), 0);
  // End of file means position >= size: 15 is inside the 16-byte file and 16 is not.
  EXPECT_FALSE(fs.IsEof(h, 15));
  EXPECT_TRUE(fs.IsEof(h, 16));
  fs.SetFileSize(h, 3);
  EXPECT_EQ(fs.FileSize(h), 3);
  EXPECT_TRUE(fs.FileSync(h));
  fs.FileClose(h);

  EXPECT_EQ(fs.FileOpen("missing", fmOpenRead), -1);
  EXPECT_EQ(fs.GetLastError(), kOsFileNotFound);
  EXPECT_EQ(fs.FileCreate("nodir/x"), -1);
  EXPECT_EQ(fs.GetLastError(), kOsFileNotFound);

  // 9999 is not a handle any call here returned. Size queries on it throw EInOutError rather than
  // return an error code.
  try {
    fs.FileSize(9999);
    FAIL() << "no exception";
  } catch (const EInOutError& e) {
    EXPECT_STREQ(e.what(), "Cannot determine file size.");
  }
  try {
    fs.SetFileSize(9999, 10);
    FAIL() << "no exception";
  } catch (const EInOutError& e) {
    EXPECT_STREQ(e.what(), "Cannot set end of of file");
  }
}

TEST_F(OsFsTest, LargeFilePositions) {
  int32_t h = fs.FileCreate("big.bin");
  ASSERT_GE(h, 0);
  // The offset is 4294967301, which needs 64-bit positions all the way through write, size and
  // read.
  const int64_t far = (int64_t{1} << 32) + 5;  // sparse: costs no disk
  EXPECT_EQ(fs.FileWrite(h, "xy", 2, far), 2);
  EXPECT_EQ(fs.FileSize(h), far + 2);
  char buf[2];
  EXPECT_EQ(fs.FileRead(h, buf, 2, far), 2);
  EXPECT_EQ(buf[1], 'y');
  fs.FileClose(h);
}

TEST_F(OsFsTest, DeleteRenameAndDirectories) {
  Touch("a");
  Touch("b");
  // RenameFile returns false when the target already exists.
  EXPECT_FALSE(fs.RenameFile("a", "b")) << "an existing file is never replaced";
  EXPECT_TRUE(fs.RenameFile("a", "c"));
  EXPECT_TRUE(fs.FileExists("c"));
  EXPECT_TRUE(fs.DeleteFile("c"));
  EXPECT_FALSE(fs.DeleteFile("c"));
  EXPECT_EQ(fs.GetLastError(), kOsFileNotFound);
  EXPECT_TRUE(fs.CreateDir("d"));
  EXPECT_FALSE(fs.CreateDir("d"));
  EXPECT_FALSE(fs.DeleteFile("d"));
  EXPECT_EQ(fs.FileOpen("d", fmOpenRead), -1);
  EXPECT_TRUE(fs.RemoveDir("d"));
}

TEST_F(OsFsTest, NewFilesAndFoldersAreTheOwnersAlone) {
  // The umask is fixed at 022 so the expected modes do not depend on the environment. 0600 and
  // 0700 are narrower than that mask alone would give.
  const mode_t old_mask = ::umask(022);
  const auto mode = [&](const std::string& name) {
    struct stat st {};
    EXPECT_EQ(::stat((dir / name).c_str(), &st), 0) << name;
    return st.st_mode & 0777;
  };
  int32_t fd = fs.FileCreate("new.dat");
  ASSERT_GE(fd, 0);
  fs.FileClose(fd);
  EXPECT_EQ(mode("new.dat"), 0600u);
  ASSERT_TRUE(fs.CreateDir("sub"));
  EXPECT_EQ(mode("sub"), 0700u);
  // A file made anew over one that exists keeps who may read it.
  Touch("shared.dat", "old");
  ::chmod((dir / "shared.dat").c_str(), 0640);
  fd = fs.FileCreate("shared.dat");
  ASSERT_GE(fd, 0);
  fs.FileClose(fd);
  EXPECT_EQ(mode("shared.dat"), 0640u);
  ::umask(old_mask);
}

TEST_F(OsFsTest, ANewFileNeverEmptiesAnotherOne) {
  // A link planted where the engine makes its file leaves the target whole.
  Touch("important.txt", "keep me");
  ASSERT_EQ(::symlink((dir / "important.txt").c_str(), (dir / "t.lck").c_str()), 0);
  // FileCreate refuses the link with kOsAccessDenied instead of truncating its target, and refuses
  // the pipe as well.
  EXPECT_EQ(fs.FileCreate("t.lck"), -1);
  EXPECT_EQ(fs.GetLastError(), kOsAccessDenied);
  ASSERT_EQ(::mkfifo((dir / "t.jrn").c_str(), 0600), 0);
  EXPECT_EQ(fs.FileCreate("t.jrn"), -1);
  // Nor is the link, or the pipe, opened as the engine's own existing file.
  EXPECT_EQ(fs.FileOpen("t.lck", fmOpenReadWrite | fmOwnFile), -1);
  EXPECT_EQ(fs.GetLastError(), kOsAccessDenied);
  EXPECT_EQ(fs.FileOpen("t.jrn", fmOpenRead | fmOwnFile), -1);
  const int32_t followed = fs.FileOpen("t.lck", fmOpenRead);
  EXPECT_GE(followed, 0) << "a link to a database the user made still opens";
  fs.FileClose(followed);
  std::ifstream in(dir / "important.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");

  // A file of another user's, even one this user may write, is not taken.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  Touch("theirs.lck", "theirs");
  ::chmod((dir / "theirs.lck").c_str(), 0666);
  ::chmod(dir.path().c_str(), 0777);
  const pid_t child = ::fork();
  if (child == 0) {
    // The second user: nobody, who owns no file here.
    if (::setuid(65534) != 0) ::_exit(3);
    TnvOSFileSystem other;
    other.SetRootDir(dir.path());
    const int32_t fd = other.FileCreate("theirs.lck");
    ::_exit(fd == -1 && other.GetLastError() == kOsAccessDenied ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "no second user to act as";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::ifstream again(dir / "theirs.lck");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), "theirs");
}

TEST_F(OsFsTest, RangeLocksWithinAndAcrossProcesses) {
  Touch("l");
  int32_t h1 = fs.FileOpen("l", fmOpenReadWrite);
  int32_t h2 = fs.FileOpen("l", fmOpenReadWrite);
  ASSERT_GE(h1, 0);
  ASSERT_GE(h2, 0);

  // Ranges run from the start up to but not including the end, so 768–778 holds bytes 768 to 777.
  // Byte 777 conflicts, while 778 is free.
  EXPECT_EQ(fs.LockRange(h1, true, 768, 778), 1);
  // Locks conflict even within one handle, and a refusal sets kOsLockViolation.
  EXPECT_EQ(fs.LockRange(h1, true, 770, 771), 0) << "same handle, byte already held";
  EXPECT_EQ(fs.GetLastError(), kOsLockViolation);
  EXPECT_EQ(fs.LockRange(h2, true, 777, 778), 0) << "other open file of this process";
  EXPECT_EQ(fs.LockRange(h2, true, 778, 779), 1) << "the next byte is free";

  pid_t child = fork();
  if (child == 0) {
    TnvOSFileSystem cfs;
    // cfs has no root, so the child needs the full path from ResolveName.
    int32_t h = cfs.FileOpen(fs.ResolveName("l"), fmOpenReadWrite);
    int code = 0;
    // Each failed check sets its own bit in the exit code, so a non-zero status shows which check
    // failed.
    if (cfs.LockRange(h, true, 768, 769) != 0) code |= 1;
    if (cfs.LockRange(h, true, 700, 701) != 1) code |= 2;
    _exit(code);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // An unlock must match a locked range exactly; part of one returns 0. Unlocking an already
  // released range also returns 0.
  EXPECT_EQ(fs.UnlockRange(h1, true, 768, 770), 0) << "only as locked";
  EXPECT_EQ(fs.UnlockRange(h1, true, 768, 778), 1);
  EXPECT_EQ(fs.UnlockRange(h1, true, 768, 778), 0);
  EXPECT_EQ(fs.LockRange(h2, true, 768, 769), 1);

  // Closing a handle gives its ranges back.
  fs.FileClose(h2);
  EXPECT_EQ(fs.LockRange(h1, true, 768, 769), 1);
  fs.FileClose(h1);
}

TEST_F(OsFsTest, ReadOnlyHandleStillExcludes) {
  Touch("r");
  int32_t ro = fs.FileOpen("r", fmOpenRead);
  int32_t rw = fs.FileOpen("r", fmOpenReadWrite);
  // A lock taken through a handle opened only for reading still blocks the read-write handle.
  EXPECT_EQ(fs.LockRange(ro, true, 0, 1), 1);
  EXPECT_EQ(fs.LockRange(rw, true, 0, 1), 0);
  fs.FileClose(ro);
  fs.FileClose(rw);
}

}  // namespace
}  // namespace vdb
