// Index maintenance of a relation: creating, deleting and rebuilding index
// files, and finding (or making) an index for a link.
//
// Invariants:
// - user and temporary indexes occupy the slots from FirstUserSlot() to
//   TopIndex without gaps, in the order of the data file's stored index list;
// - a rebuild reads every record, sorts the keys in batches and inserts each
//   batch in key order, so the B-tree fills from left to right; an index
//   whose rebuild failed is marked damaged and is not used until rebuilt.
#include <algorithm>
#include <cstring>

#include "engine/files/index/index_file.h"
#include "engine/table/index_keys.h"
#include "engine/table/index_language.h"
#include "engine/table/relation.h"
#include "engine/util/byte_order.h"
#include "engine/util/sorter.h"

namespace vdb {
namespace {

constexpr int16_t kEngRead = 2;
constexpr int16_t kEngCreateIndex = 4;
constexpr int16_t kEngIndexExists = 22;
constexpr int16_t kEngIndexOpen = 23;
constexpr int16_t kEngDescriptionDamaged = 28;
constexpr int16_t kEngUnique = 30;
constexpr int16_t kEngIllegal = 34;
constexpr int16_t kEngNotUsed = 47;
constexpr int16_t kEngTableExpected = 58;
constexpr int16_t kEngTooManyIndexes = 67;
constexpr int16_t kEngBadDescription = 98;
constexpr int16_t kEngNoMemory = 99;
constexpr int16_t kEngBusy = 103;
constexpr int16_t kEngIndexInUse = 116;
constexpr int16_t kEngNoIndexRight = 149;

// Removes trailing dots and an extension after the last path separator, then appends ".ind":
// "cust.dat" gives "cust.ind", "cust." gives "cust.ind", "dir.v1/cust" gives "dir.v1/cust.ind".
std::string IndexFileName(const std::string& name) {
  std::string n = name;
  while (!n.empty() && n.back() == '.') n.pop_back();
  const size_t sep = n.find_last_of("/\\");
  const size_t dot = n.rfind('.');
  if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) n.resize(dot);
  return n + ".ind";
}

// Case-insensitive test, so "A.IND" also counts.
bool EndsWithInd(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".ind";
}

// Drops the directory and the last extension: "data/cust.dbf" gives "cust".
std::string TableBaseName(const std::string& table_name) {
  const size_t sep = table_name.find_last_of("/\\");
  std::string n = sep == std::string::npos ? table_name : table_name.substr(sep + 1);
  const size_t dot = n.rfind('.');
  return dot == std::string::npos ? n : n.substr(0, dot);
}

}  // namespace

int TVdbRelation::FirstUserSlot() const {
  return FirstUsableSlot() + SystemIndexCount;
}

// Empty slots are skipped, so the stored list lists only occupied user slots in slot order; in
// multi-user mode the record count and top slot are also published through the lock file.
int16_t TVdbRelation::WriteStoredIndexList() {
  std::vector<std::string> names;
  for (int s = FirstUserSlot(); s <= TopIndex && s < kIndexSlots; ++s)
    if (Indexes[s]) names.push_back(Indexes[s]->File->name());
  int16_t r = DataFile->SetIndexNames(names);
  if (r >= 0) r = DataFile->WriteIndexList();
  if (r >= 0 && MultiUser)
    Owner().LockFile->PublishTableValues(DataFile->record_count(), static_cast<uint8_t>(TopIndex));
  return r < 0 ? r : 0;
}

int16_t TVdbRelation::PublishIndexList() {
  // Other users take in a new index list when the change counter moves, and
  // only the release of the write lock moves it.
  if (LockTableWrite() != 0) return Fail(kEngBusy, DataFileName());
  const int16_t r = WriteStoredIndexList();
  UnlockTableWrite();
  return r;
}

