// The relation's life: opening with the multi-user decision, creating and
// deleting a table's files, second openings, locks and the refresh after
// other users' changes.
//
// Invariants:
// - the slots from FirstUsableSlot() to TopIndex are occupied; system slots
//   come first (".inr", ".id", ".in" and a digit), user slots follow in the
//   order of the data file's stored index list;
// - a second opening never locks on its own: its locks, transactions and
//   lock modes go to the relation that owns the files;
// - LastChangeCounter is the lock file's change counter this relation has
//   taken in; a counter above it means another user changed the table.
#include "engine/table/relation.h"
#include "engine/util/byte_order.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "engine/files/container/compound_file_intf.h"
#include "engine/files/fs/os_env.h"
#include "engine/files/fs/os_file_system.h"
#include "engine/files/index/index_file.h"
#include "engine/table/index_keys.h"
#include "engine/table/relation_source.h"

namespace vdb {

namespace {

// Positive engine error numbers. Fail reports them through the services. Open's fail helper
// negates any positive code, so Open's errors come back below zero whether it gets Fail's result
// or a raw code.
constexpr int16_t kErrCannotOpen = 1;
constexpr int16_t kErrRead = 2;
constexpr int16_t kErrCannotCreateIndex = 4;
constexpr int16_t kErrMemo = 31;
constexpr int16_t kErrNotFound = 37;
constexpr int16_t kErrTooManyTables = 94;
constexpr int16_t kErrIndexDamaged = 95;
constexpr int16_t kErrBusy = 103;
constexpr int16_t kErrLockOpen = 106;
constexpr int16_t kErrNoConnection = 107;
constexpr int16_t kErrBlob = 111;
constexpr int16_t kErrFullText = 128;
constexpr int16_t kErrNotDeleted = 155;

// The cast to unsigned char keeps tolower defined for bytes above 127, which a plain char would
// pass as negative values.
std::string ToLower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Compares case-insensitively. A tail longer than s answers false before substr runs. For example,
// "Tasks.REL" ends with ".rel".
bool EndsWithNoCase(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && ToLower(s.substr(s.size() - tail.size())) == ToLower(tail);
}

// Both slash and backslash count as separators, so names in either convention split alike. The
// result is npos when the path has neither.
size_t LastSeparator(const std::string& path) {
  const size_t a = path.find_last_of("\\/");
  return a;
}

// The extension of a file name ("" when none), with its dot.
std::string ExtensionOf(const std::string& name) {
  // A dot before the last separator belongs to a directory. So "dir.v1/table" has no extension,
  // while "dir/table.dat" gives ".dat".
  const size_t sep = LastSeparator(name);
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return "";
  return name.substr(dot);
}

std::string ReplaceExtension(const std::string& name, const std::string& extension) {
  const std::string ext = ExtensionOf(name);
  return name.substr(0, name.size() - ext.size()) + extension;
}

// dir starts with entry, at a directory boundary.
bool PathStartsWith(const std::string& dir, std::string entry) {
  // An empty entry matches nothing, so an empty string in a session path list never marks a
  // directory.
  if (entry.empty()) return false;
  while (entry.size() > 1 && (entry.back() == '/' || entry.back() == '\\')) entry.pop_back();
  // Trailing separators were trimmed, keeping at least one character, so "/data/" and "/data" test
  // alike. A root "/" stays "/".
  if (dir.size() < entry.size() || dir.compare(0, entry.size(), entry) != 0) return false;
  if (dir.size() == entry.size()) return true;
  // The prefix must end at a directory boundary. "/data" matches "/data" and "/data/x" but not
  // "/database". An entry that still ends in a separator, such as "/", matches any dir starting
  // with it.
  const char next = dir[entry.size()];
  return next == '/' || next == '\\' || entry.back() == '/' || entry.back() == '\\';
}

// Index files call this to take the table lock. The context is the relation set as lock_context,
// and Owner() sends a second opening's request to the lock file of the relation that owns the
// files.
int16_t IndexLockCallback(void* context, bool write) {
  TVdbRelation& owner = static_cast<TVdbRelation*>(context)->Owner();
  return write ? owner.LockFile->LockWrite() : owner.LockFile->LockShared();
}

// Mirror of IndexLockCallback. It releases the write or shared lock on the owner's lock file,
// matching the kind that was taken.
void IndexUnlockCallback(void* context, bool write) {
  TVdbRelation& owner = static_cast<TVdbRelation*>(context)->Owner();
  if (write) {
    owner.LockFile->UnlockWrite();
  } else {
    owner.LockFile->UnlockShared();
  }
}

// The context is the index slot itself. This gives access to the slot's own description and,
// through its Owner, to the data file level and services passed to KeyRecordLess. The option byte
// is ignored.
bool IndexKeyLessCallback(void* context, const uint8_t* a, const uint8_t* b, uint8_t /*option*/) {
  auto* slot = static_cast<TVdbRelationIndex*>(context);
  const TVdbRelation* relation = slot->Owner;
  return KeyRecordLess(slot->File->description(), relation->DataFile->level(), &relation->Services,
                       a, b, nullptr);
}

}  // namespace

TVdbRelationIndex::TVdbRelationIndex() = default;
TVdbRelationIndex::~TVdbRelationIndex() = default;

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

TVdbRelation::TVdbRelation(TVdbServices& services, const TVdbRelationSession* session,
                           TnvFileSystem* files)
    : Services(services), Session(session), files_(files) {
  // Each relation starts with its own file objects. The data, memo and blob files use the table's
  // file system. The lock file uses the lock file system, which is the OS one even when the table
  // lies in a container. CreateSecondOpening replaces the shared ones with the owner's.
  DataFile = std::make_unique<TVdbDataFile>(FileSystem(), &Services);
  MemoFile = std::make_shared<TVdbMemoFile>(FileSystem(), &Services);
  BlobFile = std::make_shared<TVdbBlobFile>(FileSystem(), &Services);
  LockFile = std::make_shared<TVdbLockFile2>(LockFileSystem(), &Services);
}

TVdbRelation::~TVdbRelation() {
  // Close also runs when only the lock file is active, which Close handles in its not-open branch.
  // A second opening is closed only while its data file is open.
  if (IsOpen() || (Base == nullptr && LockFile != nullptr && LockFile->active())) Close();
  ClearRanges();
  // The handle is cleared from the global list only while it still points at this object, so
  // another relation registered later under the same handle stays listed.
  if (Handle != 0 && TRelationList::Instance().GetRelation(Handle) == this) {
    TRelationList::Instance().ClearRelation(Handle);
  }
}

std::unique_ptr<TVdbRelation> TVdbRelation::CreateStructureCopy(const TVdbRelation& source,
                                                                TVdbServices& services, int level) {
  // The copy is neither named nor opened, and no file is created. It only receives field
  // definitions at the given level, plus relation-level settings, under the source's session.
  auto copy = std::make_unique<TVdbRelation>(services, source.Session);
  TVdbDataFile& from = *source.DataFile;
  TVdbDataFile& to = *copy->DataFile;
  to.SetLevel(level);
  to.SetLanguage(from.language());
  to.SetIndication(from.indication());
  for (int f = 1; f <= from.field_count(); ++f) {
    const TVdbFieldDesc& d = from.field(f);
    std::string param;
    std::string list;
    int32_t size = 0;
    switch (d.type) {
      case kFtString:
        // The size is recovered from the stored width. A String stores its size plus one byte, and
        // one more when nullable, so storage 21 non-nullable gives size 20.
        size = d.storage() - 1 - (d.nullable() ? 1 : 0);
        break;
      case kFtWideString:
        // Wide strings store two bytes per character plus two, plus one when nullable. Storage 42
        // non-nullable gives 20 characters.
        size = (d.storage() - 2 - (d.nullable() ? 1 : 0)) / 2;
        break;
      case kFtAutoInc:
        // The file keeps the indication's segments, not its text; any text
        // marks the field, the segments are copied above.
        param = from.indication_text().empty() ? "$" + d.name : from.indication_text();
        // A stored AutoInc is redefined with size 1 and an unstored one with -1.
        size = d.stored() ? 1 : -1;
        break;
      case kFtEnum: {
        // Enum fields get their value list back as one comma-joined string, e.g. "low,mid,high".
        const auto& values = from.value_list(f);
        for (size_t i = 0; i < values.size(); ++i) {
          if (i > 0) list += ",";
          list += values[i];
        }
        break;
      }
      default:
        break;
    }
    // A computed field takes its expression back as param. Otherwise a ranged field gets
    // "low;high", so a range 1 to 5 becomes "1;5".
    if ((d.flags & kFieldComputed) != 0) {
      auto it = from.computations().find(f);
      if (it != from.computations().end()) param = it->second;
    } else if ((d.flags & kFieldHasRange) != 0) {
      auto it = from.ranges().find(f);
      if (it != from.ranges().end()) {
        param = std::to_string(it->second.first) + ";" + std::to_string(it->second.second);
      }
    }
    to.AddFieldDef(d.name, d.type, param, list, d.flags, size);
  }
  // Only these settings follow. The handle, open state, index slots, name and alias are not
  // carried to the copy.
  copy->IsRelationTable = source.IsRelationTable;
  copy->Rights = source.Rights;
  copy->MasterRelation = source.MasterRelation;
  copy->LinkSpec = source.LinkSpec;
  copy->LinkIndex = source.LinkIndex;
  copy->IndicationIndex = source.IndicationIndex;
  copy->UniqueIndication = source.UniqueIndication;
  copy->IsTemporary = source.IsTemporary;
  copy->ChangeDetection = source.ChangeDetection;
  return copy;
}

std::unique_ptr<TVdbRelation> TVdbRelation::CreateSecondOpening(TVdbRelation& base,
                                                                TVdbServices& services) {
  // A second opening always hangs off the owner, never off another second opening, so Base chains
  // are one level deep. It shares the owner's memo, blob and lock files, its journal and its index
  // slots through shared pointers, and uses the owner's file system.
  TVdbRelation& owner = base.Owner();
  auto second = std::make_unique<TVdbRelation>(services, owner.Session, owner.files_);
  second->Base = &owner;
  second->BaseRelation = owner.Handle;
  second->table_name_ = owner.table_name_;
  second->MemoFile = owner.MemoFile;
  second->BlobFile = owner.BlobFile;
  second->LockFile = owner.LockFile;
  second->Journal = owner.Journal;
  second->Indexes = owner.Indexes;
  second->TopIndex = owner.TopIndex;
  second->SystemIndexCount = owner.SystemIndexCount;
  second->IndicationIndex = owner.IndicationIndex;
  second->LinkIndex = owner.LinkIndex;
  second->MasterRelation = owner.MasterRelation;
  second->LinkSpec = owner.LinkSpec;
  // The position (key buffer and current index) comes from base, which may itself be a second
  // opening. The files come from the owner.
  second->KeyBuffer = base.KeyBuffer;
  second->CurrentIndex = base.CurrentIndex;
  // Marks belong to base's opening, so a mark-based walk continues by record number in the new
  // one.
  second->AccessMode =
      base.AccessMode == kAccessByMarks ? uint8_t{kAccessByNumber} : base.AccessMode;
  second->Rights = owner.Rights;
  second->IsRelationTable = owner.IsRelationTable;
  second->IsTemporary = owner.IsTemporary;
  second->ChangeDetection = owner.ChangeDetection;
  second->MultiUser = owner.MultiUser;
  second->ReadOnlyPath = owner.ReadOnlyPath;
  second->OpenedWritable = owner.OpenedWritable;
  second->HasVdfFile = owner.HasVdfFile;
  second->DataFile->SetFileName(owner.DataFile->file_name());
  // The new data file object is opened against the owner's through OpenShared. On failure no
  // relation is returned. The count and counter are copied so the new opening starts with the
  // owner's view.
  if (second->DataFile->OpenShared(*owner.DataFile) < 0) return nullptr;
  second->DataFile->set_record_count(owner.DataFile->record_count());
  second->DataFile->set_counter(owner.DataFile->counter());
  return second;
}

void TVdbRelation::SetHandle(int16_t handle) {
  Handle = handle;
  // Folds the handle into RelationNumber, which indexes the services' refresh guard. Handle 1
  // gives 1, and handle 300 gives 299 % 256 + 1 = 44. Zero or negative handles give 0.
  RelationNumber = static_cast<uint8_t>(handle <= 0 ? 0 : (handle - 1) % 256 + 1);
}

void TVdbRelation::SetTableName(const std::string& name) {
  table_name_ = name;
  if (ExtensionOf(table_name_).empty()) table_name_ += ".dat";
  IsRelationTable = EndsWithNoCase(table_name_, ".rel");
}

TVdbRelation& TVdbRelation::Owner() {
  // Second openings delegate locks, refresh and slot ownership to the relation named here. An
  // owner answers itself.
  return Base != nullptr ? *Base : *this;
}

// ---------------------------------------------------------------------------
// Names and file systems
// ---------------------------------------------------------------------------

std::string TVdbRelation::DataFileName() const {
  return table_name_;
}

std::string TVdbRelation::TableDir() const {
  const size_t sep = LastSeparator(table_name_);
  // The directory part of the table name, without its trailing separator. It is empty for a bare
  // name. Index files are placed in this directory.
  return sep == std::string::npos ? std::string() : table_name_.substr(0, sep);
}

std::string TVdbRelation::SiblingName(const char* extension) const {
  // Companion files are named by swapping the extension: the memo ".mmo", the blob ".blb", the
  // journal ".tra" and ".vdf".
  return ReplaceExtension(table_name_, extension);
}

std::string TVdbRelation::GetTableName() const {
  if (!alias_.empty()) return alias_;
  const size_t sep = LastSeparator(table_name_);
  std::string base = sep == std::string::npos ? table_name_ : table_name_.substr(sep + 1);
  return base.substr(0, base.size() - ExtensionOf(base).size());
}

std::string TVdbRelation::GetTablePath() const {
  return TableDir();
}

TnvFileSystem* TVdbRelation::FileSystem() const {
  // The given file system comes first; second openings pass the owner's here. Then the database
  // file system is used, and the OS one as a last resort.
  if (files_ != nullptr) return files_;
  return Services.DatabaseFileSystem() != nullptr ? Services.DatabaseFileSystem()
                                                  : Services.OsFileSystem();
}

TnvFileSystem* TVdbRelation::LockFileSystem() const {
  // The session's lock file system wins, then the services' OS file system. Only when neither
  // exists is a private OS file system made, once, and kept for this relation.
  if (Session != nullptr && Session->lock_fs != nullptr) return Session->lock_fs;
  if (Services.OsFileSystem() != nullptr) return Services.OsFileSystem();
  if (!own_lock_fs_) own_lock_fs_ = std::make_unique<TnvOSFileSystem>();
  return own_lock_fs_.get();
}

int16_t TVdbRelation::Fail(int16_t code, const std::string& argument) {
  return ReportTo(&Services, code, argument);
}

bool TVdbRelation::IsOpen() const {
  return DataFile != nullptr && DataFile->is_open();
}

int TVdbRelation::GetFieldCount() const {
  return DataFile->field_count();
}

std::vector<TVdbFieldDesc> TVdbRelation::GetFieldDescriptors() const {
  std::vector<TVdbFieldDesc> out;
  for (int f = 1; f <= DataFile->field_count(); ++f) out.push_back(DataFile->field(f));
  return out;
}

int TVdbRelation::FieldNumberByName(const std::string& name) const {
  // An all-digit name is a field number: "3" gives field 3 when it exists, else 0. More than six
  // digits answers 0 before stoi could overflow.
  if (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
      })) {
    if (name.size() > 6) return 0;
    const int n = std::stoi(name);
    return n >= 1 && n <= DataFile->field_count() ? n : 0;
  }
  // Exact names are matched first, ignoring case, so a field literally called "Owner" wins over
  // "Owner(People)".
  const std::string wanted = ToLower(name);
  for (int f = 1; f <= DataFile->field_count(); ++f) {
    if (ToLower(DataFile->field(f).name) == wanted) return f;
  }
  // A link or relation field is also known by its name without the
  // "(Table)" that names the table it points into.
  for (int f = 1; f <= DataFile->field_count(); ++f) {
    const std::string& stored = DataFile->field(f).name;
    const size_t open = stored.find('(');
    // For example, a stored "Owner(People)" is found by "owner". A name beginning with '(' has no
    // such short form.
    if (open != std::string::npos && open > 0 && ToLower(stored.substr(0, open)) == wanted) {
      return f;
    }
  }
  return 0;
}

