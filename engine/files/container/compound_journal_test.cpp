// Commits are all or nothing: a commit that fails at any step, a process
// that dies in one, or a machine that loses power leaves the container as
// its last finished commit made it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "engine/files/container/compound_create.h"
#include "engine/files/container/compound_file_intf.h"
#include "engine/files/container/container_test_util.h"
#include "engine/files/container/page_store.h"
#include "engine/files/fs/fault_file_system.h"
#include "engine/files/fs/os_errors.h"
#include "engine/files/fs/os_file_system.h"
#include "engine/files/fs/test_dir.h"

namespace vdb {
namespace {

std::string Pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed * 101 + i / 8192) & 0xFF);
  return s;
}

// Names, sizes and a hash of every file: short enough to print.
std::string Digest(const RawContainer& raw) {
  std::string out;
  for (const auto& [name, data] : raw.files) {
    uint64_t h = 1469598103934665603ull;
    for (char ch : data) h = (h ^ static_cast<uint8_t>(ch)) * 1099511628211ull;
    out += name + ":" + std::to_string(data.size()) + ":" + std::to_string(h) + " ";
  }
  return out;
}

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_ / "ToDo.vdbd";
    ASSERT_EQ(CreateCompoundFile(path_), 0);
    // The committed state A: two files, one of them spread over pages that
    // the change below rewrites, cuts and frees.
    auto fs = Connect(nullptr);
    Put(*fs, "a.dat", Pattern(5 * 8192 + 100, 1));
    Put(*fs, "b.dat", Pattern(3 * 8192, 2));
    fs->Close();
    state_a_ = ReadRawContainer(path_);
    ASSERT_EQ(state_a_.error, "");
  }
  std::unique_ptr<TnvCompoundFileIntf> Connect(TnvFileSystem* os) {
    auto fs = std::make_unique<TnvCompoundFileIntf>(path_);
    fs->SetShared(false);
    fs->SetOsFileSystem(os);
    fs->Open();
    return fs;
  }
  static void Put(TnvCompoundFileIntf& fs, const std::string& name, const std::string& data) {
    int32_t h = fs.FileCreate(name);
    ASSERT_GE(h, 32);
    ASSERT_EQ(fs.FileWrite(h, data.data(), static_cast<int32_t>(data.size()), 0),
              static_cast<int32_t>(data.size()));
    fs.FileClose(h);
  }
  // State B, written in one exclusive period and not yet committed: a.dat
  // rewritten in place and cut, b.dat deleted, c.dat new and large.
  void ChangeToB(TnvCompoundFileIntf& fs) {
    int32_t h = fs.FileOpen("a.dat", fmOpenReadWrite);
    ASSERT_EQ(fs.LockRange(h, true, 0, 1), 1);
    std::string a = Pattern(2 * 8192 + 7, 3);
    ASSERT_EQ(fs.FileWrite(h, a.data(), static_cast<int32_t>(a.size()), 0),
              static_cast<int32_t>(a.size()));
    fs.SetFileSize(h, static_cast<int64_t>(a.size()));
    ASSERT_TRUE(fs.DeleteFile("b.dat"));
    Put(fs, "c.dat", Pattern(9 * 8192 + 1, 4));
    fs.UnlockRange(h, true, 0, 1);
  }
  bool JournalExists() { return std::filesystem::exists(TnvPageStore::JournalName(path_)); }
  // A journal whose header is not cleared: the journal stays between
  // commits, its header cleared, and goes with the last user.
  bool JournalHot() {
    std::ifstream in(TnvPageStore::JournalName(path_), std::ios::binary);
    char magic[8] = {};
    return in.read(magic, 8) && std::string(magic, 7) == "VdbJrnl";
  }
  // The syncs one commit of ChangeToB makes, counted on a copy; the last
  // of them is the container's.
  uint64_t CommitSyncs() {
    constexpr FsOp op = FsOp::kSync;
    TestDir other;
    std::filesystem::copy_file(path_, other / "count.vdbd");
    TVdbFaultFileSystem fault(&os_);
    auto fs = std::make_unique<TnvCompoundFileIntf>(other / "count.vdbd");
    fs->SetShared(false);
    fs->SetOsFileSystem(&fault);
    fs->Open();
    ChangeToB(*fs);
    fault.FailAt(op, 0);
    EXPECT_TRUE(fs->FileSync(32));
    uint64_t calls = fault.Calls(op);
    fs->Close();
    return calls;
  }
  // Opens the container normally (rolling back what must be) and reads it.
  RawContainer Settled() {
    auto fs = Connect(nullptr);
    TnvFindFileRec rec;
    fs->FindFirst("*", 0, rec);
    fs->Close();
    return ReadRawContainer(path_);
  }

  TestDir dir_;
  std::string path_;
  RawContainer state_a_;
  TnvOSFileSystem os_;
};