// Checks each stored segment against the table's current field types; expression and variable
// segments only contribute their length; a master-record segment needs a link field; a blob with
// size_less_one above 9 is treated as a string, as DescriptionFromText does.
bool TVdbRelation::IndexMatchesTable(const TVdbIndexDescription& d) const {
  const int n = d.SegmentCount();
  if (n == 0) return false;
  int total = 0;
  for (int i = 0; i < n; ++i) {
    const TVdbIndexSegment& s = d.segments[i];
    total += s.length;
    if (s.field == kSegmentExpression || SegmentIsVariable(s.field)) continue;
    const int field = SegmentNumber(s.field);
    if (field < 1 || field > DataFile->field_count()) return false;
    const TVdbFieldDesc& f = DataFile->field(field);
    if (s.type == kKeyTypeMasterRecord) {
      if (f.type != kFtLink) return false;
      continue;
    }
    uint8_t type = f.type;
    if (type == kFtBlob && f.size_less_one > 9) type = kFtString;
    if (type != s.type) return false;
  }
  return total >= 1 && total <= kIndexMaxKeySize;
}

// Compiles the text form into key parts and fills d; expression receives the key expression text
// when the key is an expression, and stays empty otherwise.
int16_t TVdbRelation::DescriptionFromText(const std::string& text_form, TVdbIndexDescription& d,
                                          std::string& expression) {
  d = TVdbIndexDescription{};
  expression.clear();
  std::vector<TVdbKeyPart> parts;
  int16_t r = CompileKeyDescription(Services, RelationNumber, text_form, parts);
  if (r != 0) return r;
  if (parts.empty() || parts.size() > static_cast<size_t>(kIndexSegments))
    return ReportTo(&Services, kEngBadDescription, text_form);
  // A first part that is an expression, or that names neither a column nor a variable, makes the
  // whole key one expression segment; any further parts are ignored.
  if (!parts[0].expression.empty() || (parts[0].column == 0 && parts[0].variable == 0)) {
    const TVdbKeyPart& p = parts[0];
    uint8_t type = kFtFloat;
    if (p.type == kFtString || p.type == kFtWideString) type = static_cast<uint8_t>(p.type);
    // A text expression without a given length gets the longest key the
    // index file holds.
    int32_t length = std::min<int32_t>(p.length, kIndexMaxKeySize - 4);
    // Wide strings need an even byte length: a requested length of 7 becomes 6.
    if (type == kFtWideString) length &= ~1;
    d.segments[0] = TVdbIndexSegment{kSegmentExpression, static_cast<uint16_t>(length), type};
    if (!SetExpressionText(d, p.expression))
      return ReportTo(&Services, kEngBadDescription, text_form);
    expression = p.expression;
    return 0;
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    const TVdbKeyPart& p = parts[i];
    TVdbIndexSegment& s = d.segments[i];
    uint16_t word = 0;
    if (p.variable != 0) {
      // Variable segments carry a flag bit with the variable number in the low 14 bits.
      word = static_cast<uint16_t>(kSegmentVariableBit | (p.variable & 0x3FFF));
      s.type = p.type == kFtWideString || p.type == kFtString ? static_cast<uint8_t>(p.type)
                                                              : uint8_t{kFtFloat};
      s.length = static_cast<uint16_t>(p.length);
    } else {
      const int field = DataFile->ColumnField(p.column);
      if (field < 1) return ReportTo(&Services, kEngBadDescription, text_form);
      const TVdbFieldDesc& f = DataFile->field(field);
      word = static_cast<uint16_t>(field);
      s.type = f.type == kFtBlob && f.size_less_one > 9 ? uint8_t{kFtString} : f.type;
      // Fixed values take the whole field, so a nullable one keeps its null flag.
      s.length = static_cast<uint16_t>(
          s.type == kFtString || s.type == kFtWideString ? p.length : f.storage());
    }
    // The descending flag is part of the field word, so FindLinkIndex's field comparison also
    // compares direction.
    if (p.descending) word |= kSegmentDescendingBit;
    s.field = static_cast<int16_t>(word);
  }
  // The combined length of all segments is checked only here, after every segment is filled.
  if (d.KeySize() > kIndexMaxKeySize) return ReportTo(&Services, 11, text_form);
  return 0;
}

