// Record operations of the relation: reading, appending, updating, deleting
// and writing records with their index upkeep, emptying a table, the flush
// policy and the AutoInc counter.
//
// Invariants:
// - every modification runs under the table write lock and ends with a flush
//   of the headers;
// - the data file's record count grows only after the record and all its keys
//   are in place: a failed append leaves neither a record nor a key;
// - records are dense: deleting record n moves the last record into n, and in
//   multi-user mode the move is logged for the other users.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/files/container/compound_file_intf.h"
#include "engine/files/index/index_file.h"
#include "engine/table/index_keys.h"
#include "engine/table/relation.h"
#include "engine/util/byte_order.h"

namespace vdb {

namespace {

// Error codes passed to Fail and returned by the public operations; callers see them as positive
// numbers, while some lower-level calls report failure with a negative result.
constexpr int16_t kErrRead = 2;
constexpr int16_t kErrWrite = 3;
constexpr int16_t kErrInsertKey = 4;
constexpr int16_t kErrDeleteKey = 5;
constexpr int16_t kErrUnique = 30;
constexpr int16_t kErrIndexDamaged = 95;
constexpr int16_t kErrBadRecord = 99;
constexpr int16_t kErrBusy = 103;
constexpr int16_t kErrNoWriteAccess = 115;
// Number of unsecured modifications counted in ModsSinceFlush before a SecureSync is forced; with
// ModsSinceFlush at 999, the next FlushChanges raises it to 1000, which is no longer below this
// value, so it syncs.
constexpr int32_t kFlushEvery = 1000;

using Key = std::array<uint8_t, kKeyBufferSize>;

// Turns a negative lower-level result into the positive code handed to callers: -5 becomes 5, and
// a positive value passes unchanged.
int16_t Positive(int16_t r) {
  return static_cast<int16_t>(r < 0 ? -r : r);
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

int16_t TVdbRelation::ReadRecord(int32_t n, uint8_t* target, uint8_t* key_target, int slot,
                                 uint8_t access_mode) {
  // Record number 0 stands for no record: the target is zeroed to the record size and success
  // returned, with no lock taken and nothing read.
  if (n == 0) {
    std::memset(target, 0, static_cast<size_t>(DataFile->record_size()));
    return 0;
  }
  // The read lock is taken only when the services ask for it; if that lock fails, the read is
  // refused as busy.
  const bool locked = Services.ReadUnderLock();
  if (locked && LockTableRead() < 0) return Fail(kErrBusy, GetTableName());
  const int16_t r = DataFile->ReadRecord(target, n);
  if (locked) UnlockTableRead();
  if (r < 0) return r;
  // The key is rebuilt only under index access and only when the caller passed a key buffer, so
  // that it matches the record just read for the given slot.
  if (access_mode == kAccessByIndex && key_target != nullptr) {
    BuildKey(slot, target, key_target, n);
  }
  return 0;
}

// Rereads the current record into the data file's own buffer and refreshes KeyBuffer for the
// current index.
int16_t TVdbRelation::ReadCurrent() {
  return ReadRecord(DataFile->current_record(), DataFile->record(), KeyBuffer.data(), CurrentIndex,
                    AccessMode);
}

// ---------------------------------------------------------------------------
// Keys
// ---------------------------------------------------------------------------

bool TVdbRelation::UniqueViolated(int slot, int32_t own_record) {
  // Only unique indexes are checked. The candidate key is built from the record buffer with record
  // number 0. Starting from what FindKey returns, the walk continues while the segments compare
  // equal, and any equal key whose first four bytes, read as a little-endian int, differ from
  // own_record is a duplicate; AppendRecord passes -1, so there every equal key counts.
  TIndexFile& file = *Indexes[slot]->File;
  if ((file.description().option & kIndexOptionUnique) == 0) return false;
  Key key{};
  Key found{};
  // When no key can be built for this slot, nothing is checked and the record passes.
  if (!BuildKey(slot, DataFile->record(), key.data(), 0)) return false;
  int16_t r = file.FindKey(key.data(), found.data());
  while (r == 0 && CompareKeySegments(file.description(), DataFile->level(), &Services, key.data(),
                                      found.data()) == 0) {
    if (le::GetI32(found.data()) != own_record) return true;
    Key next{};
    r = file.NextKey(found.data(), next.data());
    found = next;
  }
  return false;
}

int16_t TVdbRelation::InsertKeys() {
  // KeyBuffer is restored on both exits, so inserting keys leaves the caller's current key as it
  // was.
  const Key saved = KeyBuffer;
  const int32_t n = DataFile->current_record();
  Key key{};
  for (int s = FirstUsableSlot(); s <= TopIndex; ++s) {
    if (Indexes[s] == nullptr) continue;
    int16_t r = EnsureIndexOpen(s);
    if (r == 0) {
      BuildKey(s, DataFile->record(), key.data(), n);
      r = Indexes[s]->File->InsertKey(key.data());
    }
    // On the first slot that cannot be opened or take the key, the keys already inserted into the
    // lower slots are deleted again. For example, a failure at slot 3 removes the keys from
    // FirstUsableSlot through slot 2, so the record is left in no index.
    if (r != 0) {
      const std::string name = Indexes[s]->File->name();
      for (int t = FirstUsableSlot(); t < s; ++t) {
        if (Indexes[t] == nullptr) continue;
        BuildKey(t, DataFile->record(), key.data(), n);
        Indexes[t]->File->DeleteKey(key.data());
      }
      KeyBuffer = saved;
      return Fail(kErrInsertKey, name);
    }
  }
  KeyBuffer = saved;
  return 0;
}

// Builds each open index's key twice with the same record number, once from the new record and
// once from old, and replaces the stale key only when the bytes differ. Failures are reported
// through Fail without stopping the loop, and indexes that cannot be opened are skipped. Returns
// true when the current index's key was replaced.
bool TVdbRelation::UpdateKeys(const uint8_t* old) {
  const int32_t n = DataFile->current_record();
  bool current_changed = false;
  Key fresh{};
  Key stale{};
  for (int s = FirstUsableSlot(); s <= TopIndex; ++s) {
    if (Indexes[s] == nullptr || EnsureIndexOpen(s) != 0) continue;
    const TIndexFile& file = *Indexes[s]->File;
    // Zeroed for each slot, so bytes left over from a previous slot's key cannot enter the
    // comparison.
    fresh.fill(0);
    stale.fill(0);
    BuildKey(s, DataFile->record(), fresh.data(), n);
    BuildKey(s, old, stale.data(), n);
    // Bytes, not the collation: a key that only changed case must still be
    // rewritten, or the index would keep showing the old text.
    if (std::memcmp(fresh.data(), stale.data(), static_cast<size_t>(file.key_size())) == 0) {
      continue;
    }
    if (Indexes[s]->File->DeleteKey(stale.data()) != 0) Fail(kErrDeleteKey, file.name());
    if (Indexes[s]->File->InsertKey(fresh.data()) != 0) Fail(kErrInsertKey, file.name());
    // In multi-user mode the header is written at once, so other users see the changed index.
    if (MultiUser) Indexes[s]->File->WriteHeader();
    if (s == CurrentIndex) current_changed = true;
  }
  return current_changed;
}

// ---------------------------------------------------------------------------
// Append, update, delete
// ---------------------------------------------------------------------------

bool TVdbRelation::RefuseReadOnly() {
  // Returns true after reporting kErrNoWriteAccess when the table was opened without write access;
  // callers then return immediately.
  if (OpenedWritable) return false;
  Fail(kErrNoWriteAccess, GetTableName());
  return true;
}

// Appends the record in the data file's buffer as record count+1. Steps: write lock, unique check
// on every index, write the record, raise count and current, insert all keys, then write the
// count. If inserting the keys or writing the count fails, count and current are restored and the
// file truncated. For example, with count 10, record 11 is written, and on failure the count
// returns to 10 and the file is cut back to 10 records.
int16_t TVdbRelation::AppendRecord(bool flush_and_notify, int16_t cursor) {
  if (RefuseReadOnly()) return kErrNoWriteAccess;
  int16_t r = LockTableWrite();
  if (r < 0) {
    Fail(kErrBusy, GetTableName());
    return kErrBusy;
  }
  // The record count is reread from the file first, so the new record number follows the stored
  // count rather than a cached one.
  if (flush_and_notify) DataFile->ReadRecordCount();
  FailingIndex = -1;
  int16_t result = 0;
  for (int s = FirstUsableSlot(); s <= TopIndex && result == 0; ++s) {
    if (Indexes[s] == nullptr) continue;
    // An index that cannot be opened ends the append before anything is written.
    if (EnsureIndexOpen(s) != 0) {
      UnlockTableWrite();
      return kErrIndexDamaged;
    }
    if (UniqueViolated(s, -1)) {
      Fail(kErrUnique, Indexes[s]->File->name());
      FailingIndex = s;
      result = kErrUnique;
    }
  }
  if (result == 0) {
    const int32_t count = DataFile->record_count();
    const int32_t before = DataFile->current_record();
    r = WriteRecord(count + 1);
    if (r < 0) {
      Fail(kErrWrite, GetTableName());
      result = kErrWrite;
    } else {
      DataFile->set_record_count(count + 1);
      DataFile->set_current_record(count + 1);
      r = InsertKeys();
      if (r == 0) r = DataFile->WriteRecordCount();
      if (r < 0) {
        DataFile->set_record_count(count);
        DataFile->set_current_record(before);
        DataFile->TruncateToRecordCount();
        // The negative failure result becomes the positive code returned to the caller.
        result = Positive(r);
      } else if (AccessMode == kAccessByIndex) {
        BuildKey(CurrentIndex, DataFile->record(), KeyBuffer.data(), count + 1);
      }
    }
  }
  if (flush_and_notify) {
    // A failed flush turns a success into kErrWrite; an earlier error code is kept.
    if (FlushChanges(true) < 0 && result == 0) result = kErrWrite;
    NotifyChange(cursor);
  }
  UnlockTableWrite();
  return result;
}

// Optionally recomputes fields, then returns 0 without locking when the buffer equals old byte for
// byte. The unique check passes n as own_record, so the record's own existing key is not taken for
// a duplicate. key_changed reports whether the current index's key was replaced.
int16_t TVdbRelation::UpdateRecord(const uint8_t* old, bool& key_changed, int16_t cursor,
                                   bool check_lock, bool flush_and_notify, bool recalc) {
  key_changed = false;
  if (recalc) ComputeFields(nullptr, true);
  const size_t size = static_cast<size_t>(DataFile->record_size());
  if (std::memcmp(DataFile->record(), old, size) == 0) return 0;
  if (RefuseReadOnly()) return kErrNoWriteAccess;
  if (check_lock) {
    // Only proves that no other user is editing the record.
    const int16_t r = CheckRecordLock();
    if (r < 0) {
      Fail(Positive(r), GetTableName());
      return Positive(r);
    }
  }
  if (LockTableWrite() < 0) {
    Fail(kErrBusy, GetTableName());
    return kErrBusy;
  }
  const int32_t n = DataFile->current_record();
  FailingIndex = -1;
  int16_t result = 0;
  for (int s = std::max(1, FirstUsableSlot()); s <= TopIndex && result == 0; ++s) {
    if (Indexes[s] == nullptr) continue;
    if (EnsureIndexOpen(s) != 0) {
      UnlockTableWrite();
      return kErrWrite;
    }
    if (UniqueViolated(s, n)) {
      Fail(kErrUnique, Indexes[s]->File->name());
      FailingIndex = s;
      result = kErrUnique;
    }
  }
  if (result == 0) {
    // The record first: when it cannot be written the keys still describe it.
    const int16_t r = WriteRecord(n);
    if (r < 0) {
      Fail(kErrWrite, GetTableName());
      result = kErrWrite;
    } else {
      // UpdateKeys derives the stale keys from old, so old must still hold the record as it was
      // before the edit.
      key_changed = UpdateKeys(old);
      if (AccessMode == kAccessByIndex) {
        BuildKey(CurrentIndex, DataFile->record(), KeyBuffer.data(), n);
      }
    }
  }
  if (flush_and_notify) {
    if (FlushChanges(false) < 0 && result == 0) result = kErrWrite;
    NotifyChange(cursor);
  }
  UnlockTableWrite();
  return result;
}

// Sets the current record to n even when n is out of range, such as 0; the record is read and
// KeyBuffer rebuilt only for n in 1..count.
void TVdbRelation::PositionOn(int32_t n) {
  DataFile->set_current_record(n);
  if (n > 0 && n <= DataFile->record_count()) {
    DataFile->ReadRecord(DataFile->record(), n);
    if (AccessMode == kAccessByIndex) {
      KeyBuffer.fill(0);
      BuildKey(CurrentIndex, DataFile->record(), KeyBuffer.data(), n);
    }
  }
}

// Deletes the current record in this order: record-lock check, write lock, range check, read, find
// the record before it, remove all its keys, free its memo and blob values, move the last record
// into n, shrink the count, update marks, reposition, then log the move. finish releases the write
// lock on every exit after it was taken. no_next becomes false only when a record after the
// deleted one became current.
int16_t TVdbRelation::DeleteRecord(bool flush_and_notify, bool update_marks, bool& no_next,
                                   int16_t cursor) {
  no_next = true;
  if (RefuseReadOnly()) return kErrNoWriteAccess;
  const int32_t n = DataFile->current_record();
  int16_t r = CheckRecordLock();
  if (r < 0) {
    Fail(Positive(r), GetTableName());
    return Positive(r);
  }
  r = LockTableWrite();
  if (r < 0) {
    Fail(kErrBusy, GetTableName());
    return kErrBusy;
  }
  if (flush_and_notify) DataFile->ReadRecordCount();
  const int32_t count = DataFile->record_count();
  // A current record outside 1..count, such as 0 on an empty table, makes the delete a no-op that
  // still returns 0.
  if (n < 1 || n > count) {
    UnlockTableWrite();
    return 0;
  }
  auto finish = [&](int16_t code) {
    UnlockTableWrite();
    return code;
  };
  if (DataFile->ReadRecord(DataFile->record(), n) < 0) {
    Fail(kErrRead, GetTableName());
    return finish(kErrRead);
  }
  if (AccessMode == kAccessByIndex) {
    KeyBuffer.fill(0);
    BuildKey(CurrentIndex, DataFile->record(), KeyBuffer.data(), n);
  }
  // The record that becomes current afterwards: the one before n.
  const Key saved_key = KeyBuffer;
  bool at_start = false;
  int32_t previous = Skip(false, at_start);
  KeyBuffer = saved_key;
  DataFile->set_current_record(n);
  // If the previous record is the last one, it is about to move into n. For example, with count 10
  // and record 4 deleted, a previous record of 10 will live at 4, so previous becomes 4.
  if (!at_start && previous == count) previous = n;
  // A copy of the deleted record, kept because the data file's buffer is overwritten when the last
  // record moves in.
  const std::vector<uint8_t> deleted(DataFile->record(),
                                     DataFile->record() + DataFile->record_size());

  // Every index must be usable before the first key goes, and a key that
  // cannot be deleted brings back the ones deleted before it: a record is
  // never left without some of its keys.
  for (int s = FirstUsableSlot(); s <= TopIndex; ++s) {
    if (Indexes[s] != nullptr && EnsureIndexOpen(s) != 0) {
      Fail(kErrDeleteKey, IndexName(s));
      return finish(kErrDeleteKey);
    }
  }
  Key key{};
  for (int s = FirstUsableSlot(); s <= TopIndex; ++s) {
    if (Indexes[s] == nullptr) continue;
    key.fill(0);
    BuildKey(s, deleted.data(), key.data(), n);
    if (Indexes[s]->File->DeleteKey(key.data()) != 0) {
      for (int t = FirstUsableSlot(); t < s; ++t) {
        if (Indexes[t] == nullptr) continue;
        key.fill(0);
        BuildKey(t, deleted.data(), key.data(), n);
        Indexes[t]->File->InsertKey(key.data());
      }
      Fail(kErrDeleteKey, IndexName(s));
      return finish(kErrDeleteKey);
    }
  }
  // The memo and blob values go with the record -- except inside a
  // transaction, whose rollback brings the record back with its references.
  if (!Owner().InTransaction && (DataFile->has_memo() || DataFile->has_blob())) {
    for (int f = 1; f <= DataFile->field_count(); ++f) {
      const TVdbFieldDesc& d = DataFile->field(f);
      const bool memo = d.type == kFtMemo;
      const bool blob = d.type == kFtBlob || d.type == kFtWideMemo;
      if ((!memo && !blob) || !d.stored()) continue;
      const int offset = FieldOffset(f);
      // The value's reference is the little-endian int stored at the field's offset; 0 means
      // nothing is stored. Memo fields go to MemoFile, blob and wide memo fields to BlobFile, and
      // a value is freed only when the blob lock is obtained.
      const int32_t ref = le::GetI32(deleted.data() + offset);
      if (ref == 0) continue;
      TVdbBlockedBinaryFile& file = memo ? static_cast<TVdbBlockedBinaryFile&>(*MemoFile)
                                         : static_cast<TVdbBlockedBinaryFile&>(*BlobFile);
      if (!file.is_open()) continue;
      if (LockMode(kLockKindBlob) == 0) {
        RefreshBlockFile(file);
        file.DeleteValue(ref);
        UnlockMode(kLockKindBlob);
      }
    }
  }
  // Deleting the last record needs no move. Otherwise the last record is copied into n, and in
  // each index its key under record number count is replaced by its key under n.
  if (n < count) {
    std::vector<uint8_t> last(static_cast<size_t>(DataFile->record_size()));
    if (DataFile->ReadRecord(last.data(), count) < 0) {
      Fail(kErrRead, GetTableName());
      return finish(kErrRead);
    }
    std::memcpy(DataFile->record(), last.data(), last.size());
    if (WriteRecord(n) < 0) {
      Fail(kErrWrite, GetTableName());
      return finish(kErrWrite);
    }
    Key fresh{};
    for (int s = FirstUsableSlot(); s <= TopIndex; ++s) {
      if (Indexes[s] == nullptr) continue;
      key.fill(0);
      fresh.fill(0);
      // The same record bytes are keyed twice: once with count, the key now in the index, and once
      // with n, the key it must become.
      BuildKey(s, last.data(), key.data(), count);
      BuildKey(s, last.data(), fresh.data(), n);
      if (Indexes[s]->File->DeleteKey(key.data()) != 0) {
        Fail(kErrDeleteKey, IndexName(s));
        return finish(kErrDeleteKey);
      }
      if (Indexes[s]->File->InsertKey(fresh.data()) != 0) {
        Fail(kErrInsertKey, IndexName(s));
        return finish(kErrInsertKey);
      }
    }
  }
  DataFile->set_record_count(std::max(0, count - 1));
  DataFile->WriteRecordCount();
  // A failed flush is reported as kErrWrite only at the end, after the marks, position and move
  // log are handled.
  const bool flushed = !flush_and_notify || FlushChanges(true) == 0;
  if (update_marks) {
    Marks->Remove(n);
    // The mark on n is dropped and a mark on count is renumbered to n, following the moved record.
    if (n < count) Marks->Replace(count, n);
  }
  if (flush_and_notify) NotifyChange(cursor);

  // Where the position goes.
  const int32_t remaining = DataFile->record_count();
  // If the deleted record was the first, the first remaining record becomes current, or 0 when the
  // table is now empty. Otherwise the position returns to previous and steps forward once, staying
  // on previous when there is no next record. Under mark access without mark upkeep, the mark
  // following n is used instead.
  if (at_start) {
    bool end = false;
    int32_t first = remaining > 0 ? GotoFirstOrLast(true, end) : 0;
    if (end) first = 0;
    PositionOn(first);
    no_next = first == 0;
  } else if (AccessMode != kAccessByMarks || update_marks) {
    PositionOn(previous);
    bool end = false;
    const int32_t following = Skip(true, end);
    if (!end && following > 0) {
      PositionOn(following);
      no_next = false;
    } else {
      PositionOn(previous);
    }
  } else {
    int32_t next = 0;
    bool seen = false;
    for (int32_t mark : *Marks) {
      if (seen) {
        next = mark;
        break;
      }
      if (mark == n) seen = true;
    }
    if (next != 0) {
      // A mark beyond the remaining count is the moved last record. For example, with count 10 and
      // record 4 deleted, mark 10 exceeds 9 remaining, so the position goes to 4, where that
      // record now lives.
      if (next > remaining) next = n;
      PositionOn(next);
      no_next = false;
    } else {
      PositionOn(previous);
    }
  }

  // Other users learn of the move: locks held on record count are renumbered to n, and the move is
  // appended to the lock file.
  if (MultiUser && n < count) {
    LockFile->RenumberRecordLocks(count, n);
    LockFile->AppendMove(n, count);
  }
  return finish(flushed ? 0 : kErrWrite);
}

// Accepts 1..count+1, where count+1 appends. Inside a transaction, overwriting an existing record
// first journals its before image, and a failed journal leaves the record unwritten; an appended
// record journals nothing. The alias cache is cleared after each write.
int16_t TVdbRelation::WriteRecord(int32_t n) {
  const int32_t count = DataFile->record_count();
  if (n < 1 || n > count + 1) return Fail(kErrBadRecord, GetTableName());
  if (RefuseReadOnly()) return -kErrNoWriteAccess;
  if (LockTableWrite() < 0) return Fail(kErrBusy, GetTableName());
  TVdbRelation& owner = Owner();
  if (owner.InTransaction && n <= count) {
    const int16_t r = owner.JournalBeforeImage(n, *DataFile);
    if (r < 0) {
      UnlockTableWrite();
      return r;
    }
  }
  const int16_t r = DataFile->WriteRecord(DataFile->record(), n);
  UnlockTableWrite();
  ClearAliasCache();
  return r;
}

int16_t TVdbRelation::EmptyTable() {
  if (RefuseReadOnly()) return kErrNoWriteAccess;
  if (!TryLockTable()) {
    Fail(kErrBusy, GetTableName());
    return kErrBusy;
  }
  // The count is set to 0 and flushed before each index is rebuilt, so the rebuild runs against an
  // empty table.
  DataFile->set_record_count(0);
  FlushChanges(true);
  for (int s = FirstUsableSlot(); s <= TopIndex; ++s) {
    if (Indexes[s] != nullptr) Reindex(s, false, nullptr);
  }
  // The AutoInc counter restarts at 1 and is written only for tables that have an AutoInc field.
  DataFile->set_counter(1);
  if (MemoFile->is_open()) MemoFile->EmptyBlockFile();
  if (BlobFile->is_open()) BlobFile->EmptyBlockFile();
  if (Session != nullptr && Session->table_emptied) Session->table_emptied(Handle);
  ClearAliasCache();
  if (DataFile->has_autoinc()) DataFile->WriteCounter();
  FlushChanges(true);
  DataFile->TruncateToRecordCount();
  DataFile->DropCache();
  DataFile->set_current_record(0);
  UnlockTableWrite();
  // The change handler is called with cursor 0 whether or not change notification is enabled in
  // the services.
  if (OnChange) OnChange(Services.SessionNumber(), RelationNumber, 0);
  return 0;
}

// ---------------------------------------------------------------------------
// Flushing
// ---------------------------------------------------------------------------

int16_t TVdbRelation::FlushChanges(bool full) {
  // Index headers are written whenever the table is open for writing; full also writes the record
  // count, and multi-user mode publishes the count and TopIndex. Only a secure flush returns the
  // sync result, while a routine sync failure still returns 0.
  if (OpenedWritable && IsOpen()) {
    if (full && DataFile->WriteRecordCount() < 0) Fail(kErrRead, GetTableName());
    for (int s = FirstUsableSlot(); s <= TopIndex; ++s) {
      if (Indexes[s] != nullptr && Indexes[s]->File->is_open()) Indexes[s]->File->WriteHeader();
    }
    if (MultiUser) {
      Owner().LockFile->PublishTableValues(DataFile->record_count(),
                                           static_cast<uint8_t>(TopIndex));
    }
  }
  const bool secure = (Rights & kRightSecureFlush) != 0;
  // Nothing of an open transaction is committed before its end, and a crash
  // rolls all of it back: forcing part of it to disk would only cost (in a
  // container every force is a commit that copies each changed page aside
  // again). The transaction's end does the force that is due, with rights
  // bit 9 too: a transaction is one commit.
  if (Owner().InTransaction) {
    // The counter still grows during a transaction, so FlushIfDue can force the due sync
    // afterwards.
    if (!secure) ++ModsSinceFlush;
    return 0;
  }
  if (!secure && ++ModsSinceFlush < kFlushEvery) return 0;
  const int16_t synced = SecureSync();
  ModsSinceFlush = 0;
  // A secure flush that did not reach the disk may have lost the change it
  // was to make durable: the caller must not report that change as made.
  return secure ? synced : 0;
}

// Syncs once ModsSinceFlush has reached kFlushEvery, for example after a transaction that counted
// 1200 changes. The counter is reset before syncing, so a failed sync is not retried until another
// kFlushEvery changes have been counted.
int16_t TVdbRelation::FlushIfDue() {
  if (ModsSinceFlush < kFlushEvery) return 0;
  ModsSinceFlush = 0;
  return SecureSync();
}

int16_t TVdbRelation::SyncFile(const std::string& name) {
  TnvFileSystem* fs = FileSystem();
  // Syncs through a separate read handle that shares the file, then closes it; failing to open or
  // to sync is reported as kErrWrite naming the file.
  const int32_t h = fs->FileOpen(name, fmOpenRead | fmShareDenyNone);
  if (h < 0) return Fail(kErrWrite, name);
  const bool ok = fs->FileSync(h);
  fs->FileClose(h);
  return ok ? 0 : Fail(kErrWrite, name);
}

bool TVdbRelation::InContainer() const {
  // True when the file system is a compound file, where one barrier commits every file at once.
  return dynamic_cast<TnvCompoundFileIntf*>(FileSystem()) != nullptr;
}

int16_t TVdbRelation::SecureSync() {
  if (!IsOpen() || !OpenedWritable) return 0;
  // In a container one barrier commits everything written so far.
  if (InContainer()) {
    return SyncFile(DataFileName());
  }
  // Every file is synced even after a failure; the first failure's code is the result.
  int16_t result = SyncFile(DataFileName());
  for (int s = FirstUsableSlot(); s <= TopIndex; ++s) {
    if (Indexes[s] == nullptr || !Indexes[s]->File->is_open()) continue;
    if (Indexes[s]->File->Sync() != 0 && result == 0) result = Fail(kErrWrite, IndexName(s));
  }
  if (MemoFile->is_open()) {
    const int16_t r = SyncFile(MemoFile->file_name());
    if (result == 0) result = r;
  }
  if (BlobFile->is_open()) {
    const int16_t r = SyncFile(BlobFile->file_name());
    if (result == 0) result = r;
  }
  return result;
}

void TVdbRelation::NotifyChange(int16_t cursor) {
  // Notifies only when the services enable change notification and a handler is set.
  if (Services.ChangeNotification() && OnChange) {
    OnChange(Services.SessionNumber(), RelationNumber, cursor);
  }
}

// ---------------------------------------------------------------------------
// AutoInc
// ---------------------------------------------------------------------------

int32_t TVdbRelation::AutoIncOf(const uint8_t* record) const {
  // Returns 0 for a table without an AutoInc field or with a negative field offset; otherwise
  // returns the little-endian int at that offset.
  if (!DataFile->has_autoinc()) return 0;
  const int offset = FieldOffset(DataFile->autoinc_field());
  return offset < 0 ? 0 : le::GetI32(record + offset);
}

void TVdbRelation::AssignAutoInc() {
  if (!DataFile->has_autoinc()) return;
  // If the AutoInc lock cannot be taken, the record gets no number. AutoIncLastRead keeps the
  // counter as it stands after the assignment.
  if (LockMode(kLockKindAutoInc) < 0) return;
  DataFile->AssignAutoInc(DataFile->record());
  AutoIncLastRead = DataFile->counter();
  UnlockMode(kLockKindAutoInc);
}

void TVdbRelation::ReleaseAutoInc() {
  if (!DataFile->has_autoinc()) return;
  const int32_t value = AutoIncOf(DataFile->record());
  if (LockTableWrite() < 0) return;
  // The number is given back only if no other number was taken since: a record that got 41 with
  // AutoIncLastRead at 42 sets the counter to 42 and undoes the assignment.
  if (AutoIncLastRead == value + 1 && LockMode(kLockKindAutoInc) == 0) {
    DataFile->set_counter(AutoIncLastRead);
    DataFile->UndoAutoInc();
    AutoIncLastRead = DataFile->counter();
    UnlockMode(kLockKindAutoInc);
  }
  UnlockTableWrite();
}

}  // namespace vdb
