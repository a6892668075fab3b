// TnvPageStore: the pages of a container file, written all or nothing.
//
// A commit writes pages in place, so a process killed (or a machine losing
// power) in the middle of it would leave an allocation table, directories
// and data that disagree. The store therefore keeps a rollback journal
// beside the container ("<container>-journal"). The protocol:
//
// - Between commits, a page that held committed content (its number is below
//   the page count of the last commit, and it was not on the free list) is
//   overwritten only after its original is in the journal and the journal is
//   synced. Until then a write-back of such a page is kept in memory; when
//   too many are kept (a transaction larger than the cache), they are
//   spilled: journalled, synced, written in place. Other pages go to the
//   file at once, in runs of consecutive pages.
// - A commit journals the originals not journalled yet (page 0 among them)
//   and appends a commit record: the checksum of every page the commit
//   leaves written, page 0 included, which carries the journal's mark. One
//   sync of the journal; then every kept page and page 0 are written and the
//   container is synced once. The commit has happened when that sync
//   returns: two syncs per commit.
// - The journal file stays (its header cleared after each commit, so that a
//   commit needs no change to the directory or to the file's length); it is
//   removed when the last user closes. A journal is hot while its header
//   carries a journal's magic.
//
// Recovery of a journal found later (a non-empty one is "hot"):
// - A header that does not check out was never synced: the container was
//   not touched, the journal is dropped.
// - Records count up to the first one whose checksum (salted with the
//   journal's mark) fails: later ones were never synced, and nothing was
//   written in place before its record was synced.
// - When page 0 carries the journal's mark, the commit record was synced
//   before page 0 was written. If every page it names has its checksum, the
//   commit finished (the journal is stale); if the commit record no longer
//   checks out, a later commit has begun to reuse the journal, which it
//   could only do after this one finished. Otherwise, and whenever page 0
//   lacks the mark, the records are written back, page 0 first and synced
//   alone, and the file is cut to its old length.
// - Journals of the earlier forms ("VdbJrnl1", "VdbJrnl2", deleted after
//   every commit) are judged as they always were: by the mark on page 0
//   and the checksum of the header page.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/files/fs/file_system.h"

namespace vdb {

class TnvPageStore {
 public:
  TnvPageStore(TnvFileSystem* os, int32_t handle, std::string container_path);
  ~TnvPageStore();
  TnvPageStore(const TnvPageStore&) = delete;
  TnvPageStore& operator=(const TnvPageStore&) = delete;

  static std::string JournalName(const std::string& container_path);
  // Whether the first bytes of a journal carry a journal's magic: a journal
  // whose header was cleared after its commit holds nothing to recover.
  static bool IsJournalMagic(const uint8_t* bytes);

  // Starts a new set of changes on top of a committed container of
  // page_count pages.
  void BeginEpoch(int32_t page_count);
  int32_t committed_page_count() const { return committed_; }

  // Reads one page (for page 0 the header bytes 0 to 767 and the table bytes
  // from 1024 on; the rest is zero). Throws EnvCompoundFileError when the
  // committed file lacks the page.
  void ReadPage(int32_t page, uint8_t* data, bool header_page);
  // Writes one whole page, or keeps it until the commit (or a spill).
  // Throws EnvCompoundFileError "Fatal compound file error: Cannot commit
  // page".
  void WritePage(int32_t page, const uint8_t* data);
  // A page was freed: a copy kept for it need not reach the file.
  void Forget(int32_t page);
  // The container shrank to page_count pages; new pages beyond are cut off
  // now, committed ones at the commit. Failures are ignored.
  void Shrink(int32_t page_count);

  bool HasChanges() const { return !kept_.empty() || !run_.empty() || wrote_new_; }
  // Committed pages kept in memory for the commit.
  int32_t kept_pages() const { return static_cast<int32_t>(kept_.size()); }
  // Journals the kept pages (but page 0), syncs the journal and writes them
  // in place, so that they need no memory until the commit. Throws
  // EnvCompoundFileError.
  void Spill();