int TVdbRelation::IndexByName(const std::string& name) const {
  // Matches an index file name with or without its extension, ignoring case, among the usable
  // slots only. The answer is -1 when nothing matches, since 0 is a valid slot.
  const std::string wanted = ToLower(name);
  for (int slot = FirstUsableSlot(); slot <= TopIndex; ++slot) {
    if (Indexes[slot] == nullptr) continue;
    const std::string& file = Indexes[slot]->File->name();
    if (ToLower(file) == wanted || ToLower(ReplaceExtension(file, "")) == wanted) return slot;
  }
  return -1;
}

int32_t TVdbRelation::GetRecordCount() const {
  return DataFile->record_count();
}

int TVdbRelation::FieldOffset(int field) const {
  return vdb::FieldOffset(*DataFile, field);
}

std::string TVdbRelation::IndexName(int slot) const {
  // Out-of-range or empty slots answer an empty name rather than failing.
  if (slot < 0 || slot >= kIndexSlots || Indexes[slot] == nullptr) return "";
  return Indexes[slot]->File->name();
}

void TVdbRelation::ClearAliasCache() {
  // Empties every alias entry and restarts filling at entry 0. Refresh and Close call this, so
  // names resolved before other users' changes are not reused.
  for (auto& entry : AliasNames) entry = TVdbAliasEntry{};
  AliasNext = 0;
}

