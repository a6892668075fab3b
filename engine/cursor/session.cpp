// The session: its database, its relations and the browsers it owns, and
// the catalog through which the expression language reaches its tables.
//
// Invariants:
// - relations_[n] holds relation number n (1..62) and is entered in the
//   process-wide relation list under (number - 1) * 256 + n;
// - the current relation is open, or 0 when none is;
// - every relation the session opens reports its changes, record moves and
//   index changes to the cursors (cursor_hooks.h).
#include "engine/cursor/session.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "engine/cursor/browser.h"
#include "engine/cursor/cursor_hooks.h"
#include "engine/cursor/cursor_table.h"
#include "engine/cursor/cursor_text.h"
#include "engine/cursor/scratch_file_system.h"
#include "engine/cursor/session_scan.h"
#include "engine/expr/solver.h"
#include "engine/files/container/compound_file_intf.h"
#include "engine/files/fs/os_env.h"
#include "engine/files/fs/os_file_system.h"
#include "engine/util/code_pages.h"

namespace vdb {

namespace {

// Positive engine codes; the session's results carry them negated, recorded through Fail when
// services exist.
constexpr int16_t kErrTableBusy = 103;
constexpr int16_t kErrAlreadyOpen = 35;
constexpr int16_t kErrNotFound = 37;
constexpr int16_t kErrPassword = 38;
constexpr int16_t kErrTooManyTables = 94;
constexpr int16_t kErrRelationTables = 154;
// Results that are already negative and are returned as they stand, never passed through Fail.
constexpr int16_t kResultNoSlot = -2;
constexpr int16_t kResultBadRelation = -17;
constexpr int16_t kResultBadCursor = -101;
constexpr int16_t kResultWriteFailed = -25;
// Each attempt waits for the table write lock as long as a post would.
constexpr int kCloseFlushAttempts = 3;

// The file name without directory and extension.
std::string BaseName(const std::string& path) {
  // The extension is searched only after the last separator, so a dot in a directory is ignored:
  // "dir.v1\Orders.dat" gives "Orders", and "a.b/c" gives "c".
  const size_t sep = path.find_last_of("/\\");
  std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// The part of a field name before any "(": "Parts(12)" gives "Parts"; a name without "(" comes
// back whole.
std::string PlainFieldName(const std::string& name) {
  const size_t open = name.find('(');
  return open == std::string::npos ? name : name.substr(0, open);
}

// The data file name a table name stands for.
std::string DataFileNameOf(const std::string& name) {
  const size_t sep = name.find_last_of("/\\");
  const size_t dot = name.rfind('.');
  // A name whose last component has no extension gets ".dat": "orders" becomes "orders.dat", and
  // "dir.x/orders" becomes "dir.x/orders.dat" because its only dot lies before the separator.
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return name + ".dat";
  return name;
}

}  // namespace

// The session's tables as the expression language sees them.
class TVdbSessionCatalog : public TVdbTableCatalog {
 public:
  // Holds the session by reference; OpenDatabase makes it after the services, and CloseAll unhooks
  // it from the services before resetting it.
  explicit TVdbSessionCatalog(TVdbSession& session) : session_(session) {}
  // nullptr for a number outside 1..62 or one with no relation.
  TVdbTableSource* Table(int number) override {
    TVdbRelation* r = session_.Relation(number);
    return r != nullptr ? r->AsTableSource() : nullptr;
  }
  // The name is narrowed to ANSI and matched by FindTable on its base name; 0 when no open table
  // matches.
  int FindTable(const std::u16string& name) override {
    return session_.FindTable(NarrowToAnsi(name));
  }
  // Each scan walks the session's link tree from `root` over the relations whose bits are set in
  // `tables`.
  std::unique_ptr<TVdbTableScan> OpenScan(int root, uint64_t tables) override {
    return std::make_unique<TVdbSessionScan>(session_, root, tables);
  }

