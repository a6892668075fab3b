// The lock file protocol.
//
// Invariants:
// - The header and every entry are read and written only while this object
//   holds the global lock (byte 0) and its critical section; the header in
//   memory is re-read each time the global lock is taken.
// - A user's entry is written by its owner, except that others clear the
//   entry of a user whose liveness bytes they can lock (it is gone) and move
//   its record lock in RenumberRecordLocks.
// - While registered this object holds the liveness bytes of its own entry;
//   the low file never drops a handle that holds locks, so they last until
//   close.
// - The header's lock state follows the entries: -1 when an entry holds the
//   write lock, else the number of entries holding the shared lock. Releases
//   and refreshes recompute it from the entries, because users that turned a
//   shared lock into a write lock keep their shared entries underneath.
// - The header's read-to-write waiting count equals the number of live
//   entries carrying the upgrade mark, as a refresh recounts it.
// - While the global lock is held the file's bytes are read once into an
//   image; every write goes to the image and the file alike, and the image
//   is dropped with the global lock.
// - A lock file appears under its name only with its header written; the
//   last user truncates it before deleting it, under the global lock, so an
//   opener that then finds it empty knows to open by name again.
// - Mode locks live only as OS locks on their own bytes (kModeLockByte +
//   mode): the header's mode flags and the entries' mode bits are no longer
//   written (a refresh finds them 0), and a refresh has nothing of a mode
//   lock to clear after a user that died.
// - A record lock is looked at without being taken where the caller would
//   give it back at once (CheckRecordFree): one round under the global lock
//   that writes nothing, instead of two that write the entry.
#include "engine/files/lock/lock_file.h"

#include <algorithm>
#include <cstdio>

#include "engine/files/fs/os_env.h"
#include "engine/files/fs/os_errors.h"
#include "engine/files/lock/lock_log.h"

namespace vdb {
namespace {

constexpr uint8_t kOpenMode = fmOpenReadWrite | fmShareDenyNone | fmOwnFile;
// The bytes the mode locks take, far beyond the header and any entry.
constexpr int32_t kModeLockByte = 0x7FFFFF00;
constexpr int kEmptyFilePasses = 50;

std::string ChangeExtension(const std::string& path, const char* ext) {
  size_t slash = path.find_last_of("\\/");
  size_t dot = path.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    return path.substr(0, dot) + ext;
  }
  return path + ext;
}

void Pause(uint32_t base, uint32_t spread) {
  VdbEnv().SleepMs(base + (spread > 0 ? VdbEnv().Random(spread) : 0));
}

void Raise(uint8_t& counter) {
  if (counter < 255) ++counter;
}

void Lower(uint8_t& counter) {
  if (counter > 0) --counter;
}

int8_t DerivedLockState(const std::vector<TVdbLockEntry>& entries) {
  int shared = 0;
  for (const TVdbLockEntry& e : entries) {
    if (e.in_use != 1) continue;
    if (e.table_lock == -1) return -1;
    if (e.table_lock == 1) ++shared;
  }
  return static_cast<int8_t>(std::min(shared, 127));
}

void PutI32(uint8_t* p, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

int32_t GetI32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) |
                              (uint32_t{p[3]} << 24));
}

const TVdbLockEntry* FindRecordHolder(const std::vector<TVdbLockEntry>& entries, int32_t own_slot,
                                      int32_t record) {
  for (size_t i = 0; i < entries.size(); ++i) {
    const TVdbLockEntry& e = entries[i];
    if (static_cast<int32_t>(i) != own_slot && e.in_use == 1 && e.record == record) return &e;
  }
  return nullptr;
}

}  // namespace

// The global lock for the length of one operation; released on every path.
class TVdbLockFile2::Global {
 public:
  Global(TVdbLockFile2* file, const char* event) : file_(file), event_(event) {}
  ~Global() { Leave(); }
  Global(const Global&) = delete;
  Global& operator=(const Global&) = delete;

  int16_t Enter(bool read_header = true) {
    int16_t rc = file_->EnterGlobal(read_header);
    held_ = rc == 0;
    return rc;
  }
  void Leave() {
    if (!held_) return;
    held_ = false;
    file_->LeaveGlobal(event_);
  }

 private:
  TVdbLockFile2* file_;
  const char* event_;
  bool held_ = false;
};

TVdbLockFile2::TVdbLockFile2(TnvFileSystem* fs, TVdbErrorSink* sink, TVdbLockFileEvents* events)
    : fs_(fs), sink_(sink), events_(events), lock_file_(fs), moves_file_(fs), log_file_(fs) {}

