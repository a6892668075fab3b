// The container format through its file-system interface, in one process.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "engine/files/container/compound_create.h"
#include "engine/files/container/compound_error.h"
#include "engine/files/container/compound_file_impl.h"
#include "engine/files/container/compound_file_intf.h"
#include "engine/files/container/container_test_util.h"
#include "engine/files/fs/os_errors.h"
#include "engine/files/fs/test_dir.h"

namespace vdb {
namespace {

// Each test gets a newly created container in a temporary directory and one open connection, fs_.
// Tests that close fs_ reconnect before they end.
class ContainerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_ / "ToDo.vdbd";
    // CreateCompoundFile returns 0 on success; calling it again on an existing path gives
    // kOsFileExists.
    ASSERT_EQ(CreateCompoundFile(path_), 0);
    fs_ = Connect();
  }
  void TearDown() override {
    if (fs_) fs_->Close();
  }
  std::unique_ptr<TnvCompoundFileIntf> Connect() {
    auto fs = std::make_unique<TnvCompoundFileIntf>(path_);
    fs->Open();
    return fs;
  }
  // Closes the connection (so everything reaches the file) and reads the
  // file back from its bytes.
  RawContainer Reopen() {
    fs_->Close();
    RawContainer raw = ReadRawContainer(path_);
    fs_ = Connect();
    return raw;
  }
  int32_t Create(const std::string& name, const std::string& content) {
    int32_t h = fs_->FileCreate(name);
    // Handles start at 32, so a lower value means the create failed. Empty content writes nothing.
    EXPECT_GE(h, 32) << name;
    if (!content.empty()) {
      EXPECT_EQ(fs_->FileWrite(h, content.data(), static_cast<int32_t>(content.size()), 0),
                static_cast<int32_t>(content.size()));
    }
    return h;
  }
  std::string ReadAll(int32_t h) {
    // The buffer is sized from FileSize, so a read that returns fewer bytes fails the check.
    std::string s(static_cast<size_t>(fs_->FileSize(h)), '\0');
    EXPECT_EQ(fs_->FileRead(h, s.data(), static_cast<int32_t>(s.size()), 0),
              static_cast<int32_t>(s.size()));
    return s;
  }

  TestDir dir_;
  std::string path_;
  std::unique_ptr<TnvCompoundFileIntf> fs_;
};

std::string Pattern(size_t n, int seed) {
  std::string s(n, '\0');
  // Each byte is the low 8 bits of i*131 + seed*7 + i/8192, so the values shift by one at each
  // 8192-byte page and each seed gives a different file. For i = 1 and seed = 1 the byte is 131 +
  // 7 = 138.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + i / 8192) & 0xFF);
  return s;
}

TEST_F(ContainerTest, NewContainerIsTheSmallestValidOne) {
  fs_->Close();
  std::ifstream in(path_, std::ios::binary | std::ios::ate);
  // A new container is exactly two 8192-byte pages.
  EXPECT_EQ(in.tellg(), 16384);
  RawContainer raw = ReadRawContainer(path_);
  EXPECT_EQ(raw.error, "");
  EXPECT_EQ(raw.pages, 2);
  EXPECT_TRUE(raw.files.empty());
  EXPECT_EQ(CreateCompoundFile(path_), kOsFileExists);
  fs_ = Connect();
}

TEST_F(ContainerTest, SizesTakeWholePages) {
  struct Case {
    int64_t size;
    int32_t pages;  // of the whole container
  } cases[] = {{0, 2}, {1, 3}, {8192, 3}, {8193, 4}, {3 * 8192, 5}, {0, 2}};
  int32_t h = Create("a.dat", "");
  for (const Case& c : cases) {
    fs_->SetFileSize(h, c.size);
    EXPECT_EQ(fs_->GetLastError(), 0);
    EXPECT_EQ(fs_->FileSize(h), c.size);
    // Syncing commits, so the file length on disk can be checked after each size.
    fs_->FileSync(h);
    // Shrinking a file whose pages are the last ones shortens the container.
    std::ifstream in(path_, std::ios::binary | std::ios::ate);
    EXPECT_EQ(in.tellg(), int64_t{c.pages} * 8192) << c.size;
    EXPECT_EQ(fs_->container()->PageCount(), c.pages) << c.size;
  }
  fs_->FileClose(h);
  EXPECT_EQ(Reopen().error, "");
}

