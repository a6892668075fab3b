// ALTER TABLE: the table rebuilt with its new columns and its records kept.
//
// The new table is made beside the old one under a name of its own and
// filled with the old records, every value converted to its column's new
// type; a value the new type cannot hold as it was (a text that is no
// number, a text longer than the new size) stops the change before the old
// table is touched. Only then do the new files take the old ones' names:
// the old files are set aside, the new ones renamed, the old ones deleted,
// all in one update of the database's file system (which a single-file
// database commits as one). The AutoInc counter goes on where it stood;
// the indication and the user indexes are made again over the columns they
// named, under their new names; an index over a dropped column goes with
// it.
#include <algorithm>
#include <cstring>
#include <random>

#include "engine/cursor/browser.h"
#include "engine/cursor/cursor_table.h"
#include "engine/cursor/session.h"
#include "engine/files/index/index_file.h"
#include "engine/sql/exec/field_values.h"
#include "engine/sql/exec/statement_parts.h"
#include "engine/sql/sql_ddl.h"
#include "engine/table/index_keys.h"
#include "engine/util/code_pages.h"

namespace vdb {

namespace {

constexpr int16_t kErrRead = 2;
constexpr int16_t kErrWrite = 3;
constexpr int16_t kErrNoRestructureRight = 66;
constexpr int16_t kErrDuplicate = 71;
constexpr int16_t kErrFieldNotFound = 83;

struct NewColumn {
  TVdbFieldInfo info;
  int source = 0;  // the old field whose values it takes, 0 for none
};

// A segment of an index description text: "-$17:4".
struct SpecItem {
  bool descending = false;
  int field = 0;
  std::string length;
};

std::vector<SpecItem> SpecItems(TVdbRelation& r, int slot) {
  std::vector<SpecItem> items;
  const TVdbIndexDescription& d = r.Indexes[slot]->File->description();
  if (IsExpressionIndex(d)) return items;
  for (int i = 0; i < d.SegmentCount(); ++i) {
    const TVdbIndexSegment& s = d.segments[i];
    if (SegmentIsVariable(s.field) || s.type == kKeyTypeMasterRecord) return {};
    SpecItem item;
    item.descending = SegmentDescending(s.field);
    item.field = SegmentNumber(s.field);
    item.length = std::to_string(s.length);
    items.push_back(item);
  }
  return items;
}

bool IsBlockType(uint16_t type) {
  return type == kFtMemo || type == kFtBlob || type == kFtWideMemo;
}

std::string RandomLetters(size_t count) {
  static thread_local std::mt19937 rng{std::random_device{}()};
  std::string s;
  for (size_t i = 0; i < count; ++i) s += static_cast<char>('a' + rng() % 26);
  return s;
}

// The file name with another base name (the part before its extension
// after the last separator).
std::string WithBase(const std::string& file, const std::string& base) {
  const size_t sep = file.find_last_of("/\\");
  const size_t dot = file.rfind('.');
  const std::string dir = sep == std::string::npos ? "" : file.substr(0, sep + 1);
  const std::string ext =
      dot == std::string::npos || (sep != std::string::npos && dot < sep) ? "" : file.substr(dot);
  return dir + base + ext;
}

const std::vector<std::string>* EnumNames(TVdbRelation& r, int field) {
  return r.GetFieldDescriptor(field).type == kFtEnum ? &r.DataFile->value_list(field) : nullptr;
}

// Record n's value of an old field into a field of the new record: false
// when the new column cannot hold it as it was (the value's text in
// `value`).
bool ConvertValue(TVdbRelation& from, const uint8_t* record, int source, TVdbRelation& to,
                  uint8_t* target, int field, std::string& value) {
  const TVdbFieldDesc& a = from.GetFieldDescriptor(source);
  const TVdbFieldDesc& b = to.GetFieldDescriptor(field);
  const int from_offset = from.FieldOffset(source);
  const int to_offset = to.FieldOffset(field);
  if (from_offset < 0 || to_offset < 0) return true;
  value.clear();
  if (IsBlockType(a.type) || IsBlockType(b.type)) {
    std::string bytes;
    std::u16string wide;
    if (a.type == kFtMemo) {
      if (from.ReadMemo(source, bytes, record) < 0) return false;
      wide = WidenAnsi(bytes);
    } else if (a.type == kFtWideMemo) {
      if (from.ReadWideMemo(source, wide, record) < 0) return false;
      // Into an 8-bit column only when every character has a place there.
      if (!Utf16ToAnsi(wide, bytes) && b.type != kFtWideMemo) return false;
    } else if (a.type == kFtBlob) {
      if (from.ReadBlob(source, bytes, record) < 0) return false;
    } else {
      bool is_null = false;
      if (!StoredText(record + from_offset, a, from.DataFile->level(), bytes, is_null,
                      EnumNames(from, source))) {
        return false;
      }
      wide = WidenAnsi(bytes);
    }
    if (b.type == kFtMemo) return to.WriteMemo(field, bytes, target) >= 0;
    if (b.type == kFtWideMemo) return to.WriteWideMemo(field, wide, target) >= 0;
    if (b.type == kFtBlob) return a.type == kFtBlob && to.WriteBlob(field, bytes, target) >= 0;
    // A memo's text into a column of stored values, whole or not at all.
    value = bytes;
    if (!SetText(to, target, field, bytes, bytes.empty())) return false;
    std::string back;
    bool is_null = false;
    return StoredText(target + to_offset, b, to.DataFile->level(), back, is_null,
                      EnumNames(to, field)) &&
           back == bytes;
  }
  if (a.type == b.type && a.storage() == b.storage() &&
      from.DataFile->level() == to.DataFile->level()) {
    std::memcpy(target + to_offset, record + from_offset, static_cast<size_t>(b.storage()));
    return true;
  }
  bool is_null = false;
  if (!StoredText(record + from_offset, a, from.DataFile->level(), value, is_null,
                  EnumNames(from, source))) {
    return false;
  }
  if (is_null) return SetText(to, target, field, "", true);
  if (!SetText(to, target, field, value, false)) return false;
  // Kept only when it reads back as the value it was.
  std::string back;
  std::string round;
  std::vector<uint8_t> again(static_cast<size_t>(a.storage()), 0);
  if (!StoredText(target + to_offset, b, to.DataFile->level(), back, is_null,
                  EnumNames(to, field))) {
    return false;
  }
  const std::vector<std::string>* names = EnumNames(from, source);
  return TVdbRelation::SetFieldValue(back.c_str(), false, kValueText, from.DataFile->level(), a,
                                     again.data(), names) &&
         StoredText(again.data(), a, from.DataFile->level(), round, is_null, names) &&
         value == round;
}

}  // namespace

int32_t TVdbStatement::RunAlterTable(Command& c, Locks& locks) {
  auto& alter = *static_cast<TVdbSqlAlterTableCommand*>(c.sql.get());
  TVdbServices& services = session_.Services();
  const int number = c.tables.front();
  locks.ReleaseTable(number);
  TVdbRelation* old = session_.Relation(number);
  if (old == nullptr) return kResultRestructure;
  const std::string table = old->GetTableName();
  if (session_.ReadOnly() || (old->Rights & kRightsAccessMask) != kRightsAccessMask) {
    services.ReportError(kErrNoRestructureRight, table);
    return kResultRestructure;
  }
  // No cursor, second opening or other user may see the table change.
  const int16_t handle = session_.HandleOf(number);
  bool used = false;
  TVdbCursorTable::Instance().ForEach([&](TVdbCursor& cursor) {
    if (&cursor.Session == &session_ &&
        (cursor.RelationNumber == number || (cursor.RelationSet & TableBit(number)) != 0)) {
      used = true;
    }
  });
  for (int n = 1; n <= 62; ++n) {
    TVdbRelation* other = session_.Relation(n);
    used |= other != nullptr && other->BaseRelation == handle;
  }
  if (used || old->BaseRelation != 0) {
    services.ReportError(kErrBusy, table);
    return kResultRestructure;
  }

  // The old columns, and what the alterations make of them.
  std::vector<NewColumn> columns;
  {
    TVdbBrowser probe(session_, number);
    if (probe.DefineTableColumns("", "") != 0) return kResultRestructure;
    for (int i = 1; i <= probe.ColumnCount(); ++i) {
      NewColumn col;
      probe.GetColumnInfo(i, col.info);
      col.info.flags =
          static_cast<uint8_t>(col.info.flags & (kInfoNullFlag | kInfoCalculated | kInfoRange));
      col.source = probe.Column(i)->ColumnField;
      columns.push_back(std::move(col));
    }
  }
  auto find = [&](const std::string& name) {
    return std::find_if(columns.begin(), columns.end(), [&](const NewColumn& col) {
      return SameName(WidenAnsi(col.info.name), WidenAnsi(name));
    });
  };
  for (const TVdbSqlAlteration& a : alter.alterations) {
    if (a.definition != nullptr && !DefinitionStorable(services, *a.definition)) {
      return kResultRestructure;
    }
    const std::string old_name = NarrowToAnsi(a.old_name);
    const std::string new_name = a.definition != nullptr ? NarrowToAnsi(a.definition->name) : "";
    switch (a.kind) {
      case TVdbSqlAlteration::Kind::kAdd:
        if (find(new_name) != columns.end()) {
          services.ReportError(kErrDuplicate, new_name);
          return kResultRestructure;
        }
        columns.push_back({ColumnInfoOf(*a.definition), 0});
        break;
      case TVdbSqlAlteration::Kind::kDrop: {
        const auto it = find(old_name);
        if (it == columns.end()) {
          services.ReportError(kErrFieldNotFound, old_name);
          return kResultUnknownColumn;
        }
        columns.erase(it);
        break;
      }
      case TVdbSqlAlteration::Kind::kModify: {
        const auto it = find(new_name);
        if (it == columns.end()) {
          services.ReportError(kErrFieldNotFound, new_name);
          return kResultUnknownColumn;
        }
        it->info = ColumnInfoOf(*a.definition);
        break;
      }
      case TVdbSqlAlteration::Kind::kRename: {
        const auto it = find(old_name);
        if (it == columns.end()) {
          services.ReportError(kErrFieldNotFound, old_name);
          return kResultUnknownColumn;
        }
        if (!SameName(a.old_name, a.definition->name) && find(new_name) != columns.end()) {
          services.ReportError(kErrDuplicate, new_name);
          return kResultRestructure;
        }
        it->info.name = new_name;
        break;
      }
    }
  }
  if (columns.empty()) {
    services.ReportError(kErrStructure, table);
    return kResultRestructure;
  }

  // Index descriptions over the new names; "" when a column they named is
  // gone.
  auto describe = [&](const std::vector<SpecItem>& items) {
    std::string text;
    for (const SpecItem& item : items) {
      const auto it = std::find_if(columns.begin(), columns.end(),
                                   [&](const NewColumn& col) { return col.source == item.field; });
      if (it == columns.end()) return std::string();
      std::u16string ref;
      AppendColumnReference(ref, WidenAnsi(it->info.name));
      if (!text.empty()) text += ", ";
      text += (item.descending ? "-" : "") + NarrowToAnsi(ref);
      // A column of another type gets its own length.
      const TVdbFieldDesc& was = old->GetFieldDescriptor(item.field);
      if (it->info.type == was.type && (was.type == kFtString || was.type == kFtWideString)) {
        text += ":" + item.length;
      }
    }
    return text;
  };
  for (NewColumn& col : columns) {
    if (col.info.type != kFtAutoInc) continue;
    std::string indication;
    if (col.source > 0 && old->DataFile->has_autoinc() && old->Indexes[1] != nullptr) {
      indication = describe(SpecItems(*old, 1));
    }
    if (indication.empty() && col.source > 0) {
      std::u16string ref;
      AppendColumnReference(ref, WidenAnsi(col.info.name));
      indication = NarrowToAnsi(ref);
    }
    if (col.source > 0) col.info.details = indication;
  }
  struct UserIndex {
    std::string name;
    std::string description;
    bool unique = false;
  };
  std::vector<UserIndex> indexes;
  for (int slot = old->FirstUsableSlot(); slot <= old->TopIndex && slot < kIndexSlots; ++slot) {
    const std::string file = old->IndexName(slot);
    if (file.size() < 4 || file.substr(file.size() - 4) != ".ind") continue;
    if (old->EnsureIndexOpen(slot) != 0) continue;
    const std::string description = describe(SpecItems(*old, slot));
    if (description.empty()) continue;
    indexes.push_back({file.substr(0, file.size() - 4), description,
                       (old->Indexes[slot]->File->description().option & kIndexOptionUnique) != 0});
  }

  // The new table beside the old one, filled with the old records.
  TVdbDataFile& source_file = *old->DataFile;
  const std::string old_path = source_file.file_name();
  const int level = source_file.level();
  const int32_t key = source_file.key();
  const std::string password = source_file.password();
  const std::string language = source_file.language();
  const std::string dir = old->GetTablePath();
  TnvFileSystem* fs = services.DatabaseFileSystem();
  std::string temp_base;
  for (int attempt = 0; attempt < 100 && temp_base.empty(); ++attempt) {
    const std::string candidate = table + "_" + RandomLetters(6);
    if (session_.FindTable(candidate) == 0 && !fs->FileExists(WithBase(old_path, candidate))) {
      temp_base = candidate;
    }
  }
  if (temp_base.empty()) return kResultRestructure;
  const std::string temp_path = WithBase(old_path, temp_base);
  std::vector<TVdbFieldInfo> infos;
  for (const NewColumn& col : columns) infos.push_back(col.info);
  if (session_.CreateTable(temp_path, infos, level, false, key, password, language) < 0) {
    return kResultRestructure;
  }
  const int16_t temp_handle = session_.OpenTable(temp_path, password, key);
  if (temp_handle < 0) {
    session_.DeleteTable(temp_path, password, key);
    return kResultRestructure;
  }
  TVdbRelation& fresh = *session_.RelationOfHandle(temp_handle);
  auto abandon = [&](int32_t answer) {
    session_.CloseTable(temp_handle);
    session_.DeleteTable(temp_path, password, key);
    return answer;
  };
  // Nobody else may have the table while it changes.
  if (!old->LockTableExclusive()) {
    services.ReportError(kErrBusy, table);
    return abandon(kResultRestructure);
  }
  std::vector<int> targets;
  for (const NewColumn& col : columns) {
    targets.push_back(col.source > 0 ? fresh.FieldNumberByName(col.info.name) : 0);
  }
  std::vector<uint8_t> record(static_cast<size_t>(source_file.record_size()));
  const int32_t count = std::max(old->GetRecordCount(), 0);
  int32_t failure = 0;
  for (int32_t n = 1; n <= count && failure == 0; ++n) {
    if (source_file.ReadRecord(record.data(), n) < 0) {
      services.ReportError(kErrRead, table);
      failure = kResultRestructure;
      break;
    }
    uint8_t* target = fresh.DataFile->record();
    fresh.DataFile->BlankRecord(target);
    for (size_t i = 0; i < columns.size(); ++i) {
      if (columns[i].source == 0 || targets[i] <= 0) continue;
      std::string value;
      if (!ConvertValue(*old, record.data(), columns[i].source, fresh, target, targets[i], value)) {
        services.ReportError(kErrInvalidValue, value);
        failure = kResultRestructure;
        break;
      }
    }
    if (failure == 0 && fresh.AppendRecord(false, 0) != 0) failure = kResultRestructure;
  }
  old->Owner().LockFile->UnlockWrite();
  if (failure != 0) return abandon(failure);
  if (fresh.DataFile->has_autoinc()) {
    fresh.DataFile->set_counter(std::max(fresh.DataFile->counter(), source_file.counter()));
    fresh.DataFile->WriteCounter();
  }
  fresh.FlushChanges(true);

  // The new files take the old names.
  auto files_of = [](TVdbRelation& r) {
    std::vector<std::string> files{r.DataFile->file_name()};
    if (r.MemoFile->is_open()) files.push_back(r.MemoFile->file_name());
    if (r.BlobFile->is_open()) files.push_back(r.BlobFile->file_name());
    for (int slot = r.FirstUsableSlot(); slot <= r.TopIndex && slot < kIndexSlots; ++slot) {
      if (r.Indexes[slot] != nullptr) files.push_back(r.Indexes[slot]->File->FullName());
    }
    return files;
  };
  const std::vector<std::string> old_files = files_of(*old);
  const std::vector<std::string> new_files = files_of(fresh);
  session_.CloseTable(temp_handle);
  session_.CloseTable(handle);
  const bool grouped = fs->BeginUpdate();
  std::vector<std::pair<std::string, std::string>> done;
  bool renamed = true;
  for (const std::string& f : old_files) {
    if (!fs->FileExists(f)) continue;
    if (!fs->RenameFile(f, f + "~")) {
      renamed = false;
      break;
    }
    done.emplace_back(f, f + "~");
  }
  for (size_t i = 0; renamed && i < new_files.size(); ++i) {
    const std::string to = WithBase(new_files[i], table);
    if (!fs->RenameFile(new_files[i], to)) {
      renamed = false;
      break;
    }
    done.emplace_back(new_files[i], to);
  }
  if (!renamed) {
    // Everything goes back where it was.
    for (auto it = done.rbegin(); it != done.rend(); ++it) fs->RenameFile(it->second, it->first);
    if (grouped) fs->EndUpdate();
    services.ReportError(kErrWrite, old_path);
    session_.DeleteTable(temp_path, password, key);
    session_.OpenTable(old_path, password, key);
    return kResultRestructure;
  }
  for (const std::string& f : old_files) fs->DeleteFile(f + "~");
  if (grouped) fs->EndUpdate();

  const int16_t reopened = session_.OpenTable(old_path, password, key);
  if (reopened < 0) return kResultRestructure;
  TVdbRelation& altered = *session_.RelationOfHandle(reopened);
  for (const UserIndex& index : indexes) {
    // An index the new values no longer allow (unique over equal keys)
    // is left out rather than the change undone.
    const int16_t slot = altered.CreateIndex(index.name, index.description, {}, index.unique);
    if (slot >= 0 && index.unique &&
        (altered.Indexes[slot]->File->description().option & kIndexOptionUnique) == 0) {
      altered.DeleteIndex(slot);
    }
  }
  return 0;
}

}  // namespace vdb