TVdbLockFile2::~TVdbLockFile2() {
  CloseLockFile();
}

int16_t TVdbLockFile2::Damaged() {
  return ReportTo(sink_, 2, lock_name_);
}

int16_t TVdbLockFile2::EnterGlobal(bool read_header) {
  mutex_.lock();
  int16_t rc = lock_file_.Lock();
  if (rc < 0) {
    mutex_.unlock();
    return rc;
  }
  if (read_header) {
    rc = ReadHeader();
    if (rc != 0) {
      lock_file_.Unlock();
      mutex_.unlock();
      return rc;
    }
  }
  return 0;
}

void TVdbLockFile2::LeaveGlobal(const char* event) {
  image_loaded_ = false;
  WriteLog(event);
  lock_file_.Unlock();
  // Told only now, so that the table object may call back in.
  std::vector<std::string> cleared;
  cleared.swap(cleared_);
  if (events_ != nullptr) {
    for (const std::string& name : cleared) events_->UserCleared(name);
  }
  mutex_.unlock();
}

void TVdbLockFile2::WriteLog(const char* event) {
  if (!log_open_) return;
  std::string line = FormatLockLogLine(user_name_, event, connection_id_, header_);
  int32_t end = log_file_.Size();
  if (end >= 0) {
    log_file_.WriteDirect(end, static_cast<uint16_t>(line.size()), line.data());
  }
}

int16_t TVdbLockFile2::LoadImage() {
  // Read into a buffer large enough for the header and a few hundred users
  // (kept between reads, so that no read clears bytes it then overwrites);
  // a file that fills it is read again with more room.
  size_t want = std::max<size_t>(read_buffer_.size(), 4096);
  for (;;) {
    if (read_buffer_.size() < want) read_buffer_.resize(want);
    int32_t n = lock_file_.ReadAvailable(0, static_cast<int32_t>(want), read_buffer_.data());
    if (n < 0) {
      image_.clear();
      return static_cast<int16_t>(n);
    }
    if (static_cast<size_t>(n) < want) {
      image_.assign(read_buffer_.begin(), read_buffer_.begin() + n);
      image_loaded_ = true;
      return 0;
    }
    want *= 2;
  }
}

void TVdbLockFile2::Patch(int32_t position, const uint8_t* bytes, int32_t count) {
  if (!image_loaded_) return;
  const size_t end = static_cast<size_t>(position) + static_cast<size_t>(count);
  if (image_.size() < end) image_.resize(end, 0);
  std::copy(bytes, bytes + count, image_.begin() + position);
}

int16_t TVdbLockFile2::WriteThrough(int32_t position, const uint8_t* bytes, int32_t count) {
  int16_t rc = lock_file_.WriteDirect(position, static_cast<uint16_t>(count), bytes);
  if (rc != 0) {
    // What the file holds now is unknown: read it again before trusting it.
    image_loaded_ = false;
    return rc;
  }
  Patch(position, bytes, count);
  return 0;
}

int16_t TVdbLockFile2::ReadHeader() {
  if (!image_loaded_) {
    int16_t rc = LoadImage();
    if (rc != 0) return rc;
  }
  if (image_.size() < static_cast<size_t>(kLockHeaderSize)) return Damaged();
  header_ = DecodeLockHeader(image_.data());
  if (publish_pending_) {
    header_.table_value = pending_value_;
    header_.second_value = pending_second_value_;
  }
  return 0;
}

int16_t TVdbLockFile2::WriteHeader() {
  uint8_t buf[kLockHeaderSize];
  EncodeLockHeader(header_, buf);
  return WriteThrough(0, buf, kLockHeaderSize);
}

int16_t TVdbLockFile2::ReadEntries(std::vector<TVdbLockEntry>* entries) {
  entries->clear();
  if (!image_loaded_) {
    int16_t rc = LoadImage();
    if (rc != 0) return rc;
  }
  const int32_t size = static_cast<int32_t>(image_.size());
  // A partly written last entry (a disk that filled up) is not an entry.
  int32_t count = size > kLockHeaderSize ? (size - kLockHeaderSize) / kLockEntrySize : 0;
  for (int32_t i = 0; i < count; ++i) {
    entries->push_back(DecodeLockEntry(image_.data() + LockEntryOffset(i)));
  }
  return 0;
}

int16_t TVdbLockFile2::WriteEntry(int32_t slot, const TVdbLockEntry& entry) {
  uint8_t buf[kLockEntrySize];
  EncodeLockEntry(entry, buf);
  return WriteThrough(LockEntryOffset(slot), buf, kLockEntrySize);
}

