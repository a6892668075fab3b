// TVdbRelation: one open table -- its data file with the index, memo, blob
// and lock files, the current record and the order it is traversed in.
//
// Every other engine object reaches table data through a relation. A
// relation is owned by its session and named by a relation handle
// (relation_list.h). A second opening of a table that is already open
// borrows the owner's index objects, memo, blob and lock files and journal,
// and forwards every lock and transaction to the owner.
//
// Index slots 0..15: slot 0 the record-id index (".inr") and slot 1 the
// indication index (".id") exist only when the table has an AutoInc field;
// the link-field indexes (".in" and a digit) follow, then the user indexes
// (".ind") in the order the data file stores their names. Every loop over
// the indexes runs from FirstUsableSlot() to TopIndex.
//
// Results are 0 (or a value) on success and a negative engine code on
// failure unless an operation says otherwise; the positive code is recorded
// with its table, file or index name in the services object.
//
// The index types are only declared here, so that users of the relation do
// not take in the index file format.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/files/blob/blob_file.h"
#include "engine/files/blob/memo_file.h"
#include "engine/files/fs/low_file.h"
#include "engine/files/lock/lock_file.h"
#include "engine/files/table/data_file.h"
#include "engine/session/services.h"
#include "engine/table/relation_list.h"
#include "engine/table/relation_session.h"
#include "engine/util/integer_list.h"

namespace vdb {

class TIndexFile;
struct TVdbIndexDescription;
class TVdbRelation;
class TVdbRelationSource;

inline constexpr int kIndexSlots = 16;
inline constexpr int kMaxIndexSlot = 15;
inline constexpr int kKeyBufferSize = 516;  // i32 record number + 512 key bytes
inline constexpr int kAliasCacheSize = 50;
inline constexpr int kLinkSpecSegments = 10;
inline constexpr int32_t kUpperBoundRecord = 2147483647;
// Bit of an index description's option byte: the index refuses equal keys.
inline constexpr uint8_t kIndexOptionUnique = 0x01;
// A slot number with this bit set names a description that is not in a slot.
inline constexpr int kSlotNoSlot = 0x8000;

// Pseudo index names of the non-index orders.
inline constexpr const char* kOrderByNumber = "Nummer";
inline constexpr const char* kOrderByMarks = "Markierung";

enum : uint8_t {
  kAccessByNumber = 0,
  kAccessByMarks = 1,
  kAccessByIndex = 2,
};

// Rights bits.
enum : uint16_t {
  kRightRead = 0x0001,
  kRightWrite = 0x0002,
  kRightModify = 0x0004,
  kRightCreateIndex = 0x0008,
  kRightsAccessMask = 0x000F,
  kRightExclusive = 0x0100,
  kRightSecureFlush = 0x0200,
};

// Lock kinds besides the table and record locks.
enum : int {
  kLockKindAutoInc = 1,
  kLockKindBlob = 2,
};

// Value kinds exchanged by GetFieldValue and SetFieldValue.
enum : int {
  kValueNative = 0,
  kValueInt32 = 1,
  kValueFloat = 2,
  kValueText = 3,       // NUL-terminated 8-bit text
  kValueShortText = 4,  // one length byte, at most 255 characters
  kValueWideText = 5,   // NUL-terminated UTF-16 text
  kValueInt64 = 6,
};

struct TVdbLinkSpecSegment {
  int16_t field = 0;
  uint16_t length = 0;
  uint8_t type = 0;
};

struct TVdbAliasEntry {
  int32_t key = 0;
  std::string text;
};

// An occupied index slot: the index file and what the relation keeps beside
// it. The index file's comparison and lock callbacks point here.
struct TVdbRelationIndex {
  TVdbRelationIndex();
  ~TVdbRelationIndex();
  TVdbRelationIndex(const TVdbRelationIndex&) = delete;
  TVdbRelationIndex& operator=(const TVdbRelationIndex&) = delete;