TEST_F(ContainerTest, WritesNeverLeaveAGap) {
  int32_t h = Create("a.dat", "hello");
  // Writing at 6 on a 5-byte file would leave a hole at 5, so nothing is written and 0 comes back.
  EXPECT_EQ(fs_->FileWrite(h, "x", 1, 6), 0);  // beyond the size
  EXPECT_EQ(fs_->FileSize(h), 5);
  EXPECT_EQ(fs_->FileWrite(h, "!", 1, 5), 1);  // exactly at the size
  EXPECT_EQ(ReadAll(h), "hello!");
  char buf[4];
  // A read past the size returns 0, and a read at 4 on the 6-byte file returns only the 2 bytes
  // left.
  EXPECT_EQ(fs_->FileRead(h, buf, 4, 7), 0);
  EXPECT_EQ(fs_->FileRead(h, buf, 4, 4), 2);
  EXPECT_FALSE(fs_->IsEof(h, 5));
  EXPECT_TRUE(fs_->IsEof(h, 6));
}

TEST_F(ContainerTest, LargeFilesRoundTripAcrossReopen) {
  // Several files written in pieces that straddle page boundaries, one
  // rewritten in the middle, one shrunk and regrown.
  std::string a = Pattern(3 * 8192 + 17, 1), b = Pattern(100000, 2), c = Pattern(8192, 3);
  // a is 24593 bytes and ends 17 bytes into a fourth page. b spans a little over 12 pages, and c
  // is exactly one page.
  int32_t ha = Create("a.dat", "");
  int32_t hb = Create("b.dat", "");
  // The 5000-byte pieces never line up with the 8192-byte pages, so most writes cross a page
  // boundary. a and b are extended in turn.
  for (size_t at = 0; at < b.size(); at += 5000) {
    int32_t n = static_cast<int32_t>(std::min<size_t>(5000, b.size() - at));
    ASSERT_EQ(fs_->FileWrite(hb, b.data() + at, n, static_cast<int64_t>(at)), n);
    if (at < a.size()) {
      int32_t m = static_cast<int32_t>(std::min<size_t>(5000, a.size() - at));
      ASSERT_EQ(fs_->FileWrite(ha, a.data() + at, m, static_cast<int64_t>(at)), m);
    }
  }
  std::string mid = Pattern(9000, 9);
  // Overwrites 9000 bytes at offset 30000 inside b without changing its size; the expected string
  // is patched the same way.
  ASSERT_EQ(fs_->FileWrite(hb, mid.data(), 9000, 30000), 9000);
  b.replace(30000, 9000, mid);
  int32_t hc = Create("c.dat", c);
  // c is cut to 100 bytes and regrown with its own remaining 8092 bytes, so it must again equal
  // the original page.
  fs_->SetFileSize(hc, 100);
  ASSERT_EQ(fs_->FileWrite(hc, c.data() + 100, 8092, 100), 8092);
  EXPECT_EQ(ReadAll(ha), a);
  EXPECT_EQ(ReadAll(hb), b);
  EXPECT_EQ(ReadAll(hc), c);
  RawContainer raw = Reopen();
  EXPECT_EQ(raw.error, "");
  EXPECT_EQ(raw.files["\\a.dat"], a);
  EXPECT_EQ(raw.files["\\b.dat"], b);
  EXPECT_EQ(raw.files["\\c.dat"], c);
  // Opening by an upper-case name finds the same file.
  int32_t h = fs_->FileOpen("B.DAT", fmOpenRead);
  EXPECT_EQ(ReadAll(h), b);
}