  // Makes every change durable, all or nothing; page0 is the header page as
  // it must end up and receives the commit mark. Throws EnvCompoundFileError.
  void Commit(int32_t page_count, uint8_t* page0);
  // After a failed commit or a damaged container: the file goes back to the
  // last commit (from the journal when a part of it was synced) and every
  // change kept is dropped. False when that could not be done.
  bool Abandon();

  // Whether a hot journal (one whose header is not cleared) lies beside the
  // container.
  bool JournalPresent();
  enum class Recovery { kNone, kRolledBack, kFailed };
  // Settles a journal left behind (see above). With force, the commit is
  // known not to have finished and is rolled back whatever page 0 says.
  Recovery Recover(bool force);
  // Removes a journal that is not hot; for the last user of the container,
  // who holds every lock byte.
  void RemoveIdleJournal();

  // Syncs of the journal and of the container since the store was made.
  int64_t syncs() const { return syncs_; }

 private:
  using PageMap = std::map<int32_t, std::unique_ptr<uint8_t[]>>;

  [[noreturn]] void CommitFailed();
  bool Sync(int32_t handle);
  // Writes the pages below `below` (and, with skip_zero, not page 0),
  // consecutive ones in one request; with note_sums, noting what each now
  // holds for the commit record.
  void WriteRuns(const PageMap& pages, int32_t below, bool skip_zero, bool note_sums);
  void FlushFresh();
  // Learns from the file which committed pages were on the free list.
  void LoadFreeAtStart();
  // Whole page read; what the file is short of reads as zeros. *failed:
  // the read itself failed.
  bool ReadRaw(int32_t page, uint8_t* data, bool* failed = nullptr);
  bool WriteRaw(int32_t page, const uint8_t* data);
  // Opens (or creates) the journal and writes its header; chooses the mark.
  void StartJournal(const uint8_t* page0);
  // Appends the originals of the given pages that are not journalled yet.
  void JournalOriginals(const std::vector<int32_t>& pages);
  // Clears the header of this epoch's journal and closes it.
  void EndJournal();
  void ClearJournalHeader(int32_t jh);
  bool SyncContainerLength(int32_t page_count);
  Recovery RecoverOldForm(int32_t jh, const uint8_t* header, bool force, bool bytewise);
  void DiscardJournal(int32_t jh);

  TnvFileSystem* os_;
  int32_t handle_;
  std::string path_;
  std::string journal_path_;
  int32_t committed_ = 0;
  PageMap kept_;  // committed pages written since the last commit
  // Consecutive pages from run_first_ on that need no journal, gathered
  // to be written in one request.
  std::vector<uint8_t> run_;
  int32_t run_first_ = 0;
  bool wrote_new_ = false;
  bool free_known_ = false;
  std::vector<bool> free_at_start_;  // per committed page: on the free list
  // The journal of this epoch.
  int32_t journal_ = -1;            // handle while open
  int64_t journal_end_ = 0;         // where the next record goes
  uint64_t mark_ = 0;               // salts its checksums; page 0's mark after the commit
  bool container_touched_ = false;  // a committed page may have been overwritten
  std::vector<bool> journalled_;    // per committed page
  // Checksums of what this epoch has written to the file so far, by page:
  // pages below the epoch's start in a map, the ones it added at the end
  // (most of them, in a growing container) in a vector.
  class PageSums {
   public:
    void Reset(int32_t base);
    void Set(int32_t page, uint64_t sum);
    void Erase(int32_t page);
    void EraseFrom(int32_t page_count);
    template <class Visit>
    void ForEach(Visit visit) const {
      for (const auto& [page, sum] : low_) visit(page, sum);
      for (size_t i = 0; i < high_.size(); ++i) {
        if (has_[i]) visit(base_ + static_cast<int32_t>(i), high_[i]);
      }
    }

   private:
    int32_t base_ = 0;
    std::unordered_map<int32_t, uint64_t> low_;
    std::vector<uint64_t> high_;
    std::vector<uint8_t> has_;
  };
  PageSums written_;
  uint64_t sequence_ = 0;
  int64_t syncs_ = 0;
};

}  // namespace vdb
