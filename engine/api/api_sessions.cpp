// The interface's sessions and databases: creating and freeing sessions,
// opening and closing databases, session parameters and the errors a
// session hands out.
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "engine/api/api_support.h"
#include "engine/api/engine_messages.h"
#include "engine/api/interface_messages.h"
#include "engine/api/statement_list.h"
#include "engine/cursor/cursor_table.h"
#include "engine/files/container/compound_create.h"
#include "engine/files/container/compound_file_list.h"
#include "engine/files/fs/os_env.h"
#include "engine/table/relation_list.h"

namespace vdb::api {

namespace {

constexpr int16_t kErrNotFound = 37;
constexpr size_t kMaxPrivateDir = 128;
constexpr size_t kMaxUserName = 40;
constexpr int32_t kMaxConnectionId = 2147483646;
constexpr char kSharedFallback[] = "/tmp/vellixdb-";

// The private directory when none is given: the engine's directory in the
// user's cache (XDG), else one of the user's own in /tmp.
std::string DefaultPrivateDir() {
  std::string base;
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache != nullptr && cache[0] == '/') {
    base = cache;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    base = std::string(home) + "/.cache";
  }
  std::string dir = base.empty() ? std::string() : base + "/vellixdb";
  if (dir.empty() || dir.size() > kMaxPrivateDir) {
    dir = kSharedFallback + std::to_string(static_cast<unsigned long>(getuid()));
  }
  return dir;
}

// Creates a private directory (only its owner may enter one the engine
// makes). False when it does not exist afterwards, or when it is the
// fallback in the shared /tmp and another user could have made it or may
// look into it: what the engine keeps there would be theirs to read or to
// replace.
bool MakePrivateDir(const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const bool shared = dir.rfind(kSharedFallback, 0) == 0;
  if (shared) {
    if (mkdir(dir.c_str(), S_IRWXU) != 0 && errno != EEXIST) return false;
    struct stat st {};
    return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
           (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
  }
  if (fs::is_directory(dir, ec)) return true;
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir, ec)) return false;
  chmod(dir.c_str(), S_IRWXU);
  return true;
}

// Whether a directory lies on a network file system (for the lock path
// "AUTO").
bool IsNetworkDir(const std::string& dir) {
  struct statfs info;
  if (statfs(dir.empty() ? "." : dir.c_str(), &info) != 0) return false;
  switch (static_cast<uint32_t>(info.f_type)) {
    case 0x6969u:      // NFS
    case 0x517Bu:      // SMB
    case 0xFF534D42u:  // CIFS
    case 0xFE534D42u:  // SMB2
    case 0x73757245u:  // Coda
    case 0x5346414Fu:  // AFS
    case 0x01021997u:  // 9P
    case 0x00C36400u:  // Ceph
    case 0x564Cu:      // NCP
      return true;
    default:
      return false;
  }
}

// A parameter list: entries separated by ";" or line breaks.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> entries;
  std::string entry;
  auto flush = [&]() {
    const size_t b = entry.find_first_not_of(" \t");
    if (b != std::string::npos) {
      const size_t e = entry.find_last_not_of(" \t");
      entries.push_back(entry.substr(b, e - b + 1));
    }
    entry.clear();
  };
  for (char c : text) {
    if (c == ';' || c == '\n' || c == '\r') {
      flush();
    } else {
      entry.push_back(c);
    }
  }
  flush();
  return entries;
}

std::string FieldText(const char* field, size_t room) {
  size_t n = 0;
  while (n < room && field[n] != 0) ++n;
  return std::string(field, n);
}

void StoreField(const std::string& text, char* field, size_t room) {
  std::memset(field, 0, room);
  std::memcpy(field, text.data(), std::min(text.size(), room - 1));
}

// A program that ends through exit() or by returning from main without
// closing its databases keeps what it posted: every session closes its
// tables (writing back what they hold) before the process's statics go.
void CloseEverySessionAtExit() {
  for (int16_t handle : TSessionList::Instance().Handles()) {
    TApiSession* s = TSessionList::Instance().Get(handle);
    // A session a forked child inherited is its parent's to close.
    if (s == nullptr || !s->session.Connected() || s->process != VdbEnv().ProcessId()) continue;
    try {
      TStatementList::Instance().UnprepareAll(*s);
      s->session.CloseAll();
    } catch (...) {
      // Nothing can be reported at exit; the next open finds the journal.
    }
  }
}

