// TVdbSession: one connection to one database -- a directory of table files
// or a single-file container -- and everything opened through it: the
// services object, relations 1..62, the browsers opened on them, and the
// link state through which conditions and detail cursors follow one table
// from another.
//
// The session's number (its place in the engine's session list) makes its
// relation handles: (number - 1) * 256 + relation number. A session and
// everything it opened are used by one thread at a time.
//
// Results are 0 (or a handle) on success and a negative engine code on
// failure, the positive code recorded in the services object, unless an
// operation says otherwise.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/column.h"
#include "engine/cursor/link_state.h"
#include "engine/session/services.h"
#include "engine/sql/sql_error.h"
#include "engine/sql/sql_schema.h"
#include "engine/table/relation.h"
#include "engine/table/relation_session.h"

namespace vdb {

class TVdbCursor;
class TVdbBrowser;

// Open flags of a database.
enum : uint8_t {
  kOpenReadOnly = 1,
  kOpenExclusive = 2,
  kOpenSecureFlush = 4,
};

class TVdbSession : public TVdbSqlSchema {
 public:
  explicit TVdbSession(int16_t number);
  ~TVdbSession() override;
  TVdbSession(const TVdbSession&) = delete;
  TVdbSession& operator=(const TVdbSession&) = delete;

  int16_t Number() const { return number_; }

  // -----------------------------------------------------------------------
  // Database
  // -----------------------------------------------------------------------
  // An existing file is a single-file database, an existing directory (or
  // "", the current directory) a directory of table files. 0; -37 when the
  // location is neither or the container cannot be opened.
  int16_t OpenDatabase(const std::string& location, uint8_t flags);
  bool Connected() const { return services_ != nullptr; }
  // Closes the session's cursors and relations and forgets the database.
  void CloseAll();
  // Closes the session's cursors and relations; the database stays open.
  void CloseTables();
  const std::string& Location() const { return location_; }
  bool ReadOnly() const { return (flags_ & kOpenReadOnly) != 0; }
  bool Exclusive() const { return (flags_ & kOpenExclusive) != 0; }
  bool SecureFlush() const { return (flags_ & kOpenSecureFlush) != 0; }
  bool IsContainer() const;
  // Valid while connected.
  TVdbServices& Services() { return *services_; }
  // The multi-user identity and paths relations are opened with.
  TVdbRelationSession& Connection() { return connection_; }

  // -----------------------------------------------------------------------
  // Relations
  // -----------------------------------------------------------------------
  // The new relation's handle; -94 (62 open), -35 (already open), -38
  // (wrong password) or the relation's open error. The new relation
  // becomes current.
  int16_t OpenTable(const std::string& name, const std::string& password = "", int32_t key = 0,
                    uint16_t rights = kRightsAccessMask, bool open_relation_tables = false);
  // Who knows the password (and key) of a protected table that a statement
  // opens by its name: true with the two filled in, false to give up.
  using PasswordSource =
      std::function<bool(const std::string& table, std::string& password, int32_t& key)>;
  void SetPasswordSource(PasswordSource source) { password_source_ = std::move(source); }
  // OpenTable without a password, then, for a protected table, with the
  // one the password source gives.
  int16_t OpenTableAsking(const std::string& name);
  // Creates a table from its column descriptions (in the form a cursor
  // describes its columns): level 1..3 (any other value means 3), with the
  // relation tables of its Relation columns when asked. 0, or a negative
  // engine code: the driver's error, 117 (no columns, a Link or Relation
  // column without an AutoInc column, a password or driver name too long),
  // the data file's column errors (143, 144, 145, 76, ...), the
  // indication's compile error, 72 (a table or relation table file that
  // exists), 115 (a read-only session).
  int16_t CreateTable(const std::string& name, const std::vector<TVdbFieldInfo>& columns, int level,
                      bool create_relation_tables, int32_t key, const std::string& password,
                      const std::string& language_driver);
  // Deletes a table's files with those of its relation tables. A table the
  // session does not have open is opened for it and must have no other user
  // (the exclusive table lock). 0, -38 for a wrong password, -103 when
  // another user has it open, or it is open here without exclusive rights
  // or with second openings, -115 in a read-only session, else the open's
  // or the deletion's code.
  int16_t DeleteTable(const std::string& name, const std::string& password, int32_t key);
  // A second opening of an open table (its own position, the owner's files).
  int16_t OpenSecondOpening(int16_t handle);
  // 0; a relation with second openings stays open. -17 for a handle that
  // is not open in this session.
  int16_t CloseTable(int16_t handle, bool close_relation_tables = false);
  // nullptr when the number is not open.
  TVdbRelation* Relation(int number) const;
  TVdbRelation* RelationOfHandle(int16_t handle) const;
  int16_t HandleOf(int number) const;
  // A number that names this opening of a relation number and no later one
  // (0 when the number is not open): a cursor outliving its table's close
  // never reaches a table opened later under the same number.
  uint64_t OpeningOf(int number) const;
  // The number of the open table of that name (case-insensitive, with or
  // without extension), 0 when none.
  int FindTable(const std::string& name) const;
  // The number of the open table whose file has that name (with its
  // extension, case-insensitive), 0 when none.
  int FindTableFile(const std::string& file_name) const;
  uint64_t OpenRelations() const;

