/*
 * Manages a named connection to an engine database through an engine session, and lets datasets
 * find a database by name or file path. Every instance is listed in a process-wide registry under
 * a recursive mutex. The registry keeps names unique, lets the engine's password callback find the
 * database that owns a session, and holds the owner-less databases DatabaseFor makes. Connect
 * opens and configures a session, releasing it if any step fails; Disconnect closes the attached
 * datasets, newest first, and then frees the session.
 */
#include "data/vdb_database.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "data/code_page.h"
#include "data/errors.h"
#include "data/vdb_dataset.h"
#include "engine/api/vellixdb.h"

namespace vdb::data {

namespace {

// Characters of a private directory the session is given.
constexpr size_t kPrivateDirRoom = 127;
// Characters of a password the engine takes.
constexpr size_t kPasswordRoom = 40;

// Used for database names. Locations in DatabaseFor compare exactly instead.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Only an existing regular file counts; an empty path, a directory or a failed stat gives false.
bool IsFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The process-wide list of database components, its lock, the databases
// made for datasets that named a file, and the password handler. Never
// destroyed: components may outlive the end of main.
struct Registry {
  std::recursive_mutex mutex;
  std::vector<TVdbDatabase*> databases;
  std::vector<std::unique_ptr<TVdbDatabase>> implicit;
  TVdbPasswordHandler password_handler;
};

Registry& TheRegistry() {
  static auto* registry = new Registry();
  return *registry;
}

}  // namespace

// The database name starts as the component name. Joining an owner is refused while another
// database there has an automatic name. Registration comes last, so a throw above leaves nothing
// in the registry.
TVdbDatabase::TVdbDatabase(TComponent* owner, std::string name)
    : TComponent(owner, std::move(name)), database_name_(Name()) {
  if (owner != nullptr) {
    for (TComponent* c : owner->Components()) {
      auto* other = dynamic_cast<TVdbDatabase*>(c);
      if (other != nullptr && other != this && other->auto_name_) {
        throw EDatabaseError(
            Format("Cannot add a session to the form or data-module while session '%s' has "
                   "AutoSessionName enabled",
                   {other->Name()}));
      }
    }
  }
  Registry& r = TheRegistry();
  std::lock_guard<std::recursive_mutex> lock(r.mutex);
  r.databases.push_back(this);
}

TVdbDatabase::~TVdbDatabase() {
  if (Connected()) {
    try {
      Disconnect();
    } catch (...) {
      // Nothing can be reported from a destructor; the session is freed.
    }
  }
  // Datasets that are still attached keep a pointer to this database; clearing it stops them from
  // reaching a freed object.
  for (TVdbDataSet* d : datasets_) d->database_ = nullptr;
  Registry& r = TheRegistry();
  std::lock_guard<std::recursive_mutex> lock(r.mutex);
  std::erase(r.databases, this);
}

// The database name follows a rename only while it equals the old component name and the database
// is disconnected. Example: both are "Db1" and the component is renamed to "Main", so the database
// name becomes "Main". A database name of "Sales" would stay.
void TVdbDatabase::SetName(const std::string& name) {
  const bool follows = database_name_ == Name();
  TComponent::SetName(name);
  if (follows && !Connected()) database_name_ = name;
}

void TVdbDatabase::CheckDisconnectedName() const {
  if (Connected()) throw EDatabaseError("Cannot change the database name when connected");
}

// An unchanged name returns before the connected check, so setting it again while connected does
// not throw. A non-empty name must differ, ignoring case, from every other registered database,
// connected or not; the empty name may repeat.
void TVdbDatabase::SetDatabaseName(const std::string& name) {
  if (name == database_name_) return;
  CheckDisconnectedName();
  if (!name.empty()) {
    Registry& r = TheRegistry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    for (TVdbDatabase* other : r.databases) {
      if (other != this && SameName(other->database_name_, name)) {
        throw EDatabaseError("VellixDB database with that name already exists.");
      }
    }
  }
  database_name_ = name;
}

// Turning it off is always allowed, even while connected. Turning it on needs a disconnected
// database that is the only database among its owner's components.
void TVdbDatabase::SetAutoDatabaseName(bool on) {
  if (on == auto_name_) return;
  if (!on) {
    auto_name_ = false;
    return;
  }
  CheckDisconnectedName();
  if (Owner() != nullptr) {
    for (TComponent* c : Owner()->Components()) {
      if (c != this && dynamic_cast<TVdbDatabase*>(c) != nullptr) {
        throw EDatabaseError(
            "Cannot enable AutoSessionName property with more than one session on a form or "
            "data-module");
      }
    }
  }
  // The name followed by "_" and a number above every one in use.
  int highest = 0;
  const std::string prefix = Name() + "_";
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    for (TVdbDatabase* other : r.databases) {
      const std::string& n = other->database_name_;
      // Example: Name "Db" with registered names "db_2", "Db_10" and "Db_x" gives highest 10 and
      // the new name "Db_11". Reading at most nine digits keeps stoi within int.
      if (n.size() <= prefix.size() || !SameName(n.substr(0, prefix.size()), prefix)) continue;
      const std::string digits = n.substr(prefix.size());
      if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(),
                                            [](char ch) { return ch >= '0' && ch <= '9'; })) {
        continue;
      }
      highest = std::max(highest, std::stoi(digits));
    }
  }
  auto_name_ = true;
  database_name_ = prefix + std::to_string(highest + 1);
  // Inactive datasets of the same owner move to the new name; active ones keep theirs.
  if (Owner() != nullptr) {
    for (TComponent* c : Owner()->Components()) {
      auto* dataset = dynamic_cast<TVdbDataSet*>(c);
      if (dataset != nullptr && dataset->DatabaseName() != database_name_ && !dataset->Active()) {
        dataset->SetDatabaseName(database_name_);
      }
    }
  }
}