  std::unique_ptr<TIndexFile> File;
  TVdbRelation* Owner = nullptr;  // the relation whose lock and comparison it uses
  bool Damaged = false;           // cannot be opened or was left half built
  std::string Expression;         // expression text of an expression index
  std::string Code;               // its compiled code
};

using TVdbProgressFn = std::function<void(int32_t done, int32_t total)>;
using TVdbChangeFn = std::function<void(int16_t session, uint8_t relation, int16_t cursor)>;
// Locks (0 or an engine code) and releases the relations of a table mask.
using TVdbLockSetFn = std::function<int16_t(uint64_t table_mask)>;
using TVdbUnlockSetFn = std::function<void(uint64_t table_mask)>;

class TVdbRelation {
 public:
  // ---------------------------------------------------------------------
  // Construction and life
  // ---------------------------------------------------------------------

  // An empty, closed relation with new data, memo, blob and lock files.
  // Its files are reached through `files` when given (a table of the
  // session's private directory), else through the database's file system.
  explicit TVdbRelation(TVdbServices& services, const TVdbRelationSession* session = nullptr,
                        TnvFileSystem* files = nullptr);
  ~TVdbRelation();
  TVdbRelation(const TVdbRelation&) = delete;
  TVdbRelation& operator=(const TVdbRelation&) = delete;

  // A relation with a new data file holding the source's field descriptors
  // for `level`, the source's memo and blob settings, system index
  // descriptions, link, rights and flags; for creating an empty table of the
  // same structure.
  static std::unique_ptr<TVdbRelation> CreateStructureCopy(const TVdbRelation& source,
                                                           TVdbServices& services, int level);
  // A second opening of base's table (base must be open); nullptr and an
  // engine error when the data file cannot be opened.
  static std::unique_ptr<TVdbRelation> CreateSecondOpening(TVdbRelation& base,
                                                           TVdbServices& services);

  // The handle given by the session (also sets RelationNumber).
  void SetHandle(int16_t handle);
  int16_t GetHandle() const { return Handle; }
  // The table's file name; without an extension ".dat" is added, ".rel"
  // marks a relation table.
  void SetTableName(const std::string& name);
  void SetRights(uint16_t rights) { Rights = rights; }
  // The name a second opening answers to instead of its table's (a table
  // listed twice in one query is named apart so that each can be named).
  void SetAlias(const std::string& name) { alias_ = name; }

  int16_t Open();
  // After the data file's structure has been filled in: compiles the AutoInc
  // field's indication text into the key segments the data file keeps (the
  // description of index slot 1). 0 (also without an AutoInc field); -145
  // with the field name when the text gives no key segment over the table's
  // columns (empty, an expression or a variable); else the compile error.
  int16_t CompileIndication();
  // -145 when the table has an AutoInc field whose stored indication holds
  // no key segment over its columns, else 0.
  int16_t CheckIndication();
  // After the data file's structure and indication have been filled in:
  // creates the data, index, memo and blob files and leaves the relation
  // closed. An AutoInc field without a usable indication is -145.
  int16_t CreateFiles();
  int16_t Close();
  // Deletes the table's files; needs an exclusive opening (else -103).
  int16_t DropFiles(bool with_relation_tables);
  bool IsOpen() const;

  // ---------------------------------------------------------------------
  // Locks (forwarded to the base relation of a second opening)
  // ---------------------------------------------------------------------
  int16_t LockTableRead();
  int16_t LockTableWrite();
  int16_t UnlockTableRead();
  int16_t UnlockTableWrite();
  int16_t LockRecord();
  int16_t UnlockRecord();
  // What LockRecord followed at once by UnlockRecord proves (no other user
  // holds the current record), in one look at the lock file.
  int16_t CheckRecordLock();
  bool TryLockTable();
  bool LockTableExclusive();
  int16_t KeepTableLocked();
  int16_t ReleaseKeptLock();
  // Lock kinds 1 (AutoInc counter) and 2 (memo and blob files).
  int16_t LockMode(int kind);
  int16_t UnlockMode(int kind);