int16_t TVdbLockFile2::WriteOwnEntryAndHeader() {
  const int32_t end = LockEntryOffset(own_slot_) + kLockEntrySize;
  if (!image_loaded_ || end > 65535 ||
      image_.size() < static_cast<size_t>(LockEntryOffset(own_slot_))) {
    int16_t rc = WriteOwnEntry();
    return rc != 0 ? rc : WriteHeader();
  }
  // The bytes between the header and the entry are the image's, which is
  // what the file holds: rewriting them changes nothing.
  uint8_t entry[kLockEntrySize];
  EncodeLockEntry(own_, entry);
  Patch(LockEntryOffset(own_slot_), entry, kLockEntrySize);
  uint8_t header[kLockHeaderSize];
  EncodeLockHeader(header_, header);
  Patch(0, header, kLockHeaderSize);
  int16_t rc = lock_file_.WriteDirect(0, static_cast<uint16_t>(end), image_.data());
  if (rc != 0) image_loaded_ = false;
  return rc;
}

int16_t TVdbLockFile2::RecomputeLockState() {
  std::vector<TVdbLockEntry> entries;
  int16_t rc = ReadEntries(&entries);
  if (rc != 0) return rc;
  header_.lock_state = DerivedLockState(entries);
  return 0;
}

int16_t TVdbLockFile2::RefreshLocked(bool waiting, std::vector<TVdbLockEntry>* out) {
  std::vector<TVdbLockEntry> local;
  std::vector<TVdbLockEntry>& entries = out != nullptr ? *out : local;
  int16_t rc = ReadEntries(&entries);
  if (rc != 0) return rc;
  int users = 0;
  int upgraders = 0;
  bool mode1 = false;
  bool mode2 = false;
  for (int32_t i = 0; i < static_cast<int32_t>(entries.size()); ++i) {
    TVdbLockEntry& e = entries[static_cast<size_t>(i)];
    if (e.in_use == 0) continue;
    if (i != own_slot_) {
      int32_t live = LockEntryOffset(i) + kLockLivenessOffset;
      if (lock_file_.LockRange(live, kLockLivenessSize, true)) {
        // Nobody holds the bytes: their owner is gone.
        lock_file_.UnlockRange(live, kLockLivenessSize, true);
        e.in_use = 0;
        e.mode = 0;
        e.table_lock = 0;
        e.record = 0;
        rc = WriteEntry(i, e);
        if (rc != 0) return rc;
        cleared_.push_back(e.user_name);
        continue;
      }
    }
    ++users;
    if (e.mode & kLockUpgrading) ++upgraders;
    if (e.mode & kLockModeAutoInc) mode1 = true;
    if (e.mode & kLockModeMemo) mode2 = true;
  }
  header_.users = static_cast<uint8_t>(std::min(users, 255));
  int max_waiting = waiting ? users : std::max(users - 1, 0);
  header_.waiting = static_cast<uint8_t>(std::min<int>(header_.waiting, max_waiting));
  header_.waiting_rw = static_cast<uint8_t>(std::min(upgraders, 255));
  header_.lock_state = DerivedLockState(entries);
  header_.mode1 = mode1 ? 1 : 0;
  header_.mode2 = mode2 ? 1 : 0;
  return WriteHeader();
}

int16_t TVdbLockFile2::Reregister() {
  Detach();
  int16_t rc = Register();
  if (rc != 0) Detach();
  return rc;
}

int16_t TVdbLockFile2::ReadOwnEntry() {
  if (!image_loaded_) {
    int16_t rc = LoadImage();
    if (rc != 0) return rc;
  }
  const size_t at = static_cast<size_t>(LockEntryOffset(own_slot_));
  if (image_.size() < at + kLockEntrySize) return static_cast<int16_t>(-kLowReadFailed);
  TVdbLockEntry e = DecodeLockEntry(image_.data() + at);
  if (e.in_use != 1 || e.connection_id != connection_id_) return kLockEntryLost;
  own_ = e;
  return 0;
}

int16_t TVdbLockFile2::CheckOwnEntry(Global& global) {
  if (own_slot_ < 0) {
    // Registering again failed earlier: nothing is granted until it works.
    global.Leave();
    int16_t rc = Reregister();
    if (rc == 0) rc = global.Enter();
    if (rc != 0) return rc;
  }
  int16_t rc = ReadOwnEntry();
  if (rc == 0 && wait_left_ != 0) {
    Lower(header_.waiting);
    if (wait_left_ == 2) Lower(header_.waiting_rw);
    wait_left_ = 0;
    own_.mode = static_cast<uint8_t>(own_.mode & ~kLockUpgrading);
    rc = WriteOwnEntry();
    if (rc == 0) rc = WriteHeader();
  }
  if (rc != kLockEntryLost) return rc;
  // Another process took this user for gone and cleared the entry: every
  // lock we held is void. Start again as a new user.
  global.Leave();
  ReportTo(sink_, 108, lock_name_);
  Reregister();
  if (events_ != nullptr) events_->EntryLost();
  return kLockEntryLost;
}

