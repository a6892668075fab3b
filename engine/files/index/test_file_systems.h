// The file systems the index tests run on: an OS directory and a container.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/files/fs/os_file_system.h"
#include "engine/files/fs/test_dir.h"

namespace vdb {

enum class FsKind { kOs };

inline std::vector<FsKind> AllFsKinds() {
  return {FsKind::kOs};
}

inline std::string FsKindName(FsKind kind) {
  switch (kind) {
    case FsKind::kOs:
      return "Os";
  }
  return "Unknown";
}

class TestFileSystem {
 public:
  virtual ~TestFileSystem() = default;
  virtual TnvFileSystem* fs() = 0;
};

class OsTestFileSystem : public TestFileSystem {
 public:
  OsTestFileSystem() { fs_.SetRootDir(dir_.path()); }
  TnvFileSystem* fs() override { return &fs_; }
  const TestDir& dir() const { return dir_; }

 private:
  TestDir dir_;
  TnvOSFileSystem fs_;
};

inline std::unique_ptr<TestFileSystem> MakeTestFileSystem(FsKind kind) {
  switch (kind) {
    case FsKind::kOs:
      break;
  }
  return std::make_unique<OsTestFileSystem>();
}

}  // namespace vdb