  // Another user changed the table: take in the header, the index list, the
  // record count and the move log, and tell the cursors.
  void Refresh(int32_t change_counter, int32_t index_count, int32_t record_count);

  // ---------------------------------------------------------------------
  // Table information
  // ---------------------------------------------------------------------
  int GetFieldCount() const;
  const TVdbFieldDesc& GetFieldDescriptor(int field) const { return DataFile->field(field); }
  std::vector<TVdbFieldDesc> GetFieldDescriptors() const;
  // A name that is a number is a field number; 0 when not found.
  int FieldNumberByName(const std::string& name) const;
  // Case-insensitive over the occupied slots; -1 when not found.
  int IndexByName(const std::string& name) const;
  std::string GetTableName() const;
  std::string GetTablePath() const;
  int32_t GetRecordCount() const;
  int FirstUsableSlot() const { return DataFile->has_autoinc() ? 0 : 1; }
  // Byte offset of a field in the record (-1 when it is not stored).
  int FieldOffset(int field) const;
  // The file name of a slot's index ("" for an empty slot).
  std::string IndexName(int slot) const;
  // Opens the slot's index file when it is not open: 0, or -95 with the
  // index name for a damaged or missing index.
  int16_t EnsureIndexOpen(int slot);
  // A new slot object over `file_name` in the table's directory (not yet
  // opened or created).
  std::shared_ptr<TVdbRelationIndex> NewIndexSlot(const std::string& file_name);
  void ClearAliasCache();
  // The relation that owns the files (itself unless a second opening).
  TVdbRelation& Owner();
  // The table's view for the expression language.
  TVdbTableSource* AsTableSource();
  // The full-text keyword search is not part of this engine: answers -128
  // ("Full-text search condition contains an error") after recording it.
  int32_t KeywordSearch(const std::string& keyword_text);

  // ---------------------------------------------------------------------
  // Record operations
  // ---------------------------------------------------------------------
  // 0, or -103 when the shared lock is busy (the target is unchanged). n = 0
  // blanks the target. In index order the key for `slot` goes to key_target.
  int16_t ReadRecord(int32_t n, uint8_t* target, uint8_t* key_target, int slot,
                     uint8_t access_mode);
  int16_t ReadCurrent();
  // 0; 30 for a unique violation; another positive value for any failure.
  int16_t AppendRecord(bool flush_and_notify, int16_t cursor);
  // 0 or a positive engine code (30, 103, 3, ...).
  int16_t UpdateRecord(const uint8_t* old, bool& key_changed, int16_t cursor, bool check_lock,
                       bool flush_and_notify, bool recalc);
  int16_t DeleteRecord(bool flush_and_notify, bool update_marks, bool& no_next, int16_t cursor);
  // n in 1..count + 1 (else 99); 0 or a negative engine code.
  int16_t WriteRecord(int32_t n);
  // 0, or 103 when the write lock cannot be had at once.
  int16_t EmptyTable();
  int16_t InsertKeys();
  bool UpdateKeys(const uint8_t* old);
  // 0; with rights bit 9, a negative code when the flush did not reach the
  // disk (the modifications then report failure).
  int16_t FlushChanges(bool full);
  // The periodic force to disk that FlushChanges put off while a
  // transaction was open; 0 or a negative code.
  int16_t FlushIfDue();
  void AssignAutoInc();
  void ReleaseAutoInc();
  int16_t BeginTransaction();
  // 0, or a negative code when the transaction may not be on the disk: its
  // journal could not be removed, or (rights bit 9) the flush failed.
  int16_t EndTransaction();
  int16_t RollbackTransaction();
  int16_t ComputeFields(uint8_t* record = nullptr, bool update = false);