TVdbTableSource* TVdbRelation::AsTableSource() {
  // Made on first request and kept for the relation's life. The catalogs in the test helpers hand
  // out this pointer.
  if (!source_) source_ = std::make_unique<TVdbRelationSource>(*this);
  return source_.get();
}

int32_t TVdbRelation::KeywordSearch(const std::string& keyword_text) {
  // Full-text search is not carried out here. Every call reports kErrFullText with the keyword
  // text.
  return Fail(kErrFullText, keyword_text);
}

// ---------------------------------------------------------------------------
// Index slots
// ---------------------------------------------------------------------------

std::shared_ptr<TVdbRelationIndex> TVdbRelation::NewIndexSlot(const std::string& file_name) {
  auto slot = std::make_shared<TVdbRelationIndex>();
  // The slot's owner and lock context are the owning relation, so index work in a second opening
  // locks through the owner's lock file.
  slot->Owner = &Owner();
  TIndexCallbacks cb;
  cb.lock = &IndexLockCallback;
  cb.unlock = &IndexUnlockCallback;
  cb.lock_context = &Owner();
  cb.key_less = &IndexKeyLessCallback;
  cb.compare_context = slot.get();
  cb.errors = &Services;
  slot->File = std::make_unique<TIndexFile>(FileSystem(), cb);
  slot->File->SetFileName(TableDir(), file_name);
  // The index file follows how the data file was opened. It is read-write only when
  // OpenedWritable, shared only in multi-user mode, and exclusive otherwise.
  uint8_t mode = OpenedWritable ? fmOpenReadWrite : fmOpenRead;
  mode |= MultiUser ? fmShareDenyNone : fmShareExclusive;
  slot->File->set_open_mode(mode);
  // Index files get the data file's key. Their header is rewritten as they grow only in multi-user
  // mode, where other users read the same file.
  slot->File->set_cipher_key(DataFile->key());
  slot->File->set_write_header_on_growth(MultiUser);
  return slot;
}

int16_t TVdbRelation::EnsureIndexOpen(int slot) {
  // Answers 0 at once for an open index. A slot marked damaged is never retried. It reports
  // kErrIndexDamaged on every call, as does any failed open, which also marks it.
  if (slot < 0 || slot >= kIndexSlots || Indexes[slot] == nullptr) return -kErrIndexDamaged;
  TVdbRelationIndex& index = *Indexes[slot];
  if (index.File->is_open()) return 0;
  if (index.Damaged || index.File->OpenIndex() != 0) {
    index.Damaged = true;
    return Fail(kErrIndexDamaged, index.File->name());
  }
  return 0;
}