// Steps 1 and 2 of opening: the lock file by name, created when missing.
// A new file is written whole under a name of its own and then renamed into
// place without replacing anything: creating it in place would truncate
// the file of a user that created it a moment earlier.
int16_t TVdbLockFile2::OpenFiles() {
  if (lock_file_.Open(lock_name_, kOpenMode) == 0) return 0;
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%x-%x", static_cast<unsigned>(VdbEnv().ProcessId()),
                static_cast<unsigned>(VdbEnv().Random(0x7FFFFFFF)));
  std::string fresh = lock_name_ + suffix;
  int16_t rc = 0;
  {
    TVdbLowFile file(fs_);
    rc = file.Create(fresh, kOpenMode);
    if (rc != 0) return rc;
    const uint8_t header[kLockHeaderSize] = {};
    rc = file.WriteDirect(0, kLockHeaderSize, header);
  }
  // Losing the race to another creator is fine: its file is the one.
  if (rc != 0 || !fs_->RenameFile(fresh, lock_name_)) fs_->DeleteFile(fresh);
  if (rc != 0) return rc;
  return lock_file_.Open(lock_name_, kOpenMode);
}

int16_t TVdbLockFile2::Register() {
  Global global(this, "Open");
  for (int pass = 0;; ++pass) {
    int16_t rc = OpenFiles();
    if (rc != 0) return rc;
    rc = global.Enter(false);
    if (rc != 0) return rc;
    int32_t size = lock_file_.Size();
    if (size < 0) return static_cast<int16_t>(size);
    if (size == 0 && pass < kEmptyFilePasses) {
      // Truncated by its last user on the way out while we waited for it:
      // the file under the name now is another one, or none. Only a file
      // that stays empty (its last user died between truncating and
      // deleting it) is taken over as it is.
      global.Leave();
      lock_file_.Close();
      if (pass > 0) Pause(20, 10);
      continue;
    }
    if (size == 0) {
      header_ = TVdbLockHeader{};
      rc = WriteHeader();
    } else if (size < kLockHeaderSize) {
      return Damaged();
    } else {
      rc = ReadHeader();
    }
    if (rc != 0) return rc;
    break;
  }

  std::vector<TVdbLockEntry> entries;
  int16_t rc = ReadEntries(&entries);
  if (rc != 0) return rc;
  for (const TVdbLockEntry& e : entries) {
    if (!LockEntryPlausible(e)) return Damaged();
  }

  // The moved-records file is opened under the global lock, so that a last
  // user deleting it cannot leave us appending to a file nobody reads.
  if (moves_file_.Open(moves_name_, kOpenMode) != 0) {
    rc = moves_file_.Create(moves_name_, kOpenMode);
    if (rc != 0) return rc;
  }
  int32_t moves_size = moves_file_.Size();
  if (moves_size < 0) return static_cast<int16_t>(moves_size);
  moves_read_ = moves_size;
  if (logging_) {
    log_open_ =
        log_file_.Open(log_name_, kOpenMode) == 0 || log_file_.Create(log_name_, kOpenMode) == 0;
  }

  rc = RefreshLocked(false, &entries);
  if (rc != 0) return rc;

  // A slot is ours only when we can lock its liveness bytes: a live user
  // holds them, whatever the entry says.
  auto take = [&](int32_t slot) {
    return lock_file_.LockRange(LockEntryOffset(slot) + kLockLivenessOffset, kLockLivenessSize,
                                true);
  };
  int32_t count = static_cast<int32_t>(entries.size());
  int32_t slot = -1;
  // First an entry this connection left behind, then any free one.
  for (int32_t i = 0; i < count && slot < 0; ++i) {
    if (entries[static_cast<size_t>(i)].connection_id == connection_id_ && take(i)) slot = i;
  }
  for (int32_t i = 0; i < count && slot < 0; ++i) {
    if (entries[static_cast<size_t>(i)].in_use == 0 && take(i)) slot = i;
  }
  for (int32_t i = count; slot < 0 && i <= count + 255; ++i) {
    if (take(i)) slot = i;
  }
  if (slot < 0) return Damaged();
  own_slot_ = slot;
  own_ = TVdbLockEntry{};
  own_.connection_id = connection_id_;
  own_.user_name = user_name_;
  own_.in_use = 1;
  rc = WriteOwnEntry();
  if (rc != 0) return rc;
  Raise(header_.users);
  return WriteHeader();
}