  // Stored form <-> value kinds. `stored` is the field's bytes in a record
  // (followed by its null flag when it has one); buffer_size bounds text
  // targets (kinds 3 to 5, in bytes, terminator included). enum_values is the
  // field's value list.
  static bool GetFieldValue(const uint8_t* stored, const TVdbFieldDesc& field, int level, int kind,
                            bool& is_null, int32_t buffer_size, void* target,
                            const std::vector<std::string>* enum_values = nullptr);
  static bool SetFieldValue(const void* source, bool is_null, int kind, int level,
                            const TVdbFieldDesc& field, uint8_t* target,
                            const std::vector<std::string>* enum_values = nullptr);
  // The same on a record of this table, by field number.
  bool GetField(const uint8_t* record, int field, int kind, bool& is_null, int32_t buffer_size,
                void* target) const;
  bool SetField(uint8_t* record, int field, const void* source, bool is_null, int kind) const;

  // Memo and blob values under lock kind 2; the record defaults to the
  // record buffer.
  int16_t ReadMemo(int field, std::string& text, const uint8_t* record = nullptr);
  int16_t ReadMemoPart(int field, int32_t start, int32_t length, std::string& text,
                       const uint8_t* record = nullptr);
  int16_t ReadBlob(int field, std::string& bytes, const uint8_t* record = nullptr);
  int16_t ReadWideMemo(int field, std::u16string& text, const uint8_t* record = nullptr);
  int32_t GetBlobSize(int field, const uint8_t* record = nullptr);
  int16_t WriteMemo(int field, std::string_view text, uint8_t* record = nullptr);
  int16_t WriteBlob(int field, std::string_view bytes, uint8_t* record = nullptr);
  int16_t WriteWideMemo(int field, std::u16string_view text, uint8_t* record = nullptr);

  // ---------------------------------------------------------------------
  // Navigation, keys, ranges, marks and index maintenance
  // ---------------------------------------------------------------------
  // index -2 or mode 1: marks order; a slot with mode != 0: index order;
  // otherwise record-number order.
  void SetAccess(int index, int mode);
  void SetAccessByName(const std::string& name);
  int32_t GotoFirstOrLast(bool first, bool& end);
  int32_t Skip(bool forward, bool& end);
  // description nullptr: the slot's. False when nothing was built.
  bool BuildKey(int slot, const uint8_t* record, uint8_t* key, int32_t record_number,
                const TVdbIndexDescription* description = nullptr);
  bool KeyLess(const uint8_t* a, const uint8_t* b, bool& equal,
               const TVdbIndexDescription& description);
  bool KeysEqual(const uint8_t* a, const uint8_t* b, const TVdbIndexDescription& description);
  // Key texts come as UTF-16 (wide key values whole) or as 8-bit text.
  // A value of nothing but the greatest character (8-bit 254, or the run
  // TVdbServices::HighWideText makes) stands for the greatest value.
  int16_t BuildKeyFromText(int slot, const std::u16string& text, uint8_t* key, char16_t separator,
                           int32_t record_number);
  int16_t BuildKeyFromText(int slot, const std::string& text, uint8_t* key, char separator,
                           int32_t record_number);
  void RecordFromKey(const uint8_t* key, uint8_t* record);
  int16_t SetRangeLow(const std::u16string& text);
  int16_t SetRangeHigh(const std::u16string& text);
  int16_t SetRangeLow(const std::string& text);
  int16_t SetRangeHigh(const std::string& text);
  int16_t SetRangeFor(const std::string& prefix, const std::string& value);
  bool IsOutOfRange();
  void ClearRanges();
  int16_t ChooseIndexForCondition(const std::string& condition_code);
  int FindLinkIndex(const TVdbIndexDescription& segments, bool exact, bool create);
  int16_t CreateIndex(const std::string& name, const std::string& description,
                      const TVdbProgressFn& progress, bool unique);
  int16_t DeleteIndex(int slot);
  int16_t Reindex(int slot, bool check_only, const TVdbProgressFn& progress);
  int16_t ReindexAll();
  int16_t RebuildSystemIndex(int slot);
  std::string GetIndexDescription(int slot, bool with_lengths, bool no_dollar, bool with_numbers);
  int16_t AddMark(int32_t n);
  bool RemoveMark(int32_t n);
  bool IsMarked(int32_t n) const;
  int32_t GetMarkCount() const;
  int32_t NextMark() const;
  int32_t PriorMark() const;
  int16_t InsertMarkSorted(int32_t n, TVdbIntegerList& list, int slot);
  int16_t SortMarks(const std::string& description, TVdbIntegerList& list);
  void RenumberMark(int32_t old_number, int32_t new_number);
  std::string GetLinkDisplayText(int32_t autoinc_value);
  // Keys sorted per batch while an index is rebuilt.
  int32_t IndexBuildBatch = 50000;
  // Every field segment names a field of this table of the same type
  // (expression, variable and link segments aside) and the key holds 1 to
  // 512 bytes.
  bool IndexMatchesTable(const TVdbIndexDescription& description) const;
  // An index description from its text ("-Due, Title:20" or
  // "(Upper(Title))"); 0 or the negative engine code the language recorded.
  int16_t DescriptionFromText(const std::string& text, TVdbIndexDescription& d,
                              std::string& expression);