TEST_F(JournalTest, AFinishedCommitLeavesNoJournal) {
  TVdbFaultFileSystem fault(&os_);
  auto fs = Connect(&fault);
  ChangeToB(*fs);
  ASSERT_TRUE(fs->FileSync(32));
  EXPECT_FALSE(JournalHot());
  fs->Close();
  EXPECT_FALSE(JournalExists());
  RawContainer b = ReadRawContainer(path_);
  EXPECT_EQ(b.error, "");
  EXPECT_EQ(b.files.size(), 2u);
  EXPECT_EQ(b.files["\\c.dat"], Pattern(9 * 8192 + 1, 4));
  EXPECT_EQ(b.files["\\a.dat"], Pattern(2 * 8192 + 7, 3));
}

TEST_F(JournalTest, ACommitThatFailsAtAnyStepLeavesTheLastCommit) {
  // Every create, write, size change and sync of the commit fails in turn,
  // once (the rollback then succeeds) or from then on (the rollback fails
  // too, and the next opening does it), until the commit no longer notices.
  struct Case {
    FsOp op;
    bool persistent;
  } cases[] = {{FsOp::kCreate, false}, {FsOp::kWrite, false}, {FsOp::kWrite, true},
               {FsOp::kSync, false},   {FsOp::kSync, true},   {FsOp::kSetSize, true}};
  const std::string original = path_ + ".orig";
  std::filesystem::copy_file(path_, original);
  int failed_commits = 0;
  for (const Case& c : cases) {
    for (uint64_t nth = 1;; ++nth) {
      SCOPED_TRACE(std::to_string(static_cast<int>(c.op)) + "/" + std::to_string(nth) +
                   (c.persistent ? "p" : ""));
      std::filesystem::copy_file(original, path_,
                                 std::filesystem::copy_options::overwrite_existing);
      TVdbFaultFileSystem fault(&os_);
      bool committed;
      {
        auto fs = Connect(&fault);
        ChangeToB(*fs);
        fault.FailAt(c.op, nth, c.persistent);
        committed = fs->FileSync(32);
        if (!committed) {
          ++failed_commits;
          EXPECT_EQ(fs->GetLastError(), kOsWriteFault);
          // The container now refuses writes until it is opened again.
          EXPECT_EQ(fs->FileWrite(32, "x", 1, 0), 0);
          EXPECT_EQ(fs->GetLastError(), kOsWriteFault);
        }
        fs->Close();
      }
      RawContainer after = Settled();
      EXPECT_EQ(after.error, "");
      EXPECT_FALSE(JournalExists());
      if (committed) {
        EXPECT_NE(Digest(after), Digest(state_a_));
        EXPECT_EQ(after.files.count("\\c.dat"), 1u);
        break;
      }
      EXPECT_EQ(Digest(after), Digest(state_a_));
      ASSERT_LT(nth, 50u);
    }
  }
  EXPECT_GE(failed_commits, 8);
}