int16_t TVdbRelation::SetupSystemSlots() {
  // The slots are rebuilt from the data file alone; nothing is opened here. With an AutoInc field,
  // slot 0 holds ".inr", keyed by the 4-byte AutoInc value, and slot 1 holds ".id", keyed by the
  // indication.
  for (auto& slot : Indexes) slot.reset();
  TopIndex = 0;
  SystemIndexCount = 0;
  int next = FirstUsableSlot();
  const std::string base = GetTableName();
  if (DataFile->has_autoinc()) {
    const int field = DataFile->autoinc_field();
    auto record_id = NewIndexSlot(base + ".inr");
    TVdbIndexDescription d;
    d.segments[0] = TVdbIndexSegment{static_cast<int16_t>(field), 4, kFtAutoInc};
    record_id->File->SetDescription(d);
    Indexes[0] = record_id;
    auto indication = NewIndexSlot(base + ".id");
    uint8_t bytes[kIndexDescriptionSize] = {};
    // The indication bytes fill the front of a zeroed description buffer, which is then decoded.
    // The remaining description bytes stay zero.
    std::memcpy(bytes, DataFile->indication().data(), kIndicationSize);
    TVdbIndexDescription id = TVdbIndexDescription::Decode(bytes);
    id.NormalizeBlobSegments();
    // The indication index refuses duplicates when UniqueIndication is set or when the AutoInc
    // field is nullable.
    if (UniqueIndication || (DataFile->field(field).flags & kFieldNullable) != 0) {
      id.option |= kIndexOptionUnique;
    }
    indication->File->SetDescription(id);
    Indexes[1] = indication;
    next = 2;
    SystemIndexCount = 2;
  }
  for (int f = 1; f <= DataFile->field_count(); ++f) {
    const TVdbFieldDesc& d = DataFile->field(f);
    // Each stored, non-nullable link field whose name carries "(Table)" gets its own ".in<digit>"
    // system index.
    if (d.type != kFtLink || !d.stored() || d.nullable()) continue;
    if (d.name.find('(') == std::string::npos) continue;  // no indication to follow
    if (next > kMaxIndexSlot) break;
    // With AutoInc, link digits count from 1, so slot 2 gives ".in1". Without it, the digit equals
    // the slot number. Links beyond digit 9 or kMaxIndexSlot get no index.
    const int digit = DataFile->has_autoinc() ? next - 1 : next;
    if (digit > 9) break;
    auto link = NewIndexSlot(base + ".in" + std::to_string(digit));
    TVdbIndexDescription ld;
    ld.segments[0] = TVdbIndexSegment{static_cast<int16_t>(f), 4, kFtLink};
    link->File->SetDescription(ld);
    Indexes[next] = link;
    ++next;
    ++SystemIndexCount;
  }
  // TopIndex is the last filled slot, or 0 when no system slot was made.
  TopIndex = static_cast<int16_t>(std::max(0, next - 1));
  return 0;
}

int16_t TVdbRelation::OpenUserSlots() {
  // User slots start at FirstUserSlot and follow the stored index list. Refresh calls this to
  // rebuild them while system slots keep their files.
  int slot = FirstUserSlot();
  for (int s = slot; s < kIndexSlots; ++s) Indexes[s].reset();
  // Until a user index is placed, TopIndex points at the last system slot.
  TopIndex = static_cast<int16_t>(std::max(0, slot - 1));
  const auto& names = DataFile->index_names();
  // A stored list longer than kMaxTableIndexes leaves the table with no user slots at all, and
  // still answers 0.
  if (names.size() > static_cast<size_t>(kMaxTableIndexes)) return 0;
  for (const std::string& name : names) {
    if (slot > kMaxIndexSlot) break;
    auto index = NewIndexSlot(name);
    // An index that fails to open keeps its slot, marked damaged, so slot numbers still match the
    // stored list.
    if (index->File->OpenIndex() != 0) index->Damaged = true;
    Indexes[slot] = index;
    TopIndex = static_cast<int16_t>(slot);
    ++slot;
  }
  return 0;
}

void TVdbRelation::CloseIndexes(bool final) {
  for (int s = 0; s < kIndexSlots; ++s) {
    // final is passed on to each open index file. Slots are emptied whether or not their file was
    // open.
    if (Indexes[s] != nullptr && Indexes[s]->File->is_open()) Indexes[s]->File->CloseIndex(final);
    Indexes[s].reset();
  }
  TopIndex = 0;
}

// ---------------------------------------------------------------------------
// Open, create, close, drop
// ---------------------------------------------------------------------------

int16_t TVdbRelation::OpenLockFile() {
  // The result is whether this opening shares the table through an active lock file. Both flags
  // are reset first so a reopen never inherits the previous decision.
  MultiUser = false;
  ReadOnlyPath = false;
  TnvFileSystem* fs = FileSystem();
  // Where the table lies in the OS, and where its lock files go.
  std::string lock_dir;
  // The session's lock directory wins. For a container, lock files go beside the container file,
  // in "." when its name has no directory.
  if (Session != nullptr && !Session->lock_dir.empty()) {
    lock_dir = Session->lock_dir;
  } else if (auto* container = dynamic_cast<TnvCompoundFileIntf*>(fs); container != nullptr) {
    const std::string& file = container->file_name();
    const size_t sep = LastSeparator(file);
    lock_dir = sep == std::string::npos ? std::string(".") : file.substr(0, sep);
  }
  std::string lock_path;
  if (!lock_dir.empty()) {
    const size_t sep = LastSeparator(table_name_);
    lock_path =
        lock_dir + "/" + (sep == std::string::npos ? table_name_ : table_name_.substr(sep + 1));
  } else {
    // Beside the table: its name under the file system's root.
    const std::string name = DataFileName();
    const bool absolute = !name.empty() && (name[0] == '/' || name[0] == '\\');
    const std::string root = fs->GetRootDir();
    lock_path = absolute || root.empty() ? fs->ExpandFileName(name) : root + "/" + name;
  }
  const size_t dir_end = LastSeparator(lock_path);
  const std::string dir =
      dir_end == std::string::npos ? std::string() : lock_path.substr(0, dir_end);

  // A directory under a read-only path opens with no lock file. Open then picks a read-only
  // exclusive mode even for writable rights.
  if (Session != nullptr) {
    for (const std::string& entry : Session->read_only_paths) {
      if (PathStartsWith(dir, entry)) {
        ReadOnlyPath = true;
        return 0;
      }
    }
  }
  bool locking = true;
  // Shared rights always lock. Exclusive rights lock only when a session lock path covers the
  // directory, or an "auto" entry is present and is_network_dir answers true for it.
  if ((Rights & kRightExclusive) != 0) {
    locking = false;
    if (Session != nullptr) {
      for (const std::string& entry : Session->lock_paths) {
        if (ToLower(entry) == "auto") {
          if (Session->is_network_dir && Session->is_network_dir(dir)) locking = true;
        } else if (PathStartsWith(dir, entry)) {
          locking = true;
        }
      }
    }
  }
  if (!locking) return 0;
  const int32_t connection = Session != nullptr ? Session->connection_id : 0;
  // Locking needs a connection id. Without a session, or with id 0, the open fails.
  if (connection == 0) return Fail(kErrNoConnection, DataFileName());
  std::string user = Session->user_name;
  // An empty user name is replaced by "Conn" followed by a random number.
  if (user.empty()) user = "Conn" + std::to_string(VdbEnv().Random(999) + 1);
  const int16_t r = LockFile->OpenLockFile(lock_path, IsRelationTable, user, connection);
  // A negative lock-file result is mapped by its magnitude to the engine code reported with the
  // table name. Any magnitude not listed is reported as kErrLockOpen.
  if (r < 0) {
    int16_t code = kErrLockOpen;
    switch (-r) {
      case 5:
        code = 115;
        break;
      case 107:
        code = 107;
        break;
      case 6:
        code = 110;
        break;
      case 7:
        code = 141;
        break;
      case 8:
        code = 142;
        break;
      case 3:
        code = 160;
        break;
      default:
        break;
    }
    return Fail(code, DataFileName());
  }
  // MultiUser holds only if the lock file reports itself active after opening.
  MultiUser = LockFile->active();
  return 0;
}

