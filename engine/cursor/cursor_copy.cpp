// Copying the rows of a cursor into the session's current relation (SQL
// INSERT ... SELECT): one record per row, each mapped field converted from
// its source column, under one table write lock and without a flush per
// record; stopped by the progress callback or the session's stop request,
// and undone by the journal when asked to run as a transaction.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_hooks.h"
#include "engine/cursor/relation_state.h"
#include "engine/cursor/session.h"
#include "engine/table/relation.h"
#include "engine/util/byte_order.h"
#include "engine/util/code_pages.h"

namespace vdb {

namespace {

constexpr int16_t kErrCancelled = 114;
constexpr int16_t kErrBusy = 103;
constexpr int16_t kResultBadRelation = -17;
constexpr int16_t kResultWriteFailed = -25;
constexpr int16_t kResultLocked = -31;
constexpr int16_t kResultNoRecord = -11;
constexpr int32_t kTextRoom = 4096;

// A memo or blob value taken before the target record is filled (reading
// it may use the target's record buffer when source and target are one
// table).
struct FieldValue {
  int field = 0;
  uint8_t type = 0;
  bool is_null = false;
  bool present = false;
  std::string text;     // memo text, blob bytes, or a length-prefixed text
  std::u16string wide;  // WideString and WideMemo values
};

bool IsEightBitText(uint8_t type) {
  return type == kFtString || type == kFtChar || type == kFtMemo;
}

bool IsWideText(uint8_t type) {
  return type == kFtWideString || type == kFtWideMemo;
}

}  // namespace

// The text of a wide column of the row in Windows-1252: false (and the
// character reported) when a character has no place there.
bool TVdbCursor::WideColumnAsAnsi(const uint8_t* row, int column, std::string& out, bool& is_null) {
  const TVdbColumn* c = Column(column);
  std::u16string wide;
  is_null = false;
  if (c != nullptr && c->Descriptor.type == kFtWideMemo) {
    if (ReadWideMemo(column, wide) < 0) return true;  // read failures are the copy's to see
  } else {
    std::vector<char16_t> buffer(kTextRoom, 0);
    GetColumnValue(row, column, kValueWideText, buffer.data(),
                   kTextRoom * static_cast<int32_t>(sizeof(char16_t)), is_null);
    wide = buffer.data();
  }
  char32_t bad = 0;
  if (Utf16ToAnsi(wide, out, &bad)) return true;
  Report(kErrInvalidCharacter, CharacterName(bad));
  return false;
}

int32_t TVdbCursor::CopyRowsInto(const std::vector<int16_t>& column_map,
                                 const TVdbProgress& progress, bool transaction) {
  TVdbRelation* target = Session.Relation(Session.CurrentRelation());
  if (target == nullptr || !target->IsOpen()) return kResultBadRelation;
  TVdbRelationState saved(*target);
  const bool detection = target->ChangeDetection;
  Session.ClearStop();
  const int32_t total = std::max(GetRecordCount(), 0);
  const int32_t step = std::max(total / 100, 1);
  // Wide text bound for 8-bit fields is checked in every row before the
  // first record is written: such a copy is whole or refused.
  std::vector<int> narrowed;
  for (size_t i = 0; i < column_map.size(); ++i) {
    const TVdbColumn* c = Column(column_map[i]);
    const int field = static_cast<int>(i) + 1;
    if (c != nullptr && IsWideText(c->Descriptor.type) &&
        field <= target->DataFile->field_count() &&
        IsEightBitText(target->DataFile->field(field).type)) {
      narrowed.push_back(column_map[i]);
    }
  }
  if (!narrowed.empty()) {
    std::vector<uint8_t> row(static_cast<size_t>(std::max(RowSize(), 1)), 0);
    int32_t seen = 0;
    for (int16_t at = First(); at >= 0 && seen < total; at = Skip(1), ++seen) {
      BuildRow(row.data());
      for (const int column : narrowed) {
        std::string ansi;
        bool is_null = false;
        if (!WideColumnAsAnsi(row.data(), column, ansi, is_null)) {
          Session.ClearStop();
          return kResultWriteFailed;
        }
      }
    }
  }
  if (progress && progress(0, total) == 1) Session.RequestStop();
  // The lock comes before change detection goes off: taking it brings in
  // what other users appended, so that no record of theirs is overwritten.
  if (target->LockTableWrite() != 0) {
    Report(kErrBusy, target->GetTableName());
    Session.ClearStop();
    return kResultLocked;
  }
  if (transaction && target->BeginTransaction() != 0) {
    target->UnlockTableWrite();
    Session.ClearStop();
    return kResultLocked;
  }
  target->ChangeDetection = false;
  // The AutoInc counter and the memo and blob files are the batch's until it
  // ends (nobody else writes the table meanwhile anyway): each record then
  // takes them again without a round through the lock file.
  const bool counter_held = target->LockMode(kLockKindAutoInc) == 0;
  const bool blobs_held = target->LockMode(kLockKindBlob) == 0;

  TVdbDataFile& file = *target->DataFile;
  const int level = file.level();
  // How each target field takes its value, worked out once.
  struct Mapping {
    int field = 0;
    int source = 0;
    int offset = 0;
    uint8_t type = 0;
    uint8_t from = 0;     // the source column's type, 255 for other columns
    bool native = false;  // the same stored form on both sides: copied as it is
    bool narrow = false;  // wide text into an 8-bit field
  };
  std::vector<Mapping> mappings;
  for (size_t i = 0; i < column_map.size(); ++i) {
    Mapping m;
    m.field = static_cast<int>(i) + 1;
    m.source = column_map[i];
    const TVdbColumn* c = Column(m.source);
    if (c == nullptr || m.field > file.field_count()) continue;
    m.offset = target->FieldOffset(m.field);
    if (m.offset < 0) continue;
    const TVdbFieldDesc& d = file.field(m.field);
    m.type = d.type;
    if (m.type == kFtAutoInc || m.type == kFtLink || m.type == kFtRelation) continue;
    TVdbRelation* from = ColumnTable(*c);
    m.from = from != nullptr ? c->Descriptor.type : uint8_t{255};
    m.native = from != nullptr && m.from == m.type && c->Size() == d.storage() &&
               from->DataFile->level() == level && m.type != kFtEnum && m.type != kFtMemo &&
               m.type != kFtBlob && m.type != kFtWideMemo;
    m.narrow = IsWideText(c->Descriptor.type) && IsEightBitText(m.type);
    mappings.push_back(m);
  }

  std::vector<uint8_t> row(static_cast<size_t>(std::max(RowSize(), 1)), 0);
  std::vector<FieldValue> values;
  std::vector<char> text(kTextRoom);
  std::vector<char16_t> wide(kTextRoom);
  int32_t copied = 0;
  int32_t seen = 0;
  int16_t failure = 0;
  // A source on the target table itself sees no more rows than it had.
  int16_t at = First();
  while (at >= 0 && failure == 0 && !Session.StopRequested() && seen < total) {
    ++seen;
    BuildRow(row.data());
    auto value_text = [&](int source, bool& is_null) {
      text[0] = 0;
      GetColumnValue(row.data(), source, kValueText, text.data(), kTextRoom, is_null);
      return std::string(text.data());
    };
    // Memo and blob values first: reading them may use the record buffers
    // of the source's tables, the target among them.
    values.clear();
    for (const Mapping& m : mappings) {
      if (m.type != kFtMemo && m.type != kFtBlob && m.type != kFtWideMemo) continue;
      FieldValue v;
      v.field = m.field;
      v.type = m.type;
      int16_t read = 0;
      if (m.type == kFtBlob) {
        if (m.from != kFtBlob) continue;
        read = ReadBlob(m.source, v.text);
      } else if (m.from == kFtMemo) {
        read = ReadMemo(m.source, v.text);
        if (m.type == kFtWideMemo) v.wide = WidenAnsi(v.text);
      } else if (m.narrow) {
        if (!WideColumnAsAnsi(row.data(), m.source, v.text, v.is_null)) read = kResultWriteFailed;
      } else if (m.from == kFtWideMemo) {
        read = ReadWideMemo(m.source, v.wide);
      } else if (m.type == kFtMemo) {
        v.text = value_text(m.source, v.is_null);
      } else {
        v.wide = WidenAnsi(value_text(m.source, v.is_null));
      }
      if (read < 0) {
        failure = read;
        break;
      }
      values.push_back(std::move(v));
    }
    if (failure != 0) break;

    uint8_t* record = file.record();
    file.BlankRecord(record);
    file.set_current_record(0);
    for (const Mapping& m : mappings) {
      const TVdbFieldDesc& d = file.field(m.field);
      if (m.native) {
        const TVdbColumn& c = Columns[static_cast<size_t>(m.source - 1)];
        std::memcpy(record + m.offset, row.data() + c.RowOffset, static_cast<size_t>(d.storage()));
        continue;
      }
      const std::vector<std::string>* enum_values =
          m.type == kFtEnum ? &file.value_list(m.field) : nullptr;
      bool is_null = false;
      if (m.type == kFtWideString) {
        // Only wide columns have a UTF-16 form; the others give their text.
        wide[0] = 0;
        std::u16string value;
        if (GetColumnValue(row.data(), m.source, kValueWideText, wide.data(),
                           kTextRoom * static_cast<int32_t>(sizeof(char16_t)), is_null) == 0) {
          value = wide.data();
        } else {
          value = WidenAnsi(value_text(m.source, is_null));
        }
        TVdbRelation::SetFieldValue(value.c_str(), is_null, kValueWideText, level, d,
                                    record + m.offset, enum_values);
      } else if (m.narrow) {
        std::string ansi;
        if (!WideColumnAsAnsi(row.data(), m.source, ansi, is_null)) {
          failure = kResultWriteFailed;
          break;
        }
        ansi.insert(ansi.begin(), static_cast<char>(std::min<size_t>(ansi.size(), 255)));
        ansi.resize(std::min<size_t>(ansi.size(), 256));
        TVdbRelation::SetFieldValue(ansi.data(), is_null, kValueShortText, level, d,
                                    record + m.offset, enum_values);
      } else if (m.type != kFtMemo && m.type != kFtBlob && m.type != kFtWideMemo) {
        text[0] = 0;
        // A value the field cannot take leaves it blank.
        if (GetColumnValue(row.data(), m.source, kValueShortText, text.data(), 256, is_null) == 0) {
          TVdbRelation::SetFieldValue(text.data(), is_null, kValueShortText, level, d,
                                      record + m.offset, enum_values);
        }
      }
    }
    if (failure != 0) break;
    // References of the values written for this record, freed again when
    // it does not get in.
    std::vector<std::pair<int, int32_t>> written;
    auto free_written = [&]() {
      for (const auto& [field, ref] : written) {
        std::vector<uint8_t> holder(static_cast<size_t>(file.record_size()), 0);
        le::PutI32(holder.data() + target->FieldOffset(field), ref);
        if (file.field(field).type == kFtMemo) {
          target->WriteMemo(field, "", holder.data());
        } else {
          target->WriteBlob(field, "", holder.data());
        }
      }
    };
    for (const FieldValue& v : values) {
      const int16_t wrote = v.type == kFtMemo   ? target->WriteMemo(v.field, v.text)
                            : v.type == kFtBlob ? target->WriteBlob(v.field, v.text)
                                                : target->WriteWideMemo(v.field, v.wide);
      if (wrote < 0) {
        failure = wrote;
        break;
      }
      const int32_t ref = le::GetI32(record + target->FieldOffset(v.field));
      if (ref != 0) written.emplace_back(v.field, ref);
    }
    if (failure != 0) {
      free_written();
      break;
    }
    target->AssignAutoInc();
    target->ComputeFields(nullptr, false);
    if (target->AppendRecord(false, 0) != 0) {
      free_written();
      failure = kResultWriteFailed;
      break;
    }
    ++copied;
    if (progress && seen % step == 0 && progress(seen, total) == 1) Session.RequestStop();
    at = Skip(1);
  }
  // The source ended on an error rather than at its end.
  if (failure == 0 && at < 0 && at != kResultNoRecord) failure = at;

  const bool stopped = Session.StopRequested();
  int32_t result = copied;
  if (failure != 0 || stopped) {
    target->FlushChanges(true);
    NotifyChange(Session.Number(), target->RelationNumber, 0);
    if (target->Owner().InTransaction) target->RollbackTransaction();
    if (failure == 0) Report(kErrCancelled, "");
    result = failure != 0 ? failure : static_cast<int16_t>(-kErrCancelled);
  } else {
    target->FlushChanges(true);
    if (copied > 0) NotifyChange(Session.Number(), target->RelationNumber, 0);
    if (progress) progress(100, 100);
  }
  if (blobs_held) target->UnlockMode(kLockKindBlob);
  if (counter_held) target->UnlockMode(kLockKindAutoInc);
  target->EndTransaction();
  target->UnlockTableWrite();
  saved.Restore();
  target->ChangeDetection = detection;
  Session.ClearStop();
  return result;
}

}  // namespace vdb
