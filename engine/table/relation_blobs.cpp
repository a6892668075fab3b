// Memo and blob values of a relation's records, read and written under lock
// kind 2, which serialises the memo and blob files between users. In
// multi-user mode the file's header (free list, highest block) is read again
// after the lock is taken, since another user may have changed it.
#include <algorithm>
#include <string>

#include "engine/table/relation.h"

namespace vdb {

namespace {

int32_t I32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) |
                              (static_cast<uint32_t>(p[3]) << 24));
}

void PutI32le(uint8_t* p, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

constexpr int16_t kErrTypeMismatch = 44;

}  // namespace

void TVdbRelation::RefreshBlockFile(TVdbBlockedBinaryFile& file) {
  if (!MultiUser || !file.is_open()) return;
  // Re-reading keeps the file open: closing it would end the container's
  // hold on it, and with that commit, on every read and write of a value.
  file.RereadHeader();
}

int16_t TVdbRelation::ReadBlockValue(int field, const uint8_t* record, bool memo,
                                     std::string& value) {
  value.clear();
  if (record == nullptr) record = DataFile->record();
  if (field < 1 || field > DataFile->field_count()) return Fail(kErrTypeMismatch, GetTableName());
  const uint8_t type = DataFile->field(field).type;
  const bool is_memo = type == kFtMemo;
  if ((memo && !is_memo) || (!memo && type != kFtBlob && type != kFtWideMemo)) {
    return Fail(kErrTypeMismatch, DataFile->field(field).name);
  }
  const int offset = FieldOffset(field);
  if (offset < 0) return Fail(kErrTypeMismatch, DataFile->field(field).name);
  const int32_t ref = I32(record + offset);
  if (ref == 0) return 0;
  TVdbBlockedBinaryFile& file = memo ? static_cast<TVdbBlockedBinaryFile&>(*MemoFile)
                                     : static_cast<TVdbBlockedBinaryFile&>(*BlobFile);
  int16_t r = LockMode(kLockKindBlob);
  if (r < 0) return r;
  RefreshBlockFile(file);
  r = file.ReadValue(ref, value);
  UnlockMode(kLockKindBlob);
  return r < 0 ? r : 0;
}

int16_t TVdbRelation::WriteBlockValue(int field, uint8_t* record, bool memo,
                                      std::string_view value) {
  if (record == nullptr) record = DataFile->record();
  if (field < 1 || field > DataFile->field_count()) return Fail(kErrTypeMismatch, GetTableName());
  const uint8_t type = DataFile->field(field).type;
  if ((memo && type != kFtMemo) || (!memo && type != kFtBlob && type != kFtWideMemo)) {
    return Fail(kErrTypeMismatch, DataFile->field(field).name);
  }
  const int offset = FieldOffset(field);
  if (offset < 0) return Fail(kErrTypeMismatch, DataFile->field(field).name);
  TVdbBlockedBinaryFile& file = memo ? static_cast<TVdbBlockedBinaryFile&>(*MemoFile)
                                     : static_cast<TVdbBlockedBinaryFile&>(*BlobFile);
  int16_t r = LockMode(kLockKindBlob);
  if (r < 0) return r;
  RefreshBlockFile(file);
  // Inside a transaction the old value stays where it is: a rollback brings
  // the record back with its old reference, as it does a deleted record.
  const int32_t old_ref = Owner().InTransaction ? 0 : I32(record + offset);
  const int32_t fresh = file.WriteValue(old_ref, value);
  UnlockMode(kLockKindBlob);
  if (fresh < 0) return static_cast<int16_t>(fresh);
  PutI32le(record + offset, fresh);
  const TVdbFieldDesc& d = DataFile->field(field);
  if (d.nullable()) record[offset + d.storage() - 1] = fresh != 0 ? 1 : 0;
  // The new value may lie in the old one's blocks, so that the record does
  // not change and its update flushes nothing: the value is flushed here --
  // or, under the table write lock, when the lock ends: until then the
  // writes form one update with the record's, and flushing now would commit
  // the value without the record a crash may never write.
  if ((Rights & kRightSecureFlush) == 0) return 0;
  TVdbRelation& owner = Owner();
  // A transaction's end forces what it wrote.
  if (owner.InTransaction) return 0;
  if (owner.FileUpdates > 0) {
    owner.SyncAtUnlock = true;
    return 0;
  }
  return SecureSync();
}

int16_t TVdbRelation::ReadMemo(int field, std::string& text, const uint8_t* record) {
  return ReadBlockValue(field, record, true, text);
}

int16_t TVdbRelation::ReadMemoPart(int field, int32_t start, int32_t length, std::string& text,
                                   const uint8_t* record) {
  std::string all;
  const int16_t r = ReadMemo(field, all, record);
  text.clear();
  if (r < 0) return r;
  if (start < 0 || length <= 0 || static_cast<size_t>(start) >= all.size()) return 0;
  text = all.substr(static_cast<size_t>(start), static_cast<size_t>(length));
  return 0;
}

int16_t TVdbRelation::ReadBlob(int field, std::string& bytes, const uint8_t* record) {
  return ReadBlockValue(field, record, false, bytes);
}

int16_t TVdbRelation::ReadWideMemo(int field, std::u16string& text, const uint8_t* record) {
  std::string bytes;
  const int16_t r = ReadBlockValue(field, record, false, bytes);
  text.clear();
  if (r < 0) return r;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    text.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                         (static_cast<uint8_t>(bytes[i + 1]) << 8)));
  }
  return 0;
}

int32_t TVdbRelation::GetBlobSize(int field, const uint8_t* record) {
  std::string value;
  const bool memo =
      field >= 1 && field <= DataFile->field_count() && DataFile->field(field).type == kFtMemo;
  const int16_t r = ReadBlockValue(field, record, memo, value);
  return r < 0 ? r : static_cast<int32_t>(value.size());
}

int16_t TVdbRelation::WriteMemo(int field, std::string_view text, uint8_t* record) {
  return WriteBlockValue(field, record, true, text);
}

int16_t TVdbRelation::WriteBlob(int field, std::string_view bytes, uint8_t* record) {
  return WriteBlockValue(field, record, false, bytes);
}

int16_t TVdbRelation::WriteWideMemo(int field, std::u16string_view text, uint8_t* record) {
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return WriteBlockValue(field, record, false, bytes);
}

}  // namespace vdb
