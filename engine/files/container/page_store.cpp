// Page I/O of a container file with its rollback journal.
//
// Invariants:
// - Between commits, no page below committed_ that was in use at the last
//   commit is written to the file before its original is in the journal
//   and the journal is synced; kept_ holds the ones written back since and
//   not spilled. A page free at the last commit may be written at once.
// - written_ holds the checksum of what this epoch put into every page it
//   wrote to the file and still uses; the commit record lists it, with the
//   kept pages and page 0.
// - Page 0 is written only by the commit (never spilled), after the commit
//   record is synced; so page 0 carries a journal's mark only when that
//   journal's commit record is on the disk.
// - A rollback writes page 0 back and syncs it before any other page.
// - Journal layout ("VdbJrnl3"): a header at 0 (magic, mark, page count of
//   the last commit, page size, checksum of the 28 bytes before it);
//   records from byte 512 on, each the page number, 4 zero bytes, a 64-bit
//   checksum of the page bytes salted with the mark and the number, and the
//   page's original bytes; after the last record the commit record (magic
//   "VdbCommt", mark, page count, entry count, entries of page number and
//   64-bit checksum, and a checksum of all that salted with the mark).
// - The earlier forms: a 40-byte header ("VdbJrnl2": records summed eight
//   bytes at a time; "VdbJrnl1": byte by byte) with the mark, the page
//   count, the record count, the page size, a header checksum, the checksum
//   of the header page the commit writes and a checksum of all that;
//   records of number, checksum and bytes from 512 on.
#include "engine/files/container/page_store.h"

#include <algorithm>
#include <cstring>

#include "engine/files/container/compound_error.h"
#include "engine/files/container/compound_format.h"
#include "engine/files/fs/os_env.h"
#include "engine/files/fs/os_errors.h"

namespace vdb {

namespace {

constexpr char kMagic[8] = {'V', 'd', 'b', 'J', 'r', 'n', 'l', '3'};
constexpr char kMagicWide[8] = {'V', 'd', 'b', 'J', 'r', 'n', 'l', '2'};
constexpr char kMagicBytewise[8] = {'V', 'd', 'b', 'J', 'r', 'n', 'l', '1'};
constexpr char kCommitMagic[8] = {'V', 'd', 'b', 'C', 'o', 'm', 'm', 't'};
constexpr int kHeaderSize = 32;
constexpr int kOldHeaderSize = 40;
constexpr int kOldHeaderPageSumAt = 32;
constexpr int64_t kRecordsStart = 512;
constexpr int kRecordHead = 16;
constexpr int kRecordSize = kRecordHead + kCfPageSize;
constexpr int kOldRecordSize = 8 + kCfPageSize;
constexpr int kCommitHead = 24;
constexpr int kCommitEntry = 12;
constexpr int kRecordsPerWrite = 32;
// Fresh pages gathered before they are written: enough for few requests,
// little enough to count as the cache's fixed overhead.
constexpr size_t kRunBytes = 256 * 1024;
// A journal up to this size is kept between commits; a larger one is cut.
constexpr int64_t kKeptJournalBytes = int64_t{4} << 20;

uint32_t Checksum(const uint8_t* p, size_t n, uint32_t h = 2166136261u) {
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

// FNV-1a over 64-bit little-endian words in four interleaved lanes: a
// commit sums every page it copies aside or writes, and the byte-wise form
// was most of a commit's time.
uint64_t Lanes(const uint8_t* p, size_t n, uint64_t seed) {
  constexpr uint64_t kPrime = 1099511628211ull;
  constexpr uint64_t kBasis = 14695981039346656037ull;
  uint64_t lane[4] = {kBasis ^ seed, kBasis + 1, kBasis + 2, kBasis + 3};
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    for (int k = 0; k < 4; ++k) {
      lane[k] = (lane[k] ^ static_cast<uint64_t>(GetLE64(p + i + 8 * k))) * kPrime;
    }
  }
  uint64_t h = lane[0];
  for (int k = 1; k < 4; ++k) h = (h ^ lane[k]) * kPrime;
  for (; i < n; ++i) h = (h ^ p[i]) * kPrime;
  return h;
}

uint64_t WideSum(const uint8_t* p, size_t n, uint64_t seed) {
  const uint64_t h = Lanes(p, n, seed);
  return h ^ (h >> 29);
}

uint32_t OldRecordChecksum(const uint8_t* record, bool bytewise) {
  if (bytewise) return Checksum(record + 8, kCfPageSize, Checksum(record, 4));
  const uint64_t h = Lanes(record + 8, kCfPageSize, Checksum(record, 4));
  return static_cast<uint32_t>(h ^ (h >> 32));
}

uint64_t RecordSum(uint64_t mark, int32_t page, const uint8_t* data) {
  return WideSum(data, kCfPageSize, mark ^ (static_cast<uint64_t>(page) * 0x9E3779B97F4A7C15ull));
}

// What a reader takes from page 0: the header up to the lock bytes and
// everything from the table on.
uint32_t OldHeaderPageChecksum(const uint8_t* page0) {
  return Checksum(page0 + kCfUnreadEnd, kCfPageSize - kCfUnreadEnd, Checksum(page0, kCfLockFirst));
}

// The checksum a commit record holds for a page: for page 0 only the bytes
// a reader takes.
uint64_t PageSum(int32_t page, const uint8_t* data) {
  if (page != 0) return WideSum(data, kCfPageSize, 1);
  return WideSum(data + kCfUnreadEnd, kCfPageSize - kCfUnreadEnd, WideSum(data, kCfLockFirst, 0));
}

// Closes a handle of the OS file system when it goes out of scope.
class HandleCloser {
 public:
  HandleCloser(TnvFileSystem* os, int32_t handle) : os_(os), handle_(handle) {}
  ~HandleCloser() { Close(); }
  HandleCloser(const HandleCloser&) = delete;
  HandleCloser& operator=(const HandleCloser&) = delete;
  void Close() {
    if (handle_ >= 0) os_->FileClose(handle_);
    handle_ = -1;
  }