void TVdbLockFile2::Detach() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (own_slot_ >= 0) {
    lock_file_.UnlockRange(LockEntryOffset(own_slot_) + kLockLivenessOffset, kLockLivenessSize,
                           true);
    own_slot_ = -1;
  }
  lock_file_.Close();
  moves_file_.Close();
  log_file_.Close();
  log_open_ = false;
  publish_pending_ = false;
  level_ = 0;
  shared_nesting_ = 0;
  write_nesting_ = 0;
  record_nesting_ = 0;
  mode_nesting_[0] = 0;
  mode_nesting_[1] = 0;
}

int16_t TVdbLockFile2::OpenLockFile(const std::string& table_path, bool alternative_naming,
                                    const std::string& user_name, int32_t connection_id) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (active_) CloseLockFile();
  user_name_ = user_name.substr(0, kLockUserNameMax);
  connection_id_ = connection_id;
  lock_name_ = ChangeExtension(table_path, alternative_naming ? ".rnt" : ".net");
  moves_name_ = ChangeExtension(table_path, alternative_naming ? ".rmv" : ".mov");
  log_name_ = ChangeExtension(table_path, alternative_naming ? ".rntlog" : ".netlog");
  int16_t rc = Register();
  if (rc != 0) {
    Detach();
    active_ = false;
    return rc;
  }
  active_ = true;
  return 0;
}

int16_t TVdbLockFile2::CloseLockFile() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (!active_) return 0;
  Global global(this, "Close");
  int16_t rc = global.Enter();
  if (rc == 0) {
    bool wrote = level_ == 2;
    if (own_slot_ >= 0) {
      std::vector<TVdbLockEntry> entries;
      rc = ReadEntries(&entries);
      // An entry another process already gave to someone else stays theirs.
      if (rc == 0 && own_slot_ < static_cast<int32_t>(entries.size()) &&
          entries[static_cast<size_t>(own_slot_)].connection_id == connection_id_) {
        rc = WriteEntry(own_slot_, TVdbLockEntry{});
      }
      lock_file_.UnlockRange(LockEntryOffset(own_slot_) + kLockLivenessOffset, kLockLivenessSize,
                             true);
      own_slot_ = -1;
    }
    level_ = 0;
    if (wrote) ++header_.change_counter;
    int16_t refreshed = RefreshLocked(false, nullptr);
    if (rc == 0) rc = refreshed;
    if (refreshed == 0 && header_.users == 0) {
      // Emptied first: whoever opened the file meanwhile and waits for the
      // global lock sees it was given up and opens by name again.
      lock_file_.Truncate(0);
      image_loaded_ = false;
      moves_file_.Close();
      fs_->DeleteFile(moves_name_);
      lock_file_.Delete();
    }
    global.Leave();
  }
  Detach();
  active_ = false;
  return rc;
}

bool TVdbLockFile2::CanGrant(Kind kind, bool upgrading) const {
  switch (kind) {
    case Kind::kShared:
      return header_.lock_state >= 0;
    case Kind::kWrite:
      if (!upgrading) return header_.lock_state == 0;
      // Every shared holder left is waiting to upgrade too, so none of them
      // is reading: one of them may write.
      return header_.lock_state == 1 || header_.lock_state == header_.waiting_rw;
    case Kind::kExclusive:
      return header_.users == 1;
  }
  return false;
}

