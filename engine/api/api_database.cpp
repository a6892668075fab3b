// What the interface tells about a whole database beyond the design's
// functions, for tools such as the SQL shell: the tables it holds and its
// integrity check.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "engine/api/api_support.h"
#include "engine/check/database_check.h"
#include "engine/files/fs/file_system.h"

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

}  // namespace

}  // namespace vdb::api

using namespace vdb;
using namespace vdb::api;

extern "C" {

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

int16_t EngCheckDatabase(const char* path, VdbReportCallback report, void* context) {
  return Guarded<int16_t>([&]() -> int16_t {
    const std::string where = TextOf(path);
    if (where.empty()) return kDatabaseNotFound;
    TVdbCheckReport result;
    const int status = CheckDatabase(where, result);
    if (report != nullptr) {
      for (const std::string& line : result.Lines()) report(line.c_str(), context);
    }
    if (status == TVdbCheckReport::kCannotOpen) return kDatabaseNotFound;
    return status == TVdbCheckReport::kClean ? int16_t{0} : int16_t{1};
  });
}

}  // extern "C"