TEST_F(JournalTest, ALeftJournalIsRolledBackByTheNextLockTaken) {
  auto reader = Connect(nullptr);
  int32_t r = reader->FileOpen("a.dat", fmOpenRead);
  std::string a(static_cast<size_t>(reader->FileSize(r)), '\0');
  ASSERT_EQ(reader->FileRead(r, a.data(), static_cast<int32_t>(a.size()), 0),
            static_cast<int32_t>(a.size()));
  for (int i = 0; i < 100 && reader->container()->lock_state() != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  {
    // A writer whose commit and rollback both fail half-way leaves its
    // journal and a half-written container.
    const uint64_t container_sync = CommitSyncs();
    TVdbFaultFileSystem fault(&os_);
    auto fs = Connect(&fault);
    ChangeToB(*fs);
    fault.FailAt(FsOp::kSync, container_sync, true);
    EXPECT_FALSE(fs->FileSync(32));
    fs->Close();
  }
  ASSERT_TRUE(JournalHot());
  // A read-only opening cannot roll back, so it does not read either.
  {
    TnvCompoundFileIntf ro(path_);
    ro.SetReadOnly(true);
    ro.SetShared(false);
    EXPECT_THROW(ro.Open(), EInOutError);
  }
  std::string again(a.size(), '\0');
  ASSERT_EQ(reader->FileRead(r, again.data(), static_cast<int32_t>(again.size()), 0),
            static_cast<int32_t>(again.size()));
  EXPECT_EQ(again, a);
  EXPECT_FALSE(JournalHot());
  reader->Close();
  EXPECT_EQ(Digest(ReadRawContainer(path_)), Digest(state_a_));
}

TEST_F(JournalTest, AJournalOfTheByteWiseFormIsStillRolledBack) {
  {
    const uint64_t container_sync = CommitSyncs();
    TVdbFaultFileSystem fault(&os_);
    auto fs = Connect(&fault);
    ChangeToB(*fs);
    fault.FailAt(FsOp::kSync, container_sync, true);
    EXPECT_FALSE(fs->FileSync(32));
    fs->Close();
  }
  ASSERT_TRUE(JournalHot());
  // Rewrite the journal as an older build wrote it: a 40-byte header with
  // magic "VdbJrnl1" and a record count, records of number, a byte-wise
  // FNV-1a sum (over number, then page bytes) and the page, page 0 first.
  const std::string name = TnvPageStore::JournalName(path_);
  std::string j;
  {
    std::ifstream in(name, std::ios::binary);
    j.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  auto fnv = [](const char* p, size_t n, uint32_t h) {
    for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<uint8_t>(p[i])) * 16777619u;
    return h;
  };
  auto put = [](std::string& to, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) to[at + k] = static_cast<char>(v >> (8 * k));
  };
  ASSERT_EQ(j.compare(0, 8, "VdbJrnl3"), 0);
  std::string old(512, '\0');
  old.replace(0, 8, "VdbJrnl1");
  old.replace(8, 12, j, 8, 12);  // mark and page count
  uint32_t records = 0;
  for (size_t at = 512; at + 16 + 8192 <= j.size() && j.compare(at, 8, "VdbCommt") != 0;
       at += 16 + 8192) {
    std::string rec(8 + 8192, '\0');
    rec.replace(0, 4, j, at, 4);
    rec.replace(8, 8192, j, at + 16, 8192);
    put(rec, 4, fnv(rec.data() + 8, 8192, fnv(rec.data(), 4, 2166136261u)));
    old += rec;
    ++records;
  }
  ASSERT_GT(records, 1u);
  ASSERT_EQ(old.compare(512, 4, std::string(4, '\0')), 0);  // page 0 first
  put(old, 20, records);
  put(old, 24, 8192);
  put(old, 28, fnv(old.data(), 28, 2166136261u));
  put(old, 32, 0);  // not the header page the commit wrote
  put(old, 36, fnv(old.data(), 36, 2166136261u));
  {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(old.data(), static_cast<std::streamsize>(old.size()));
  }
  RawContainer after = Settled();
  EXPECT_EQ(after.error, "");
  EXPECT_FALSE(JournalExists());
  EXPECT_EQ(Digest(after), Digest(state_a_));
}

TEST_F(JournalTest, AJournalWhoseCommitFinishedIsNotRolledBack) {
  // The commit clears its journal's header after the last sync; the power
  // goes before that reached the disk (and the journal was not removed).
  TVdbFaultFileSystem fault(&os_);
  {
    auto fs = Connect(&fault);
    ChangeToB(*fs);
    fault.StartRecording();
    ASSERT_TRUE(fs->FileSync(32));
    EXPECT_FALSE(JournalHot());
    fault.FailAt(FsOp::kDelete, 1, true);
    fs->Close();
  }
  fault.SimulatePowerLoss(TVdbFaultFileSystem::LossFate::kDrop);
  EXPECT_TRUE(JournalHot());
  RawContainer after = Settled();
  EXPECT_EQ(after.error, "");
  EXPECT_EQ(after.files["\\c.dat"], Pattern(9 * 8192 + 1, 4));
  EXPECT_EQ(after.files["\\a.dat"], Pattern(2 * 8192 + 7, 3));
  EXPECT_FALSE(JournalExists());
}