int16_t TVdbLockFile2::AcquireTable(Kind kind, int rounds) {
  static constexpr const char* kEvents[] = {"LockS", "LockW", "LockX"};
  Global global(this, kEvents[static_cast<int>(kind)]);
  int16_t rc = global.Enter();
  if (rc != 0) return rc;
  rc = CheckOwnEntry(global);
  if (rc != 0) return rc;
  bool upgrading = kind == Kind::kWrite && level_ == 1;
  Raise(header_.waiting);
  if (upgrading) Raise(header_.waiting_rw);
  // A wait cut short leaves the counts (and the entry's mark) raised; the
  // next operation of this user takes them back.
  auto abandon = [&](int16_t code) {
    wait_left_ = upgrading ? 2 : 1;
    return code;
  };
  bool granted = CanGrant(kind, upgrading);
  if (!granted) {
    if (upgrading) {
      // The mark lets a refresh recount the upgraders from live entries, so
      // that one who crashed while waiting is not counted any more.
      own_.mode = static_cast<uint8_t>(own_.mode | kLockUpgrading);
      rc = WriteOwnEntry();
      if (rc != 0) return abandon(rc);
    }
    rc = WriteHeader();
    if (rc != 0) return abandon(rc);
    for (int round = 1; round <= rounds && !granted; ++round) {
      global.Leave();
      Pause(20, 10);
      if (global.Enter() != 0) return abandon(kLockGlobalLost);
      if (round == rounds / 2) {
        rc = RefreshLocked(true, nullptr);
        if (rc != 0) return abandon(rc);
      }
      granted = CanGrant(kind, upgrading);
    }
    // Others may have moved our record lock while we waited.
    rc = CheckOwnEntry(global);
    if (rc == kLockEntryLost) return rc;
    if (rc != 0) return abandon(rc);
  }
  Lower(header_.waiting);
  if (upgrading) Lower(header_.waiting_rw);
  own_.mode = static_cast<uint8_t>(own_.mode & ~kLockUpgrading);
  if (!granted) {
    rc = upgrading ? WriteOwnEntry() : 0;
    if (rc == 0) rc = WriteHeader();
    global.Leave();
    Pause(30, 0);
    if (rc != 0) return abandon(rc);
    return kind == Kind::kExclusive ? kLockExclusiveRefused : kLockTableBusy;
  }
  int8_t before = own_.table_lock;
  own_.table_lock = kind == Kind::kShared ? 1 : -1;
  header_.lock_state = kind == Kind::kShared
                           ? static_cast<int8_t>(std::min(header_.lock_state + 1, 127))
                           : int8_t{-1};
  rc = WriteOwnEntryAndHeader();
  if (rc != 0) {
    own_.table_lock = before;
    WriteOwnEntry();
    return rc;
  }
  if (kind == Kind::kShared) {
    level_ = 1;
    shared_nesting_ = 1;
  } else {
    level_ = 2;
    write_nesting_ = 1;
  }
  return 0;
}

int16_t TVdbLockFile2::ReleaseTable(int new_level, bool wrote) {
  Global global(this, wrote ? "UnlockW" : "UnlockS");
  int16_t rc = global.Enter();
  if (rc != 0) return rc;
  rc = CheckOwnEntry(global);
  if (rc != 0) return rc;
  bool was_free = header_.lock_state == 0;
  level_ = new_level;
  own_.table_lock = new_level == 1 ? 1 : 0;
  uint8_t entry[kLockEntrySize];
  EncodeLockEntry(own_, entry);
  // The recount sees this entry as it is about to be written.
  Patch(LockEntryOffset(own_slot_), entry, kLockEntrySize);
  rc = RecomputeLockState();
  if (rc != 0) return rc;
  if (wrote) ++header_.change_counter;
  rc = WriteOwnEntryAndHeader();
  if (rc != 0) return rc;
  publish_pending_ = false;
  global.Leave();
  if (was_free) return ReportTo(sink_, 109, lock_name_);
  if (events_ != nullptr) events_->TableLockReleased(wrote);
  return 0;
}

int16_t TVdbLockFile2::LockShared() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (!active_) return 0;
  if (level_ >= 1) {
    ++shared_nesting_;
    return 0;
  }
  return AcquireTable(Kind::kShared, kLongWaitRounds);
}

int16_t TVdbLockFile2::UnlockShared() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (!active_) return 0;
  if (shared_nesting_ == 0) return ReportTo(sink_, 109, lock_name_);
  if (--shared_nesting_ > 0 || level_ != 1) return 0;
  return ReleaseTable(0, false);
}

int16_t TVdbLockFile2::LockWrite() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (!active_) return 0;
  if (level_ == 2) {
    ++write_nesting_;
    return 0;
  }
  return AcquireTable(Kind::kWrite, kLongWaitRounds);
}

bool TVdbLockFile2::TryLockWrite() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (!active_) return true;
  if (level_ == 2) {
    ++write_nesting_;
    return true;
  }
  return AcquireTable(Kind::kWrite, kShortWaitRounds) == 0;
}

int16_t TVdbLockFile2::UnlockWrite() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (!active_) return 0;
  if (write_nesting_ == 0) return ReportTo(sink_, 109, lock_name_);
  if (--write_nesting_ > 0) return 0;
  return ReleaseTable(shared_nesting_ > 0 ? 1 : 0, true);
}

int16_t TVdbLockFile2::LockExclusive() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (!active_) return 0;
  if (level_ != 2) return AcquireTable(Kind::kExclusive, kShortWaitRounds);
  Global global(this, "LockX");
  int16_t rc = global.Enter();
  if (rc != 0) return rc;
  rc = RefreshLocked(false, nullptr);
  if (rc != 0) return rc;
  if (header_.users != 1) return kLockExclusiveRefused;
  ++write_nesting_;
  return 0;
}