TEST_F(ContainerTest, ManyFilesGrowTheTableAndRootPastOnePage) {
  // 1792 entries fit in page 0; 300 files of 8 pages need more. One
  // exclusive period holds them all, so closing a handle commits nothing
  // and each file's pages must survive its object.
  std::string data = Pattern(7 * 8192 + 5, 4);
  int32_t keep = Create("keep.dat", "");
  // Returns 1 once the write transaction has begun; it lasts until UnlockRange below.
  ASSERT_EQ(fs_->LockRange(keep, true, 0, 1), 1);
  for (int i = 0; i < 300; ++i) {
    // File i holds the pattern less i bytes, so every file has a different size and file 299 is
    // 299 bytes short.
    int32_t h = Create("file" + std::to_string(i) + ".dat", data.substr(0, data.size() - i));
    fs_->FileClose(h);
  }
  // Deleting every third file (0, 3, ..., 297) removes 100 of the 300; with keep.dat, 201 files
  // remain.
  for (int i = 0; i < 300; i += 3)
    EXPECT_TRUE(fs_->DeleteFile("file" + std::to_string(i) + ".dat"));
  fs_->UnlockRange(keep, true, 0, 1);
  RawContainer raw = Reopen();
  EXPECT_EQ(raw.error, "");
  EXPECT_EQ(raw.files.size(), 201u);
  EXPECT_EQ(raw.files["\\file299.dat"], data.substr(0, data.size() - 299));
  EXPECT_GT(raw.pages, 1792);
}

TEST_F(ContainerTest, NamesCompareWithoutCaseAndAreCut) {
  // The 100-character name is stored cut to 79 characters, which FindFirst then matches in lower
  // case.
  std::string long_name(100, 'L');
  fs_->FileClose(Create(long_name, "x"));
  fs_->FileClose(Create("ToDoEvents.dat", "y"));
  int32_t h = fs_->FileOpen("todoevents.DAT", fmOpenRead);
  EXPECT_EQ(ReadAll(h), "y");
  TnvFindFileRec rec;
  ASSERT_TRUE(fs_->FindFirst(std::string(79, 'l'), 0, rec));
  EXPECT_EQ(rec.Name, std::string(79, 'L'));
  EXPECT_EQ(rec.Size, 1);
  EXPECT_EQ(rec.Attr, 0);
  EXPECT_NE(rec.Time, 0);
  fs_->FindClose(rec);
  EXPECT_TRUE(fs_->FileExists("todoEVENTS.DAT"));
  // The extension is part of the name, so the name without it matches nothing.
  EXPECT_FALSE(fs_->FileExists("ToDoEvents"));
}

TEST_F(ContainerTest, StarPatternMatchesEveryUsedEntry) {
  fs_->FileClose(Create("a.dat", ""));
  fs_->FileClose(Create("b.idx", ""));
  ASSERT_TRUE(fs_->CreateDir("sub"));
  fs_->FileClose(Create("c.mem", ""));
  ASSERT_TRUE(fs_->DeleteFile("b.idx"));
  std::vector<std::string> names;
  TnvFindFileRec rec;
  // "*.dat" still lists every used entry in table order, including the directory and the other
  // extension. b.idx is gone after its delete.
  for (bool found = fs_->FindFirst("*.dat", 0, rec); found; found = fs_->FindNext(rec)) {
    names.push_back(rec.Name + (rec.Attr == faDirectory ? "/" : ""));
  }
  fs_->FindClose(rec);
  EXPECT_EQ(names, (std::vector<std::string>{"a.dat", "sub/", "c.mem"}));
  EXPECT_FALSE(fs_->FindFirst("nosuch\\*", 0, rec));
  EXPECT_EQ(fs_->GetLastError(), kOsPathNotFound);
  // The root itself is found only when faDirectory is asked for.
  EXPECT_FALSE(fs_->FindFirst("\\", 0, rec));
  ASSERT_TRUE(fs_->FindFirst("\\", faDirectory, rec));
  EXPECT_EQ(rec.Attr, faDirectory);
  EXPECT_EQ(rec.Size, 4 * 109);
}