// A finished commit whose emptied journal had not reached the disk, then
// the next commit loses power before its journal was synced: whatever part
// of the new journal reached the disk over the old one, the container stays
// as the finished commit left it.
TEST_F(JournalTest, AStaleJournalPartlyOverwrittenIsNotRolledBack) {
  const std::string original = path_ + ".orig";
  std::filesystem::copy_file(path_, original);
  int hot = 0;
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    std::filesystem::copy_file(original, path_, std::filesystem::copy_options::overwrite_existing);
    TVdbFaultFileSystem fault(&os_);
    {
      auto fs = Connect(&fault);
      ChangeToB(*fs);
      fault.StartRecording();
      ASSERT_TRUE(fs->FileSync(32));
      // The next change rewrites both files in place, so that its journal
      // holds more records than the last one.
      int32_t a = fs->FileOpen("a.dat", fmOpenReadWrite);
      int32_t c = fs->FileOpen("c.dat", fmOpenReadWrite);
      ASSERT_EQ(fs->LockRange(a, true, 0, 1), 1);
      std::string a2 = Pattern(2 * 8192 + 7, 5), c2 = Pattern(9 * 8192 + 1, 6);
      fs->FileWrite(a, a2.data(), static_cast<int32_t>(a2.size()), 0);
      fs->FileWrite(c, c2.data(), static_cast<int32_t>(c2.size()), 0);
      fs->UnlockRange(a, true, 0, 1);
      fault.PowerOffAtSync(1);
      EXPECT_FALSE(fs->FileSync(a));
      fs->Close();
    }
    fault.SimulatePowerLoss(seed);
    if (JournalHot()) ++hot;
    RawContainer after = Settled();
    EXPECT_EQ(after.error, "");
    EXPECT_EQ(after.files["\\c.dat"], Pattern(9 * 8192 + 1, 4));
    EXPECT_EQ(after.files["\\a.dat"], Pattern(2 * 8192 + 7, 3));
  }
  EXPECT_GT(hot, 0);
}

// The power goes while page 0 is written: its first sector, with the
// commit's mark, reached the disk and the rest did not. The mark alone must
// not make the commit count as finished.
TEST_F(JournalTest, AHeaderPageTornAfterItsMarkIsRolledBack) {
  std::string old_page0(8192, '\0');
  {
    std::ifstream in(path_, std::ios::binary);
    in.read(old_page0.data(), 8192);
  }
  const uint64_t container_sync = CommitSyncs();
  TVdbFaultFileSystem fault(&os_);
  fault.StartRecording();
  {
    auto fs = Connect(&fault);
    ChangeToB(*fs);
    fault.PowerOffAtSync(container_sync);
    EXPECT_FALSE(fs->FileSync(32));
    fs->Close();
  }
  fault.SimulatePowerLoss(TVdbFaultFileSystem::LossFate::kKeep);
  ASSERT_TRUE(JournalHot());
  {
    std::fstream io(path_, std::ios::binary | std::ios::in | std::ios::out);
    io.seekp(512);
    io.write(old_page0.data() + 512, 8192 - 512);
  }
  RawContainer after = Settled();
  EXPECT_EQ(after.error, "");
  EXPECT_EQ(Digest(after), Digest(state_a_));
  EXPECT_FALSE(JournalExists());
}

