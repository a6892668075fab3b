// The data module: the one way the program reads and writes its database.
//
// The views, the commands, the editor, the reminders and the reports use
// only these classes. The data module holds one database with the task table
// (`VdbTable1`), the settings table (`VdbTable2`) and the five fixed queries
// (queries.h), each addressed by those names.
//
// Errors: every operation that fails throws DatabaseError with the database
// component's text (a conversion on a field throws ConvertError). A failed
// operation leaves the dataset in the state it had before the call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/store/date_time.h"
#include "app/store/queries.h"
#include "app/store/schema.h"

namespace plenara {

// One field of a dataset's current record (the record being edited or
// inserted, while one is).
//
// Reading a null value gives "", 0, False or the zero date. Conversions
// follow the field's type: an integer field read as text gives its decimal
// text, a boolean "True" or "False", a date "dd/mm/yyyy"; a string field
// read as an integer is converted strictly (ConvertError when it is not a
// number). Setting a value needs the dataset in edit or insert mode; a date
// field keeps only the day of a date-time it is given.
class Field {
 public:
  virtual ~Field() = default;
  virtual std::string_view Name() const = 0;
  virtual TVdbDataType DataType() const = 0;

  virtual bool IsNull() const = 0;
  virtual std::string AsString() const = 0;
  virtual int32_t AsInteger() const = 0;
  virtual bool AsBoolean() const = 0;
  virtual TDateTime AsDateTime() const = 0;
  // The text a grid shows for the value: as AsString, with a date-time as
  // "dd/mm/yyyy hh:nn:ss" (the date alone at midnight) and null as "".
  virtual std::string DisplayText() const = 0;

  virtual void SetString(std::string_view value) = 0;
  virtual void SetInteger(int32_t value) = 0;
  virtual void SetBoolean(bool value) = 0;
  virtual void SetDateTime(TDateTime value) = 0;
  virtual void Clear() = 0;
};

enum class DatasetState { kInactive, kBrowse, kEdit, kInsert };

// A table or a query: a current record over rows seen through an optional
// filter (a condition of the engine's condition language).
class Dataset {
 public:
  virtual ~Dataset() = default;

  virtual bool Active() const = 0;
  // Opening moves to the first record; opening an open dataset does nothing.
  virtual void Open() = 0;
  // Closing a dataset that is editing or inserting drops those changes.
  virtual void Close() = 0;
  virtual DatasetState State() const = 0;

  virtual void First() = 0;
  virtual void Next() = 0;
  // Past the last record (or no records at all).
  virtual bool Eof() const = 0;
  // The records seen through the filter.
  virtual int32_t RecordCount() = 0;

  virtual std::string Filter() const = 0;
  // Takes effect at once while filtered, else at the next SetFiltered(true).
  virtual void SetFilter(std::string_view condition) = 0;
  virtual bool Filtered() const = 0;
  // Either way the dataset moves to its first record.
  virtual void SetFiltered(bool on) = 0;

  virtual int FieldCount() const = 0;
  // Field 1 ... FieldCount(), in the order of the table or of the result.
  virtual Field& FieldAt(int position) = 0;
  // Found case-insensitively; DatabaseError when there is no such field.
  virtual Field& FieldByName(std::string_view name) = 0;

  // The current record into edit mode. On an empty dataset Edit inserts a
  // new record instead.
  virtual void Edit() = 0;
  // A new record; its auto-increment field already holds its value.
  virtual void Insert() = 0;
  // Writes the record being edited or inserted; does nothing in browse mode.
  virtual void Post() = 0;
  // Drops the edit or the insertion.
  virtual void Cancel() = 0;
  // Deletes the current record; the next one becomes current.
  virtual void Delete() = 0;
};

// A table whose records are found by their auto-increment `RecordId`.
class RecordTable : public Dataset {
 public:
  // Moves to the record whose `RecordId` is `record_id` (through the filter
  // when it is on). False, with the position unchanged, when there is none.
  virtual bool Locate(int32_t record_id) = 0;
  // A new record that takes `record_id` instead of the next value: a
  // removed record put back as it was. Posting it fails when another record
  // holds that id.
  virtual void InsertWithId(int32_t record_id) = 0;
};

// The task table, `VdbTable1`: ToDoEvents through its standing filter
// "SortIndex = 1" while Filtered() is on.
class TaskTable : public RecordTable {};

// A query: its SQL replaced as text, its rows read after Open.
class Query : public Dataset {
 public:
  virtual std::string Sql() const = 0;
  // Closes the query first; the next Open runs the new text.
  virtual void SetSql(std::string_view text) = 0;
};

// What the integrity check found in a database file.
struct IntegrityReport {
  enum class Status {
    // Every structure of the file is as its formats promise.
    kClean,
    // The file opens but holds damage: using it may lose or corrupt tasks.
    kDamaged,
    // The file cannot be read as a database at all (not one, or its header
    // is destroyed).
    kCannotOpen,
  };
  Status status = Status::kClean;
  // One line per fault found ("ToDoEvents.dat record 12: ..."), or the
  // reason the file cannot be opened; empty when clean.
  std::vector<std::string> findings;