// Only sets up the slot in memory; no file is created until BuildIndex runs.
int16_t TVdbRelation::OccupySlot(int slot, const std::string& file_name,
                                 const TVdbIndexDescription& d, const std::string& expression) {
  if (slot < 0 || slot >= kIndexSlots) return ReportTo(&Services, kEngTooManyIndexes, file_name);
  auto index = NewIndexSlot(file_name);
  if (!index || !index->File) return ReportTo(&Services, kEngNoMemory, file_name);
  index->File->SetDescription(d);
  index->Expression = expression;
  Indexes[slot] = index;
  TopIndex = static_cast<int16_t>(std::max<int>(TopIndex, slot));
  return 0;
}

// TopIndex then drops past any trailing empty slots, stopping at slot 0.
void TVdbRelation::FreeSlot(int slot) {
  if (slot < 0 || slot >= kIndexSlots) return;
  if (Indexes[slot] && Indexes[slot]->File->is_open()) Indexes[slot]->File->CloseIndex(false);
  Indexes[slot].reset();
  while (TopIndex > 0 && !Indexes[TopIndex]) --TopIndex;
}

// Rebuilds the index in the slot from every record; duplicates is set when a unique index would
// receive a key already in it, which does not stop the build.
int16_t TVdbRelation::BuildIndex(int slot, bool check_only, const TVdbProgressFn& progress,
                                 bool& duplicates) {
  duplicates = false;
  if (slot < 0 || slot >= kIndexSlots || !Indexes[slot]) return Fail(kEngTableExpected, "");
  TVdbRelationIndex& index = *Indexes[slot];
  TIndexFile& file = *index.File;
  const std::string name = file.name();
  // A check only opens the index; failing to open marks it damaged.
  if (check_only) {
    if (file.is_open() || file.OpenIndex() == 0) return 0;
    index.Damaged = true;
    return Fail(95, name);
  }
  const TVdbIndexDescription d = file.description();
  if (!IndexMatchesTable(d)) {
    index.Damaged = true;
    return Fail(kEngDescriptionDamaged, name);
  }
  // An existing file may be in use by other users and is rebuilt under the write lock; a new file
  // only needs the read lock so no record is written meanwhile. The unlock lambda releases
  // whichever was taken, and inserts use the matching call.
  const bool existed = FileSystem()->FileExists(file.FullName());
  const int16_t lock = existed ? LockTableWrite() : LockTableRead();
  if (lock != 0) return Fail(kEngBusy, DataFileName());
  auto unlock = [&] {
    if (existed) {
      UnlockTableWrite();
    } else {
      UnlockTableRead();
    }
  };
  if (file.is_open()) file.CloseIndex(false);
  if (file.CreateIndex(Services.IndexPageSize()) != 0) {
    unlock();
    index.Damaged = true;
    return Fail(kEngCreateIndex, name);
  }
  // The record count is read again so records added by other users are included; a negative count
  // builds an empty index.
  DataFile->ReadRecordCount();
  const int32_t count = std::max(0, DataFile->record_count());
  // The key buffer and current record are saved here and put back at the end whatever the result,
  // so the caller's position survives the rebuild.
  const std::array<uint8_t, kKeyBufferSize> saved_key = KeyBuffer;
  const std::vector<uint8_t> saved_record(DataFile->record(),
                                          DataFile->record() + DataFile->record_size());
  TVdbSorter& sorter = Services.Sorter();
  // The shared sorter's state and capacity are saved and restored; the batch size is
  // IndexBuildBatch, at least 1.
  sorter.SaveState();
  const int32_t saved_capacity = sorter.capacity();
  sorter.SetCapacity(std::max<int32_t>(1, IndexBuildBatch));

  // Each record advances the progress twice, once when its key is added and once when it is
  // inserted: for 50 records total is 100, the callback fires only when the whole percentage
  // rises, and the final 100 of 100 is reported only on success.
  const int32_t total = 2 * count;
  int32_t done = 0;
  int32_t reported_percent = 0;
  auto advance = [&] {
    ++done;
    if (!progress || done >= total) return;
    const int32_t percent = static_cast<int32_t>(int64_t{done} * 100 / total);
    if (percent > reported_percent) {
      reported_percent = percent;
      progress(done, total);
    }
  };
  if (progress) progress(0, total);

  const bool unique = (d.option & kIndexOptionUnique) != 0;
  const int key_size = d.KeySize();
  std::vector<uint8_t> record(static_cast<size_t>(DataFile->record_size()));
  std::vector<uint8_t> key(kKeyBufferSize, 0), probe(kKeyBufferSize, 0), found(kKeyBufferSize, 0);
  int16_t result = 0;
  // Sorts the batch with the index's own key order and inserts in that order. For unique indexes
  // each key is looked up with its first four bytes zeroed before inserting; after the first
  // duplicate no further lookups are made.
  auto flush_batch = [&]() -> int16_t {
    sorter.Sort([&](std::span<const uint8_t> a, std::span<const uint8_t> b) {
      bool equal = false;
      return KeyLess(a.data(), b.data(), equal, d);
    });
    std::span<const uint8_t> item;
    while (sorter.Next(item)) {
      if (unique && !duplicates) {
        std::memcpy(probe.data(), item.data(), item.size());
        le::PutI32(probe.data(), 0);
        if (file.FindKey(probe.data(), found.data()) == 0 &&
            KeysEqual(probe.data(), found.data(), d))
          duplicates = true;
      }
      const int16_t r =
          existed ? file.InsertKey(item.data()) : file.InsertKeyReadLocked(item.data());
      if (r < 0) return Fail(kEngCreateIndex, name);
      advance();
    }
    sorter.Clear();
    return 0;
  };
  // Reading stops at the first failed read, key build or batch insert; a batch is flushed when the
  // sorter fills or at the last record.
  for (int32_t n = 1; n <= count && result == 0; ++n) {
    if (DataFile->ReadRecord(record.data(), n) < 0) {
      result = Fail(kEngRead, DataFileName());
      break;
    }
    if (!BuildKey(slot, record.data(), key.data(), n, &d)) {
      result = Fail(kEngCreateIndex, name);
      break;
    }
    sorter.Add(key.data(), static_cast<size_t>(key_size));
    advance();
    if (sorter.Full() || n == count) result = flush_batch();
  }
  sorter.Clear();
  sorter.SetCapacity(saved_capacity);
  sorter.RestoreState();
  // The key count is set only after a full build; the file is closed, the lock released, and then
  // the index reopened for use.
  if (result == 0) file.SetKeyCount(count);
  file.CloseIndex(true);
  unlock();
  if (result == 0 && file.OpenIndex() != 0) result = Fail(95, name);
  // Damaged mirrors the outcome, so a failed rebuild leaves the index unusable until rebuilt.
  index.Damaged = result != 0;
  if (progress && result == 0) progress(total, total);
  KeyBuffer = saved_key;
  std::memcpy(DataFile->record(), saved_record.data(), saved_record.size());
  return result;
}