// Location, exclusivity, read-only and database type only matter when opening. Changing one
// therefore disconnects, and the new value waits for the next Connect.
void TVdbDatabase::SetLocation(const std::string& location) {
  if (location == location_) return;
  if (Connected()) Disconnect();
  location_ = location;
}

void TVdbDatabase::SetExclusive(bool on) {
  if (on == exclusive_) return;
  if (Connected()) Disconnect();
  exclusive_ = on;
}

void TVdbDatabase::SetReadOnly(bool on) {
  if (on == read_only_) return;
  if (Connected()) Disconnect();
  read_only_ = on;
}

void TVdbDatabase::SetDatabaseType(TVdbDatabaseType type) {
  if (type == database_type_) return;
  if (Connected()) Disconnect();
  database_type_ = type;
}

// A live session gets the new size at once, paired with the current blob block size. The member
// changes only after that call, so an exception from the error path keeps the old size.
void TVdbDatabase::SetIndexPageSize(int32_t size) {
  if (Connected()) {
    const int16_t r = EngSetFileSizes(session_, size, blob_block_size_);
    if (r < 0) RaiseEngineError(session_, r, "Setting the file sizes");
  }
  index_page_size_ = size;
}

void TVdbDatabase::SetBlobBlockSize(int32_t size) {
  if (Connected()) {
    const int16_t r = EngSetFileSizes(session_, index_page_size_, size);
    if (r < 0) RaiseEngineError(session_, r, "Setting the file sizes");
  }
  blob_block_size_ = size;
}

std::string TVdbDatabase::DatabaseDirectory() const {
  return database_type_ == TVdbDatabaseType::dbtSingleFile ? "\\" : location_;
}

// The engine returns the length of the whole list. If that does not fit in 1024 bytes, the call is
// repeated with exactly that length plus one, e.g. 1500 gives a 1501-byte buffer. The list is
// converted from ANSI and split at commas with empty entries dropped, so "A,,B," yields A and B.
std::vector<std::string> TVdbDatabase::TableNames() const {
  if (!Connected()) throw EDatabaseError(Format("%s: Database is not connected", {Name()}));
  std::string buffer(1024, '\0');
  int32_t n = EngGetTableNames(session_, buffer.data(), static_cast<int32_t>(buffer.size()));
  if (n >= static_cast<int32_t>(buffer.size())) {
    buffer.assign(static_cast<size_t>(n) + 1, '\0');
    n = EngGetTableNames(session_, buffer.data(), static_cast<int32_t>(buffer.size()));
  }
  if (n < 0) RaiseEngineError(session_, static_cast<int16_t>(n), "Table names of " + Name());
  std::vector<std::string> out;
  const std::string list = AnsiToUtf8(buffer.substr(0, static_cast<size_t>(n)));
  for (size_t at = 0; at < list.size();) {
    const size_t comma = std::min(list.find(',', at), list.size());
    if (comma > at) out.push_back(list.substr(at, comma - at));
    at = comma + 1;
  }
  return out;
}

void TVdbDatabase::SetConnected(bool on) {
  if (on == Connected()) return;
  if (on) {
    Connect();
  } else {
    Disconnect();
  }
}

