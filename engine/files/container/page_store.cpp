// Page I/O of a container file with its rollback journal.
//
// Invariants:
// - Between commits, no page below committed_ that was in use at the last
//   commit is written to the file; kept_ holds exactly those written back
//   since. A page free at the last commit may be written at once.
// - The journal is synced before any page below committed_ is overwritten
//   or cut off, and deleted only after page 0 (with the journal's mark) has
//   been synced; page 0 is the last page a commit writes.
// - A rollback writes page 0 back and syncs it before any other page.
// - Journal layout: a 40-byte header at 0 ("VdbJrnl2", mark, page count of
//   the last commit, record count, page size, checksum of the 28 bytes
//   before it, checksum of the header page the commit writes, checksum of
//   the 36 bytes before it), records from byte 512 on, each the page number,
//   a checksum of number and bytes, and the page's original bytes. The
//   records of a "VdbJrnl2" journal are summed eight bytes at a time, those
//   of a "VdbJrnl1" journal (left by an older build) byte by byte.
// - A commit has finished when page 0 carries the journal's mark and is the
//   page the commit wrote: a write of page 0 torn after its first sector
//   shows the mark but not the rest. (A journal without the second checksum
//   is judged by the mark alone.)
#include "engine/files/container/page_store.h"

#include <algorithm>
#include <cstring>

#include "engine/files/container/compound_error.h"
#include "engine/files/container/compound_format.h"
#include "engine/files/fs/os_env.h"
#include "engine/files/fs/os_errors.h"