int16_t TVdbRelation::Reindex(int slot, bool check_only, const TVdbProgressFn& progress) {
  bool duplicates = false;
  return BuildIndex(slot, check_only, progress, duplicates);
}

// Without the create-index right nothing is rebuilt and success is returned; the loop starts at
// the first usable slot, so system indexes are rebuilt too, and stops at the first error.
int16_t TVdbRelation::ReindexAll() {
  if ((Rights & kRightCreateIndex) == 0) return 0;
  for (int slot = FirstUsableSlot(); slot <= TopIndex && slot < kIndexSlots; ++slot) {
    if (!Indexes[slot]) continue;
    const int16_t r = Reindex(slot, false, {});
    if (r != 0) return r;
  }
  return 0;
}

int16_t TVdbRelation::RebuildSystemIndex(int slot) {
  if (slot != 1 && slot != 2) return Fail(kEngTableExpected, GetTableName());
  return Reindex(slot, false, {});
}

int16_t TVdbRelation::CreateIndex(const std::string& name, const std::string& description,
                                  const TVdbProgressFn& progress, bool unique) {
  if ((Rights & kRightCreateIndex) == 0) return Fail(kEngNoIndexRight, name);
  // The probe slot object only checks for a file of that name on disk and is discarded at the end
  // of the block.
  const std::string file_name = IndexFileName(name);
  {
    auto probe = NewIndexSlot(file_name);
    if (FileSystem()->FileExists(probe->File->FullName())) return Fail(kEngIndexExists, file_name);
  }
  if (IndexByName(file_name) >= 0) return Fail(kEngIndexOpen, file_name);
  // The read lock is held through building and publishing, so no record can be written that the
  // new index would miss.
  if (LockTableRead() != 0) return Fail(kEngBusy, DataFileName());
  TVdbIndexDescription d;
  std::string expression;
  int16_t r = DescriptionFromText(description, d, expression);
  if (r == 0 && TopIndex >= kMaxIndexSlot) r = Fail(kEngTooManyIndexes, file_name);
  // The new index always goes directly after the highest used slot, keeping the slots gap-free.
  const int slot = TopIndex + 1;
  if (r == 0) {
    if (unique) d.option |= kIndexOptionUnique;
    r = OccupySlot(slot, file_name, d, expression);
  }
  bool duplicates = false;
  if (r == 0) {
    r = BuildIndex(slot, false, progress, duplicates);
    if (r == 0) r = PublishIndexList();
    // A failed build or publish frees the slot and deletes whatever file was created.
    if (r != 0) {
      const std::string full = Indexes[slot]->File->FullName();
      FreeSlot(slot);
      FileSystem()->DeleteFile(full);
    }
  }
  UnlockTableRead();
  if (r != 0) return r;
  // On success the slot number is returned, never zero or negative.
  if (duplicates) {
    // The index stays, but without the promise it cannot keep.
    Services.ReportError(kEngUnique, file_name);
    TIndexFile& file = *Indexes[slot]->File;
    TVdbIndexDescription plain = file.description();
    plain.option = static_cast<uint8_t>(plain.option & ~kIndexOptionUnique);
    file.SetDescription(plain);
    // If the write lock cannot be taken the description is not written and a negative code is
    // returned, though the index stays in its slot.
    if (LockTableWrite() != 0) return -kEngNotUsed;
    file.WriteDescription(true);
    UnlockTableWrite();
  }
  return static_cast<int16_t>(slot);
}