TEST_F(ContainerTest, DirectoryOperationsAndTheirErrors) {
  // A trailing backslash is accepted on a directory name, and names compare without case, so "SUB"
  // then already exists.
  EXPECT_TRUE(fs_->CreateDir("sub\\"));
  EXPECT_FALSE(fs_->CreateDir("SUB"));
  EXPECT_EQ(fs_->GetLastError(), kOsAlreadyExists);
  EXPECT_FALSE(fs_->CreateDir("none\\deeper"));
  EXPECT_EQ(fs_->GetLastError(), kOsPathNotFound);
  // A file in a missing directory fails the same way as a directory in one.
  EXPECT_LT(fs_->FileCreate("none\\a.dat"), 0);
  EXPECT_EQ(fs_->GetLastError(), kOsPathNotFound);

  int32_t h = Create("sub\\a.dat", "inner");
  // A handle holds the file: creating over it or deleting it is refused.
  EXPECT_LT(fs_->FileCreate("sub\\A.dat"), 0);
  EXPECT_EQ(fs_->GetLastError(), kOsSharingViolation);
  EXPECT_FALSE(fs_->DeleteFile("sub\\a.dat"));
  EXPECT_EQ(fs_->GetLastError(), kOsSharingViolation);
  EXPECT_FALSE(fs_->RenameFile("sub\\a.dat", "sub\\b.dat"));
  EXPECT_EQ(fs_->GetLastError(), kOsSharingViolation);
  fs_->FileClose(h);

  // Renaming into another directory changes nothing.
  EXPECT_FALSE(fs_->RenameFile("sub\\a.dat", "b.dat"));
  // Moving a file between directories is refused, with error 1.
  EXPECT_EQ(fs_->GetLastError(), 1);
  EXPECT_FALSE(fs_->RenameFile("sub\\none.dat", "sub\\b.dat"));
  EXPECT_EQ(fs_->GetLastError(), kOsFileNotFound);
  // The directory part compares without case, and the new name is cut to 79 characters.
  EXPECT_TRUE(fs_->RenameFile("sub\\a.dat", "Sub\\" + std::string(90, 'r')));
  EXPECT_FALSE(fs_->FileExists("sub\\a.dat"));
  EXPECT_TRUE(fs_->FileExists("sub\\" + std::string(79, 'r')));

  EXPECT_FALSE(fs_->RemoveDir("sub"));  // not empty
  // Removing a directory that is not empty reports kOsFileNotFound.
  EXPECT_EQ(fs_->GetLastError(), kOsFileNotFound);
  EXPECT_FALSE(fs_->DeleteFile("nosuch.dat"));
  EXPECT_EQ(fs_->GetLastError(), kOsFileNotFound);
  EXPECT_TRUE(fs_->DeleteFile("sub\\" + std::string(79, 'r')));
  EXPECT_TRUE(fs_->RemoveDir("sub\\"));
  // The root cannot be removed.
  EXPECT_FALSE(fs_->RemoveDir("\\"));
  EXPECT_FALSE(fs_->FileExists("sub"));

  // Creating over a file without a handle empties it.
  fs_->FileClose(Create("t.dat", Pattern(20000, 5)));
  // FileCreate over an existing file with no open handle truncates it to 0 bytes.
  h = fs_->FileCreate("t.dat");
  EXPECT_EQ(fs_->FileSize(h), 0);
  fs_->FileClose(h);

  // A directory's name cannot be opened as a file, nor emptied by a create.
  ASSERT_TRUE(fs_->CreateDir("d"));
  EXPECT_LT(fs_->FileOpen("d", fmOpenRead), 0);
  EXPECT_EQ(fs_->GetLastError(), kOsFileNotFound);
  EXPECT_LT(fs_->FileCreate("d"), 0);
  EXPECT_FALSE(fs_->DeleteFile("d"));
  // Reading the raw file back checks that everything above left a valid container.
  EXPECT_EQ(Reopen().error, "");
}