 private:
  // Helpers of the navigation and index code.
  TVdbRelation* FindSessionTable(const std::string& name);
  int32_t MasterRecordOf(TVdbRelation& master, int32_t autoinc_value);
  int16_t KeyExpressionCode(int slot, const TVdbIndexDescription& d, std::string& code);
  int16_t TextIntoField(uint8_t* record, int field, const std::string& text);
  int16_t TextIntoField(uint8_t* record, int field, const std::u16string& text);
  int16_t MakeBound(const std::u16string& text, bool high,
                    std::optional<std::vector<uint8_t>>& bound);
  bool KeyBeyondHigh(const uint8_t* key);
  bool KeyBelowLow(const uint8_t* key);
  int FirstUserSlot() const;
  int16_t WriteStoredIndexList();
  // Writes the stored index list under the table write lock.
  int16_t PublishIndexList();
  int16_t OccupySlot(int slot, const std::string& file_name, const TVdbIndexDescription& d,
                     const std::string& expression);
  void FreeSlot(int slot);
  // Rebuilds a slot's index file; duplicates tells whether a unique index
  // met keys with equal segments (they are kept).
  int16_t BuildIndex(int slot, bool check_only, const TVdbProgressFn& progress, bool& duplicates);
  std::string IndicationTextOf(const uint8_t* record);

 public:
  // ---------------------------------------------------------------------
  // State. Engine-internal: the session, cursors and the language read and
  // load these directly.
  // ---------------------------------------------------------------------
  uint8_t CurrentIndex = 0;
  uint8_t AccessMode = kAccessByNumber;
  uint8_t RelationNumber = 0;
  TVdbServices& Services;
  std::unique_ptr<TVdbDataFile> DataFile;
  uint8_t IndicationIndex = 0;
  uint8_t LinkIndex = 0;
  uint8_t SystemIndexCount = 0;
  int16_t MasterRelation = 0;
  std::array<TVdbLinkSpecSegment, kLinkSpecSegments> LinkSpec{};
  int16_t BaseRelation = 0;
  int16_t TopIndex = 0;
  std::array<std::shared_ptr<TVdbRelationIndex>, kIndexSlots> Indexes{};
  std::shared_ptr<TVdbMemoFile> MemoFile;
  std::shared_ptr<TVdbBlobFile> BlobFile;
  std::array<uint8_t, kKeyBufferSize> KeyBuffer{};
  std::optional<std::vector<uint8_t>> RangeLow;
  std::optional<std::vector<uint8_t>> RangeHigh;
  // The marks list in use: the relation's own, or one a cursor lends it.
  TVdbIntegerList* Marks = &OwnMarks;
  uint16_t Rights = kRightsAccessMask;
  bool IsRelationTable = false;
  bool ChangeDetection = false;
  std::array<TVdbAliasEntry, kAliasCacheSize> AliasNames{};
  bool IsTemporary = false;
  int32_t ModsSinceFlush = 0;
  TVdbChangeFn OnChange;
  TVdbLockSetFn OnLockSet;
  TVdbUnlockSetFn OnUnlockSet;
  std::shared_ptr<TVdbLockFile2> LockFile;
  std::shared_ptr<TVdbLowFile> Journal;
  bool InTransaction = false;