  uint8_t CurrentRelation() const { return current_; }
  // Makes a relation the table the language treats as current and
  // recomputes the link tree (nothing when it is current already).
  void SetCurrentRelation(int number);
  // Relations that cursors of this session use.
  uint64_t UsedRelations() const;
  int UseCount(int number) const;

  // Shared locks on a set of relation numbers: 0, or -103 with nothing left
  // locked.
  int16_t LockRelations(uint64_t set);
  void UnlockRelations(uint64_t set);

  // Asks the batch operation that runs (a copy of rows, a delete of the
  // selection) to stop after its current record; any thread may ask.
  void RequestStop() { stop_.store(true); }
  bool StopRequested() const { return stop_.load(); }
  void ClearStop() { stop_.store(false); }

  // -----------------------------------------------------------------------
  // Browsers the session owns
  // -----------------------------------------------------------------------
  // A browser on the relation over all its columns, opened in record order:
  // its cursor handle; -17 for a relation that is not open, -2 when all 255
  // cursor slots are taken.
  int16_t OpenCursor(int16_t relation_handle);
  // A browser on the detail relation showing the records that belong to
  // the master cursor's current record, through a Link field or the join
  // text: its handle; -101 (master not a browser), -17, -50 (bad join), -2.
  int16_t OpenDetailCursor(int16_t master, int16_t detail_relation, const std::string& join_text,
                           const std::string& order_text);
  // A browser on the records that belong to the cursor's current record
  // through one of its relation columns, or through a Link column of another
  // table that points into the cursor's table: its handle; -22 (no AutoInc
  // field), -10 (unknown column), 0 for a result set.
  int16_t OpenLinkCursor(int16_t cursor, const std::string& column);
  // 0; -101 for a handle that is no browser of this session; -25 when
  // inserts the browser queued could not be written (the error recorded).
  // A temporary table is closed and its files deleted with its last cursor.
  int16_t CloseCursor(int16_t cursor);
  TVdbBrowser* Browser(int16_t cursor) const;

  // Takes a cursor made elsewhere (a statement's result) into the
  // session's ownership and the cursor table: its handle, after which
  // CloseCursor frees it; -2 when no cursor slot is free (the cursor stays
  // with the caller).
  int16_t AdoptCursor(std::unique_ptr<TVdbCursor>& cursor);

  // -----------------------------------------------------------------------
  // SQL
  // -----------------------------------------------------------------------
  // The columns of an open table named as a statement names it (with or
  // without extension or directory); nullptr when none is open by that name.
  const std::vector<TVdbColumnDesc>* TableColumns(const std::u16string& table) override;
  // Records a syntax error of a statement text: its engine code with the
  // parser's message, which names the row and column.
  void RecordParseError(const ESqlParser& error);