TEST_F(ContainerTest, FreedEntriesAndPagesAreReused) {
  fs_->FileClose(Create("a.dat", "a"));
  fs_->FileClose(Create("b.dat", Pattern(3 * 8192, 1)));
  fs_->FileClose(Create("c.dat", "c"));
  int32_t pages = fs_->container()->PageCount();
  ASSERT_TRUE(fs_->DeleteFile("b.dat"));
  // FreeHead is non-negative when the freed pages sit in the free list rather than being cut off
  // the end.
  EXPECT_GE(fs_->container()->FreeHead(), 0);  // b's pages are not the last ones
  fs_->FileClose(Create("d.dat", Pattern(2 * 8192, 2)));
  // d's two pages come from b's three freed ones, so the container does not grow.
  EXPECT_EQ(fs_->container()->PageCount(), pages);
  TnvFindFileRec rec;
  std::vector<std::string> names;
  for (bool f = fs_->FindFirst("*", 0, rec); f; f = fs_->FindNext(rec)) names.push_back(rec.Name);
  // d took the table entry b had, so it is listed between a and c.
  EXPECT_EQ(names, (std::vector<std::string>{"a.dat", "d.dat", "c.dat"}));
  RawContainer raw = Reopen();
  EXPECT_EQ(raw.error, "");
  EXPECT_EQ(raw.files["\\d.dat"], Pattern(2 * 8192, 2));
}

TEST_F(ContainerTest, ExpandAndRootDir) {
  EXPECT_EQ(fs_->GetRootDir(), "\\");
  EXPECT_EQ(fs_->ExpandFileName("ToDo.dat"), "\\ToDo.dat");
  EXPECT_EQ(fs_->ExpandFileName("sub\\ToDo.dat"), "sub\\ToDo.dat");
}

TEST_F(ContainerTest, BadHandlesAndMisuse) {
  char b[4];
  // 31 is just below the first handle.
  EXPECT_EQ(fs_->FileRead(31, b, 4, 0), 0);
  EXPECT_EQ(fs_->GetLastError(), kOsInvalidHandle);
  EXPECT_EQ(fs_->GetLastError(), 0);  // reading it resets it
  int32_t h = Create("a.dat", "abc");
  fs_->FileClose(h);
  // h stays invalid after its close, because its entry is nulled and never refilled.
  EXPECT_EQ(fs_->FileWrite(h, b, 1, 0), 0);  // closed handles are not reused
  EXPECT_EQ(fs_->GetLastError(), kOsInvalidHandle);
  // Handle 99 was never given out: unlocking it returns 0, and IsEof treats it as the end.
  EXPECT_EQ(fs_->UnlockRange(99, true, 0, 1), 0);
  EXPECT_TRUE(fs_->IsEof(99, 0));
  EXPECT_FALSE(fs_->FileExists("\\\\"));  // a directory path without a name
  h = fs_->FileOpen("a.dat", fmOpenRead);
  // a.dat got handle 32 and closed it, so the next handle is 33; the closed 32 is not reused.
  EXPECT_EQ(h, 33);

  TnvCompoundFileImpl* c = fs_->container();
  // No transaction of this slot is open, so ending one directly on the container raises a
  // container error.
  EXPECT_THROW(c->EndRead(fs_->client_slot()), EnvCompoundFileError);
  EXPECT_THROW(c->EndWrite(fs_->client_slot()), EnvCompoundFileError);
  // Through the interface the same mistake comes back as a result: 0 with kOsNotLocked.
  EXPECT_EQ(fs_->UnlockRange(h, false, 0, 1), 0);
  EXPECT_EQ(fs_->GetLastError(), kOsNotLocked);

  fs_->Close();
  try {
    fs_->FileOpen("a.dat", fmOpenRead);
    ADD_FAILURE();
  } catch (const EInOutError& e) {
    // The message quotes the path the connection was made with.
    EXPECT_EQ(std::string(e.what()), "Compound file \"" + path_ + "\" not open.");
  }
  auto ro = std::make_unique<TnvCompoundFileIntf>(path_);
  ro->SetReadOnly(true);
  ro->Open();
  h = ro->FileOpen("a.dat", fmOpenRead);
  EXPECT_EQ(ro->FileRead(h, b, 3, 0), 3);
  try {
    ro->FileWrite(h, b, 1, 0);
    ADD_FAILURE();
  } catch (const EInOutError& e) {
    EXPECT_EQ(std::string(e.what()), "Compound file \"" + path_ + "\" not open for writing.");
  }
  // An exclusive lock needs a writable connection and raises here; a shared lock works on a
  // read-only one.
  EXPECT_THROW(ro->LockRange(h, true, 0, 1), EInOutError);
  EXPECT_EQ(ro->LockRange(h, false, 0, 1), 1);
  EXPECT_EQ(ro->UnlockRange(h, false, 0, 1), 1);
  ro->Close();
  fs_ = Connect();
}