// BeforeConnect runs before the name is checked, so a handler can still supply a name. Only
// connected databases count as duplicates here.
void TVdbDatabase::Connect() {
  if (BeforeConnect) BeforeConnect(*this);
  if (database_name_.empty()) throw EDatabaseError(Format("%s: Database name missing.", {Name()}));
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    for (TVdbDatabase* other : r.databases) {
      if (other != this && other->Connected() && SameName(other->database_name_, database_name_)) {
        throw EDatabaseError(Format("Duplicate database name: \"%s\"", {database_name_}));
      }
    }
  }
  const int16_t session = EngCreateSession();
  if (session <= 0) {
    throw EVellixDBError(Format("Cannot create VellixDB session for \"%s\".", {location_}),
                         session);
  }
  // Mode bits are 1 for read-only, 2 for exclusive, and 4 for any flush mode other than fast.
  // Example: read-only with the default flush mode gives 5.
  int16_t mode = 0;
  if (read_only_) mode += 1;
  if (exclusive_) mode += 2;
  if (flush_mode_ != TVdbFlushMode::tfmFast) mode += 4;
  int16_t result = EngOpenDatabase(session, location_.c_str(), mode);
  // When the open returns VDB_DATABASE_NOT_FOUND and neither flag was requested, it is retried
  // with both bits added. Success stores read-only and exclusive in the members, so later connects
  // request them too.
  if (result == VDB_DATABASE_NOT_FOUND && !read_only_ && !exclusive_) {
    // Another process may hold the database: it can still be read.
    EngGetLastError(session, nullptr, nullptr, 0);
    result = EngOpenDatabase(session, location_.c_str(), static_cast<int16_t>(mode + 3));
    if (result == 0) {
      read_only_ = true;
      exclusive_ = true;
    }
  }
  if (result < 0) {
    uint16_t engine_code = 0;
    EngGetLastError(session, &engine_code, nullptr, 0);
    EngFreeSession(session);
    throw EVellixDBError(Format("Cannot open VellixDB database \"%s\"", {location_}), result,
                         engine_code);
  }
  // session_ is set only after a successful open. Any later failure goes through the catch below,
  // which frees the session, resets session_ to 0 and skips AfterConnect.
  session_ = session;
  try {
    VdbSessionParams params;
    std::memset(&params, 0, sizeof params);
    int16_t r = EngGetDefaultSessionParams(&params);
    if (r < 0) RaiseEngineError(session_, r, "Setting the session parameters");
    std::string dir = private_dir_.substr(0, kPrivateDirRoom);
    std::memset(params.private_dir, 0, sizeof params.private_dir);
    std::memcpy(params.private_dir, dir.data(), dir.size());
    r = EngSetSessionParams(session_, &params);
    if (r < 0) RaiseEngineError(session_, r, "Setting the session parameters");
    r = EngSetPasswordCallback(session_, &TVdbDatabase::PasswordCallback);
    if (r < 0) RaiseEngineError(session_, r, "Setting the session parameters");
    r = EngSetFileSizes(session_, index_page_size_, blob_block_size_);
    if (r < 0) RaiseEngineError(session_, r, "Setting the file sizes");
    const int16_t type = EngGetDatabaseType(session_);
    if (type < 0) RaiseEngineError(session_, type, "Reading the database type");
    // The engine's answer replaces the configured type: 1 means a single file, and anything else
    // means a directory.
    database_type_ = type == 1 ? TVdbDatabaseType::dbtSingleFile : TVdbDatabaseType::dbtDirectory;
  } catch (...) {
    EngCloseAll(session_);
    EngCloseFiles(session_);
    EngFreeSession(session_);
    session_ = 0;
    throw;
  }
  if (AfterConnect) AfterConnect(*this);
}

void TVdbDatabase::Disconnect() {
  if (BeforeDisconnect) BeforeDisconnect(*this);
  // The datasets close last opened first; what one cannot write is
  // reported once the session is gone.
  std::exception_ptr first_error;
  // A copy is walked in case closing a dataset changes datasets_. The session is freed even when a
  // dataset fails to close; only the first error is rethrown, after AfterDisconnect.
  const std::vector<TVdbDataSet*> datasets = datasets_;
  for (auto it = datasets.rbegin(); it != datasets.rend(); ++it) {
    try {
      (*it)->Close();
    } catch (...) {
      if (!first_error) first_error = std::current_exception();
    }
  }
  EngCloseAll(session_);
  EngCloseFiles(session_);
  EngFreeSession(session_);
  session_ = 0;
  if (AfterDisconnect) AfterDisconnect(*this);
  if (first_error) std::rethrow_exception(first_error);
}

void TVdbDatabase::AttachDataSet(TVdbDataSet* dataset) {
  if (std::find(datasets_.begin(), datasets_.end(), dataset) == datasets_.end()) {
    datasets_.push_back(dataset);
  }
}

void TVdbDatabase::DetachDataSet(TVdbDataSet* dataset) {
  std::erase(datasets_, dataset);
}