int16_t TVdbLockFile2::LockRecord(int32_t record) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (!active_ || record == 0) return 0;
  if (record_nesting_ > 0 && own_.record == record) {
    ++record_nesting_;
    return 0;
  }
  Global global(this, "LockRec");
  int16_t rc = global.Enter();
  if (rc != 0) return rc;
  rc = CheckOwnEntry(global);
  if (rc != 0) return rc;
  if (own_.record == record) {
    ++record_nesting_;
    return 0;
  }
  std::string holder;
  if (own_.record != 0) {
    holder = own_.user_name;
  } else {
    std::vector<TVdbLockEntry> entries;
    rc = ReadEntries(&entries);
    if (rc != 0) return rc;
    const TVdbLockEntry* found = FindRecordHolder(entries, own_slot_, record);
    if (found != nullptr) {
      // The holder may be gone: a refresh clears what it left.
      rc = RefreshLocked(false, &entries);
      if (rc != 0) return rc;
      found = FindRecordHolder(entries, own_slot_, record);
    }
    if (found == nullptr) {
      own_.record = record;
      rc = WriteOwnEntry();
      if (rc != 0) return rc;
      record_nesting_ = 1;
      return 0;
    }
    holder = found->user_name;
  }
  global.Leave();
  Pause(30, 0);
  return ReportTo(sink_, 105, holder);
}

int16_t TVdbLockFile2::UnlockRecord() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (!active_) return 0;
  if (record_nesting_ == 0) return 0;
  if (--record_nesting_ > 0) return 0;
  Global global(this, "UnlkRec");
  int16_t rc = global.Enter();
  if (rc != 0) return rc;
  rc = CheckOwnEntry(global);
  if (rc != 0) return rc;
  own_.record = 0;
  return WriteOwnEntry();
}

int16_t TVdbLockFile2::LockMode(int mode, bool count) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (!active_ || (mode != 1 && mode != 2)) return 0;
  int32_t& nesting = mode_nesting_[mode - 1];
  if (nesting > 0) {
    ++nesting;
    return 0;
  }
  // A mode lock is an OS lock on a byte of its own: a holder that dies
  // leaves it free, and taking or giving one back reads and writes nothing.
  for (;;) {
    if (lock_file_.LockRange(kModeLockByte + mode, 1, true)) break;
    if (fs_->GetLastError() != kOsLockViolation) return static_cast<int16_t>(-kLowLockError);
    Pause(20, 10);
  }
  if (count) {
    Global global(this, "LockMod");
    int16_t rc = global.Enter();
    if (rc == 0) rc = CheckOwnEntry(global);
    if (rc == 0) {
      ++header_.change_counter;
      rc = WriteHeader();
    }
    if (rc != 0) {
      global.Leave();
      lock_file_.UnlockRange(kModeLockByte + mode, 1, true);
      return rc;
    }
  }
  nesting = 1;
  return 0;
}

int16_t TVdbLockFile2::UnlockMode(int mode) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (!active_ || (mode != 1 && mode != 2)) return 0;
  int32_t& nesting = mode_nesting_[mode - 1];
  if (nesting == 0) return 0;
  if (--nesting > 0) return 0;
  lock_file_.UnlockRange(kModeLockByte + mode, 1, true);
  return 0;
}

int16_t TVdbLockFile2::CheckRecordFree(int32_t record) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (!active_ || record == 0) return 0;
  // This user's own lock on the record keeps everyone else from it.
  if (record_nesting_ > 0 && own_.record == record) return 0;
  Global global(this, "ChkRec");
  int16_t rc = global.Enter();
  if (rc != 0) return rc;
  rc = CheckOwnEntry(global);
  if (rc != 0) return rc;
  if (own_.record == record) return 0;
  std::string holder;
  if (own_.record != 0) {
    // One record per user: locking this one would be refused too.
    holder = own_.user_name;
  } else {
    std::vector<TVdbLockEntry> entries;
    rc = ReadEntries(&entries);
    if (rc != 0) return rc;
    const TVdbLockEntry* found = FindRecordHolder(entries, own_slot_, record);
    if (found != nullptr) {
      rc = RefreshLocked(false, &entries);
      if (rc != 0) return rc;
      found = FindRecordHolder(entries, own_slot_, record);
    }
    if (found == nullptr) return 0;
    holder = found->user_name;
  }
  global.Leave();
  Pause(30, 0);
  return ReportTo(sink_, 105, holder);
}