TEST_F(ContainerTest, DestroyingAnOpenContainerIsRefused) {
  // This container is used directly, without the list, so it takes a slot and opens the file
  // itself.
  auto impl = std::make_unique<TnvCompoundFileImpl>(path_, false, false);
  int32_t slot = impl->TakeClientSlot();
  impl->OpenFile(slot);
  try {
    // Destroy refuses an open container and leaves the pointer set. After CloseFile, Destroy
    // succeeds and nulls the pointer.
    TnvCompoundFileImpl::Destroy(impl);
    ADD_FAILURE();
  } catch (const EInOutError& e) {
    EXPECT_EQ(std::string(e.what()), "Must close compound file before destroying it.");
  }
  EXPECT_TRUE(impl != nullptr);
  impl->CloseFile();
  TnvCompoundFileImpl::Destroy(impl);
  EXPECT_TRUE(impl == nullptr);
}

TEST_F(ContainerTest, ReadingAtAPageBoundaryEndThroughThePageLookup) {
  int32_t h = Create("a.dat", Pattern(8192, 1));
  TnvCompoundFileImpl* c = fs_->container();
  int32_t slot = fs_->client_slot();
  // The container is driven directly here, so the read transaction must be begun and ended by
  // hand.
  ASSERT_TRUE(c->BeginRead(slot));
  TnvVirtualFile* f = c->LookupFile("a.dat");
  char b[1];
  // The file is exactly one page long, so position 8192 is its end and nothing is read.
  EXPECT_EQ(c->ReadAt(*f, b, 1, 8192), 0);  // reads stop at the size
  try {
    // A drive-style name raises EInOutError. Through the interface, Transact turns this message
    // into kOsInvalidName.
    c->LookupDirectory("C:");
    ADD_FAILURE();
  } catch (const EInOutError& e) {
    EXPECT_EQ(std::string(e.what()), "\"C:\" is an invalid directory name.");
  }
  c->EndRead(slot);
  fs_->FileClose(h);
}

// Point 3: pages cached beyond a shrunk size are dropped, never written into
// pages that were freed (and perhaps given to another file).
TEST_F(ContainerTest, ShrinkingDropsCachedPagesBeyondTheEnd) {
  int32_t a = Create("a.dat", Pattern(4 * 8192, 1));
  // a is committed first, so its four pages are on disk before the exclusive period changes them.
  fs_->FileSync(a);
  // Change every page of a (all cached and dirty), then cut a to one page
  // and give the freed pages to b within the same exclusive period.
  ASSERT_EQ(fs_->LockRange(a, true, 0, 1), 1);
  std::string changed = Pattern(4 * 8192, 7);
  ASSERT_EQ(fs_->FileWrite(a, changed.data(), 4 * 8192, 0), 4 * 8192);
  // a keeps 100 bytes, within one page. Its other three pages are freed while their changed copies
  // may still be cached.
  fs_->SetFileSize(a, 100);
  int32_t b = Create("b.dat", "");
  std::string bdata = Pattern(3 * 8192, 3);
  ASSERT_EQ(fs_->FileWrite(b, bdata.data(), 3 * 8192, 0), 3 * 8192);
  // a grows again: its new pages must not be the old cached ones.
  fs_->SetFileSize(a, 2 * 8192);
  // Offset 9000 lies in a's second page, which is taken anew after the shrink.
  ASSERT_EQ(fs_->FileWrite(a, "Z", 1, 9000), 1);
  fs_->UnlockRange(a, true, 0, 1);
  std::string a_now(2 * 8192, '\0');
  ASSERT_EQ(fs_->FileRead(a, a_now.data(), 2 * 8192, 0), 2 * 8192);
  // Only the first 100 bytes survive the shrink; besides them, only byte 9000 is checked.
  EXPECT_EQ(a_now.substr(0, 100), changed.substr(0, 100));
  EXPECT_EQ(a_now[9000], 'Z');
  fs_->FileClose(a);
  fs_->FileClose(b);
  RawContainer raw = Reopen();
  EXPECT_EQ(raw.error, "");
  EXPECT_EQ(raw.files["\\a.dat"].substr(0, 100), changed.substr(0, 100));
  EXPECT_EQ(raw.files["\\b.dat"], bdata);
}