 private:
  TVdbSession& session_;
};

// The hooks capture nothing. Each finds its session and relation number from the handle alone:
// handle 260 is (2 - 1) * 256 + 4, so (260 - 1) % 256 + 1 = 4 in session 2.
TVdbSession::TVdbSession(int16_t number) : number_(number) {
  connection_.record_moved = [](int16_t relation, int32_t freed, int32_t moved_from) {
    NotifyRecordMoved(relation, freed, moved_from);
  };
  connection_.table_changed = [](int16_t relation) {
    NotifyChange(TRelationList::SessionOfRelation(relation),
                 static_cast<uint8_t>((relation - 1) % 256 + 1), 0);
  };
  connection_.table_emptied = [](int16_t relation) { NotifyTableEmptied(relation); };
  connection_.index_in_use = [](int16_t relation, int slot) {
    return IndexInUse(TRelationList::SessionOfRelation(relation),
                      static_cast<uint8_t>((relation - 1) % 256 + 1), slot);
  };
  connection_.index_deleted = [](int16_t relation, int slot) {
    NotifyIndexRemoved(TRelationList::SessionOfRelation(relation),
                       static_cast<uint8_t>((relation - 1) % 256 + 1), slot);
  };
}

// Cursors, relations, the private directory and the database all go with the session.
TVdbSession::~TVdbSession() {
  CloseAll();
}

// Without services (not connected) the code is only negated. Otherwise ReportTo records it with
// its argument and gives the result.
int16_t TVdbSession::Fail(int16_t code, const std::string& argument) {
  if (services_ == nullptr) return static_cast<int16_t>(-code);
  return ReportTo(services_.get(), code, argument);
}

// ---------------------------------------------------------------------------
// Database
// ---------------------------------------------------------------------------

int16_t TVdbSession::OpenDatabase(const std::string& given, uint8_t flags) {
  // Opening discards everything from an earlier database. A failure below leaves services_ empty,
  // so Connected() stays false.
  CloseAll();
  // A relative location means the same file for the whole session, whatever
  // directory its files are later named against.
  const std::string location = given.empty() ? given : TnvOSFileSystem().ExpandFileName(given);
  // Kept even when the open fails below.
  location_ = location;
  flags_ = flags;
  // Built locally and installed only at the end, so each early return drops it along with anything
  // already set on it.
  auto services = std::make_unique<TVdbServices>(number_);
  namespace fs = std::filesystem;
  std::error_code ec;
  // An empty location means the current directory, so it can never name a container.
  const std::string where = location.empty() ? std::string(".") : location;
  auto os = std::make_unique<TnvOSFileSystem>();
  // The error_code overloads make a missing or unreadable path test false instead of throwing.
  if (!location.empty() && fs::is_regular_file(location, ec)) {
    auto container = std::make_unique<TnvCompoundFileIntf>(location);
    container->SetReadOnly((flags & kOpenReadOnly) != 0);
    container->SetExclusive((flags & kOpenExclusive) != 0);
    // A throwing open and one that leaves the container closed both give -37.
    try {
      container->Open();
    } catch (const std::exception&) {
      return static_cast<int16_t>(-kErrNotFound);
    }
    if (!container->IsOpen()) return static_cast<int16_t>(-kErrNotFound);
    // Sessions of a process share an open container in the mode its first
    // opening chose: one opened read-only cannot take changes.
    if ((flags & kOpenReadOnly) == 0 && container->container()->read_only()) {
      container->Close();
      return static_cast<int16_t>(-kErrNotFound);
    }
    // Files named against the OS file system resolve next to the container: its parent directory,
    // or "." when the path has none.
    const fs::path dir = fs::path(location).parent_path();
    os->SetRootDir(dir.empty() ? std::string(".") : dir.string());
    services->SetDatabaseFileSystem(std::move(container));
    // Kind 0 marks a container; IsContainer tests for it, and kind 1 marks a directory.
    services->SetDatabaseKind(0);
  } else if (fs::is_directory(where, ec)) {
    auto files = std::make_unique<TnvOSFileSystem>();
    // In a directory database the database files and the OS files share one root.
    files->SetRootDir(where);
    os->SetRootDir(where);
    services->SetDatabaseFileSystem(std::move(files));
    services->SetDatabaseKind(1);
  } else {
    return static_cast<int16_t>(-kErrNotFound);
  }
  services->SetOsFileSystem(std::move(os));
  services_ = std::move(services);
  // The catalog must exist before SetTables hands it to the services, because the language reaches
  // tables through it.
  catalog_ = std::make_unique<TVdbSessionCatalog>(*this);
  services_->SetTables(catalog_.get());
  services_->SetChangeNotification(true);
  // Maps a relation number to its handle, 0 when the number is not open.
  services_->SetRelationHandleCallback([this](int number) { return HandleOf(number); });
  services_->SetIndexCallbacks(connection_.index_in_use, connection_.index_deleted);
  InstallLanguage(*services_);
  // Drawn after the services are complete; the relations' multi-user identity (connection_) is
  // taken from it.
  services_->DrawInstanceNumber();
  connection_.connection_id = services_->InstanceNumber();
  connection_.user_name = services_->InstanceText();
  return 0;
}

bool TVdbSession::IsContainer() const {
  return services_ != nullptr && services_->DatabaseKind() == 0;
}

// Tables close first because their relations use the database and private files. The container is
// closed before the services holding it are destroyed.
void TVdbSession::CloseAll() {
  CloseTables();
  ReleasePrivateDirectory();
  if (services_ != nullptr) {
    if (services_->DatabaseFileSystem() != nullptr) services_->DatabaseFileSystem()->Close();
    services_->SetTables(nullptr);
  }
  services_.reset();
  catalog_.reset();
}

void TVdbSession::CloseTables() {
  // Cursors close before the relations they read.
  for (auto& c : cursors_) c->Close();
  cursors_.clear();
  // Joins and the link tree refer to relations that are about to go.
  links_ = TVdbLinkState{};
  // Second openings go before the relations whose files they borrow.
  for (int pass = 0; pass < 2; ++pass) {
    for (int n = 1; n <= kRelationsPerSession; ++n) {
      TVdbRelation* r = relations_[static_cast<size_t>(n)].get();
      // Pass 0 takes only second openings (BaseRelation > 0) and pass 1 the rest, so no relation
      // closes while another still borrows its files.
      if (r == nullptr || (pass == 0) != (r->BaseRelation > 0)) continue;
      r->Close();
      RemoveRelation(n);
    }
  }
  // RemoveRelation may have made a remaining relation current along the way. Once all are gone,
  // none is.
  current_ = 0;
}

// ---------------------------------------------------------------------------
// Relations
// ---------------------------------------------------------------------------

TVdbRelation* TVdbSession::Relation(int number) const {
  // relations_ has 64 slots, and slot 0 and slot 63 are never used.
  if (number < 1 || number > kRelationsPerSession) return nullptr;
  return relations_[static_cast<size_t>(number)].get();
}

TVdbRelation* TVdbSession::RelationOfHandle(int16_t handle) const {
  // Refuses handles of other sessions; the relation in the slot must also carry exactly this
  // handle.
  if (handle <= 0 || TRelationList::SessionOfRelation(handle) != number_) return nullptr;
  TVdbRelation* r = Relation((handle - 1) % 256 + 1);
  return r != nullptr && r->GetHandle() == handle ? r : nullptr;
}

uint64_t TVdbSession::OpeningOf(int number) const {
  // The stamp comes from ++last_opening_, so it grows with each opening and is never reused within
  // a session.
  return Relation(number) != nullptr ? openings_[static_cast<size_t>(number)] : 0;
}

int16_t TVdbSession::HandleOf(int number) const {
  return Relation(number) != nullptr ? TRelationList::MakeRelationHandle(number_, number) : 0;
}

int TVdbSession::FindTable(const std::string& name) const {
  // Directory and extension are dropped from the wanted name, which is then compared, lowercased,
  // with each open relation's table name. An empty base name matches nothing.
  const std::string wanted = LowerAscii(BaseName(name));
  if (wanted.empty()) return 0;
  for (int n = 1; n <= kRelationsPerSession; ++n) {
    TVdbRelation* r = Relation(n);
    if (r != nullptr && r->IsOpen() && LowerAscii(r->GetTableName()) == wanted) return n;
  }
  return 0;
}

int TVdbSession::FindTableFile(const std::string& file_name) const {
  // The last path component, lowercased, with its extension kept.
  auto last = [](const std::string& path) {
    const size_t sep = path.find_last_of("/\\");
    return LowerAscii(sep == std::string::npos ? path : path.substr(sep + 1));
  };
  const std::string wanted = last(file_name);
  for (int n = 1; n <= kRelationsPerSession; ++n) {
    TVdbRelation* r = Relation(n);
    // Second openings share their base's data file and are skipped, so the base relation is the
    // one found.
    if (r != nullptr && r->IsOpen() && r->BaseRelation == 0 &&
        last(r->DataFile->file_name()) == wanted) {
      return n;
    }
  }
  return 0;
}

uint64_t TVdbSession::OpenRelations() const {
  uint64_t set = 0;
  for (int n = 1; n <= kRelationsPerSession; ++n) {
    if (Relation(n) != nullptr) set |= RelationBit(n);
  }
  return set;
}

void TVdbSession::InstallHooks(TVdbRelation& r) {
  r.OnChange = [](int16_t session, uint8_t relation, int16_t cursor) {
    NotifyChange(session, relation, cursor);
  };
  // These capture the session, which owns every relation it installs them on.
  r.OnLockSet = [this](uint64_t mask) { return LockRelations(mask); };
  r.OnUnlockSet = [this](uint64_t mask) { UnlockRelations(mask); };
}

void TVdbSession::RemoveRelation(int number) {
  auto& slot = relations_[static_cast<size_t>(number)];
  if (slot == nullptr) return;
  // The process-wide entry is cleared before the relation is destroyed, so a handle lookup cannot
  // reach freed memory.
  TRelationList::Instance().ClearRelation(slot->GetHandle());
  slot.reset();
  // OpeningOf now answers 0, so cursors stamped with the old opening no longer match this number.
  openings_[static_cast<size_t>(number)] = 0;
  // When the current relation goes, the lowest-numbered remaining one becomes current, with a
  // fresh link tree. When none remains, current stays 0.
  if (current_ == number) {
    current_ = 0;
    for (int n = 1; n <= kRelationsPerSession && current_ == 0; ++n) {
      if (Relation(n) != nullptr) SetCurrentRelation(n);
    }
  } else if (services_ != nullptr) {
    // No relation may stay linked to the one that went.
    ComputeLinkTree();
  }
}

int16_t TVdbSession::OpenTableAsking(const std::string& name) {
  const int16_t handle = OpenTable(name);
  // It retries only when the answer is -38 (wrong password) and a password source is set, and only
  // once.
  if (handle != -kErrPassword || !password_source_) return handle;
  std::string password;
  int32_t key = 0;
  if (!password_source_(name, password, key)) return handle;
  return OpenTable(name, password, key);
}

int16_t TVdbSession::OpenTable(const std::string& name, const std::string& password, int32_t key,
                               uint16_t rights, bool open_relation_tables) {
  // Not connected gives -37 without recording anything.
  if (!Connected()) return static_cast<int16_t>(-kErrNotFound);
  const int16_t handle = TRelationList::Instance().AllocRelationHandle(number_);
  if (handle == 0) return Fail(kErrTooManyTables, name);
  // Compared against base relations only: the same data file may be open just once, and further
  // openings go through OpenSecondOpening.
  const std::string file = LowerAscii(DataFileNameOf(name));
  for (int n = 1; n <= kRelationsPerSession; ++n) {
    TVdbRelation* r = Relation(n);
    if (r != nullptr && r->BaseRelation == 0 && LowerAscii(r->DataFile->file_name()) == file) {
      return Fail(kErrAlreadyOpen, name);
    }
  }
  // The relation number comes from the handle: handle 5 in session 1 is slot 5.
  const int number = (handle - 1) % 256 + 1;
  // open_files_ chooses the file system (nullptr: the database's). The private table opening sets
  // it to the scratch files.
  auto relation = std::make_unique<TVdbRelation>(*services_, &connection_, open_files_);
  relation->SetHandle(handle);
  // The session's open flags override the requested rights: read-only strips the access bits,
  // while exclusive and secure flush are added.
  if (ReadOnly()) rights = static_cast<uint16_t>(rights & ~kRightsAccessMask);
  if (Exclusive()) rights |= kRightExclusive;
  if (SecureFlush()) rights |= kRightSecureFlush;
  relation->SetRights(rights);
  relation->SetTableName(name);
  relation->DataFile->SetKey(key);
  TVdbRelation& r = *relation;
  // The relation is entered in both lists before Open, so hooks and lookups during the open can
  // find it. RemoveRelation undoes both when the open fails.
  relations_[static_cast<size_t>(number)] = std::move(relation);
  openings_[static_cast<size_t>(number)] = ++last_opening_;
  TRelationList::Instance().SetRelation(handle, &r);
  const int16_t opened = r.Open();
  if (opened < 0) {
    RemoveRelation(number);
    return opened;
  }
  const std::string& stored = r.DataFile->password();
  // An empty stored password means no protection. Otherwise it must equal the first 10 characters
  // of the given one, so "secret1234xyz" opens a table stored with "secret1234".
  if (!stored.empty() && stored != password.substr(0, 10)) {
    r.Close();
    RemoveRelation(number);
    return Fail(kErrPassword, name);
  }
  InstallHooks(r);
  // Each Relation field names a table in the same directory: field "Parts(x)" in "C:\db" gives
  // "C:\db\Parts.rel", cut to 8 characters first at level 1.
  if (open_relation_tables) {
    const std::string dir = r.GetTablePath();
    for (int f = 1; f <= r.GetFieldCount(); ++f) {
      const TVdbFieldDesc& d = r.GetFieldDescriptor(f);
      if (d.type != kFtRelation) continue;
      std::string base = PlainFieldName(d.name);
      if (r.DataFile->level() == 1) base = base.substr(0, 8);
      const std::string table = (dir.empty() ? base : dir + "\\" + base) + ".rel";
      // A relation table already open in this session is reused.
      if (FindTableFile(table) != 0) continue;
      // Relation tables open with false, so their own relation tables are not followed. One
      // failure closes the main table together with the relation tables already opened.
      if (OpenTable(table, "", key, rights, false) < 0) {
        CloseTable(handle, true);
        return Fail(kErrRelationTables, name);
      }
    }
  }
  // Made current last, since each relation table opened above became current in turn.
  SetCurrentRelation(number);
  return handle;
}

int16_t TVdbSession::OpenSecondOpening(int16_t handle) {
  TVdbRelation* base = RelationOfHandle(handle);
  if (base == nullptr) return kResultBadRelation;
  const int16_t second_handle = TRelationList::Instance().AllocRelationHandle(number_);
  if (second_handle == 0) return Fail(kErrTooManyTables, base->GetTableName());
  // The second opening gets the base's files with its own position and does not become current.
  std::unique_ptr<TVdbRelation> second = TVdbRelation::CreateSecondOpening(*base, *services_);
  if (second == nullptr) return static_cast<int16_t>(-1);
  const int number = (second_handle - 1) % 256 + 1;
  second->SetHandle(second_handle);
  InstallHooks(*second);
  TRelationList::Instance().SetRelation(second_handle, second.get());
  relations_[static_cast<size_t>(number)] = std::move(second);
  openings_[static_cast<size_t>(number)] = ++last_opening_;
  return second_handle;
}

int16_t TVdbSession::CloseTable(int16_t handle, bool close_relation_tables) {
  TVdbRelation* r = RelationOfHandle(handle);
  if (r == nullptr) return kResultBadRelation;
  for (int n = 1; n <= kRelationsPerSession; ++n) {
    TVdbRelation* other = Relation(n);
    // While a second opening borrows this relation's files, closing it succeeds without doing
    // anything.
    if (other != nullptr && other != r && other->BaseRelation == handle) return 0;
  }
  // Second openings never close relation tables. The names are built as OpenTable builds them, and
  // only the file component is compared, so the directory does not matter.
  if (close_relation_tables && r->BaseRelation == 0) {
    const std::string dir = r->GetTablePath();
    for (int f = 1; f <= r->GetFieldCount(); ++f) {
      const TVdbFieldDesc& d = r->GetFieldDescriptor(f);
      if (d.type != kFtRelation) continue;
      std::string base = PlainFieldName(d.name);
      if (r->DataFile->level() == 1) base = base.substr(0, 8);
      const int n = FindTableFile(base + ".rel");
      if (n == 0) continue;
      const int16_t closed = CloseTable(HandleOf(n), true);
      // An error closing a relation table stops before the main table closes.
      if (closed < 0) return closed;
    }
  }
  // A failed close keeps the relation in its slot.
  const int16_t closed = r->Close();
  if (closed < 0) return closed;
  RemoveRelation((handle - 1) % 256 + 1);
  return 0;
}

void TVdbSession::SetCurrentRelation(int number) {
  // A number that is not open makes no relation current.
  if (Relation(number) == nullptr) number = 0;
  if (number == current_) return;
  current_ = static_cast<uint8_t>(number);
  if (services_ != nullptr && services_->Solver() != nullptr) {
    // The language's current table follows the session's.
    SolverOf(*services_).SetCurrentTable(number);
  }
  ComputeLinkTree();
}

uint64_t TVdbSession::UsedRelations() const {
  uint64_t set = 0;
  // Searches the process-wide cursor table, so any registered cursor of this session counts.
  TVdbCursorTable::Instance().ForEach([&](TVdbCursor& c) {
    if (&c.Session == this) set |= RelationBit(c.RelationNumber);
  });
  return set;
}

int TVdbSession::UseCount(int number) const {
  int count = 0;
  TVdbCursorTable::Instance().ForEach([&](TVdbCursor& c) {
    if (&c.Session == this && c.RelationNumber == number) ++count;
  });
  return count;
}

// Relations are locked in ascending order. On the first busy one, those already locked are
// released, the error is recorded and -103 is returned. Numbers with no relation are ignored.
int16_t TVdbSession::LockRelations(uint64_t set) {
  uint64_t locked = 0;
  for (int n = 1; n <= kRelationsPerSession; ++n) {
    if ((set & RelationBit(n)) == 0) continue;
    TVdbRelation* r = Relation(n);
    if (r == nullptr) continue;
    if (r->LockTableRead() != 0) {
      UnlockRelations(locked);
      Fail(kErrTableBusy, r->GetTableName());
      return static_cast<int16_t>(-kErrTableBusy);
    }
    locked |= RelationBit(n);
  }
  return 0;
}

// Released in descending order, the reverse of LockRelations.
void TVdbSession::UnlockRelations(uint64_t set) {
  for (int n = kRelationsPerSession; n >= 1; --n) {
    if ((set & RelationBit(n)) == 0) continue;
    TVdbRelation* r = Relation(n);
    if (r != nullptr) r->UnlockTableRead();
  }
}

// ---------------------------------------------------------------------------
// Browsers
// ---------------------------------------------------------------------------

int16_t TVdbSession::OpenCursor(int16_t relation_handle) {
  TVdbRelation* r = RelationOfHandle(relation_handle);
  if (r == nullptr || !r->IsOpen()) return kResultBadRelation;
  // The browser's relation is the number inside the handle.
  auto browser = std::make_unique<TVdbBrowser>(*this, (relation_handle - 1) % 256 + 1);
  const int16_t handle = browser->RegisterHandle();
  // When no slot is free, the browser is destroyed here with its unique_ptr.
  if (handle == 0) return kResultNoSlot;
  // Empty texts: all columns, in record order.
  browser->DefineTableColumns("", "");
  browser->Open();
  cursors_.push_back(std::move(browser));
  return handle;
}

TVdbBrowser* TVdbSession::Browser(int16_t cursor) const {
  TVdbCursor* c = TVdbCursorTable::Instance().Get(cursor);
  if (c == nullptr || &c->Session != this || !c->IsBrowser()) return nullptr;
  return static_cast<TVdbBrowser*>(c);
}

int16_t TVdbSession::CloseCursor(int16_t cursor) {
  // A cursor of the table that this session does not own gives -101 as well.
  TVdbCursor* c = TVdbCursorTable::Instance().Get(cursor);
  auto it = std::find_if(cursors_.begin(), cursors_.end(),
                         [&](const std::unique_ptr<TVdbCursor>& p) { return p.get() == c; });
  if (c == nullptr || it == cursors_.end()) return kResultBadCursor;
  // Kept before the cursor is freed by the erase below.
  const int number = c->RelationNumber;
  const int16_t handle = static_cast<int16_t>(c->RelationHandle);
  int16_t result = 0;
  if (c->IsBrowser()) {
    // Inserts queued while another user held the table are written before
    // the browser goes; one that cannot be is reported, never dropped
    // silently.
    auto* b = static_cast<TVdbBrowser*>(c);
    int16_t flushed = b->FlushDeferredInserts();
    // At most kCloseFlushAttempts tries in all, repeated only while the table is busy; any other
    // error ends them at once.
    for (int attempt = 1; flushed == -kErrTableBusy && attempt < kCloseFlushAttempts; ++attempt) {
      flushed = b->FlushDeferredInserts();
    }
    // A failed flush still closes the cursor; only the result reports it.
    if (flushed < 0) result = kResultWriteFailed;
  }
  c->Close();
  cursors_.erase(it);
  // Looked up anew by handle, so a relation closed meanwhile is skipped.
  TVdbRelation* r = RelationOfHandle(handle);
  if (r != nullptr && r->IsTemporary && UseCount(number) == 0) {
    // A temporary table goes with its last cursor.
    r->DropFiles(false);
    RemoveRelation(number);
  }
  return result;
}

}  // namespace vdb