// A transaction larger than the cache spills pages to the file before its
// commit, each spill a sync of the journal and writes in place: the power
// going at any of those syncs or the commit's still leaves one whole state.
TEST_F(JournalTest, PowerLossInASpillingTransactionKeepsOneWholeState) {
  constexpr int kPages = 40;
  {
    auto fs = Connect(nullptr);
    Put(*fs, "d.dat", Pattern(kPages * 8192, 7));
    fs->Close();
  }
  const RawContainer before = ReadRawContainer(path_);
  const std::string original = path_ + ".orig";
  std::filesystem::copy_file(path_, original);
  auto change = [&](TnvCompoundFileIntf& fs) {
    fs.SetCacheBudget(16 * 8192);
    int32_t d = fs.FileOpen("d.dat", fmOpenReadWrite);
    EXPECT_EQ(fs.LockRange(d, true, 0, 1), 1);
    std::string data = Pattern(kPages * 8192, 8);
    for (int i = 0; i < kPages; ++i) {
      const int p = (i * 13) % kPages;
      fs.FileWrite(d, data.data() + int64_t{p} * 8192, 8192, int64_t{p} * 8192);
    }
    // ChangeToB without its checks: once the power is gone, writes fail.
    int32_t a = fs.FileOpen("a.dat", fmOpenReadWrite);
    std::string a2 = Pattern(2 * 8192 + 7, 3);
    fs.FileWrite(a, a2.data(), static_cast<int32_t>(a2.size()), 0);
    fs.SetFileSize(a, static_cast<int64_t>(a2.size()));
    fs.DeleteFile("b.dat");
    int32_t c = fs.FileCreate("c.dat");
    std::string c2 = Pattern(9 * 8192 + 1, 4);
    if (c >= 0) fs.FileWrite(c, c2.data(), static_cast<int32_t>(c2.size()), 0);
    fs.UnlockRange(d, true, 0, 1);
    return d;
  };
  RawContainer after_change;
  uint64_t syncs = 0;
  {
    TVdbFaultFileSystem fault(&os_);
    auto fs = Connect(&fault);
    const int32_t d = change(*fs);
    EXPECT_GT(fs->container()->spills(), 0);
    ASSERT_TRUE(fs->FileSync(d));
    syncs = fault.Calls(FsOp::kSync);
    fs->Close();
    after_change = ReadRawContainer(path_);
    ASSERT_EQ(after_change.error, "");
  }
  ASSERT_GT(syncs, 3u);
  int seen_before = 0, seen_after = 0;
  for (uint64_t cut = 1; cut <= syncs + 1; ++cut) {
    // Seeds 1 to 3 keep, drop or tear each unsynced write; seed 0 keeps all.
    for (uint64_t seed = 0; seed <= 3; ++seed) {
      SCOPED_TRACE(std::to_string(cut) + "/" + std::to_string(seed));
      std::filesystem::copy_file(original, path_,
                                 std::filesystem::copy_options::overwrite_existing);
      TVdbFaultFileSystem fault(&os_);
      fault.StartRecording();
      if (cut <= syncs) fault.PowerOffAtSync(cut);
      {
        auto fs = Connect(&fault);
        fs->FileSync(change(*fs));
        fs->Close();
      }
      if (seed == 0) {
        fault.SimulatePowerLoss(TVdbFaultFileSystem::LossFate::kKeep);
      } else {
        fault.SimulatePowerLoss(seed);
      }
      RawContainer after = Settled();
      EXPECT_EQ(after.error, "");
      if (Digest(after) == Digest(before)) {
        ++seen_before;
      } else {
        EXPECT_EQ(Digest(after), Digest(after_change));
        ++seen_after;
      }
    }
  }
  EXPECT_GT(seen_before, 0);
  EXPECT_GT(seen_after, 0);
}

TEST_F(JournalTest, PowerLossInACommitKeepsOneWholeState) {
  RawContainer state_b;
  {
    // State B as a finished commit would leave it, for comparison.
    TestDir other;
    std::filesystem::copy_file(path_, other / "b.vdbd");
    auto fs = std::make_unique<TnvCompoundFileIntf>(other / "b.vdbd");
    fs->Open();
    ChangeToB(*fs);
    fs->Close();
    state_b = ReadRawContainer(other / "b.vdbd");
  }
  const std::string original = path_ + ".orig";
  std::filesystem::copy_file(path_, original);
  int seen_a = 0, seen_b = 0;
  const uint64_t syncs = CommitSyncs();
  for (uint64_t cut = 1; cut <= syncs + 1; ++cut) {
    for (uint64_t seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(std::to_string(cut) + "/" + std::to_string(seed));
      std::filesystem::copy_file(original, path_,
                                 std::filesystem::copy_options::overwrite_existing);
      TVdbFaultFileSystem fault(&os_);
      fault.StartRecording();
      {
        auto fs = Connect(&fault);
        ChangeToB(*fs);
        // The power goes at the cut-th sync of the commit (or after it).
        if (cut <= syncs) fault.FailAt(FsOp::kSync, cut, true);
        fs->FileSync(32);
        fs->Close();
      }
      fault.SimulatePowerLoss(seed);
      RawContainer raw_before = ReadRawContainer(path_);
      RawContainer after;
      try {
        after = Settled();
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what() << " raw: " << raw_before.error << " journal " << JournalExists();
        continue;
      }
      EXPECT_EQ(after.error, "");
      if (Digest(after) == Digest(state_a_)) {
        ++seen_a;
      } else {
        EXPECT_EQ(Digest(after), Digest(state_b));
        ++seen_b;
      }
      if (cut > syncs) {
        EXPECT_EQ(Digest(after), Digest(state_b));
      }
    }
  }
  EXPECT_GT(seen_a, 0);
  EXPECT_GT(seen_b, 0);
}

}  // namespace
}  // namespace vdb