  // -----------------------------------------------------------------------
  // The private directory
  // -----------------------------------------------------------------------
  // A directory of this session's own below the services' temporary
  // directory, made on first use (with a trailing "/"); "" when it cannot
  // be made (the error recorded). Making it first removes the directories
  // that sessions ended without removing (a killed process's), which no
  // session holds any more. The directory and everything in it go when the
  // session closes its database.
  std::string PrivateDirectory();
  // Opens a table of the private directory (a full path) exclusively, as a
  // temporary table: its files go with its last cursor. The handle, or a
  // negative engine code.
  int16_t OpenPrivateTable(const std::string& path);
  // Creates a table of the private directory (a full path) from column
  // descriptions in the form a cursor describes its columns (types without
  // stored values left out): 0 or a negative engine code.
  int16_t CreatePrivateTable(const std::string& path, const std::vector<TVdbFieldInfo>& columns);

  // -----------------------------------------------------------------------
  // Links between tables
  // -----------------------------------------------------------------------
  // "Table[field, ...] = Other[field, ...]": checked and, unless only
  // tested, added; 0 or -54, -58, -98, -99, -146.
  int16_t AddJoin(const std::string& text, bool test_only);
  // Removes the joins from position `keep` on (all by default).
  void ClearJoins(size_t keep = 0);
  size_t JoinCount() const { return links_.joins.size(); }
  void ComputeLinkTree();
  uint64_t TreeSet() const { return links_.tree_set; }
  void SetTreeSet(uint64_t set) { links_.tree_set = set; }
  // Positions a relation on the first record that belongs to its master's
  // current record (without a master: its first record).
  bool PositionLinked(TVdbRelation& relation);
  // 0, -103 when the set cannot be locked, or a negative engine code.
  int16_t BeginLinkedScan(int root, bool read_root, uint64_t set);
  bool NextLinkedRow(int level);
  const TVdbLinkedScan& Scan() const { return links_.scan; }

 private:
  PasswordSource password_source_;
  friend class TVdbSessionCatalog;
  friend class TVdbSessionScan;

  void InstallHooks(TVdbRelation& relation);
  void RemoveRelation(int number);
  int16_t Fail(int16_t code, const std::string& argument);
  void ReleasePrivateDirectory();
  TnvFileSystem* ScratchFiles();
  TVdbRelation* LinkMasterOf(TVdbRelation& relation, int field) const;
  // Link tree steps.
  bool JoinPass(uint64_t& tree, uint64_t& candidates, std::vector<int>* taken);
  void FollowFields(int start, uint64_t& tree, uint64_t& candidates, bool linkfields_first);
  bool LinkFieldRound(bool to_current_only, uint64_t& tree, uint64_t& candidates, bool rel_table);
  void Link(TVdbRelation& detail, TVdbRelation& master, int slot,
            const TVdbIndexDescription& master_side);
  // The scan algorithms over a scan state of their own.
  bool PositionLinked(TVdbRelation& relation, TVdbScanEntry* entry);
  int16_t BeginScan(TVdbLinkedScan& scan, int root, bool read_root, uint64_t set, bool keep_locks);
  bool NextRow(TVdbLinkedScan& scan, int level);

  int16_t number_;
  std::string location_;
  uint8_t flags_ = 0;
  std::unique_ptr<TVdbServices> services_;
  // The files of the private directory, through the services' OS file
  // system without its syncs (declared before the relations, which use it).
  std::unique_ptr<class TVdbScratchFileSystem> scratch_files_;
  std::unique_ptr<class TVdbSessionCatalog> catalog_;
  TVdbRelationSession connection_;
  std::array<std::unique_ptr<TVdbRelation>, 64> relations_{};
  std::array<uint64_t, 64> openings_{};
  uint64_t last_opening_ = 0;
  uint8_t current_ = 0;
  TVdbLinkState links_;
  std::vector<std::unique_ptr<TVdbCursor>> cursors_;
  std::atomic<bool> stop_{false};
  // The file system OpenTable puts its new relation on (nullptr: the
  // database's).
  TnvFileSystem* open_files_ = nullptr;
  // What TableColumns answered, per relation number and opening.
  std::array<std::pair<uint64_t, std::vector<TVdbColumnDesc>>, 64> schema_{};
  std::string private_dir_;
  int32_t private_marker_ = -1;
};

}  // namespace vdb