void CloseSessionsAtExit() {
  static std::once_flag once;
  std::call_once(once, []() {
    // The process-wide tables closing uses are made first, so that they are
    // destroyed only after the handler ran.
    TRelationList::Instance();
    TVdbCursorTable::Instance();
    TnvCompoundFileList::Count();
    std::atexit(CloseEverySessionAtExit);
  });
}

}  // namespace

}  // namespace vdb::api

using namespace vdb;
using namespace vdb::api;

extern "C" {

int16_t EngGetVersion(void) {
  return VELLIXDB_VERSION;
}

int16_t EngCreateSession(void) {
  return Guarded<int16_t>([]() -> int16_t {
    CloseSessionsAtExit();
    const int16_t handle = TSessionList::Instance().Create();
    return handle > 0 ? handle : kCouldNotCreateSession;
  });
}

int16_t EngOpenDatabase(int16_t session, const char* location, int16_t flags) {
  return Guarded<int16_t>([&]() -> int16_t {
    TApiSession* s = PresentSession(session);
    if (s == nullptr) return kBadSession;
    PopPushedPositions(*s);
    TStatementList::Instance().UnprepareAll(*s);
    const std::string where = TextOf(location);
    const int16_t r = s->session.OpenDatabase(where, static_cast<uint8_t>(flags & 7));
    if (r < 0) {
      s->open_error = static_cast<int16_t>(-r);
      s->open_message = FormatEngineMessage(s->open_error, where);
      return r == -kErrNotFound ? kDatabaseNotFound : kCouldNotCreateSession;
    }
    s->open_error = 0;
    s->open_message.clear();
    TVdbServices& services = s->session.Services();
    const std::string dir = DefaultPrivateDir();
    services.SetTempDir(MakePrivateDir(dir) ? dir : std::string());
    s->session.Connection().is_network_dir = IsNetworkDir;
    s->session.Connection().lock_paths = {"AUTO"};
    return kOk;
  });
}

int16_t EngCreateDatabase(const char* path) {
  return Guarded<int16_t>([&]() -> int16_t {
    const std::string where = TextOf(path);
    if (where.empty()) return kCannotCreateFile;
    return CreateCompoundFile(where) == 0 ? kOk : kCannotCreateFile;
  });
}

int16_t EngSetSessionParams(int16_t session, const VdbSessionParams* params) {
  return Guarded<int16_t>([&]() -> int16_t {
    TApiSession* s = ConnectedSession(session);
    if (s == nullptr) return kBadSession;
    if (params == nullptr) return kUnspecified;
    TVdbRelationSession& connection = s->session.Connection();
    std::string dir = FieldText(params->private_dir, kMaxPrivateDir);
    if (dir.empty()) dir = DefaultPrivateDir();
    if (!MakePrivateDir(dir)) return kCannotCreateFile;
    s->session.Services().SetTempDir(dir);
    connection.lock_paths = SplitList(FieldText(params->lock_paths, sizeof params->lock_paths));
    connection.read_only_paths =
        SplitList(FieldText(params->read_only_paths, sizeof params->read_only_paths));
    connection.connection_id = params->connection_id;
    connection.user_name = FieldText(params->user_name, kMaxUserName);
    return kOk;
  });
}

int16_t EngGetDefaultSessionParams(VdbSessionParams* params) {
  return Guarded<int16_t>([&]() -> int16_t {
    if (params == nullptr) return kUnspecified;
    std::memset(params, 0, sizeof *params);
    StoreField("AUTO", params->lock_paths, sizeof params->lock_paths);
    StoreField(DefaultPrivateDir(), params->private_dir, sizeof params->private_dir);
    params->connection_id =
        static_cast<int32_t>(VdbEnv().Random(static_cast<uint32_t>(kMaxConnectionId) + 1));
    StoreField("Undefined", params->user_name, sizeof params->user_name);
    return kOk;
  });
}

int16_t EngSetPasswordCallback(int16_t session, VdbPasswordCallback callback) {
  return Guarded<int16_t>([&]() -> int16_t {
    TApiSession* s = ConnectedSession(session);
    if (s == nullptr) return kBadSession;
    s->password = callback;
    // Statements open the tables they name themselves: a protected one asks
    // the same callback.
    if (callback == nullptr) {
      s->session.SetPasswordSource(nullptr);
    } else {
      s->session.SetPasswordSource(
          [session, callback](const std::string& table, std::string& password, int32_t& key) {
            char asked[kCallbackPassword + 1] = {};
            int32_t asked_key = key;
            if (callback(session, table.c_str(), asked, &asked_key) != 0) return false;
            asked[kCallbackPassword] = 0;
            password = std::string(asked).substr(0, kPasswordRoom);
            key = asked_key;
            return true;
          });
    }
    return kOk;
  });
}

int16_t EngSetFileSizes(int16_t session, int32_t index_page_size, int32_t blob_block_size) {
  return Guarded<int16_t>([&]() -> int16_t {
    TApiSession* s = ConnectedSession(session);
    if (s == nullptr) return kBadSession;
    TVdbServices& services = s->session.Services();
    if (index_page_size == 0) index_page_size = services.IndexPageSize();
    if (blob_block_size == 0) blob_block_size = services.BlobBlockSize();
    if (index_page_size < 512 || index_page_size > 65535 || blob_block_size < 16 ||
        blob_block_size > 65535) {
      return kUnspecified;
    }
    services.SetFileSizes(index_page_size, blob_block_size);
    return kOk;
  });
}

int16_t EngGetDatabaseType(int16_t session) {
  return Guarded<int16_t>([&]() -> int16_t {
    TApiSession* s = ConnectedSession(session);
    if (s == nullptr) return kBadSession;
    return s->session.IsContainer() ? 1 : 0;
  });
}

int16_t EngGetLastError(int16_t session, uint16_t* code, char* text, int32_t size) {
  return Guarded<int16_t>([&]() -> int16_t {
    TApiSession* s = PresentSession(session);
    if (s == nullptr) return kBadSession;
    uint16_t number = 0;
    std::string message;
    if (s->session.Connected()) {
      TVdbServices& services = s->session.Services();
      number = static_cast<uint16_t>(-services.LastError());
      message = services.LastMessage();
      services.ClearError();
    } else {
      number = static_cast<uint16_t>(s->open_error);
      message = s->open_message;
    }
    s->open_error = 0;
    s->open_message.clear();
    if (code != nullptr) *code = number;
    CopyText(message, text, size);
    return kOk;
  });
}

int16_t EngGetErrorText(int16_t code, char* text, int32_t size) {
  return Guarded<int16_t>([&]() -> int16_t {
    CopyText(InterfaceMessage(code), text, size);
    return kOk;
  });
}

int16_t EngCloseAll(int16_t session) {
  return Guarded<int16_t>([&]() -> int16_t {
    TApiSession* s = ConnectedSession(session);
    if (s == nullptr) return kBadSession;
    PopPushedPositions(*s);
    TStatementList::Instance().UnprepareAll(*s);
    s->session.CloseTables();
    return kOk;
  });
}

int16_t EngCloseFiles(int16_t session) {
  return Guarded<int16_t>([&]() -> int16_t {
    TApiSession* s = ConnectedSession(session);
    if (s == nullptr) return kBadSession;
    PopPushedPositions(*s);
    TStatementList::Instance().UnprepareAll(*s);
    s->session.CloseAll();
    return kOk;
  });
}

int16_t EngFreeSession(int16_t session) {
  return Guarded<int16_t>([&]() -> int16_t {
    // The session's statements go first: they unprepare on its tables.
    if (TApiSession* s = PresentSession(session)) TStatementList::Instance().FreeAll(*s);
    return TSessionList::Instance().Free(session) ? kOk : kBadSession;
  });
}

}  // extern "C"
