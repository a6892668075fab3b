// TnvPageStore: the pages of a container file, written all or nothing.
//
// A commit writes pages in place, so a process killed (or a machine losing
// power) in the middle of it would leave an allocation table, directories
// and data that disagree. The store therefore keeps a rollback journal
// beside the container ("<container>-journal"):
//
// - Between commits, a page that held committed content (its number is below
//   the page count of the last commit, and it was not on the free list) is
//   never overwritten; a write-back of such a page is kept in memory until
//   the commit. Other pages go to the file in runs of consecutive pages.
// - A commit copies the original of every page it will overwrite into the
//   journal and syncs it, writes and syncs every page but page 0,
//   then writes page 0 stamped with the journal's mark and syncs again, and
//   finally deletes the journal; only then is the file cut to its new
//   length, since the pages beyond it no longer belong to anything.
// - A journal found later is rolled back (originals written back, file cut
//   to its old length), unless page 0 carries its mark and is whole: then
//   the commit had finished and the journal is merely stale. A journal whose records do not
//   all check out was never complete, and the container was not touched.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/files/fs/file_system.h"

namespace vdb {

class TnvPageStore {
 public:
  TnvPageStore(TnvFileSystem* os, int32_t handle, std::string container_path);

  static std::string JournalName(const std::string& container_path);

  // Starts a new set of changes on top of a committed container of
  // page_count pages.
  void BeginEpoch(int32_t page_count);
  int32_t committed_page_count() const { return committed_; }

  // Reads one page (for page 0 the header bytes 0 to 767 and the table bytes
  // from 1024 on; the rest is zero). Throws EnvCompoundFileError when the
  // committed file lacks the page.
  void ReadPage(int32_t page, uint8_t* data, bool header_page);
  // Writes one whole page, or keeps it until the commit. Throws
  // EnvCompoundFileError "Fatal compound file error: Cannot commit page".
  void WritePage(int32_t page, const uint8_t* data);
  // A page was freed: a copy kept for it need not reach the file.
  void Forget(int32_t page);
  // The container shrank to page_count pages; new pages beyond are cut off
  // now, committed ones at the commit. Failures are ignored.
  void Shrink(int32_t page_count);

  bool HasChanges() const { return !kept_.empty() || !run_.empty() || wrote_new_; }

  // Makes every change durable, all or nothing; page0 is the header page as
  // it must end up and receives the commit mark. Throws EnvCompoundFileError.
  void Commit(int32_t page_count, uint8_t* page0);
  // After a failed commit or a damaged container: the file goes back to the
  // last commit (from the journal when one was completed) and every change
  // kept is dropped. False when that could not be done.
  bool Abandon();

  // Whether a journal lies beside the container.
  bool JournalPresent();
  enum class Recovery { kNone, kRolledBack, kFailed };
  // Rolls back a journal left behind (see above). With force, the mark on
  // page 0 is not trusted (the commit is known not to have finished).
  Recovery Recover(bool force);

 private:
  using PageMap = std::map<int32_t, std::unique_ptr<uint8_t[]>>;

  [[noreturn]] void CommitFailed();
  // Writes the pages below `below`, consecutive ones in one request.
  void WriteRuns(const PageMap& pages, int32_t below);
  void FlushFresh();
  // Learns from the file which committed pages were on the free list.
  void LoadFreeAtStart();
  bool ReadRaw(int32_t page, uint8_t* data);
  bool WriteRaw(int32_t page, const uint8_t* data);
  void WriteJournal(const std::vector<int32_t>& pages, uint64_t mark, uint32_t header_page_sum);
  bool SyncContainerLength(int32_t page_count);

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
  bool journal_started_ = false;     // during a commit: the journal was created
  bool journal_complete_ = false;    // during a commit: the journal is synced
  uint64_t sequence_ = 0;
};

}  // namespace vdb
