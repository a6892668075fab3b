// A language driver: a library that replaces the built-in text comparison.
//
// Drivers are looked for only in the program's own directory, and only under
// a name of one to three letters or digits, so that no name can reach a
// library elsewhere.
#pragma once

#include <cstdint>
#include <string>

namespace vdb {

using TVdbGetVersionFn = int32_t (*)();
using TVdbCompareStrLFn = int32_t (*)(const char* s1, const char* s2, int32_t len2, int32_t len1,
                                      int32_t flags);
using TVdbCompareStrWFn = int32_t (*)(const char16_t* s1, const char16_t* s2, int32_t len2,
                                      int32_t len1, int32_t flags);

struct TVdbDriverEntries {
  TVdbGetVersionFn get_version = nullptr;
  TVdbCompareStrLFn compare_l = nullptr;
  TVdbCompareStrWFn compare_w = nullptr;
};

// Whether name may name a driver: one to three ASCII letters or digits.
bool IsValidDriverName(const std::string& name);

// The directory the running program was loaded from, with a trailing "/".
std::string ProgramDirectory();

// Owns a loaded driver library.
class TVdbDriverLibrary {
 public:
  TVdbDriverLibrary() = default;
  ~TVdbDriverLibrary();
  TVdbDriverLibrary(const TVdbDriverLibrary&) = delete;
  TVdbDriverLibrary& operator=(const TVdbDriverLibrary&) = delete;

  // Loads "VdbLDr60.<name>" from the program's directory and looks up the
  // three entry points. False when the name is not valid, the file cannot be
  // loaded or an entry point is missing.
  bool Load(const std::string& name, TVdbDriverEntries& entries);
  void Release();

 private:
  void* handle_ = nullptr;
};

}  // namespace vdb