int16_t TVdbRelation::Open() {
  // A second opening was opened by CreateSecondOpening, so Open does nothing for it, nor for a
  // relation that is already open.
  if (Base != nullptr) return 0;
  if (IsOpen()) return 0;
  TnvFileSystem* fs = FileSystem();
  const std::string name = DataFileName();
  // Relation handles of later sessions would lie beyond the relation list.
  if (!TRelationList::SessionCanOwnRelations(Services.SessionNumber())) {
    return Fail(kErrTooManyTables, name);
  }
  if (fs == nullptr || name.empty()) return Fail(kErrNotFound, name);
  DataFile->SetErrorSink(&Services);
  DataFile->SetFileName(name);
  MemoFile->SetErrorSink(&Services);
  BlobFile->SetErrorSink(&Services);
  // Any access right counts as writable. This first mode assumes sharing, and stays only when the
  // lock file makes the opening multi-user.
  const bool writable = (Rights & kRightsAccessMask) != 0;
  uint8_t mode = writable ? (fmOpenReadWrite | fmShareDenyNone) : (fmOpenRead | fmShareDenyNone);
  // A missing data file fails with kErrNotFound before any lock file is opened.
  if (!fs->FileExists(name)) return Fail(kErrNotFound, name);

  int16_t r = OpenLockFile();
  if (r < 0) return r;
  if (!MultiUser) {
    // Alone with the table, the files are opened exclusively. A read-only path forces read access
    // even for writable rights.
    mode = writable && !ReadOnlyPath ? (fmOpenReadWrite | fmShareExclusive)
                                     : (fmOpenRead | fmShareExclusive);
  }
  DataFile->SetOpenMode(mode);
  // The low two mode bits are the access part. Any nonzero value there counts as writable for the
  // index, memo and close steps.
  OpenedWritable = (mode & 3) != 0;

  bool read_locked = false;
  // Every failure after this point goes through this helper. It undoes the open in reverse order:
  // shared lock, memo, blob, indexes, data file, then the lock file. It always returns a negative
  // code.
  auto fail = [&](int16_t code) -> int16_t {
    if (read_locked) LockFile->UnlockShared();
    if (MemoFile->is_open()) MemoFile->CloseBlockFile();
    if (BlobFile->is_open()) BlobFile->CloseBlockFile();
    CloseIndexes();
    if (DataFile->is_open()) DataFile->CloseTable();
    LockFile->CloseLockFile();
    MultiUser = false;
    ChangeDetection = true;
    return code < 0 ? code : static_cast<int16_t>(-code);
  };

  // The shared lock keeps other users from changing the files while the structure, indexes and
  // journal are read.
  r = LockFile->LockShared();
  if (r < 0) return fail(Fail(kErrBusy, name));
  read_locked = true;
  r = DataFile->OpenTable();
  if (r < 0) return fail(r);
  if (!DataFile->language().empty()) {
    // A table that names a language switches the services' language driver. A failure here fails
    // the open.
    r = Services.SetLanguageDriver(DataFile->language());
    if (r < 0) return fail(r);
  }
  SetupSystemSlots();
  // A system index that does not open only marks its slot damaged. The table still opens, and
  // EnsureIndexOpen reports the damage when that index is used.
  for (int s = FirstUsableSlot(); s <= TopIndex; ++s) {
    if (Indexes[s] != nullptr && Indexes[s]->File->OpenIndex() != 0) Indexes[s]->Damaged = true;
  }
  OpenUserSlots();
  if (DataFile->has_memo()) {
    // The memo and blob files take the data file's key and the same open mode.
    MemoFile->Configure(SiblingName(".mmo"), DataFile->key(), mode, Services.BlobBlockSize());
    if (MemoFile->OpenBlockFile() < 0) return fail(Fail(kErrMemo, SiblingName(".mmo")));
  }
  if (DataFile->has_blob()) {
    BlobFile->Configure(SiblingName(".blb"), DataFile->key(), mode, Services.BlobBlockSize());
    if (BlobFile->OpenBlockFile() < 0) return fail(Fail(kErrBlob, SiblingName(".blb")));
  }
  // With AutoInc the indication index lives in slot 1. Without it, IndicationIndex is 0.
  IndicationIndex = DataFile->has_autoinc() ? 1 : 0;
  HasVdfFile = fs->FileExists(SiblingName(".vdf"));
  // A leftover ".tra" journal is rolled back during the open while the shared lock is held. If the
  // rollback fails, the open fails.
  if (fs->FileExists(SiblingName(".tra"))) {
    r = RollbackJournal(true);
    if (r < 0) return fail(Fail(kErrCannotOpen, name));
  }
  if (MultiUser) {
    // The record count and TopIndex are published in the lock file. Refresh later compares an
    // index count from the lock header with its own TopIndex.
    LockFile->PublishTableValues(DataFile->record_count(), static_cast<uint8_t>(TopIndex));
  }
  read_locked = false;
  LockFile->UnlockShared();
  // The counter is taken after the unlock, so every change up to now counts as seen and the first
  // lock does not refresh needlessly.
  LastChangeCounter = LockFile->change_counter();
  ChangeDetection = true;
  // An index walk whose slot is gone falls back to record-number access.
  if (AccessMode == kAccessByIndex &&
      (CurrentIndex > TopIndex || Indexes[CurrentIndex] == nullptr)) {
    AccessMode = kAccessByNumber;
  }
  return 0;
}