  bool clean() const { return status == Status::kClean; }
};

// What became of a database still in the old 8-bit form of its texts
// (UpgradeText).
struct TextUpgrade {
  enum class Outcome {
    // Its texts hold every language already (or there is no such file).
    kCurrent,
    // Changed to wide texts; the backup made first is at `backup`.
    kUpgraded,
    // Another program has it open: it stays as it was.
    kInUse,
    // The change failed (`reason`): the file stays byte for byte as it was.
    kFailed,
  };
  Outcome outcome = Outcome::kCurrent;
  std::string backup;
  std::string reason;
};

class DataModule {
 public:
  virtual ~DataModule() = default;

  // Creates the database file at `location` with both tables and their
  // indexes (schema.h). Never writes over anything: a file already at
  // `location` fails with DatabaseError.
  virtual void CreateDatabase(const std::string& location) = 0;
  // Connects the database at `location`, then opens the task table, then
  // the settings table. A failure leaves whatever was opened before it open.
  virtual void Open(const std::string& location) = 0;
  // Closes the tables and the queries and disconnects.
  virtual void Close() = 0;
  // The program's tables ("ToDoEvents", "Settings") that the database file
  // at `location` lacks (a table dropped by another program, say), reading
  // the file only. DatabaseError when it cannot be read as a database.
  virtual std::vector<std::string> MissingTables(const std::string& location) = 0;
  // Makes those tables in the file at `location`, empty and as
  // CreateDatabase makes them; the tables there are left as they are. The
  // file must not be open here.
  virtual void CreateMissingTables(const std::string& location) = 0;
  // The database is connected.
  virtual bool Connected() const = 0;
  virtual std::string Location() const = 0;

  virtual TaskTable& Tasks() = 0;
  virtual Dataset& Settings() = 0;
  virtual Query& GetQuery(QueryName name) = 0;

  // Checks the database file at `location` for damage, reading it only. The
  // file is normally not the one this data module has open (the check runs
  // before opening, and on backups); while the check reads it, no process
  // may change it. DatabaseError when the check cannot run at all.
  virtual IntegrityReport CheckIntegrity(const std::string& location) = 0;

  // Writes a copy of the connected database to the new file `target`: one
  // consistent snapshot holding every change posted before the call and
  // none made after it, on disk (synced) when the call returns. Never
  // writes over anything: a file already at `target` fails. On failure no
  // file is left at `target`, the database is unchanged, and DatabaseError
  // names the target and the reason.
  virtual void BackupTo(const std::string& target) = 0;

  // A transaction on the task table: every insertion, change and deletion
  // of task records until Commit is kept or undone together, also across a
  // crash (an interrupted transaction is undone when the database next
  // opens). One at a time; closing the database rolls an open one back.
  virtual void StartTransaction() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  virtual bool InTransaction() const = 0;

  // The sync's tables (schema.h): opened by OpenSyncTables, which first
  // creates them in a database that has none. Closed with the database.
  virtual void OpenSyncTables() = 0;
  virtual RecordTable& SyncItems() = 0;
  virtual RecordTable& SyncAccount() = 0;
  // A transaction on the sync items, as on the task table (each table has
  // its own).
  virtual void StartSyncTransaction() = 0;
  virtual void CommitSync() = 0;
  virtual void RollbackSync() = 0;

  // Changes the database file at `location`, which must not be connected,
  // from the old 8-bit form of its texts to the form that holds every
  // language, after backing it up to the new file `backup` (its folder made
  // for the user alone when it is not there). Does nothing to
  // a database in the new form. Never throws: the outcome says what
  // happened.
  virtual TextUpgrade UpgradeText(const std::string& location, const std::string& backup) {
    (void)location;
    (void)backup;
    return {};
  }

  // Called after every change this data module posts to the task table or
  // deletes from it (none for other processes' changes); empty for none.
  virtual void SetTaskChangeListener(std::function<void()> listener) = 0;
};

// A transaction that rolls back unless committed: what is done between its
// start and Commit() is kept whole or not at all. On the task table, or
// with `sync` on the sync items.
class TaskTransaction {
 public:
  explicit TaskTransaction(DataModule& data, bool sync = false) : data_(data), sync_(sync) {
    if (sync_) {
      data_.StartSyncTransaction();
    } else {
      data_.StartTransaction();
    }
  }
  ~TaskTransaction() {
    if (open_) {
      try {
        if (sync_) {
          data_.RollbackSync();
        } else {
          data_.Rollback();
        }
      } catch (...) {
        // The rollback's own failure cannot be reported from here; an
        // interrupted transaction is undone when the database next opens.
      }
    }
  }
  TaskTransaction(const TaskTransaction&) = delete;
  TaskTransaction& operator=(const TaskTransaction&) = delete;

  void Commit() {
    if (sync_) {
      data_.CommitSync();
    } else {
      data_.Commit();
    }
    open_ = false;
  }

 private:
  DataModule& data_;
  bool sync_;
  bool open_ = true;
};

}  // namespace plenara
