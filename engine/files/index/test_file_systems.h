// The file systems the index tests run on: an OS directory and a container.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/files/container/compound_create.h"
#include "engine/files/container/compound_file_intf.h"
#include "engine/files/fs/os_file_system.h"
#include "engine/files/fs/test_dir.h"

namespace vdb {

enum class FsKind { kOs, kContainer };

// Lists both kinds, the OS directory first.
inline std::vector<FsKind> AllFsKinds() {
  return {FsKind::kOs, FsKind::kContainer};
}

inline std::string FsKindName(FsKind kind) {
  return kind == FsKind::kOs ? "Os" : "Container";
}

// Owns one file system and the temporary directory behind it; the pointer from fs() lives as long
// as this object.
class TestFileSystem {
 public:
  virtual ~TestFileSystem() = default;
  virtual TnvFileSystem* fs() = 0;
};

class OsTestFileSystem : public TestFileSystem {
 public:
  // dir_ is declared before fs_, so the directory exists when its path becomes the root, and it
  // outlives fs_.
  OsTestFileSystem() { fs_.SetRootDir(dir_.path()); }
  TnvFileSystem* fs() override { return &fs_; }

 private:
  TestDir dir_;
  TnvOSFileSystem fs_;
};

// A fresh container file in a temporary directory, with one connection.
class ContainerTestFileSystem : public TestFileSystem {
 public:
  // When the container cannot be created, fs_ is left unopened and the destructor skips Close.
  ContainerTestFileSystem() : path_(dir_ / "Index.vdbd") {
    if (CreateCompoundFile(path_) == 0) {
      fs_.SetFileName(path_);
      fs_.Open();
    }
  }
  ~ContainerTestFileSystem() override {
    if (fs_.IsOpen()) fs_.Close();
  }
  TnvFileSystem* fs() override { return &fs_; }

 private:
  TestDir dir_;
  std::string path_;
  TnvCompoundFileIntf fs_;
};

inline std::unique_ptr<TestFileSystem> MakeTestFileSystem(FsKind kind) {
  // Any kind other than kContainer yields the OS directory.
  if (kind == FsKind::kContainer) return std::make_unique<ContainerTestFileSystem>();
  return std::make_unique<OsTestFileSystem>();
}

}  // namespace vdb