// The instance's OnPassword takes precedence. Otherwise the process-wide handler is copied under
// the lock and called without holding it. A false answer leaves password and key untouched. The
// password is uppercased byte by byte and cut to 40 characters.
bool TVdbDatabase::AskPassword(const std::string& table_name, std::string& password, int32_t& key) {
  bool retry = false;
  std::string given;
  int32_t given_key = 0;
  if (OnPassword) {
    OnPassword(*this, table_name, given, given_key, retry);
  } else {
    TVdbPasswordHandler handler;
    {
      Registry& r = TheRegistry();
      std::lock_guard<std::recursive_mutex> lock(r.mutex);
      handler = r.password_handler;
    }
    if (!handler) return false;
    retry = handler(table_name, given, given_key);
  }
  if (!retry) return false;
  for (char& ch : given) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (given.size() > kPasswordRoom) given.resize(kPasswordRoom);
  password = given;
  key = given_key;
  return true;
}

// The database is found by its positive session number; without one, the process-wide handler
// answers directly. The result is 1 when no password comes, the buffer is null, the text has no
// ANSI form, or anything threw. The write zeroes kPasswordRoom + 1 bytes, so the buffer must hold
// 41.
int16_t TVdbDatabase::PasswordCallback(int16_t session, const char* table_name, char* password,
                                       int32_t* key) {
  // Called by the engine: nothing may be thrown back into it.
  try {
    TVdbDatabase* db = nullptr;
    {
      Registry& r = TheRegistry();
      std::lock_guard<std::recursive_mutex> lock(r.mutex);
      for (TVdbDatabase* d : r.databases) {
        if (d->session_ == session && d->session_ > 0) {
          db = d;
          break;
        }
      }
    }
    std::string given;
    int32_t given_key = 0;
    const std::string table = AnsiToUtf8(table_name != nullptr ? table_name : "");
    bool ok = false;
    if (db != nullptr) {
      ok = db->AskPassword(table, given, given_key);
    } else {
      TVdbPasswordHandler handler;
      {
        Registry& r = TheRegistry();
        std::lock_guard<std::recursive_mutex> lock(r.mutex);
        handler = r.password_handler;
      }
      if (handler && handler(table, given, given_key)) {
        for (char& ch : given) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (given.size() > kPasswordRoom) given.resize(kPasswordRoom);
        ok = true;
      }
    }
    if (!ok || password == nullptr) return 1;
    const std::optional<std::string> ansi = Utf8ToAnsi(given);
    if (!ansi) return 1;
    std::memset(password, 0, kPasswordRoom + 1);
    std::memcpy(password, ansi->data(), std::min(ansi->size(), kPasswordRoom));
    if (key != nullptr) *key = given_key;
    return 0;
  } catch (...) {
    return 1;
  }
}

// This handler is used by databases without OnPassword and by sessions that no registered database
// owns.
void TVdbDatabase::SetPasswordHandler(TVdbPasswordHandler handler) {
  Registry& r = TheRegistry();
  std::lock_guard<std::recursive_mutex> lock(r.mutex);
  r.password_handler = std::move(handler);
}

void TVdbDatabase::CreateDatabase(const std::string& path) {
  const int16_t r = EngCreateDatabase(path.c_str());
  if (r < 0) {
    char text[256] = {};
    EngGetErrorText(r, text, sizeof text);
    throw EVellixDBError(
        Format("Cannot create VellixDB database \"%s\": %s.", {path, AnsiToUtf8(text)}), r);
  }
}

// An empty name matches nothing. Otherwise the first registered database whose name matches,
// ignoring case, is returned.
TVdbDatabase* TVdbDatabase::Find(std::string_view database_name) {
  Registry& r = TheRegistry();
  std::lock_guard<std::recursive_mutex> lock(r.mutex);
  for (TVdbDatabase* d : r.databases) {
    if (!database_name.empty() && SameName(d->database_name_, database_name)) return d;
  }
  return nullptr;
}

// Lookup runs in this order: a database by name; then, for an existing file path, one located
// exactly there, or a new owner-less one named and located at the path and kept for the process's
// life; then the first registered database. The new database's constructor locks the registry
// again, which the recursive mutex allows. The chosen database is connected before it is returned.
TVdbDatabase& TVdbDatabase::DatabaseFor(std::string_view database_name) {
  TVdbDatabase* db = Find(database_name);
  Registry& r = TheRegistry();
  if (db == nullptr && IsFile(std::string(database_name))) {
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    for (TVdbDatabase* d : r.databases) {
      if (d->location_ == database_name) {
        db = d;
        break;
      }
    }
    if (db == nullptr) {
      const std::string path(database_name);
      auto made = std::make_unique<TVdbDatabase>(nullptr, path);
      made->location_ = path;
      db = made.get();
      r.implicit.push_back(std::move(made));
    }
  }
  if (db == nullptr) {
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    if (!r.databases.empty()) db = r.databases.front();
  }
  if (db == nullptr) {
    throw EDatabaseError(
        Format("No VellixDB database for the database name \"%s\"", {std::string(database_name)}));
  }
  db->SetConnected(true);
  return *db;
}

}  // namespace vdb::data
