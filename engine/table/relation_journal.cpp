// Transactions of a relation: the write journal (".tra") and its rollback.
//
// Journal layout, little-endian: offset 0 the i32 record count when the
// transaction began; then entries in time order, each an i32 record number
// followed by that record's previous image (record size bytes).
//
// Invariants:
// - a before-image is in the journal before the record is overwritten;
//   appended records need no entry, the saved record count removes them;
// - a transaction holds the table write lock from begin to end, so a journal
//   found by a user who got the table lock was left by a process that died;
// - a torn last entry (the process died while appending it) is ignored: its
//   record had not been overwritten yet.
#include <vector>

#include "engine/files/index/index_file.h"
#include "engine/files/index/index_format.h"
#include "engine/table/relation.h"
#include "engine/util/byte_order.h"

namespace vdb {

namespace {

constexpr int16_t kErrWrite = 3;
constexpr int16_t kErrBusy = 103;
constexpr int32_t kJournalHeader = 4;

}  // namespace

int16_t TVdbRelation::BeginTransaction() {
  if (Base != nullptr) return Base->BeginTransaction();
  if (InTransaction) return 0;
  if (LockFile->LockWrite() < 0) return Fail(kErrBusy, GetTableName());
  if (!BeginFileUpdate()) {
    LockFile->UnlockWrite();
    return Fail(kErrBusy, GetTableName());
  }
  const std::string name = SiblingName(".tra");
  auto journal = std::make_shared<TVdbLowFile>(FileSystem());
  int16_t r = journal->Create(name, fmOpenReadWrite | fmShareExclusive);
  uint8_t header[kJournalHeader];
  le::PutI32(header, DataFile->record_count());
  if (r == 0) r = journal->WriteDirect(0, kJournalHeader, header);
  // Outside a container the journal must be on the disk before any record
  // it guards is overwritten. In a container every commit takes in the
  // whole container as it is, so a commit holding a change of the
  // transaction holds the journal written before it.
  if (r == 0 && !InContainer()) r = journal->Sync();
  if (r != 0) {
    journal->Close();
    FileSystem()->DeleteFile(name);
    EndFileUpdate();
    LockFile->UnlockWrite();
    return Fail(kErrWrite, name);
  }
  Journal = journal;
  InTransaction = true;
  return 0;
}

int16_t TVdbRelation::JournalBeforeImage(int32_t n, TVdbDataFile& source) {
  const int32_t size = source.record_size();
  std::vector<uint8_t> entry(static_cast<size_t>(size) + 4);
  le::PutI32(entry.data(), n);
  if (source.ReadRecord(entry.data() + 4, n) < 0) return Fail(kErrWrite, SiblingName(".tra"));
  const int32_t end = Journal->Size();
  int16_t r = end < 0
                  ? static_cast<int16_t>(-kErrWrite)
                  : Journal->WriteDirect(end, static_cast<uint16_t>(entry.size()), entry.data());
  if (r == 0 && (Rights & kRightSecureFlush) != 0 && !InContainer()) r = Journal->Sync();
  return r == 0 ? 0 : Fail(kErrWrite, SiblingName(".tra"));
}

int16_t TVdbRelation::EndTransaction() {
  if (Base != nullptr) return Base->EndTransaction();
  if (!InTransaction) return 0;
  InTransaction = false;
  const bool secure = (Rights & kRightSecureFlush) != 0;
  int16_t result = 0;
  if (Journal != nullptr) {
    // What the transaction wrote is durable before its journal goes (in a
    // container the two go to the disk in one commit, after the removal).
    if (secure && !InContainer()) result = SecureSync();
    Journal->Close();
    Journal.reset();
  }
  // The journal's removal is the commit: while the journal is on the disk,
  // the next opening rolls the transaction back.
  const std::string name = SiblingName(".tra");
  if (!FileSystem()->DeleteFile(name)) {
    if (result == 0) result = Fail(kErrWrite, name);
  } else if (secure && result == 0) {
    result = SecureSync();
  } else if (!secure) {
    FlushIfDue();
  }
  EndFileUpdate();
  LockFile->UnlockWrite();
  if (LockFile->level() < 2) LastChangeCounter = LockFile->change_counter();
  return result;
}

int16_t TVdbRelation::RollbackTransaction() {
  if (Base != nullptr) return Base->RollbackTransaction();
  if (!InTransaction || Journal == nullptr) return 0;
  return RollbackJournal(false);
}

int16_t TVdbRelation::RollbackJournal(bool at_open) {
  const std::string name = SiblingName(".tra");
  std::shared_ptr<TVdbLowFile> journal = Journal;
  if (at_open) {
    journal = std::make_shared<TVdbLowFile>(FileSystem());
    if (journal->Open(name, fmOpenReadWrite | fmShareExclusive | fmOwnFile) != 0)
      return Fail(kErrWrite, name);
  }
  if (LockFile->LockWrite() < 0) {
    if (at_open) journal->Close();
    return Fail(kErrBusy, GetTableName());
  }
  if (!BeginFileUpdate()) {
    LockFile->UnlockWrite();
    if (at_open) journal->Close();
    return Fail(kErrBusy, GetTableName());
  }
  int16_t result = 0;
  const int32_t size = journal->Size();
  const int32_t record_size = DataFile->record_size();
  if (size >= kJournalHeader) {
    uint8_t header[kJournalHeader];
    result = journal->Read(0, kJournalHeader, 0, header);
    const int32_t saved_count = le::GetI32(header);
    const int32_t entry_size = record_size + 4;
    const int32_t entries = (size - kJournalHeader) / entry_size;
    std::vector<uint8_t> entry(static_cast<size_t>(entry_size));
    for (int32_t i = entries - 1; i >= 0 && result == 0; --i) {
      result = journal->Read(kJournalHeader + i * entry_size, static_cast<uint16_t>(entry_size), 0,
                             entry.data());
      if (result != 0) break;
      const int32_t n = le::GetI32(entry.data());
      if (n < 1) continue;
      result = DataFile->WriteRecord(entry.data() + 4, n);
    }
    if (result == 0 && saved_count >= 0) {
      DataFile->set_record_count(saved_count);
      result = DataFile->WriteRecordCount();
      if (result == 0) DataFile->TruncateToRecordCount();
    }
  }
  if (result == 0) {
    journal->Sync();
    DataFile->DropCache();
    // The keys must describe the restored records whatever the rights.
    for (int s = FirstUsableSlot(); s <= TopIndex; ++s) {
      if (Indexes[s] != nullptr && Reindex(s, false, nullptr) < 0 && result == 0) result = -1;
    }
    DataFile->ReadRecordCount();
    ClearAliasCache();
  }
  if (MultiUser)
    LockFile->PublishTableValues(DataFile->record_count(), static_cast<uint8_t>(TopIndex));
  EndFileUpdate();
  LockFile->UnlockWrite();
  if (at_open) {
    journal->Close();
    if (result == 0) FileSystem()->DeleteFile(name);
  }
  return result < 0 ? result : static_cast<int16_t>(-result);
}

}  // namespace vdb
