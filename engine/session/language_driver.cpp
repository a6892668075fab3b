/*
 * Finds and loads a language driver library. The name must be one to three ASCII letters or
 * digits, and the path is built from the running program's own directory. The three comparison
 * entry points are then resolved. A failure at any step leaves no library open and all entries
 * null.
 */
#include "engine/session/language_driver.h"

#include <dlfcn.h>
#include <unistd.h>

#include <vector>

namespace vdb {

bool IsValidDriverName(const std::string& name) {
  if (name.empty() || name.size() > 3) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

std::string ProgramDirectory() {
  std::vector<char> buf(4096);
  // readlink writes no terminating null and answers -1 on failure, so the length it answers bounds
  // the copy.
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return std::string();
  std::string path(buf.data(), static_cast<size_t>(n));
  // The directory keeps its trailing slash, so a file name can be appended directly. A path with
  // no slash gives empty text, which Load treats as failure.
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return path.substr(0, slash + 1);
}

TVdbDriverLibrary::~TVdbDriverLibrary() {
  Release();
}

bool TVdbDriverLibrary::Load(const std::string& name, TVdbDriverEntries& entries) {
  // Any library already held is closed and the entries cleared first, so a failed Load leaves this
  // object holding nothing.
  Release();
  entries = TVdbDriverEntries{};
  if (!IsValidDriverName(name)) return false;
  std::string dir = ProgramDirectory();
  if (dir.empty()) return false;
  // An absolute path: dlopen then never searches other directories.
  std::string path = dir + "VdbLDr60." + name;
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) return false;
  entries.get_version = reinterpret_cast<TVdbGetVersionFn>(dlsym(handle_, "GetVersion"));
  entries.compare_l = reinterpret_cast<TVdbCompareStrLFn>(dlsym(handle_, "CompareStrL"));
  entries.compare_w = reinterpret_cast<TVdbCompareStrWFn>(dlsym(handle_, "CompareStrW"));
  if (entries.get_version == nullptr || entries.compare_l == nullptr ||
      entries.compare_w == nullptr) {
    Release();
    entries = TVdbDriverEntries{};
    return false;
  }
  return true;
}

void TVdbDriverLibrary::Release() {
  if (handle_ != nullptr) dlclose(handle_);
  handle_ = nullptr;
}

}  // namespace vdb