int16_t TVdbRelation::DeleteIndex(int slot) {
  const std::string name = IndexName(slot);
  // Only existing non-system slots with a name can be deleted, and the session may veto a slot it
  // is using.
  if (slot < FirstUsableSlot() || slot > TopIndex || name.empty()) return Fail(kEngIllegal, name);
  if (Session != nullptr && Session->index_in_use && Session->index_in_use(Handle, slot))
    return Fail(kEngIndexInUse, name);
  // Only names ending in ".ind" are deleted, which keeps temporary ".$$" indexes out.
  if (!EndsWithInd(name)) return Fail(kEngIllegal, name);
  if (!LockTableExclusive()) return Fail(kEngBusy, name);
  int16_t r = 0;
  if ((Rights & kRightCreateIndex) == 0) {
    r = Fail(kEngNoIndexRight, name);
  } else {
    TIndexFile& file = *Indexes[slot]->File;
    const std::string full = file.FullName();
    if (file.is_open()) file.CloseIndex(true);
    if (FileSystem()->FileExists(full) && !FileSystem()->DeleteFile(full)) {
      r = Fail(kEngIllegal, name);
    } else {
      // Later slots shift down one place to keep user slots without gaps; the stored list is then
      // rewritten.
      for (int s = slot; s < TopIndex; ++s) Indexes[s] = Indexes[s + 1];
      Indexes[TopIndex].reset();
      --TopIndex;
      r = WriteStoredIndexList();
    }
  }
  // The exclusive lock is released here even when the right was missing or the delete failed.
  Owner().LockFile->UnlockWrite();
  if (r != 0) return r;
  // An access path on the deleted index falls back to record-number order; one on a later index
  // follows its slot down.
  if (AccessMode == kAccessByIndex) {
    if (CurrentIndex == slot) {
      SetAccess(0, kAccessByNumber);
    } else if (CurrentIndex > slot) {
      --CurrentIndex;
    }
  }
  if (Session != nullptr && Session->index_deleted) Session->index_deleted(Handle, slot);
  return 0;
}

