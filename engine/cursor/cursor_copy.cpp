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

// A source value taken before the target record is filled (reading the
// source may use the target's record buffer when both are one table).
struct FieldValue {
  int field = 0;
  uint8_t type = 0;
  bool is_null = false;
  bool present = false;
  std::string text;     // memo text, blob bytes, or a length-prefixed text
  std::u16string wide;  // WideString and WideMemo values
};

}  // namespace

int32_t TVdbCursor::CopyRowsInto(const std::vector<int16_t>& column_map,
                                 const TVdbProgress& progress, bool transaction) {
  TVdbRelation* target = Session.Relation(Session.CurrentRelation());
  if (target == nullptr || !target->IsOpen()) return kResultBadRelation;
  TVdbRelationState saved(*target);
  const bool detection = target->ChangeDetection;
  Session.ClearStop();
  const int32_t total = std::max(GetRecordCount(), 0);
  const int32_t step = std::max(total / 100, 1);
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

  TVdbDataFile& file = *target->DataFile;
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
    values.clear();
    for (size_t i = 0; i < column_map.size() && failure == 0; ++i) {
      const int field = static_cast<int>(i) + 1;
      const int source = column_map[i];
      const TVdbColumn* c = Column(source);
      if (c == nullptr || field > file.field_count() || target->FieldOffset(field) < 0) continue;
      FieldValue v;
      v.field = field;
      v.type = file.field(field).type;
      const uint8_t from = c->Kind == kColumnTable ? c->Descriptor.type : uint8_t{255};
      auto value_text = [&]() {
        std::fill(text.begin(), text.end(), 0);
        GetColumnValue(row.data(), source, kValueText, text.data(), kTextRoom, v.is_null);
        return std::string(text.data());
      };
      int16_t read = 0;
      switch (v.type) {
        case kFtAutoInc:
        case kFtLink:
        case kFtRelation:
          continue;
        case kFtMemo:
          if (from == kFtMemo) {
            read = ReadMemo(source, v.text);
          } else if (from == kFtWideMemo) {
            read = ReadWideMemo(source, v.wide);
            v.text = NarrowToAnsi(v.wide);
          } else {
            v.text = value_text();
          }
          break;
        case kFtBlob:
          if (from != kFtBlob) continue;
          read = ReadBlob(source, v.text);
          break;
        case kFtWideMemo:
          if (from == kFtMemo) {
            read = ReadMemo(source, v.text);
            v.wide = WidenAnsi(v.text);
          } else if (from == kFtWideMemo) {
            read = ReadWideMemo(source, v.wide);
          } else {
            v.wide = WidenAnsi(value_text());
          }
          break;
        case kFtWideString:
          std::fill(wide.begin(), wide.end(), 0);
          // Only wide columns have a UTF-16 form; the others give their text.
          if (GetColumnValue(row.data(), source, kValueWideText, wide.data(),
                             kTextRoom * static_cast<int32_t>(sizeof(char16_t)), v.is_null) == 0) {
            v.wide = std::u16string(wide.data());
          } else {
            v.wide = WidenAnsi(value_text());
          }
          break;
        default:
          std::fill(text.begin(), text.end(), 0);
          if (GetColumnValue(row.data(), source, kValueShortText, text.data(), 256, v.is_null) !=
              0) {
            continue;
          }
          v.text.assign(text.data(), 256);
          break;
      }
      if (read < 0) {
        failure = read;
        break;
      }
      v.present = true;
      values.push_back(std::move(v));
    }
    if (failure != 0) break;

    uint8_t* record = file.record();
    file.BlankRecord(record);
    file.set_current_record(0);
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
      int16_t wrote = 0;
      switch (v.type) {
        case kFtMemo:
          wrote = target->WriteMemo(v.field, v.text);
          break;
        case kFtBlob:
          wrote = target->WriteBlob(v.field, v.text);
          break;
        case kFtWideMemo:
          wrote = target->WriteWideMemo(v.field, v.wide);
          break;
        case kFtWideString:
          target->SetField(record, v.field, v.wide.c_str(), v.is_null, kValueWideText);
          continue;
        default:
          // A value the field cannot take leaves it blank.
          target->SetField(record, v.field, v.text.data(), v.is_null, kValueShortText);
          continue;
      }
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
  target->EndTransaction();
  target->UnlockTableWrite();
  saved.Restore();
  target->ChangeDetection = detection;
  Session.ClearStop();
  return result;
}

}  // namespace vdb