  // Beside the state above.
  TVdbIntegerList OwnMarks;
  int16_t Handle = 0;
  const TVdbRelationSession* Session = nullptr;
  TVdbRelation* Base = nullptr;  // the owner of a second opening
  int AliasNext = 0;             // last cache position filled (1..50)
  int32_t LastChangeCounter = 0;
  bool MultiUser = false;     // the lock file is in use
  bool ReadOnlyPath = false;  // the table lies on a read-only path
  bool OpenedWritable = false;
  bool HasVdfFile = false;
  bool UniqueIndication = false;  // slot 1 refuses equal keys (set before CreateFiles)
  int FailingIndex = -1;          // slot of the last unique violation
  int32_t AutoIncLastRead = 0;    // the counter as last read by AssignAutoInc
  // Write locks released by any opening of this table in this process (kept
  // by the owner), and the count this opening's record cache has seen.
  int64_t LocalWrites = 0;
  int64_t SeenLocalWrites = 0;
  // File-system updates the owner's table write locks hold open, and a
  // secure flush of a memo or blob value that waits for the last of them.
  int32_t FileUpdates = 0;
  bool SyncAtUnlock = false;
  // Compiled calculated fields by field number.
  std::vector<std::pair<int, std::string>> ComputedCode;

 private:
  std::string DataFileName() const;
  std::string TableDir() const;
  std::string SiblingName(const char* extension) const;
  TnvFileSystem* FileSystem() const;
  TnvFileSystem* LockFileSystem() const;
  int16_t Fail(int16_t code, const std::string& argument);
  int16_t OpenLockFile();
  int16_t SetupSystemSlots();
  int16_t OpenUserSlots();
  // final: each index file gets its header, description and length written
  // (only right while no other user can be changing them); otherwise only
  // what is still unwritten goes out.
  void CloseIndexes(bool final = true);
  int16_t AfterLock(int16_t result);
  // A second opening takes in what its owner saw after a forwarded lock.
  void FollowBase();
  // The owner's side of releasing the write lock.
  int16_t ReleaseWriteLock();
  bool BeginFileUpdate();
  void EndFileUpdate();
  // Drops the record cache when another opening in this process wrote.
  void FollowLocalWrites();
  void ApplyMoves();
  int16_t SecureSync();
  // The table's files lie in a container (every commit takes in all of it).
  bool InContainer() const;
  int16_t SyncFile(const std::string& name);
  void NotifyChange(int16_t cursor);
  int16_t RollbackJournal(bool at_open);
  int32_t AutoIncOf(const uint8_t* record) const;
  // A key of the record buffer in a unique slot is already held by a record
  // other than own_record.
  bool UniqueViolated(int slot, int32_t own_record);
  // A read-only opening records 115 and answers true.
  bool RefuseReadOnly();
  // Makes n current: reads it and, in index order, builds its key.
  void PositionOn(int32_t n);
  // Appends record n's image as `source` (the opening about to write) reads
  // it.
  int16_t JournalBeforeImage(int32_t n, TVdbDataFile& source);
  void RefreshBlockFile(TVdbBlockedBinaryFile& file);
  int16_t ReadBlockValue(int field, const uint8_t* record, bool memo, std::string& value);
  int16_t WriteBlockValue(int field, uint8_t* record, bool memo, std::string_view value);

  std::string table_name_;
  std::string alias_;
  TnvFileSystem* files_ = nullptr;
  std::unique_ptr<TVdbRelationSource> source_;
  mutable std::unique_ptr<TnvFileSystem> own_lock_fs_;
};

}  // namespace vdb
