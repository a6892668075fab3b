// TnvCompoundFileImpl: one open container file in this process.
//
// The container is a small file system inside one OS file: 8192-byte pages,
// an allocation table (itself an inner file whose chain starts at page 0)
// that chains the pages of every inner file, and a tree of directories of
// 109-byte entries. Inner files are TnvVirtualFile objects whose cached
// pages come from one cache with one budget (page_cache.h); changed pages
// stay in memory until a commit, or are spilled to the file (after their
// originals are journalled) when a transaction outgrows the budget.
//
// Sharing: every connection of this process to the file holds a client slot
// here; every operation runs as a read or write transaction of its slot,
// serialised by the critical section. Between processes, byte locks on
// bytes 768 to 777 (one for a reader, all ten for the writer) and the change
// counter in the header coordinate; the commit thread writes changed pages
// back about every 50 ms and gives the locks up. Bytes 800 to 999 keep an
// exclusive opening and every other opening of the file apart.
//
// Directory operations answer OS error numbers (0 = success). Broken
// invariants raise EnvCompoundFileError; misuse and damaged paths raise
// EInOutError. The file-system interface (TnvCompoundFileIntf) turns both
// into failure results.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/files/container/compound_format.h"
#include "engine/files/container/page_cache.h"
#include "engine/files/container/page_store.h"
#include "engine/files/container/virtual_file.h"
#include "engine/files/fs/file_system.h"

namespace vdb {

class TnvCompoundFileThread;

class TnvCompoundFileImpl {
 public:
  // os is the file system the container file is reached through; nullptr
  // uses the process's OS directly.
  TnvCompoundFileImpl(std::string file_name, bool read_only, bool exclusive,
                      TnvFileSystem* os = nullptr);
  // Closes quietly when still open; use Destroy to have that reported.
  ~TnvCompoundFileImpl();
  TnvCompoundFileImpl(const TnvCompoundFileImpl&) = delete;
  TnvCompoundFileImpl& operator=(const TnvCompoundFileImpl&) = delete;

  // Raises EInOutError "Must close compound file before destroying it." when
  // the object is still open; otherwise destroys it.
  static void Destroy(std::unique_ptr<TnvCompoundFileImpl>& impl);

  // ---- Opening and closing ------------------------------------------------
  // Opens the OS file and reads the header with slot's read count held at 1.
  // Raises EInOutError with the messages of the open failures.
  void OpenFile(int32_t slot);
  // Stops the commit thread (after it wrote what is pending), drops every
  // object and closes the OS file.
  void CloseFile();
  bool IsOpen() const { return handle_ >= 0; }

  // ---- Client slots and transactions ---------------------------------------
  int32_t TakeClientSlot();
  // Gives the slot up; answers how many slots stay in use.
  int32_t ReleaseClientSlot(int32_t slot);
  bool BeginRead(int32_t slot);
  void EndRead(int32_t slot);
  bool BeginWrite(int32_t slot);
  void EndWrite(int32_t slot);
  // Ends whatever transactions the slot still has open on this thread (a
  // connection that closes cannot keep them).
  void EndTransactions(int32_t slot);
  // One round of the commit thread. True when no OS lock is held afterwards.
  bool CommitRound();
  // Runs the commit check (inside the critical section).
  void CommitCheck();
  // Makes every change written so far durable before it returns, whether or
  // not a slot is still writing. False when the commit failed.
  bool CommitNow();
  // Algorithm of a closing handle: the object's open count falls, and at 0
  // the object is committed (or, while a slot writes, its pages written
  // back) and dropped.
  void ReleaseObject(TnvVirtualFile* file);
  std::recursive_mutex& critical_section() { return cs_; }

  // ---- Page cache ------------------------------------------------------------
  // How many bytes of pages this container keeps cached (about 2 MiB unless
  // set); clean pages beyond it are dropped at once.
  void SetCacheBudget(int64_t bytes);
  int64_t cache_budget() const { return cache_.budget_bytes(); }
  TnvPageCache& cache() { return cache_; }
  // Spills of changed pages to the file since the container was opened.
  int64_t spills() const { return spills_; }
  // An operation stopped half-way on a failed read or write of the file (a
  // page dropped from the cache is read again when needed): in a write
  // period, what it changed so far must not be committed, so the period is
  // given up whole and the container refuses writes until it is reopened.
  void OperationFailed();

  // ---- Lookups and directory operations ------------------------------------
  TnvVirtualDirectory* LookupDirectory(const std::string& path);
  TnvVirtualFile* LookupFile(const std::string& path);
  int32_t CreateInnerFile(const std::string& path);
  int32_t CreateInnerDir(const std::string& path);
  int32_t DeleteInnerFile(const std::string& path);
  int32_t RemoveInnerDir(const std::string& path);
  int32_t RenameInnerFile(const std::string& old_path, const std::string& new_path);
  // 0 = found, 18 = no (more) entry, 3 = the directory does not exist.
  int32_t FindInnerFirst(const std::string& pattern, int32_t attributes, TnvFindFileRec& rec);
  int32_t FindInnerNext(TnvFindFileRec& rec);

  // ---- Inner files ---------------------------------------------------------
  int32_t ReadAt(TnvVirtualFile& file, void* buffer, int32_t count, int64_t position);
  int32_t WriteAt(TnvVirtualFile& file, const void* buffer, int32_t count, int64_t position);
  int64_t GetSize(TnvVirtualFile& file);
  void SetSize(TnvVirtualFile& file, int64_t size);
  void Flush(TnvVirtualFile& file);
  void Invalidate();
  void LoadHeader(const uint8_t* header);