int16_t TVdbRelation::CreateFiles() {
  TnvFileSystem* fs = FileSystem();
  const std::string name = DataFileName();
  DataFile->SetErrorSink(&Services);
  // Slot 1 keys the indication: an index of keys without bytes cannot be.
  if (const int16_t r = CheckIndication(); r < 0) return r;
  DataFile->SetFileName(name);
  DataFile->SetOpenMode(fmOpenReadWrite | fmShareExclusive);
  MultiUser = false;
  OpenedWritable = true;
  // The system slots are computed first so their index files can be created. CreateFiles leaves
  // the relation unopened, and Open must follow.
  SetupSystemSlots();
  std::vector<std::string> created;
  // undo deletes, in creation order, every file this call has made so far.
  auto undo = [&]() {
    for (const std::string& f : created) fs->DeleteFile(f);
  };
  // A file that is there already is another table's: it is never removed.
  const bool existed = fs->FileExists(name);
  int16_t r = DataFile->CreateTable();
  if (r < 0) {
    if (DataFile->is_open()) DataFile->CloseTable();
    // Only a data file this call made is removed after a failed create.
    if (!existed) fs->DeleteFile(name);
    return r;
  }
  created.push_back(name);
  // Closing forgets the structure; keep what the remaining steps need.
  const bool has_memo = DataFile->has_memo();
  const bool has_blob = DataFile->has_blob();
  const int32_t key = DataFile->key();
  const int first_slot = FirstUsableSlot();
  DataFile->CloseTable();
  for (int s = first_slot; s <= TopIndex; ++s) {
    if (Indexes[s] == nullptr) continue;
    TIndexFile& file = *Indexes[s]->File;
    // Each system index is created with the services' page size, closed for good, and its slot
    // emptied. Any failure closes the rest and deletes everything made.
    if (file.CreateIndex(Services.IndexPageSize()) != 0) {
      const std::string index_name = file.name();
      CloseIndexes();
      undo();
      return Fail(kErrCannotCreateIndex, index_name);
    }
    // The full name is recorded because index files lie in the table's directory rather than under
    // the bare name.
    created.push_back(file.FullName());
    file.CloseIndex(true);
    Indexes[s].reset();
  }
  TopIndex = 0;
  if (has_memo) {
    // The key was read before the data file closed, so the memo and blob files are created
    // encrypted alike.
    MemoFile->Configure(SiblingName(".mmo"), key, fmOpenReadWrite | fmShareExclusive,
                        Services.BlobBlockSize());
    r = MemoFile->CreateBlockFile();
    if (r < 0) {
      undo();
      return r;
    }
    created.push_back(SiblingName(".mmo"));
    MemoFile->CloseBlockFile();
  }
  if (has_blob) {
    BlobFile->Configure(SiblingName(".blb"), key, fmOpenReadWrite | fmShareExclusive,
                        Services.BlobBlockSize());
    r = BlobFile->CreateBlockFile();
    if (r < 0) {
      undo();
      return r;
    }
    BlobFile->CloseBlockFile();
  }
  return 0;
}

int16_t TVdbRelation::Close() {
  TnvFileSystem* fs = FileSystem();
  // A second opening owns none of the shared files. It deletes only its own temporary ".$$$"
  // indexes, drops its references to the shared slots, clears its marks and closes its own data
  // file. The owner's files stay open.
  if (Base != nullptr) {
    for (int s = FirstUsableSlot(); s <= TopIndex; ++s) {
      if (Indexes[s] == nullptr) continue;
      const std::string& index_name = Indexes[s]->File->name();
      if (index_name.find(".$$$") == std::string::npos) continue;
      const std::string full = Indexes[s]->File->FullName();
      Indexes[s]->File->CloseIndex(true);
      fs->DeleteFile(full);
      Indexes[s].reset();
    }
    for (auto& slot : Indexes) slot.reset();
    Marks->Clear();
    if (DataFile->is_open()) DataFile->CloseTable();
    return 0;
  }
  // A relation that is not open may still hold an active lock file; then only that is closed.
  if (!IsOpen()) {
    if (LockFile->active()) LockFile->CloseLockFile();
    return 0;
  }
  // An open transaction is rolled back and ended before anything is closed.
  if (InTransaction) {
    RollbackTransaction();
    EndTransaction();
  }
  // This opening's idea of an index -- its page count, its key count -- may
  // be older than the file. Alone with the table, it takes in the others'
  // changes and then closes the index files for good (header and length
  // written) before anyone else can open them; with other users it writes
  // nothing of its idea, which would undo their changes.
  const bool alone = LockTableExclusive();
  // In a container all the closing writes form one update, committed once
  // when they are done, rather than once for each file that closes.
  const bool grouped = InContainer() && OpenedWritable && BeginFileUpdate();
  if (alone) {
    // Under the exclusive lock, AfterLock takes in other users' changes before the slots are
    // pruned and the header rewritten.
    AfterLock(0);
    bool removed = false;
    for (int s = FirstUsableSlot(); s <= TopIndex;) {
      bool drop = false;
      if (Indexes[s] != nullptr) {
        const std::string& index_name = Indexes[s]->File->name();
        // Temporary indexes (a name containing ".$$") are always dropped. A ".ind" index that
        // cannot be opened is dropped too.
        if (index_name.find(".$$") != std::string::npos) {
          drop = true;
        } else if (EndsWithNoCase(index_name, ".ind") && !Indexes[s]->File->is_open() &&
                   Indexes[s]->File->OpenIndex() != 0) {
          drop = true;
        }
      }
      if (!drop) {
        ++s;
        continue;
      }
      const std::string full = Indexes[s]->File->FullName();
      Indexes[s]->File->CloseIndex(true);
      // Only a writable opening deletes the file. A read-only one just forgets the slot.
      if (OpenedWritable) fs->DeleteFile(full);
      // Later slots shift down and s stays put. With TopIndex 5 and slot 3 dropped, slots 4 and 5
      // become 3 and 4, and TopIndex becomes 4.
      for (int k = s; k < TopIndex; ++k) Indexes[k] = Indexes[k + 1];
      Indexes[TopIndex].reset();
      --TopIndex;
      removed = true;
    }
    if (OpenedWritable) {
      // The stored index list is rewritten after a removal, so the next Open builds slots that
      // match.
      if (removed) WriteStoredIndexList();
      // Other users may have changed the table since this one last locked
      // it: the header is rewritten with what the file says, never with a
      // count this opening may have missed.
      DataFile->ReadRecordCount();
      DataFile->WriteRecordCount();
      // Without a grouped update the data file is synced here. With one, it is synced after
      // EndFileUpdate below.
      if (!grouped) SyncFile(DataFileName());
    }
  }
  if (MemoFile->is_open()) MemoFile->CloseBlockFile();
  if (BlobFile->is_open()) BlobFile->CloseBlockFile();
  // An opening that may not write leaves the index files as they are (a
  // read-only container refuses the write outright).
  CloseIndexes(alone && OpenedWritable);
  if (grouped) {
    EndFileUpdate();
    if (alone) SyncFile(DataFileName());
  }
  // The exclusive lock taken above is given back through UnlockWrite.
  if (alone) LockFile->UnlockWrite();
  ClearAliasCache();
  DataFile->CloseTable();
  LockFile->CloseLockFile();
  MultiUser = false;
  return 0;
}