namespace vdb {

namespace {

constexpr char kMagic[8] = {'V', 'd', 'b', 'J', 'r', 'n', 'l', '2'};
constexpr char kMagicBytewise[8] = {'V', 'd', 'b', 'J', 'r', 'n', 'l', '1'};
constexpr int kHeaderSize = 40;
constexpr int kHeaderPageSumAt = 32;
constexpr int64_t kRecordsStart = 512;
constexpr int kRecordSize = 8 + kCfPageSize;
constexpr int kRecordsPerWrite = 32;
constexpr size_t kRunBytes = 1 << 20;

uint32_t Checksum(const uint8_t* p, size_t n, uint32_t h = 2166136261u) {
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

// FNV-1a over 64-bit little-endian words in four interleaved lanes: a
// commit sums every page it copies aside, and the byte-wise form was most
// of a commit's time.
uint32_t WideChecksum(const uint8_t* p, size_t n, uint32_t seed) {
  constexpr uint64_t kPrime = 1099511628211ull;
  uint64_t lane[4] = {14695981039346656037ull ^ seed, 14695981039346656037ull + 1,
                      14695981039346656037ull + 2, 14695981039346656037ull + 3};
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    for (int k = 0; k < 4; ++k) {
      lane[k] = (lane[k] ^ static_cast<uint64_t>(GetLE64(p + i + 8 * k))) * kPrime;
    }
  }
  uint64_t h = lane[0];
  for (int k = 1; k < 4; ++k) h = (h ^ lane[k]) * kPrime;
  for (; i < n; ++i) h = (h ^ p[i]) * kPrime;
  return static_cast<uint32_t>(h ^ (h >> 32));
}

uint32_t RecordChecksum(const uint8_t* record, bool bytewise = false) {
  if (bytewise) return Checksum(record + 8, kCfPageSize, Checksum(record, 4));
  return WideChecksum(record + 8, kCfPageSize, Checksum(record, 4));
}

// What a reader takes from page 0: the header up to the lock bytes and
// everything from the table on.
uint32_t HeaderPageChecksum(const uint8_t* page0) {
  return Checksum(page0 + kCfUnreadEnd, kCfPageSize - kCfUnreadEnd, Checksum(page0, kCfLockFirst));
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

std::string TnvPageStore::JournalName(const std::string& container_path) {
  return container_path + "-journal";
}

void TnvPageStore::BeginEpoch(int32_t page_count) {
  committed_ = page_count;
  free_known_ = false;
  free_at_start_.clear();
  journal_started_ = false;
  kept_.clear();
  run_.clear();
  wrote_new_ = false;
  journal_complete_ = false;
}

void TnvPageStore::CommitFailed() {
  throw EnvCompoundFileError("Fatal compound file error: Cannot commit page");
}

bool TnvPageStore::ReadRaw(int32_t page, uint8_t* data) {
  int32_t n = os_->FileRead(handle_, data, kCfPageSize, int64_t{page} * kCfPageSize);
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
  if (header_page) {
    // The lock bytes and what follows them up to the table are never read,
    // so that other processes' byte locks cannot get in the way.
    int32_t a = os_->FileRead(handle_, data, kCfLockFirst, at);
    int32_t b =
        os_->FileRead(handle_, data + kCfUnreadEnd, kCfPageSize - kCfUnreadEnd, at + kCfUnreadEnd);
    std::memset(data + kCfLockFirst, 0, kCfUnreadEnd - kCfLockFirst);
    whole = a == kCfLockFirst && b == kCfPageSize - kCfUnreadEnd;
    if (!whole) {
      if (a < kCfLockFirst) std::memset(data, 0, kCfLockFirst);
      std::memset(data + kCfUnreadEnd, 0, kCfPageSize - kCfUnreadEnd);
    }
  } else {
    whole = ReadRaw(page, data);
  }
  // A page taken since the last commit may not have reached the file yet;
  // a committed page must be there.
  if (!whole && page < committed_) {
    throw EnvCompoundFileError(
        FormatMessage("File %s is not a valid Norvane Compound file.", path_));
  }
}

void TnvPageStore::LoadFreeAtStart() {
  free_known_ = true;
  free_at_start_.assign(static_cast<size_t>(committed_), false);
  // Nothing has been written since the last commit, so the file holds the
  // committed allocation table. Whatever does not add up leaves the set
  // empty: then every committed page is copied to the journal.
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
  // Committed pages wait for the commit; new ones, and pages that were free
  // at the last commit (their content belongs to nothing), are gathered
  // into runs.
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
  // A freed page inside the gathered run is written all the same: it holds
  // what was written back before it was freed, and belongs to nothing.
  if (!run_.empty() && page == run_first_ + static_cast<int32_t>(run_.size() / kCfPageSize) - 1) {
    run_.resize(run_.size() - kCfPageSize);
  }
}

void TnvPageStore::Shrink(int32_t page_count) {
  kept_.erase(kept_.lower_bound(page_count), kept_.end());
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

void TnvPageStore::WriteJournal(const std::vector<int32_t>& pages, uint64_t mark,
                                uint32_t header_page_sum) {
  journal_started_ = true;
  int32_t jh = os_->FileCreate(journal_path_);
  if (jh < 0) CommitFailed();
  HandleCloser closer(os_, jh);
  std::vector<uint8_t> buf;
  buf.reserve(static_cast<size_t>(kRecordsPerWrite) * kRecordSize);
  int64_t at = kRecordsStart;
  for (size_t i = 0; i < pages.size(); ++i) {
    size_t off = buf.size();
    buf.resize(off + kRecordSize);
    uint8_t* rec = buf.data() + off;
    PutLE32(rec, pages[i]);
    // A committed page the file is short of counts as zeros, which is what
    // a reader of the old state saw too.
    ReadRaw(pages[i], rec + 8);
    PutLEU32(rec + 4, RecordChecksum(rec));
    if (buf.size() == static_cast<size_t>(kRecordsPerWrite) * kRecordSize ||
        i + 1 == pages.size()) {
      int32_t n = static_cast<int32_t>(buf.size());
      if (os_->FileWrite(jh, buf.data(), n, at) != n) CommitFailed();
      at += n;
      buf.clear();
    }
  }
  uint8_t h[kHeaderSize] = {};
  std::memcpy(h, kMagic, 8);
  PutLE64(h + 8, static_cast<int64_t>(mark));
  PutLE32(h + 16, committed_);
  PutLE32(h + 20, static_cast<int32_t>(pages.size()));
  PutLE32(h + 24, kCfPageSize);
  PutLEU32(h + 28, Checksum(h, 28));
  PutLEU32(h + kHeaderPageSumAt, header_page_sum);
  PutLEU32(h + 36, Checksum(h, 36));
  if (os_->FileWrite(jh, h, kHeaderSize, 0) != kHeaderSize) CommitFailed();
  if (!os_->FileSync(jh)) CommitFailed();
  journal_complete_ = true;
}

void TnvPageStore::WriteRuns(const PageMap& pages, int32_t below) {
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
    if (page != next || run.size() >= kRunBytes) {
      flush();
      first = page;
    }
    run.insert(run.end(), data.get(), data.get() + kCfPageSize);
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
  run_.clear();  // the capacity stays for the next run
  wrote_new_ = true;
}

void TnvPageStore::Commit(int32_t page_count, uint8_t* page0) {
  if (kept_.empty() && run_.empty() && !wrote_new_ && page_count == committed_) return;
  FlushFresh();
  // Only pages that keep a place in the container are overwritten; pages
  // cut off at the end are cut only once the commit has happened, so their
  // old content needs no copy.
  std::vector<int32_t> pages{0};
  for (const auto& [page, data] : kept_) {
    if (page != 0 && page < page_count) pages.push_back(page);
  }

  uint64_t old_mark = static_cast<uint64_t>(GetLE64(page0 + kCfOffCommitMark));
  uint64_t mark;
  do {
    mark =
        (uint64_t{VdbEnv().Random(0xFFFFFFFFu)} << 32 | VdbEnv().Random(0xFFFFFFFFu)) ^ ++sequence_;
  } while (mark == 0 || mark == old_mark);

  std::vector<uint8_t> final0(page0, page0 + kCfPageSize);
  PutLE64(final0.data() + kCfOffCommitMark, static_cast<int64_t>(mark));
  journal_complete_ = false;
  WriteJournal(pages, mark, HeaderPageChecksum(final0.data()));
  kept_.erase(0);
  WriteRuns(kept_, page_count);
  // Pages taken but never written still need their place in the file.
  int64_t want = int64_t{page_count} * kCfPageSize;
  try {
    if (os_->FileSize(handle_) < want) os_->SetFileSize(handle_, want);
  } catch (const EInOutError&) {
    CommitFailed();
  }
  if (!os_->FileSync(handle_)) CommitFailed();
  PutLE64(page0 + kCfOffCommitMark, static_cast<int64_t>(mark));
  if (!WriteRaw(0, page0) || !os_->FileSync(handle_)) CommitFailed();
  // The commit has happened; a journal that survives its deletion is stale
  // and recognised as such by the mark.
  journal_complete_ = false;
  journal_started_ = false;
  os_->DeleteFile(journal_path_);
  kept_.clear();
  wrote_new_ = false;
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
  bool ok = true;
  if (journal_complete_) {
    ok = Recover(true) != Recovery::kFailed;
  } else {
    // Only what this process put there is taken away: a journal it began,
    // pages it added at the end. A file it did not write to stays as it is.
    if (journal_started_) os_->DeleteFile(journal_path_);
    if (wrote_new_) ok = SyncContainerLength(committed_);
  }
  wrote_new_ = false;
  journal_started_ = false;
  journal_complete_ = false;
  return ok;
}

bool TnvPageStore::JournalPresent() {
  int32_t jh = os_->FileOpen(journal_path_, fmOpenRead);
  if (jh < 0) return false;
  os_->FileClose(jh);
  return true;
}

TnvPageStore::Recovery TnvPageStore::Recover(bool force) {
  int32_t jh = os_->FileOpen(journal_path_, fmOpenRead);
  if (jh < 0) {
    int32_t err = os_->GetLastError();
    return (err == kOsFileNotFound || err == kOsPathNotFound) ? Recovery::kNone : Recovery::kFailed;
  }
  HandleCloser closer(os_, jh);
  auto discard = [&] {
    closer.Close();
    os_->DeleteFile(journal_path_);
    return Recovery::kNone;
  };
  uint8_t h[kHeaderSize];
  const bool read = os_->FileRead(jh, h, kHeaderSize, 0) == kHeaderSize;
  const bool bytewise = read && std::memcmp(h, kMagicBytewise, 8) == 0;
  if (!read || (std::memcmp(h, kMagic, 8) != 0 && !bytewise) ||
      GetLEU32(h + 28) != Checksum(h, 28) || GetLE32(h + 24) != kCfPageSize) {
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
          HeaderPageChecksum(page0.data()) == GetLEU32(h + kHeaderPageSumAt)) {
        return discard();  // the commit had finished
      }
    }
  }
  std::vector<uint8_t> rec(kRecordSize);
  auto read_record = [&](int32_t i) {
    return os_->FileRead(jh, rec.data(), kRecordSize, kRecordsStart + int64_t{i} * kRecordSize) ==
               kRecordSize &&
           GetLEU32(rec.data() + 4) == RecordChecksum(rec.data(), bytewise) &&
           GetLE32(rec.data()) >= 0 && GetLE32(rec.data()) < old_count;
  };
  for (int32_t i = 0; i < records; ++i) {
    if (!read_record(i)) return discard();
  }
  for (int32_t i = 0; i < records; ++i) {
    if (!read_record(i) || !WriteRaw(GetLE32(rec.data()), rec.data() + 8)) {
      return Recovery::kFailed;
    }
    // Page 0 (always the first record) goes back first and alone: once its
    // old mark is on the disk, a rollback cut short is seen as unfinished
    // and done again; before that, no other page has been touched.
    if (GetLE32(rec.data()) == 0 && !os_->FileSync(handle_)) return Recovery::kFailed;
  }
  if (!SyncContainerLength(old_count) || !os_->FileSync(handle_)) return Recovery::kFailed;
  closer.Close();
  os_->DeleteFile(journal_path_);
  return Recovery::kRolledBack;
}

}  // namespace vdb
