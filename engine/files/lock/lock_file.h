// TVdbLockFile2: how several processes share one table.
//
// Each open table has a lock file (".net") in the OS directory of its
// database, and a moved-records file (".mov") that collects which records
// deletions moved. Users change the lock file only while they hold its global
// lock (an OS byte lock on byte 0); each connected user also holds an OS lock
// on the 4 liveness bytes of its own entry, so that anyone can tell a crashed
// user from a live one and clear what it left behind.
//
// On top of that: shared, write and exclusive table locks and a record lock
// (one record per user), kept in the entries and the header; and two mode
// locks (1 guards the AutoInc counter, 2 the memo and blob files), which are
// OS locks on bytes of their own far beyond the entries (0x7FFFFF01 and
// 0x7FFFFF02), so that they cost no read or write of the file and vanish
// with a holder that dies. All of them nest; a level this object already
// holds is granted again without touching the file.
//
// Results are 0 or a negative code: -103 table busy, -105 record locked by
// another user, -130 exclusive use refused, -108 this user's entry had been
// removed (the file is opened again), -109 release of a lock the file does not
// show, -99 the global lock was lost during a wait, -2 damaged lock file, or a
// low file's error negated. 105, 108, 109 and 2 also go to the error sink,
// with the holder's name or the lock file's name. An object that was never
// opened (a table used without locking) grants everything at once.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/files/fs/file_system.h"
#include "engine/files/fs/low_file.h"
#include "engine/files/lock/lock_format.h"
#include "engine/util/error_sink.h"

namespace vdb {

enum : int16_t {
  kLockDamaged = -2,
  kLockGlobalLost = -99,
  kLockTableBusy = -103,
  kLockRecordBusy = -105,
  kLockEntryLost = -108,
  kLockNotHeld = -109,
  kLockExclusiveRefused = -130,
};

// What the table object hears from its lock file. Calls come after the
// global lock is given back, so a handler may call into the lock file.
class TVdbLockFileEvents {
 public:
  virtual ~TVdbLockFileEvents() = default;
  // Another user was found gone and its entry cleared.
  virtual void UserCleared(const std::string& /*user_name*/) {}
  // This user gave up its table lock; wrote = it had been a write lock.
  virtual void TableLockReleased(bool /*wrote*/) {}
  // This user's entry had been removed by another process; the lock file
  // was opened again and every lock this object held is gone.
  virtual void EntryLost() {}
};

// One entry of the moved-records file: a deletion moved record `moved_from`
// into the freed number `freed`.
struct TVdbRecordMove {
  int32_t freed = 0;
  int32_t moved_from = 0;
};

class TVdbLockFile2 {
 public:
  // Wait rounds of 20..29 ms before a table lock gives up.
  static constexpr int kLongWaitRounds = 100;
  static constexpr int kShortWaitRounds = 5;

  // fs must be an OS directory's file system: the liveness of users rests on
  // its byte locks vanishing with a process that dies.
  explicit TVdbLockFile2(TnvFileSystem* fs, TVdbErrorSink* sink = nullptr,
                         TVdbLockFileEvents* events = nullptr);
  ~TVdbLockFile2();
  TVdbLockFile2(const TVdbLockFile2&) = delete;
  TVdbLockFile2& operator=(const TVdbLockFile2&) = delete;

  // The ".netlog" diagnostic log; takes effect at the next OpenLockFile.
  void set_logging(bool on) { logging_ = on; }

  // table_path is the table's path and name; the lock files take its place
  // with their own extensions (".net", ".mov", ".netlog", or ".rnt", ".rmv",
  // ".rntlog" with the alternative naming of relation tables).
  int16_t OpenLockFile(const std::string& table_path, bool alternative_naming,
                       const std::string& user_name, int32_t connection_id);
  int16_t CloseLockFile();

  int16_t LockShared();
  int16_t UnlockShared();
  int16_t LockWrite();
  bool TryLockWrite();
  int16_t UnlockWrite();
  // Granted only while this is the only connected user; released by UnlockWrite.
  int16_t LockExclusive();

  // Record 0 does nothing. A record locked n times is free after n unlocks.
  int16_t LockRecord(int32_t record);
  int16_t UnlockRecord();
  // What LockRecord and an UnlockRecord at once would answer (0, or -105
  // when another user holds the record or this one holds another), in one
  // look at the file that writes nothing unless gone users are cleared.
  int16_t CheckRecordFree(int32_t record);

  // mode is 1 or 2 (any other does nothing); with count, taking the lock
  // raises the change counter. Waits without limit for another holder.
  // A mode lock is an OS lock on a byte of the lock file for the mode: it
  // vanishes with a holder that dies, and no entry records it.
  int16_t LockMode(int mode, bool count);
  int16_t UnlockMode(int mode);