int16_t TVdbRelation::DropFiles(bool with_relation_tables) {
  // Only an opening with exclusive rights may drop a table. Others get kErrBusy.
  if ((Rights & kRightExclusive) == 0) return Fail(kErrBusy, DataFileName());
  TnvFileSystem* fs = FileSystem();
  std::vector<std::string> files{DataFileName()};
  // File names are gathered before Close, which empties the slots.
  for (int s = FirstUsableSlot(); s <= TopIndex; ++s) {
    if (Indexes[s] != nullptr) files.push_back(Indexes[s]->File->FullName());
  }
  // A level-1 table with more than five stored indexes also has a ".cin" file.
  if (DataFile->level() == 1 && DataFile->index_names().size() > 5) {
    files.push_back(SiblingName(".cin"));
  }
  if (DataFile->has_memo()) files.push_back(SiblingName(".mmo"));
  if (DataFile->has_blob()) files.push_back(SiblingName(".blb"));
  std::vector<std::string> relation_tables;
  if (with_relation_tables) {
    const std::string dir = TableDir();
    for (int f = 1; f <= DataFile->field_count(); ++f) {
      const TVdbFieldDesc& d = DataFile->field(f);
      if (d.type != kFtRelation) continue;
      // A relation field names its table by the name before '(', cut to 8 characters at level 1.
      // "Tags(Labels)" gives "dir\Tags.rel".
      std::string base = d.name;
      const size_t paren = base.find('(');
      if (paren != std::string::npos) base = base.substr(0, paren);
      if (DataFile->level() == 1) base = base.substr(0, 8);
      relation_tables.push_back(dir.empty() ? base + ".rel" : dir + "\\" + base + ".rel");
    }
  }
  Close();
  bool failed = false;
  for (const std::string& f : files) {
    // Missing files are skipped. A failed deletion does not stop the others, and any failure gives
    // kErrNotDeleted at the end.
    if (fs->FileExists(f) && !fs->DeleteFile(f)) failed = true;
  }
  for (const std::string& table : relation_tables) {
    // Each relation table's memo and blob companions go with it.
    for (const char* ext : {".rel", ".mmo", ".blb"}) {
      const std::string f = ReplaceExtension(table, ext);
      if (fs->FileExists(f) && !fs->DeleteFile(f)) failed = true;
    }
  }
  if (failed) return Fail(kErrNotDeleted, DataFileName());
  return 0;
}

// ---------------------------------------------------------------------------
// Locks
// ---------------------------------------------------------------------------

void TVdbRelation::FollowLocalWrites() {
  // The owner's LocalWrites counts write-lock releases by any of its openings. When it has moved
  // since this opening last looked, the data file cache is dropped, since another opening may have
  // written records.
  const int64_t writes = Owner().LocalWrites;
  if (SeenLocalWrites == writes) return;
  SeenLocalWrites = writes;
  if (IsOpen()) DataFile->DropCache();
}

int16_t TVdbRelation::AfterLock(int16_t result) {
  if (result < 0) return result;
  FollowLocalWrites();
  // A lock-file counter above LastChangeCounter means another user changed the table, and only
  // then does Refresh run with the header's values. ChangeDetection off skips this.
  if (ChangeDetection && MultiUser && IsOpen() && LockFile->change_counter() > LastChangeCounter) {
    const TVdbLockHeader& h = LockFile->header();
    Refresh(h.change_counter, h.second_value, h.table_value);
  }
  return 0;
}

void TVdbRelation::FollowBase() {
  if (Base == nullptr || !IsOpen()) return;
  FollowLocalWrites();
  // The owner's count and counter are taken over, together with its slots. This opening's own
  // ".$$$" temporary slots are kept, and TopIndex never falls below this opening's own.
  DataFile->set_record_count(Base->DataFile->record_count());
  DataFile->set_counter(Base->DataFile->counter());
  TopIndex = std::max(TopIndex, Base->TopIndex);
  for (int s = 0; s <= Base->TopIndex; ++s) {
    if (Indexes[s] == nullptr || Indexes[s]->File->name().find(".$$$") == std::string::npos) {
      Indexes[s] = Base->Indexes[s];
    }
  }
}

int16_t TVdbRelation::LockTableRead() {
  if (Base != nullptr) {
    // A second opening locks through the owner and then follows its state only on success.
    const int16_t r = Base->LockTableRead();
    if (r == 0) FollowBase();
    return r;
  }
  return AfterLock(LockFile->LockShared());
}

int16_t TVdbRelation::LockTableWrite() {
  if (Base != nullptr) {
    const int16_t r = Base->LockTableWrite();
    if (r == 0) FollowBase();
    return r;
  }
  const int16_t r = LockFile->LockWrite();
  if (r < 0) return r;
  // Taking the write lock also begins a file update. If that fails, the lock is given back and
  // -103, the negative of kErrBusy, is returned.
  if (!BeginFileUpdate()) {
    LockFile->UnlockWrite();
    return -103;
  }
  return AfterLock(r);
}

// While this user holds the table write lock, the writes to the table's
// files form one update of the database file system: in a container they
// are committed together, after the operation, never half of them (and not
// once per write).
bool TVdbRelation::BeginFileUpdate() {
  TnvFileSystem* fs = FileSystem();
  if (fs != nullptr && !fs->BeginUpdate()) return false;
  // FileUpdates counts nested updates. ReleaseWriteLock syncs only when the count falls back to
  // zero.
  ++FileUpdates;
  return true;
}

void TVdbRelation::EndFileUpdate() {
  TnvFileSystem* fs = FileSystem();
  if (fs != nullptr) fs->EndUpdate();
  --FileUpdates;
}

int16_t TVdbRelation::UnlockTableRead() {
  if (Base != nullptr) return Base->UnlockTableRead();
  return LockFile->UnlockShared();
}

int16_t TVdbRelation::UnlockTableWrite() {
  if (Base != nullptr) {
    // What this opening changed, the owner (and through it every other
    // opening) takes over.
    if (IsOpen() && Base->IsOpen()) {
      Base->DataFile->set_record_count(DataFile->record_count());
      Base->DataFile->set_counter(DataFile->counter());
    }
    // Bumping the owner's LocalWrites makes other openings drop their caches on their next lock.
    // This opening records the new value as already seen.
    SeenLocalWrites = ++Base->LocalWrites;
    return Base->ReleaseWriteLock();
  }
  SeenLocalWrites = ++LocalWrites;
  return ReleaseWriteLock();
}

int16_t TVdbRelation::ReleaseWriteLock() {
  EndFileUpdate();
  // A pending secure sync waits until the outermost file update has ended.
  if (SyncAtUnlock && FileUpdates == 0) {
    SyncAtUnlock = false;
    SecureSync();
  }
  const int16_t r = LockFile->UnlockWrite();
  // The counter rose for this user's own change; nothing to take in.
  if (LockFile->level() < 2) LastChangeCounter = LockFile->change_counter();
  return r;
}