// Reading, walking or rewriting a file larger than the cache keeps the
// cache within its budget; a transaction larger than the budget spills its
// changed pages to the file (their originals journalled) and still reads
// and commits what it wrote.
TEST_F(ContainerTest, TheCacheStaysWithinItsBudget) {
  constexpr int kPages = 64;
  fs_->FileClose(Create("big.dat", Pattern(kPages * 8192, 1)));
  // Reopening starts with a cold cache before the smaller budget is set.
  Reopen();
  fs_->SetCacheBudget(16 * 8192);
  TnvCompoundFileImpl& c = *fs_->container();
  // A budget of 16 * 8192 bytes is 16 pages.
  ASSERT_EQ(c.cache().budget_pages(), 16);
  const int32_t h = fs_->FileOpen("big.dat", fmOpenReadWrite);
  const std::string one = Pattern(kPages * 8192, 1);
  std::string page(8192, '\0');
  // Forwards, then in a scattered order.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < kPages; ++i) {
      // 37 and 64 share no factor, so (i * 37) % 64 visits each page once in a scattered order: 0,
      // 37, 10, 47 and so on.
      const int p = pass == 0 ? i : (i * 37) % kPages;
      ASSERT_EQ(fs_->FileRead(h, page.data(), 8192, int64_t{p} * 8192), 8192);
      ASSERT_EQ(page, one.substr(static_cast<size_t>(p) * 8192, 8192)) << p;
      ASSERT_LE(c.cache().in_use(), 16);
    }
  }
  const std::string two = Pattern(kPages * 8192, 2);
  ASSERT_EQ(fs_->LockRange(h, true, 0, 1), 1);
  for (int i = 0; i < kPages; ++i) {
    // 29 is odd, so (i * 29) % 64 also visits every page exactly once.
    const int p = (i * 29) % kPages;
    ASSERT_EQ(fs_->FileWrite(h, two.data() + int64_t{p} * 8192, 8192, int64_t{p} * 8192), 8192);
    ASSERT_LE(c.cache().in_use(), 16);
  }
  // Sixty-four changed pages cannot fit in a 16-page budget, so some must have been spilled to the
  // file.
  EXPECT_GT(c.spills(), 0);
  for (int p = 0; p < kPages; ++p) {
    ASSERT_EQ(fs_->FileRead(h, page.data(), 8192, int64_t{p} * 8192), 8192);
    ASSERT_EQ(page, two.substr(static_cast<size_t>(p) * 8192, 8192)) << p;
  }
  fs_->UnlockRange(h, true, 0, 1);
  // The commit after the lock ends must succeed even though some pages were spilled.
  ASSERT_TRUE(fs_->FileSync(h));
  fs_->FileClose(h);
  RawContainer raw = Reopen();
  EXPECT_EQ(raw.error, "");
  EXPECT_EQ(raw.files["\\big.dat"], two);
}

struct BadFile {
  const char* what;
  std::function<void(std::vector<uint8_t>&)> damage;
  const char* message;  // with %s for the path
};