  // ---- State ----------------------------------------------------------------
  const std::string& file_name() const { return file_name_; }
  bool read_only() const { return read_only_; }
  bool exclusive() const { return exclusive_; }
  // A commit failed or the file was found damaged: no further writes.
  bool broken() const { return broken_; }
  int32_t lock_state() const { return lock_state_; }
  int32_t lock_byte() const { return lock_byte_; }
  int32_t PageCount() const;
  int32_t FreeHead() const;
  int32_t ChangeCounter() const;
  int32_t RootSize() const;
  TnvVirtualFile* table() const { return objects_.empty() ? nullptr : objects_[0].get(); }
  TnvVirtualDirectory* root() const;
  // Objects in the objects list, the table and the root included.
  int32_t ObjectCount() const;
  bool HasObject(const TnvVirtualFile* file) const;
  std::pair<int16_t, int16_t> client(int32_t slot) const { return clients_[slot - 1]; }

 private:
  friend class TnvCompoundFileThread;

  [[noreturn]] void Damaged();
  void CheckRootSize(int64_t size, int32_t page_count);
  void CheckPage(int32_t page);
  void SetHeaderField(int offset, int32_t value);
  // The first change of an exclusive period raises the change counter.
  void NoteChange();

  // Pages and chains.
  TnvCachedPage* PageFor(TnvVirtualFile& file, int64_t position, bool writing);
  void LoadPage(int32_t page, TnvCachedPage* slot);
  int32_t ChainPage(TnvVirtualFile& file, int64_t index);
  // Walks the file's chain until it knows chain index `index` (-1: to the
  // end); false when the chain ends before.
  bool WalkChain(TnvVirtualFile& file, int64_t index);
  // Last page of the chain and its index; (-1, -1) without pages.
  std::pair<int64_t, int32_t> ChainLast(TnvVirtualFile& file);
  // The table page a chain walk last read its entry from.
  struct TableCursor {
    int64_t index = -1;
    const uint8_t* data = nullptr;
  };
  int32_t TableEntry(int32_t page, TableCursor* cursor = nullptr);
  void SetTableEntry(int32_t page, int32_t value);
  int32_t Allocate(TnvVirtualFile& file);
  void FreeChain(int32_t page);
  void DropTrailingFreePages();
  void WriteBack(TnvVirtualFile& file, bool freeing);
  void FlushAll();
  // Between operations: clean pages beyond the budget are dropped, least
  // recently used first; when changed pages (cached or kept for the
  // commit) outgrow the budget in a write period, they are written back and
  // spilled to the file first. A failed spill breaks the container.
  void TrimCache();
  void EvictClean(int32_t keep);
  void UpdateEntry(TnvVirtualFile& file);

  // Directories.
  bool ReadEntry(TnvVirtualFile& dir, int32_t index, TnvDirEntry& entry);
  void WriteEntry(TnvVirtualFile& dir, int32_t index, const TnvDirEntry& entry);
  int32_t FindEntry(TnvVirtualFile& dir, const std::string& name);
  int32_t AddEntry(TnvVirtualFile& dir, const TnvDirEntry& entry);
  void DeleteEntry(TnvVirtualFile& dir, int32_t index, const std::string& path);
  bool HasUsedEntry(TnvVirtualFile& dir);
  TnvVirtualFile* LoadObject(TnvVirtualFile& dir, int32_t index);
  int32_t PutObject(std::unique_ptr<TnvVirtualFile> object);
  void DropObject(TnvVirtualFile* file);
  int32_t ScanEntries(TnvFindFileRec& rec, TnvVirtualFile& dir, int32_t from);

  // Locks between processes.
  // Marks this process as having the file open (all the presence bytes
  // with the exclusive flag); false when that conflicts with another's.
  bool TakePresence();
  bool TakeShared();
  bool TakeExclusive();
  void ReleaseShared();
  void ReleaseExclusive();
  // Rolls back a journal left by a process that died in a commit. True with
  // the same lock held as before; false with no OS lock held.
  bool SettleJournal(bool shared_held);
  // At the close of the last connection: a journal that is not hot goes,
  // when no other process holds a lock byte this moment.
  void RemoveJournalIfLast();
  void ExternalChangeCheck();
  bool AnyReading() const;
  bool AnyWriting() const;
  bool CommitPending();

  std::string file_name_;
  const int32_t page_size_ = kCfPageSize;
  std::unique_ptr<TnvFileSystem> own_os_;
  TnvFileSystem* os_;
  int32_t handle_ = -1;
  std::unique_ptr<TnvPageStore> store_;
  // Before the objects, which give their slots back to it when they go.
  TnvPageCache cache_;
  int64_t spills_ = 0;
  std::vector<std::unique_ptr<TnvVirtualFile>> objects_;
  TnvCachedPage* page0_ = nullptr;
  int32_t table_walk_depth_ = 0;

  std::vector<std::pair<int16_t, int16_t>> clients_;
  int32_t lock_byte_ = kCfLockFirst;
  int32_t lock_state_ = 0;
  bool read_only_;
  bool exclusive_;
  bool broken_ = false;
  // The exclusive period has not raised the change counter yet.
  bool counter_due_ = false;
  std::unique_ptr<TnvCompoundFileThread> thread_;
  std::recursive_mutex cs_;
};

}  // namespace vdb