int16_t TVdbRelation::LockRecord() {
  // The record locked is this opening's current record, on the owner's lock file when this is a
  // second opening.
  const int32_t n = DataFile->current_record();
  if (Base != nullptr) {
    const int16_t r = Base->LockFile->LockRecord(n);
    if (r == 0) FollowBase();
    return r;
  }
  return AfterLock(LockFile->LockRecord(n));
}

int16_t TVdbRelation::UnlockRecord() {
  return Owner().LockFile->UnlockRecord();
}

int16_t TVdbRelation::CheckRecordLock() {
  const int32_t n = DataFile->current_record();
  if (Base != nullptr) {
    const int16_t r = Base->LockFile->CheckRecordFree(n);
    if (r == 0) FollowBase();
    return r;
  }
  return AfterLock(LockFile->CheckRecordFree(n));
}

bool TVdbRelation::TryLockTable() {
  if (Base != nullptr) {
    const bool ok = Base->TryLockTable();
    if (ok) FollowBase();
    return ok;
  }
  // TryLockWrite does not wait. The rest mirrors LockTableWrite, except that the refresh result is
  // not passed on.
  if (!LockFile->TryLockWrite()) return false;
  if (!BeginFileUpdate()) {
    LockFile->UnlockWrite();
    return false;
  }
  AfterLock(0);
  return true;
}

bool TVdbRelation::LockTableExclusive() {
  if (Base != nullptr) return Base->LockTableExclusive();
  // Exclusive access counts only on a result of exactly 0. Close uses this to decide whether it
  // may write.
  return LockFile->LockExclusive() == 0;
}

int16_t TVdbRelation::KeepTableLocked() {
  return Owner().LockFile->RaiseWaiting();
}

int16_t TVdbRelation::ReleaseKeptLock() {
  return Owner().LockFile->LowerWaiting();
}

int16_t TVdbRelation::LockMode(int kind) {
  return Owner().LockFile->LockMode(kind, false);
}

int16_t TVdbRelation::UnlockMode(int kind) {
  return Owner().LockFile->UnlockMode(kind);
}

// ---------------------------------------------------------------------------
// Refresh
// ---------------------------------------------------------------------------

void TVdbRelation::Refresh(int32_t change_counter, int32_t index_count, int32_t record_count) {
  // A second opening refreshes the owner, then copies the owner's count and slots.
  if (Base != nullptr) {
    Base->Refresh(change_counter, index_count, record_count);
    FollowBase();
    return;
  }
  // A guard per relation number stops re-entry. The read lock taken below runs AfterLock, which
  // would call Refresh again because LastChangeCounter is updated only at the end.
  uint8_t& guard = Services.RefreshGuard(RelationNumber);
  if (guard != 0) return;
  guard = 1;
  ClearAliasCache();
  DataFile->DropCache();
  // The count is reread from the file. In multi-user mode the count from the lock header then
  // replaces it.
  DataFile->ReadRecordCount();
  if (MultiUser) DataFile->set_record_count(record_count);
  // When the published index count differs from TopIndex, the user slots are rebuilt from the
  // reread index list under a read lock. The system slots stay.
  if (index_count != TopIndex && LockTableRead() == 0) {
    if (DataFile->ReadIndexList() >= 0) {
      for (int s = FirstUserSlot(); s <= TopIndex; ++s) {
        if (Indexes[s] != nullptr && Indexes[s]->File->is_open()) {
          Indexes[s]->File->CloseIndex(false);
        }
      }
      OpenUserSlots();
    }
    UnlockTableRead();
  }
  for (int s = FirstUsableSlot(); s <= TopIndex; ++s) {
    if (Indexes[s] == nullptr || !Indexes[s]->File->is_open()) continue;
    // A reload failure is reported as kErrRead, but the refresh goes on with the other indexes.
    if (Indexes[s]->File->Reload() != 0) Fail(kErrRead, Indexes[s]->File->name());
  }
  // The memo and blob files are reopened so that blocks other users added become readable.
  if (MemoFile->is_open()) {
    MemoFile->CloseBlockFile();
    MemoFile->OpenBlockFile();
  }
  if (BlobFile->is_open()) {
    BlobFile->CloseBlockFile();
    BlobFile->OpenBlockFile();
  }
  LastChangeCounter = change_counter;
  if (MultiUser) ApplyMoves();
  if (Session != nullptr && Session->table_changed) Session->table_changed(Handle);
  guard = 0;
}

// The lock file lists record moves: a record moved from moved_from into the freed number. A
// current record at freed is gone and is replaced according to the access mode. One at moved_from
// follows its record to freed.
void TVdbRelation::ApplyMoves() {
  std::vector<TVdbRecordMove> moves;
  if (LockFile->ReadMoves(&moves) < 0) return;
  bool repositioned = false;
  for (const TVdbRecordMove& m : moves) {
    const int32_t current = DataFile->current_record();
    if (current == m.freed) {
      repositioned = true;
      switch (AccessMode) {
        case kAccessByMarks: {
          // The next mark is preferred, then the prior one. When neither exists the current record
          // becomes 0.
          int32_t next = NextMark();
          if (next == 0) next = PriorMark();
          DataFile->set_current_record(next);
          break;
        }
        case kAccessByIndex: {
          if (EnsureIndexOpen(CurrentIndex) == 0) {
            std::array<uint8_t, kKeyBufferSize> found{};
            // The key buffer is looked up in the current index. The record number is read from the
            // found key's first four bytes, little-endian.
            if (Indexes[CurrentIndex]->File->FindKey(KeyBuffer.data(), found.data()) == 0) {
              KeyBuffer = found;
              DataFile->set_current_record(le::GetI32(found.data()));
            }
          }
          break;
        }
        default:
          // By number, the next record is chosen, or the previous one at the end. A table with one
          // record keeps the current number.
          if (current < DataFile->record_count()) {
            DataFile->set_current_record(current + 1);
          } else if (current > 1) {
            DataFile->set_current_record(current - 1);
          }
          break;
      }
    } else if (current == m.moved_from) {
      DataFile->set_current_record(m.freed);
      // The key buffer's first four bytes take the new number, so the record part of the key
      // matches the record's new place.
      le::PutI32(KeyBuffer.data(), m.freed);
    }
    if (Session != nullptr && Session->record_moved) {
      Session->record_moved(Handle, m.freed, m.moved_from);
    }
    // The freed number leaves the marks, and a mark on moved_from is renamed to freed.
    Marks->Remove(m.freed);
    Marks->Replace(m.moved_from, m.freed);
  }
  // The current record is reread once, after all moves, and only when one of them changed the
  // position.
  if (repositioned) ReadCurrent();
}

}  // namespace vdb