TEST_F(ContainerTest, DamagedFilesAreRefusedOrReportedWithoutWrites) {
  fs_->FileClose(Create("a.dat", Pattern(5 * 8192, 1)));
  fs_->Close();
  std::ifstream in(path_, std::ios::binary);
  std::vector<uint8_t> good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const std::string invalid = "File %s is not a valid Norvane Compound file.";
  // Reads a.dat's first page number from the second page of the good bytes at kCfOffFirstPage. The
  // chain cases below write their link at a spot derived from it.
  int32_t a_first = GetLE32(good.data() + 8192 + kCfOffFirstPage);
  BadFile cases[] = {
      {"signature", [](auto& b) { b[0] ^= 1; }, invalid.c_str()},
      {"version 2", [](auto& b) { PutLE32(b.data() + 4, 2); },
       "Do not support Norvane Compound file version 2 (%s)."},
      {"truncated", [](auto& b) { b.erase(b.end() - 8192, b.end()); }, invalid.c_str()},
      {"page count", [](auto& b) { PutLE32(b.data() + 12, 1); }, invalid.c_str()},
      {"tiny", [](auto& b) { b.erase(b.begin() + 20, b.end()); }, invalid.c_str()},
      // A root larger than the file: scanning it would cache that many pages.
      {"root size", [](auto& b) { PutLE32(b.data() + kCfOffRootSize, 0x7FFFF000); },
       invalid.c_str()},
      {"negative root size", [](auto& b) { PutLE32(b.data() + kCfOffRootSize, -8192); },
       invalid.c_str()},
  };
  // Each case damages a fresh copy of the good bytes and writes it over the file. Open must then
  // raise the case's message with the path filled in and leave the connection closed.
  for (const BadFile& c : cases) {
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    std::ofstream(path_, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    TnvCompoundFileIntf fs(path_);
    try {
      fs.Open();
      ADD_FAILURE() << c.what;
    } catch (const EInOutError& e) {
      EXPECT_EQ(std::string(e.what()), FormatMessage(c.message, path_)) << c.what;
    }
    EXPECT_FALSE(fs.IsOpen());
  }
  // Chains that loop or leave the file: reading reports, nothing is written.
  struct Chain {
    const char* what;
    int32_t link;
  } chains[] = {{"loop", a_first}, {"outside", 100000}, {"negative", -7}};
  for (const Chain& c : chains) {
    std::vector<uint8_t> bytes = good;
    // Overwrites one 32-bit little-endian word, placed by a's first page number, with the case's
    // link value.
    PutLE32(bytes.data() + 1024 + 4 * (a_first + 1), c.link);
    // Bytes beyond the last page (a killed writer may leave them) stay too.
    bytes.insert(bytes.end(), 8192, 0x5A);
    std::ofstream(path_, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    {
      TnvCompoundFileIntf fs(path_);
      fs.Open();
      int32_t h = fs.FileOpen("a.dat", fmOpenReadWrite);
      // Open succeeds; the bad chain is met only when opening a.dat reads it, and comes back as -1
      // with kOsGenFailure and the invalid-file message.
      EXPECT_LT(h, 0);
      EXPECT_EQ(fs.GetLastError(), kOsGenFailure) << c.what;
      EXPECT_EQ(fs.LastMessage(), FormatMessage(invalid, path_)) << c.what;
      // The write, the truncation and the delete that follow must all leave the file untouched.
      EXPECT_EQ(fs.FileWrite(h, "x", 1, 0), 0) << c.what;
      fs.SetFileSize(h, 0);
      EXPECT_FALSE(fs.DeleteFile("a.dat"));
      fs.Close();
    }
    std::ifstream back(path_, std::ios::binary);
    std::vector<uint8_t> after((std::istreambuf_iterator<char>(back)),
                               std::istreambuf_iterator<char>());
    // The file, including the extra trailing bytes, must match byte for byte what was written.
    EXPECT_TRUE(after == bytes) << c.what;
  }
  // Restores the good container so that fs_ can reconnect before TearDown.
  std::ofstream(path_, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(good.data()), static_cast<std::streamsize>(good.size()));
  fs_ = Connect();
}

TEST_F(ContainerTest, VersionZeroIsAccepted) {
  fs_->Close();
  {
    std::fstream f(path_, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(4);
    // Sets the version field at offset 4 to zero; Open must still accept the file.
    f.write("\0\0\0\0", 4);
  }
  fs_ = Connect();
  EXPECT_TRUE(fs_->IsOpen());
}

}  // namespace
}  // namespace vdb