int16_t TVdbLockFile2::Refresh() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (!active_) return 0;
  Global global(this, "Refresh");
  int16_t rc = global.Enter();
  if (rc != 0) return rc;
  return RefreshLocked(false, nullptr);
}

int16_t TVdbLockFile2::PublishTableValues(int32_t value, uint8_t second_value) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (!active_) return 0;
  Global global(this, "Publish");
  if (level_ == 2) {
    publish_pending_ = true;
    pending_value_ = value;
    pending_second_value_ = second_value;
    header_.table_value = value;
    header_.second_value = second_value;
    return 0;
  }
  int16_t rc = global.Enter();
  if (rc != 0) return rc;
  header_.table_value = value;
  header_.second_value = second_value;
  return WriteHeader();
}

int32_t TVdbLockFile2::UserCount() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (!active_) return 0;
  Global global(this, "Users");
  int16_t rc = global.Enter();
  if (rc == 0) rc = RefreshLocked(false, nullptr);
  if (rc != 0) return rc;
  return header_.users;
}

int16_t TVdbLockFile2::RaiseWaiting() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (!active_) return 0;
  Global global(this, "Wait+");
  int16_t rc = global.Enter();
  if (rc != 0) return rc;
  Raise(header_.waiting);
  return WriteHeader();
}

int16_t TVdbLockFile2::LowerWaiting() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (!active_) return 0;
  Global global(this, "Wait-");
  int16_t rc = global.Enter();
  if (rc != 0) return rc;
  Lower(header_.waiting);
  return WriteHeader();
}

int16_t TVdbLockFile2::RenumberRecordLocks(int32_t old_record, int32_t new_record) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (!active_ || old_record == 0) return 0;
  Global global(this, "Renum");
  int16_t rc = global.Enter();
  if (rc != 0) return rc;
  std::vector<TVdbLockEntry> entries;
  rc = ReadEntries(&entries);
  if (rc != 0) return rc;
  for (int32_t i = 0; i < static_cast<int32_t>(entries.size()); ++i) {
    TVdbLockEntry& e = entries[static_cast<size_t>(i)];
    if (i == own_slot_ || e.in_use != 1 || e.record != old_record) continue;
    e.record = new_record;
    rc = WriteEntry(i, e);
    if (rc != 0) return rc;
  }
  return 0;
}

bool TVdbLockFile2::IsIdle() {
  std::unique_lock<std::recursive_mutex> guard(mutex_, std::try_to_lock);
  if (!guard.owns_lock()) return false;
  if (!active_) return true;
  if (level_ != 0 || lock_file_.lock_count() > 0) return false;
  if (!lock_file_.LockRange(0, 1, true)) return false;
  lock_file_.UnlockRange(0, 1, true);
  return true;
}

int16_t TVdbLockFile2::AppendMove(int32_t freed, int32_t moved_from) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (!active_) return 0;
  Global global(this, "Move");
  int16_t rc = global.Enter();
  if (rc != 0) return rc;
  int32_t end = moves_file_.Size();
  if (end < 0) return static_cast<int16_t>(end);
  uint8_t buf[8];
  PutI32(buf, freed);
  PutI32(buf + 4, moved_from);
  rc = moves_file_.WriteDirect(end, sizeof buf, buf);
  if (rc != 0) return rc;
  moves_read_ = end + 8;
  return 0;
}

int16_t TVdbLockFile2::ReadMoves(std::vector<TVdbRecordMove>* moves) {
  moves->clear();
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (!active_) return 0;
  Global global(this, "Moves");
  int16_t rc = global.Enter();
  if (rc != 0) return rc;
  int32_t end = moves_file_.Size();
  if (end < 0) return static_cast<int16_t>(end);
  if (end < moves_read_) moves_read_ = end;
  bool damaged = false;
  constexpr int32_t kChunk = 65535 / 8 * 8;
  std::vector<uint8_t> buf;
  // A half-written last entry waits for the next read.
  while (end - moves_read_ >= 8) {
    int32_t n = std::min(kChunk, (end - moves_read_) / 8 * 8);
    buf.resize(static_cast<size_t>(n));
    rc = moves_file_.Read(moves_read_, static_cast<uint16_t>(n), 0, buf.data());
    if (rc != 0) return rc;
    for (int32_t i = 0; i < n; i += 8) {
      TVdbRecordMove m{GetI32(buf.data() + i), GetI32(buf.data() + i + 4)};
      if (m.freed < 1 || m.moved_from < 1) {
        damaged = true;
        continue;
      }
      moves->push_back(m);
    }
    moves_read_ += n;
  }
  return damaged ? Damaged() : 0;
}

}  // namespace vdb