  // Clears the entries of users that are gone and recomputes the header.
  int16_t Refresh();
  // Sets the header's table values. While this user holds the write lock
  // nobody else can look at them, so they are written with the release of
  // that lock (or the next write of the header), not at once.
  int16_t PublishTableValues(int32_t value, uint8_t second_value);
  // Connected users after a refresh, or a negative code.
  int32_t UserCount();
  int16_t RaiseWaiting();
  int16_t LowerWaiting();
  // Every other user's record lock on old_record moves to new_record.
  int16_t RenumberRecordLocks(int32_t old_record, int32_t new_record);
  // No table lock is held here and the global lock is free this moment.
  bool IsIdle();

  // The moved-records file. AppendMove also counts the entry as read;
  // ReadMoves hands over the entries appended since the last read.
  int16_t AppendMove(int32_t freed, int32_t moved_from);
  int16_t ReadMoves(std::vector<TVdbRecordMove>* moves);

  bool active() const { return active_; }
  // 0 none, 1 shared, 2 write or exclusive.
  int level() const { return level_; }
  // The header as last read or written under the global lock.
  const TVdbLockHeader& header() const { return header_; }
  int32_t change_counter() const { return header_.change_counter; }
  const std::string& lock_file_name() const { return lock_name_; }
  const std::string& moves_file_name() const { return moves_name_; }
  const std::string& log_file_name() const { return log_name_; }

 private:
  class Global;
  enum class Kind { kShared, kWrite, kExclusive };

  int16_t EnterGlobal(bool read_header);
  void LeaveGlobal(const char* event);
  int16_t ReadHeader();
  int16_t WriteHeader();
  int16_t ReadEntries(std::vector<TVdbLockEntry>* entries);
  int16_t WriteEntry(int32_t slot, const TVdbLockEntry& entry);
  int16_t WriteOwnEntry() { return WriteEntry(own_slot_, own_); }
  // This user's entry and the header in one write.
  int16_t WriteOwnEntryAndHeader();
  // The file's bytes, read once per hold of the global lock.
  int16_t LoadImage();
  // Puts bytes into the image (when loaded) and writes them to the file.
  int16_t WriteThrough(int32_t position, const uint8_t* bytes, int32_t count);
  void Patch(int32_t position, const uint8_t* bytes, int32_t count);
  // waiting: the caller itself is counted among the waiting users.
  int16_t RefreshLocked(bool waiting, std::vector<TVdbLockEntry>* entries);
  // Re-reads this user's entry into own_; -108 when it is no longer ours.
  int16_t ReadOwnEntry();
  // ReadOwnEntry at the start of an operation: takes back what a wait cut
  // short left raised, and answers a vanished entry with -108 after
  // registering again.
  int16_t CheckOwnEntry(Global& global);
  int16_t RecomputeLockState();
  int16_t OpenFiles();
  int16_t Register();
  void Detach();
  // Detach and Register; unregistered (own slot -1) when that fails.
  int16_t Reregister();
  int16_t AcquireTable(Kind kind, int rounds);
  bool CanGrant(Kind kind, bool upgrading) const;
  int16_t ReleaseTable(int new_level, bool wrote);
  int16_t Damaged();
  void WriteLog(const char* event);

  TnvFileSystem* fs_;
  TVdbErrorSink* sink_;
  TVdbLockFileEvents* events_;
  TVdbLowFile lock_file_;
  TVdbLowFile moves_file_;
  TVdbLowFile log_file_;
  std::recursive_mutex mutex_;

  bool active_ = false;
  bool logging_ = false;
  bool log_open_ = false;
  std::string user_name_;
  int32_t connection_id_ = 0;
  std::string lock_name_;
  std::string moves_name_;
  std::string log_name_;

  TVdbLockHeader header_;
  TVdbLockEntry own_;
  int32_t own_slot_ = -1;  // -1 while not registered

  int level_ = 0;
  int32_t shared_nesting_ = 0;
  int32_t write_nesting_ = 0;
  int32_t record_nesting_ = 0;
  int32_t mode_nesting_[2] = {0, 0};
  int32_t moves_read_ = 0;
  // A table-lock wait ended early: 1 the waiting count, 2 also the
  // read-to-write count and the entry's mark are still raised.
  int wait_left_ = 0;
  // The whole lock file as it is while this object holds the global lock:
  // nobody else writes it then, so one read serves every look at the header
  // and the entries, and the writes keep it current.
  std::vector<uint8_t> image_;
  bool image_loaded_ = false;
  std::vector<uint8_t> read_buffer_;
  // Table values published under the write lock and not yet written.
  bool publish_pending_ = false;
  int32_t pending_value_ = 0;
  uint8_t pending_second_value_ = 0;
  // Users found gone while the global lock was held; told after its release.
  std::vector<std::string> cleared_;
};

}  // namespace vdb