 private:
  TnvFileSystem* os_;
  int32_t handle_;
};

}  // namespace

TnvPageStore::TnvPageStore(TnvFileSystem* os, int32_t handle, std::string container_path)
    : os_(os),
      handle_(handle),
      path_(std::move(container_path)),
      journal_path_(JournalName(path_)) {}

void TnvPageStore::PageSums::Reset(int32_t base) {
  base_ = base;
  low_.clear();
  high_.clear();
  has_.clear();
}

void TnvPageStore::PageSums::Set(int32_t page, uint64_t sum) {
  if (page < base_) {
    low_[page] = sum;
    return;
  }
  const auto i = static_cast<size_t>(page - base_);
  if (i >= high_.size()) {
    high_.resize(i + 1, 0);
    has_.resize(i + 1, 0);
  }
  high_[i] = sum;
  has_[i] = 1;
}

void TnvPageStore::PageSums::Erase(int32_t page) {
  if (page < base_) {
    low_.erase(page);
  } else if (static_cast<size_t>(page - base_) < has_.size()) {
    has_[static_cast<size_t>(page - base_)] = 0;
  }
}

void TnvPageStore::PageSums::EraseFrom(int32_t page_count) {
  std::erase_if(low_, [&](const auto& w) { return w.first >= page_count; });
  const size_t keep = page_count <= base_ ? 0 : static_cast<size_t>(page_count - base_);
  if (high_.size() > keep) {
    high_.resize(keep);
    has_.resize(keep);
  }
}

TnvPageStore::~TnvPageStore() {
  if (journal_ >= 0) os_->FileClose(journal_);
}

std::string TnvPageStore::JournalName(const std::string& container_path) {
  return container_path + "-journal";
}

void TnvPageStore::BeginEpoch(int32_t page_count) {
  committed_ = page_count;
  free_known_ = false;
  free_at_start_.clear();
  kept_.clear();
  run_.clear();
  wrote_new_ = false;
  written_.Reset(page_count);
  journalled_.clear();
  container_touched_ = false;
  if (journal_ >= 0) {
    os_->FileClose(journal_);
    journal_ = -1;
  }
}

void TnvPageStore::CommitFailed() {
  throw EnvCompoundFileError("Fatal compound file error: Cannot commit page");
}

bool TnvPageStore::Sync(int32_t handle) {
  ++syncs_;
  return os_->FileSync(handle);
}

bool TnvPageStore::ReadRaw(int32_t page, uint8_t* data, bool* failed) {
  int32_t n = os_->FileRead(handle_, data, kCfPageSize, int64_t{page} * kCfPageSize);
  if (failed != nullptr) *failed = n < 0;
  if (n < 0) n = 0;
  if (n < kCfPageSize) std::memset(data + n, 0, static_cast<size_t>(kCfPageSize - n));
  return n == kCfPageSize;
}

bool TnvPageStore::WriteRaw(int32_t page, const uint8_t* data) {
  return os_->FileWrite(handle_, data, kCfPageSize, int64_t{page} * kCfPageSize) == kCfPageSize;
}

void TnvPageStore::ReadPage(int32_t page, uint8_t* data, bool header_page) {
  auto it = kept_.find(page);
  if (it != kept_.end()) {
    std::memcpy(data, it->second.get(), kCfPageSize);
    return;
  }
  if (!run_.empty() && page >= run_first_ &&
      int64_t{page - run_first_} * kCfPageSize < static_cast<int64_t>(run_.size())) {
    std::memcpy(data, run_.data() + int64_t{page - run_first_} * kCfPageSize, kCfPageSize);
    return;
  }
  int64_t at = int64_t{page} * kCfPageSize;
  bool whole;
  bool failed = false;
  if (header_page) {
    // The lock bytes and what follows them up to the table are never read,
    // so that other processes' byte locks cannot get in the way.
    int32_t a = os_->FileRead(handle_, data, kCfLockFirst, at);
    int32_t b =
        os_->FileRead(handle_, data + kCfUnreadEnd, kCfPageSize - kCfUnreadEnd, at + kCfUnreadEnd);
    std::memset(data + kCfLockFirst, 0, kCfUnreadEnd - kCfLockFirst);
    whole = a == kCfLockFirst && b == kCfPageSize - kCfUnreadEnd;
    failed = a < 0 || b < 0;
    if (!whole) {
      if (a < kCfLockFirst) std::memset(data, 0, kCfLockFirst);
      std::memset(data + kCfUnreadEnd, 0, kCfPageSize - kCfUnreadEnd);
    }
  } else {
    whole = ReadRaw(page, data, &failed);
  }
  // A page taken since the last commit may not have reached the file yet
  // (it reads as zeros); a committed page must be there, and a read that
  // fails says nothing of what the page holds.
  if (failed) throw EnvCompoundFileError("Cannot read page " + std::to_string(page));
  if (!whole && page < committed_) {
    throw EnvCompoundFileError(
        FormatMessage("File %s is not a valid Norvane Compound file.", path_));
  }
}

void TnvPageStore::LoadFreeAtStart() {
  free_known_ = true;
  free_at_start_.assign(static_cast<size_t>(committed_), false);
  // Nothing committed has been written since the last commit, so the file
  // holds the committed allocation table. Whatever does not add up leaves
  // the set empty: then every committed page is journalled.
  std::vector<uint8_t> page0(kCfPageSize);
  if (!ReadRaw(0, page0.data()) || GetLE32(page0.data() + kCfOffPageCount) != committed_) return;
  std::vector<std::vector<uint8_t>> table{page0};
  std::vector<int32_t> table_pages{0};
  auto entry = [&](int32_t n, int32_t& value) {
    int64_t pos = kCfTableStart + int64_t{4} * n;
    size_t idx = static_cast<size_t>(pos / kCfPageSize);
    while (table.size() <= idx) {
      int32_t last = table_pages.back();
      int64_t link_pos = kCfTableStart + int64_t{4} * last;
      size_t link_idx = static_cast<size_t>(link_pos / kCfPageSize);
      if (link_idx >= table.size()) return false;
      int32_t next = GetLE32(table[link_idx].data() + link_pos % kCfPageSize);
      if (next <= 0 || next >= committed_) return false;
      std::vector<uint8_t> buf(kCfPageSize);
      if (!ReadRaw(next, buf.data())) return false;
      table_pages.push_back(next);
      table.push_back(std::move(buf));
    }
    value = GetLE32(table[idx].data() + pos % kCfPageSize);
    return true;
  };
  std::vector<bool> free(static_cast<size_t>(committed_), false);
  int32_t p = GetLE32(page0.data() + kCfOffFreeHead);
  for (int32_t steps = 0; p != kCfEndOfChain; ++steps) {
    if (p < 2 || p >= committed_ || steps >= committed_ || free[p]) return;
    free[p] = true;
    if (!entry(p, p)) return;
  }
  free_at_start_ = std::move(free);
}

void TnvPageStore::WritePage(int32_t page, const uint8_t* data) {
  if (page < 0) CommitFailed();
  // Committed pages wait for the commit (or a spill); new ones, and pages
  // that were free at the last commit (their content belongs to nothing),
  // are gathered into runs.
  bool committed = page < committed_;
  if (committed) {
    if (!free_known_) LoadFreeAtStart();
    if (free_at_start_[page]) committed = false;
  }
  if (committed) {
    auto& slot = kept_[page];
    if (!slot) slot = std::make_unique<uint8_t[]>(kCfPageSize);
    std::memcpy(slot.get(), data, kCfPageSize);
    return;
  }
  int32_t in_run = static_cast<int32_t>(run_.size() / kCfPageSize);
  if (!run_.empty() && page >= run_first_ && page < run_first_ + in_run) {
    std::memcpy(run_.data() + int64_t{page - run_first_} * kCfPageSize, data, kCfPageSize);
    return;
  }
  if (run_.empty() || page != run_first_ + in_run || run_.size() >= kRunBytes) {
    FlushFresh();
    run_first_ = page;
  }
  run_.insert(run_.end(), data, data + kCfPageSize);
}

void TnvPageStore::Forget(int32_t page) {
  kept_.erase(page);
  // What a freed page holds belongs to nothing: the commit need not find it.
  written_.Erase(page);
  // A freed page inside the gathered run is written all the same: it holds
  // what was written back before it was freed, and belongs to nothing.
  if (!run_.empty() && page == run_first_ + static_cast<int32_t>(run_.size() / kCfPageSize) - 1) {
    run_.resize(run_.size() - kCfPageSize);
  }
}

void TnvPageStore::Shrink(int32_t page_count) {
  kept_.erase(kept_.lower_bound(page_count), kept_.end());
  written_.EraseFrom(page_count);
  if (!run_.empty() && run_first_ >= page_count) run_.clear();
  if (!run_.empty()) {
    run_.resize(std::min(run_.size(), size_t(page_count - run_first_) * kCfPageSize));
  }
  int64_t keep = int64_t{std::max(page_count, committed_)} * kCfPageSize;
  try {
    if (os_->FileSize(handle_) > keep) os_->SetFileSize(handle_, keep);
  } catch (const EInOutError&) {
    // The file stays longer than its pages; the next commit sets its length.
  }
}

bool TnvPageStore::SyncContainerLength(int32_t page_count) {
  int64_t want = int64_t{page_count} * kCfPageSize;
  try {
    if (os_->FileSize(handle_) != want) os_->SetFileSize(handle_, want);
  } catch (const EInOutError&) {
    return false;
  }
  return true;
}

void TnvPageStore::StartJournal(const uint8_t* page0) {
  int32_t jh = os_->FileOpen(journal_path_, fmOpenReadWrite | fmShareDenyNone | fmOwnFile);
  bool created = false;
  if (jh < 0) {
    jh = os_->FileCreate(journal_path_);
    if (jh < 0) CommitFailed();
    created = true;
  }
  journal_ = jh;
  // A journal new under its name must be found after a power loss too.
  if (created && !os_->SyncDirectory(journal_path_)) CommitFailed();
  uint64_t old_mark = static_cast<uint64_t>(GetLE64(page0 + kCfOffCommitMark));
  do {
    mark_ =
        (uint64_t{VdbEnv().Random(0xFFFFFFFFu)} << 32 | VdbEnv().Random(0xFFFFFFFFu)) ^ ++sequence_;
  } while (mark_ == 0 || mark_ == old_mark);
  uint8_t h[kHeaderSize] = {};
  std::memcpy(h, kMagic, 8);
  PutLE64(h + 8, static_cast<int64_t>(mark_));
  PutLE32(h + 16, committed_);
  PutLE32(h + 20, kCfPageSize);
  PutLEU32(h + 28, Checksum(h, 28));
  if (os_->FileWrite(journal_, h, kHeaderSize, 0) != kHeaderSize) CommitFailed();
  journal_end_ = kRecordsStart;
  journalled_.assign(static_cast<size_t>(committed_), false);
}

void TnvPageStore::JournalOriginals(const std::vector<int32_t>& pages) {
  std::vector<uint8_t> buf;
  buf.reserve(static_cast<size_t>(kRecordsPerWrite) * kRecordSize);
  auto flush = [&] {
    if (buf.empty()) return;
    int32_t n = static_cast<int32_t>(buf.size());
    if (os_->FileWrite(journal_, buf.data(), n, journal_end_) != n) CommitFailed();
    journal_end_ += n;
    buf.clear();
  };
  for (int32_t page : pages) {
    if (page < 0 || page >= committed_ || journalled_[page]) continue;
    size_t off = buf.size();
    buf.resize(off + kRecordSize);
    uint8_t* rec = buf.data() + off;
    PutLE32(rec, page);
    PutLE32(rec + 4, 0);
    // A committed page the file is short of counts as zeros, which is what
    // a reader of the old state saw too; one that cannot be read has no
    // original to keep.
    bool failed = false;
    ReadRaw(page, rec + kRecordHead, &failed);
    if (failed) CommitFailed();
    PutLE64(rec + 8, static_cast<int64_t>(RecordSum(mark_, page, rec + kRecordHead)));
    journalled_[page] = true;
    if (buf.size() == static_cast<size_t>(kRecordsPerWrite) * kRecordSize) flush();
  }
  flush();
}

void TnvPageStore::EndJournal() {
  if (journal_ < 0) return;
  // Its header is cleared, and the file stays for the next commit: neither
  // needs a change to the directory, nor (as cutting the file would) a
  // commit of the file system's own journal. Whether this reaches the disk
  // does not matter (a journal whose commit finished is known as such). A
  // journal grown large by a big transaction is cut instead.
  if (journal_end_ > kKeptJournalBytes) {
    try {
      os_->SetFileSize(journal_, 0);
    } catch (const EInOutError&) {
      ClearJournalHeader(journal_);
    }
  } else {
    ClearJournalHeader(journal_);
  }
  os_->FileClose(journal_);
  journal_ = -1;
}

void TnvPageStore::ClearJournalHeader(int32_t jh) {
  const uint8_t zeros[kHeaderSize] = {};
  os_->FileWrite(jh, zeros, kHeaderSize, 0);
}

void TnvPageStore::WriteRuns(const PageMap& pages, int32_t below, bool skip_zero, bool note_sums) {
  // Consecutive pages go to the file in one request each.
  std::vector<uint8_t> run;
  int32_t first = -1, next = -1;
  auto flush = [&] {
    if (run.empty()) return;
    int32_t n = static_cast<int32_t>(run.size());
    if (os_->FileWrite(handle_, run.data(), n, int64_t{first} * kCfPageSize) != n) CommitFailed();
    run.clear();
  };
  for (const auto& [page, data] : pages) {
    if (page >= below) break;
    if (skip_zero && page == 0) continue;
    if (page != next || run.size() >= kRunBytes) {
      flush();
      first = page;
    }
    run.insert(run.end(), data.get(), data.get() + kCfPageSize);
    if (note_sums) written_.Set(page, PageSum(page, data.get()));
    next = page + 1;
  }
  flush();
}

void TnvPageStore::FlushFresh() {
  if (run_.empty()) return;
  int32_t n = static_cast<int32_t>(run_.size());
  if (os_->FileWrite(handle_, run_.data(), n, int64_t{run_first_} * kCfPageSize) != n) {
    CommitFailed();
  }
  for (int32_t i = 0; i < n / kCfPageSize; ++i) {
    written_.Set(run_first_ + i, PageSum(run_first_ + i, run_.data() + int64_t{i} * kCfPageSize));
  }
  run_.clear();  // the capacity stays for the next run
  wrote_new_ = true;
}

void TnvPageStore::Spill() {
  std::vector<int32_t> pages;
  for (const auto& [page, data] : kept_) {
    if (page != 0) pages.push_back(page);
  }
  if (pages.empty()) return;
  if (journal_ < 0) {
    uint8_t mark[8] = {};
    os_->FileRead(handle_, mark, 8, kCfOffCommitMark);
    uint8_t head[kCfOffCommitMark + 8] = {};
    std::memcpy(head + kCfOffCommitMark, mark, 8);
    StartJournal(head);
  }
  JournalOriginals(pages);
  if (!Sync(journal_)) CommitFailed();
  container_touched_ = true;
  WriteRuns(kept_, committed_, true, true);
  for (int32_t page : pages) kept_.erase(page);
}

void TnvPageStore::Commit(int32_t page_count, uint8_t* page0) {
  if (kept_.empty() && run_.empty() && !wrote_new_ && page_count == committed_) return;
  FlushFresh();
  if (journal_ < 0) StartJournal(page0);
  // Only pages that keep a place in the container are overwritten; pages
  // cut off at the end are cut only once the commit has happened, so their
  // old content needs no copy.
  std::vector<int32_t> pages{0};
  for (const auto& [page, data] : kept_) {
    if (page != 0 && page < page_count) pages.push_back(page);
  }
  JournalOriginals(pages);

  std::vector<uint8_t> final0(page0, page0 + kCfPageSize);
  PutLE64(final0.data() + kCfOffCommitMark, static_cast<int64_t>(mark_));
  // The commit record: every page written and still used, with what it
  // holds now (a kept page's sum over an earlier write of the same page).
  std::vector<uint8_t> record(kCommitHead);
  int32_t entries = 0;
  auto add = [&](int32_t page, uint64_t sum) {
    const size_t at = record.size();
    record.resize(at + kCommitEntry);
    PutLE32(record.data() + at, page);
    PutLE64(record.data() + at + 4, static_cast<int64_t>(sum));
    ++entries;
  };
  written_.ForEach([&](int32_t page, uint64_t sum) {
    if (page < page_count && page != 0 && kept_.count(page) == 0) add(page, sum);
  });
  for (const auto& [page, data] : kept_) {
    if (page < page_count && page != 0) add(page, PageSum(page, data.get()));
  }
  add(0, PageSum(0, final0.data()));
  std::memcpy(record.data(), kCommitMagic, 8);
  PutLE64(record.data() + 8, static_cast<int64_t>(mark_));
  PutLE32(record.data() + 16, page_count);
  PutLE32(record.data() + 20, entries);
  const size_t at = record.size();
  record.resize(at + 8);
  PutLE64(record.data() + at, static_cast<int64_t>(WideSum(record.data(), at, mark_)));
  const int32_t n = static_cast<int32_t>(record.size());
  if (os_->FileWrite(journal_, record.data(), n, journal_end_) != n) CommitFailed();
  if (!Sync(journal_)) CommitFailed();
  container_touched_ = true;

  // The commit record holds their sums already.
  WriteRuns(kept_, page_count, true, false);
  if (!WriteRaw(0, final0.data())) CommitFailed();
  // Pages taken but never written still need their place in the file.
  int64_t want = int64_t{page_count} * kCfPageSize;
  try {
    if (os_->FileSize(handle_) < want) os_->SetFileSize(handle_, want);
  } catch (const EInOutError&) {
    CommitFailed();
  }
  if (!Sync(handle_)) CommitFailed();
  // The commit has happened.
  PutLE64(page0 + kCfOffCommitMark, static_cast<int64_t>(mark_));
  EndJournal();
  kept_.clear();
  written_.Reset(page_count);
  journalled_.clear();
  wrote_new_ = false;
  container_touched_ = false;
  committed_ = page_count;
  free_known_ = false;
  free_at_start_.clear();
  // What lies beyond the last page belongs to nothing now. A file left
  // longer (the cut failed or did not reach the disk) is still read right.
  try {
    if (os_->FileSize(handle_) > want) os_->SetFileSize(handle_, want);
  } catch (const EInOutError&) {
  }
}

bool TnvPageStore::Abandon() {
  kept_.clear();
  run_.clear();
  written_.Reset(committed_);
  bool ok = true;
  if (container_touched_) {
    if (journal_ >= 0) {
      os_->FileClose(journal_);
      journal_ = -1;
    }
    ok = Recover(true) != Recovery::kFailed;
  } else {
    // Only what this process put there is taken away: the journal it began
    // (nothing was written in place), pages it added at the end. A file it
    // did not write to stays as it is.
    EndJournal();
    if (wrote_new_) ok = SyncContainerLength(committed_);
  }
  wrote_new_ = false;
  container_touched_ = false;
  journalled_.clear();
  return ok;
}

bool TnvPageStore::IsJournalMagic(const uint8_t* bytes) {
  return std::memcmp(bytes, kMagic, 8) == 0 || std::memcmp(bytes, kMagicWide, 8) == 0 ||
         std::memcmp(bytes, kMagicBytewise, 8) == 0;
}

bool TnvPageStore::JournalPresent() {
  int32_t jh = os_->FileOpen(journal_path_, fmOpenRead);
  if (jh < 0) return false;
  HandleCloser closer(os_, jh);
  uint8_t magic[8];
  const int32_t n = os_->FileRead(jh, magic, 8, 0);
  if (n < 0) return true;  // cannot tell: the recovery finds out
  return n == 8 && IsJournalMagic(magic);
}

void TnvPageStore::RemoveIdleJournal() {
  if (!JournalPresent()) os_->DeleteFile(journal_path_);
}

void TnvPageStore::DiscardJournal(int32_t jh) {
  ClearJournalHeader(jh);
}

TnvPageStore::Recovery TnvPageStore::Recover(bool force) {
  int32_t jh = os_->FileOpen(journal_path_, fmOpenReadWrite | fmShareDenyNone | fmOwnFile);
  if (jh < 0) {
    int32_t err = os_->GetLastError();
    return (err == kOsFileNotFound || err == kOsPathNotFound) ? Recovery::kNone : Recovery::kFailed;
  }
  HandleCloser closer(os_, jh);
  int64_t size = 0;
  try {
    size = os_->FileSize(jh);
  } catch (const EInOutError&) {
    return Recovery::kFailed;
  }
  if (size == 0) return Recovery::kNone;
  auto discard = [&] {
    DiscardJournal(jh);
    return Recovery::kNone;
  };
  uint8_t h[kOldHeaderSize] = {};
  const int32_t got = os_->FileRead(jh, h, kOldHeaderSize, 0);
  if (got < 0) return Recovery::kFailed;
  // A cleared (or never written) header: nothing to settle.
  if (got < 8 || !IsJournalMagic(h)) return Recovery::kNone;
  if (got != kOldHeaderSize) return discard();
  if (std::memcmp(h, kMagicWide, 8) == 0 || std::memcmp(h, kMagicBytewise, 8) == 0) {
    return RecoverOldForm(jh, h, force, std::memcmp(h, kMagicBytewise, 8) == 0);
  }
  // A header that does not check out was never synced: nothing was
  // written in place under it.
  if (std::memcmp(h, kMagic, 8) != 0 || GetLEU32(h + 28) != Checksum(h, 28) ||
      GetLE32(h + 20) != kCfPageSize) {
    return discard();
  }
  const uint64_t mark = static_cast<uint64_t>(GetLE64(h + 8));
  const int32_t old_count = GetLE32(h + 16);
  if (old_count < 2) return discard();

  std::vector<uint8_t> rec(kRecordSize);
  auto read_record = [&](int64_t at) {
    if (os_->FileRead(jh, rec.data(), kRecordSize, at) != kRecordSize) return false;
    const int32_t page = GetLE32(rec.data());
    return page >= 0 && page < old_count &&
           static_cast<uint64_t>(GetLE64(rec.data() + 8)) ==
               RecordSum(mark, page, rec.data() + kRecordHead);
  };
  std::vector<int64_t> records;
  int64_t end = kRecordsStart;
  int64_t zero_at = -1;
  while (end + kRecordSize <= size && read_record(end)) {
    if (GetLE32(rec.data()) == 0) zero_at = end;
    records.push_back(end);
    end += kRecordSize;
  }

  if (!force) {
    uint8_t m[8];
    if (os_->FileRead(handle_, m, 8, kCfOffCommitMark) == 8 &&
        static_cast<uint64_t>(GetLE64(m)) == mark) {
      // Page 0 was written after the commit record was synced.
      uint8_t head[kCommitHead];
      if (os_->FileRead(jh, head, kCommitHead, end) != kCommitHead ||
          std::memcmp(head, kCommitMagic, 8) != 0 ||
          static_cast<uint64_t>(GetLE64(head + 8)) != mark) {
        return discard();  // overwritten by a later commit: this one finished
      }
      const int64_t entries = GetLE32(head + 20);
      if (entries < 1 || end + kCommitHead + entries * kCommitEntry + 8 > size) return discard();
      std::vector<uint8_t> record(static_cast<size_t>(kCommitHead + entries * kCommitEntry + 8));
      const int32_t n = static_cast<int32_t>(record.size());
      if (os_->FileRead(jh, record.data(), n, end) != n) return Recovery::kFailed;
      const size_t sum_at = record.size() - 8;
      if (static_cast<uint64_t>(GetLE64(record.data() + sum_at)) !=
          WideSum(record.data(), sum_at, mark)) {
        return discard();
      }
      bool finished = true;
      std::vector<uint8_t> page(kCfPageSize);
      for (int64_t i = 0; i < entries && finished; ++i) {
        const uint8_t* e = record.data() + kCommitHead + i * kCommitEntry;
        const int32_t number = GetLE32(e);
        bool read;
        if (number == 0) {
          std::memset(page.data(), 0, page.size());
          read = os_->FileRead(handle_, page.data(), kCfLockFirst, 0) == kCfLockFirst &&
                 os_->FileRead(handle_, page.data() + kCfUnreadEnd, kCfPageSize - kCfUnreadEnd,
                               kCfUnreadEnd) == kCfPageSize - kCfUnreadEnd;
        } else {
          read = number > 0 && ReadRaw(number, page.data());
        }
        finished = read && PageSum(number, page.data()) == static_cast<uint64_t>(GetLE64(e + 4));
      }
      if (finished) return discard();
    }
  }

  // Page 0 goes back first and alone: once its old mark is on the disk, a
  // rollback cut short is seen as unfinished and done again; before that,
  // no other page has been touched.
  if (zero_at >= 0) {
    if (!read_record(zero_at) || !WriteRaw(0, rec.data() + kRecordHead) || !Sync(handle_)) {
      return Recovery::kFailed;
    }
  }
  for (int64_t at : records) {
    if (at == zero_at) continue;
    if (!read_record(at) || !WriteRaw(GetLE32(rec.data()), rec.data() + kRecordHead)) {
      return Recovery::kFailed;
    }
  }
  if (!SyncContainerLength(old_count) || !Sync(handle_)) return Recovery::kFailed;
  DiscardJournal(jh);
  return Recovery::kRolledBack;
}

TnvPageStore::Recovery TnvPageStore::RecoverOldForm(int32_t jh, const uint8_t* h, bool force,
                                                    bool bytewise) {
  auto discard = [&] {
    DiscardJournal(jh);
    return Recovery::kNone;
  };
  if (GetLEU32(h + 28) != Checksum(h, 28) || GetLE32(h + 24) != kCfPageSize) {
    // Never completed, so the container was not touched.
    return discard();
  }
  uint64_t mark = static_cast<uint64_t>(GetLE64(h + 8));
  int32_t old_count = GetLE32(h + 16);
  int32_t records = GetLE32(h + 20);
  if (old_count < 2 || records < 0) return discard();
  if (!force) {
    uint8_t m[8];
    if (os_->FileRead(handle_, m, 8, kCfOffCommitMark) == 8 &&
        static_cast<uint64_t>(GetLE64(m)) == mark) {
      if (GetLEU32(h + 36) != Checksum(h, 36)) return discard();  // the commit had finished
      std::vector<uint8_t> page0(kCfPageSize, 0);
      if (os_->FileRead(handle_, page0.data(), kCfLockFirst, 0) == kCfLockFirst &&
          os_->FileRead(handle_, page0.data() + kCfUnreadEnd, kCfPageSize - kCfUnreadEnd,
                        kCfUnreadEnd) == kCfPageSize - kCfUnreadEnd &&
          OldHeaderPageChecksum(page0.data()) == GetLEU32(h + kOldHeaderPageSumAt)) {
        return discard();  // the commit had finished
      }
    }
  }
  std::vector<uint8_t> rec(kOldRecordSize);
  auto read_record = [&](int32_t i) {
    return os_->FileRead(jh, rec.data(), kOldRecordSize,
                         kRecordsStart + int64_t{i} * kOldRecordSize) == kOldRecordSize &&
           GetLEU32(rec.data() + 4) == OldRecordChecksum(rec.data(), bytewise) &&
           GetLE32(rec.data()) >= 0 && GetLE32(rec.data()) < old_count;
  };
  for (int32_t i = 0; i < records; ++i) {
    if (!read_record(i)) return discard();
  }
  for (int32_t i = 0; i < records; ++i) {
    if (!read_record(i) || !WriteRaw(GetLE32(rec.data()), rec.data() + 8)) {
      return Recovery::kFailed;
    }
    // Page 0 is always the first record of these forms.
    if (GetLE32(rec.data()) == 0 && !Sync(handle_)) return Recovery::kFailed;
  }
  if (!SyncContainerLength(old_count) || !Sync(handle_)) return Recovery::kFailed;
  DiscardJournal(jh);
  return Recovery::kRolledBack;
}

}  // namespace vdb
