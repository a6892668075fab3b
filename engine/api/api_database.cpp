// The interface's functions about a whole database beyond the single
// table: its cache budget, the tables it holds, transactions on a table, a consistent copy of
// a single-file database, and the integrity check of a database that need
// not be open.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/api/api_support.h"
#include "engine/check/check_report.h"
#include "engine/check/database_check.h"
#include "engine/cursor/cursor_hooks.h"
#include "engine/cursor/cursor_table.h"
#include "engine/files/container/compound_file_impl.h"
#include "engine/files/container/compound_file_intf.h"
#include "engine/files/container/compound_format.h"
#include "engine/files/fs/os_file_system.h"

namespace vdb::api {

namespace {

bool EndsWith(const std::string& name, const char* ext) {
  const std::string e = ext;
  if (name.size() <= e.size()) return false;
  for (size_t i = 0; i < e.size(); ++i) {
    const char c = name[name.size() - e.size() + i];
    if (std::tolower(static_cast<unsigned char>(c)) != e[i]) return false;
  }
  return true;
}

// How long a copy or a check waits for another process's commit to end.
constexpr auto kLockPatience = std::chrono::seconds(5);
constexpr auto kLockPause = std::chrono::milliseconds(10);
constexpr int32_t kCopyBlock = 1 << 16;

bool Retried(const std::function<bool()>& attempt) {
  const auto give_up = std::chrono::steady_clock::now() + kLockPatience;
  while (!attempt()) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(kLockPause);
  }
  return true;
}

// After a rollback the table's records are what they were at the begin:
// every cursor on it finds its place again and is read afresh.
void CursorsFollowRollback(TApiSession& s, const TVdbRelation& r) {
  TVdbCursorTable::Instance().ForEach([](TVdbCursor& c) { c.Resync(); });
  NotifyChange(s.session.Number(), static_cast<uint8_t>(r.RelationNumber), 0);
}

// Copies the container file under its read transaction: the critical
// section keeps this process's writers out and the shared byte lock keeps
// other processes' commits out, so the file holds one committed state.
int16_t CopyContainer(TnvCompoundFileIntf& fs, const std::string& target) {
  TnvCompoundFileImpl* c = fs.container();
  TnvOSFileSystem os;
  const int32_t in = os.FileOpen(c->file_name(), fmOpenRead);
  if (in < 0) return kCannotOpenTable;
  // A copy is never readable by more than its owner, whatever the
  // original allows.
  const int32_t out = os.FileCreateNew(target, os.FilePermissions(in) & 0600);
  if (out < 0) {
    os.FileClose(in);
    return kCannotCreateFile;
  }
  int16_t result = kOk;
  if (!c->read_only() && !c->CommitNow()) result = kEngineFailure;
  const int32_t slot = fs.client_slot();
  if (result == kOk && !Retried([&] { return c->BeginRead(slot); })) result = kBusyOrTooSmall;
  if (result == kOk) {
    std::vector<uint8_t> block(kCopyBlock);
    try {
      const int64_t size = os.FileSize(in);
      for (int64_t at = 0; at < size && result == kOk; at += kCopyBlock) {
        const auto want = static_cast<int32_t>(std::min<int64_t>(kCopyBlock, size - at));
        if (os.FileRead(in, block.data(), want, at) != want ||
            os.FileWrite(out, block.data(), want, at) != want) {
          result = kCannotCreateFile;
        }
      }
    } catch (...) {
      c->EndRead(slot);
      throw;
    }
    c->EndRead(slot);
  }
  if (result == kOk && !os.FileSync(out)) result = kCannotCreateFile;
  os.FileClose(out);
  os.FileClose(in);
  if (result != kOk) os.DeleteFile(target);
  return result;
}

}  // namespace

}  // namespace vdb::api

using namespace vdb;
using namespace vdb::api;