// Returns the slot of an index whose key starts with the given segments, or -1; with create,
// builds a temporary index when none matches.
int TVdbRelation::FindLinkIndex(const TVdbIndexDescription& segments, bool exact, bool create) {
  const int n = segments.SegmentCount();
  std::string wanted_code;
  // If the wanted expression does not translate, wanted_code stays empty and no expression index
  // can match.
  if (IsExpressionIndex(segments))
    TranslateExpression(Services, RelationNumber, ExpressionText(segments), wanted_code);
  for (int slot = FirstUsableSlot(); slot <= TopIndex && slot < kIndexSlots; ++slot) {
    if (!Indexes[slot]) continue;
    const TVdbIndexDescription& d = Indexes[slot]->File->description();
    if (IsExpressionIndex(segments) != IsExpressionIndex(d)) continue;
    if (IsExpressionIndex(d)) {
      std::string code;
      if (!wanted_code.empty() && KeyExpressionCode(slot, d, code) == 0 && code == wanted_code)
        return slot;
      continue;
    }
    // A non-expression index matches when its first segments equal the wanted ones; extra trailing
    // segments are allowed.
    if (d.SegmentCount() < n) continue;
    bool match = true;
    for (int i = 0; i < n && match; ++i) {
      const TVdbIndexSegment& a = segments.segments[i];
      const TVdbIndexSegment& b = d.segments[i];
      // A segment keyed by the master's record number orders differently
      // from one keyed by the link value, although both name the field.
      const bool by_master = a.type == kKeyTypeMasterRecord || b.type == kKeyTypeMasterRecord;
      // When not exact, a longer stored segment is accepted unless it is a string: wanted length 4
      // matches a stored non-string length 8.
      match = a.field == b.field && (!by_master || a.type == b.type) &&
              (a.length == b.length || (!exact && b.length > a.length && b.type != kFtString));
    }
    if (match) return slot;
  }
  // No index is made when the record count is negative or no slot is left.
  if (!create || DataFile->record_count() < 0 || TopIndex >= kMaxIndexSlot) return -1;
  // An opening that may not write makes no index file (a read-only
  // single-file database refuses it outright).
  if (!OpenedWritable) {
    Services.ReportError(kEngNoIndexRight, DataFileName());
    return -1;
  }
  // Existing temporary indexes are counted to number the new file.
  int temporaries = 0;
  for (int s = FirstUsableSlot(); s <= TopIndex && s < kIndexSlots; ++s)
    if (Indexes[s] && Indexes[s]->File->name().find(".$$") != std::string::npos) ++temporaries;
  std::string file_name = TableBaseName(GetTableName()) + ".$$$";
  if (Base == nullptr) {
    // The last character becomes a digit: with two temporaries "cust.$$$" becomes "cust.$$3", and
    // the tenth wraps to "0".
    file_name.back() = static_cast<char>('0' + (temporaries + 1) % 10);
  } else {
    // A second opening keeps the ".$$$" marker that its close removes and
    // that taking in the owner's slots leaves alone; its number keeps the
    // names of several openings apart.
    file_name = TableBaseName(GetTableName()) + "_" + std::to_string(RelationNumber) + "_" +
                std::to_string(temporaries + 1) + ".$$$";
  }
  const int slot = TopIndex + 1;
  TVdbIndexDescription d = segments;
  // A link index never carries the unique option.
  d.option = static_cast<uint8_t>(d.option & ~kIndexOptionUnique);
  if (OccupySlot(slot, file_name, d, IsExpressionIndex(d) ? ExpressionText(d) : "") != 0) {
    Services.ReportError(kEngNoMemory, file_name);
    return -1;
  }
  // Held until the list is published, so no other user writes a record the
  // new index would miss.
  if (LockTableRead() != 0) {
    FreeSlot(slot);
    Services.ReportError(kEngBusy, DataFileName());
    return -1;
  }
  int16_t r = Reindex(slot, false, {});
  // Only the first opening publishes its temporary index to the stored list; on failure the slot
  // is freed and the file deleted.
  if (r == 0 && Base == nullptr) r = PublishIndexList();
  if (r != 0) {
    const std::string full = Indexes[slot]->File->FullName();
    FreeSlot(slot);
    FileSystem()->DeleteFile(full);
  }
  UnlockTableRead();
  return r == 0 ? slot : -1;
}

}  // namespace vdb