extern "C" {

int16_t EngSetCacheBudget(int16_t session, int64_t bytes) {
  return Guarded<int16_t>([&]() -> int16_t {
    TApiSession* s = ConnectedSession(session);
    if (s == nullptr) return kBadSession;
    if (bytes < kCfPageSize) return kUnspecified;
    TnvFileSystem* fs = s->session.Services().DatabaseFileSystem();
    if (fs != nullptr) fs->SetCacheBudget(bytes);
    return kOk;
  });
}

int32_t EngGetTableNames(int16_t session, char* buffer, int32_t size) {
  return Guarded<int32_t>([&]() -> int32_t {
    TApiSession* s = ConnectedSession(session);
    if (s == nullptr) return kBadSession;
    TnvFileSystem* fs = s->session.Services().DatabaseFileSystem();
    std::vector<std::string> names;
    if (fs != nullptr) {
      TnvFindFileRec rec;
      for (bool more = fs->FindFirst("*", faAnyFile & ~faDirectory, rec); more;
           more = fs->FindNext(rec)) {
        if ((rec.Attr & faDirectory) != 0) continue;
        // A table is its data file; a relation table keeps its extension,
        // which opening it needs.
        if (EndsWith(rec.Name, ".dat")) {
          names.push_back(rec.Name.substr(0, rec.Name.size() - 4));
        } else if (EndsWith(rec.Name, ".rel")) {
          names.push_back(rec.Name);
        }
      }
      fs->FindClose(rec);
    }
    std::sort(names.begin(), names.end());
    std::string list;
    for (const std::string& n : names) {
      if (!list.empty()) list += ",";
      list += n;
    }
    CopyText(list, buffer, size);
    return static_cast<int32_t>(list.size());
  });
}

int16_t EngBeginTransaction(int16_t table) {
  return Guarded<int16_t>([&]() -> int16_t {
    TApiSession* s = nullptr;
    TVdbRelation* r = OpenRelation(table, &s);
    if (r == nullptr) return kBadRelation;
    if ((r->Rights & (kRightWrite | kRightModify)) == 0) return kInvalidAccess;
    if (r->InTransaction) return kWrongContext;
    const int16_t code = r->BeginTransaction();
    return code == 0 ? kOk : kLocked;
  });
}

int16_t EngCommitTransaction(int16_t table) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbRelation* r = OpenRelation(table);
    if (r == nullptr) return kBadRelation;
    if (!r->InTransaction) return kWrongContext;
    return r->EndTransaction() == 0 ? kOk : kEngineFailure;
  });
}

int16_t EngRollbackTransaction(int16_t table) {
  return Guarded<int16_t>([&]() -> int16_t {
    TApiSession* s = nullptr;
    TVdbRelation* r = OpenRelation(table, &s);
    if (r == nullptr) return kBadRelation;
    if (!r->InTransaction) return kWrongContext;
    const int16_t undone = r->RollbackTransaction();
    // The transaction ends either way: a rollback that failed is finished
    // by the next open, which finds the journal.
    const int16_t ended = r->EndTransaction();
    CursorsFollowRollback(*s, *r);
    return undone == 0 && ended == 0 ? kOk : kEngineFailure;
  });
}

int16_t EngInTransaction(int16_t table) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbRelation* r = OpenRelation(table);
    if (r == nullptr) return kBadRelation;
    return r->InTransaction ? 1 : 0;
  });
}

int16_t EngBackupDatabase(int16_t session, const char* target) {
  return Guarded<int16_t>([&]() -> int16_t {
    TApiSession* s = ConnectedSession(session);
    if (s == nullptr) return kBadSession;
    auto* fs = dynamic_cast<TnvCompoundFileIntf*>(s->session.Services().DatabaseFileSystem());
    if (fs == nullptr || !fs->IsOpen()) return kWrongContext;
    const std::string name = TextOf(target);
    if (name.empty()) return kCannotCreateFile;
    return CopyContainer(*fs, name);
  });
}

int16_t EngCheckDatabase(const char* path, VdbCheckCallback callback, void* user) {
  return Guarded<int16_t>([&]() -> int16_t {
    const std::string where = TextOf(path);
    if (where.empty()) {
      // Not the current directory: a caller that names nothing checks nothing.
      if (callback != nullptr) callback(user, 1, "", "", "no database named");
      return static_cast<int16_t>(TVdbCheckReport::kCannotOpen);
    }
    TnvOSFileSystem os;
    TnvFindFileRec rec;
    const bool found = os.FindFirst(where, faAnyFile, rec);
    const bool single_file = found && (rec.Attr & faDirectory) == 0;
    os.FindClose(rec);
    int32_t held = -1;
    if (single_file) {
      // A commit needs every lock byte; one shared byte keeps commits out.
      held = os.FileOpen(where, fmOpenRead);
      if (held >= 0 &&
          !Retried([&] { return os.LockRange(held, false, kCfLockFirst, kCfLockFirst + 1) > 0; })) {
        os.FileClose(held);
        return kBusyOrTooSmall;
      }
    }
    TVdbCheckReport report;
    int status = TVdbCheckReport::kCannotOpen;
    try {
      status = CheckDatabase(where, report);
    } catch (...) {
      if (held >= 0) os.FileClose(held);
      throw;
    }
    if (held >= 0) {
      os.UnlockRange(held, false, kCfLockFirst, kCfLockFirst + 1);
      os.FileClose(held);
    }
    if (callback != nullptr) {
      for (const TVdbCheckFinding& f : report.findings())
        callback(user, f.fault ? 1 : 0, f.file.c_str(), f.position.c_str(), f.text.c_str());
    }
    return static_cast<int16_t>(status);
  });
}

}  // extern "C"
