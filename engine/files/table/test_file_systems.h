// File systems the file-format tests run over, and helpers to look at the
// bytes of a file through the file-system interface (so the same checks hold
// for an OS directory and for a container).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/files/container/compound_create.h"
#include "engine/files/container/compound_file_intf.h"
#include "engine/files/fs/file_system.h"
#include "engine/files/fs/os_file_system.h"
#include "engine/files/fs/test_dir.h"
#include "engine/util/error_sink.h"

namespace vdb::testing_fs {

enum class FsKind { kOsDirectory, kContainer };

inline std::string FsKindName(const ::testing::TestParamInfo<FsKind>& info) {
  switch (info.param) {
    case FsKind::kOsDirectory:
      return "OsDirectory";
    case FsKind::kContainer:
      return "Container";
  }
  return "Unknown";
}

inline std::vector<FsKind> AllFsKinds() {
  return {FsKind::kOsDirectory, FsKind::kContainer};
}

// A file system of the given kind living in a fresh temporary directory: the
// directory itself, or a container file in it.
class TestFileSystem {
 public:
  explicit TestFileSystem(FsKind kind) {
    switch (kind) {
      case FsKind::kOsDirectory: {
        auto os = std::make_unique<TnvOSFileSystem>();
        os->SetRootDir(dir_.path());
        fs_ = std::move(os);
        break;
      }
      case FsKind::kContainer: {
        const std::string path = dir_ / "ToDo.vdbd";
        EXPECT_EQ(CreateCompoundFile(path), 0);
        auto container = std::make_unique<TnvCompoundFileIntf>(path);
        container->Open();
        fs_ = std::move(container);
        break;
      }
    }
  }
  ~TestFileSystem() { fs_->Close(); }
  TnvFileSystem* get() { return fs_.get(); }

 private:
  TestDir dir_;
  std::unique_ptr<TnvFileSystem> fs_;
};

inline std::vector<uint8_t> ReadAll(TnvFileSystem* fs, const std::string& name) {
  int32_t h = fs->FileOpen(name, fmOpenRead | fmShareDenyNone);
  if (h < 0) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(fs->FileSize(h)));
  if (!bytes.empty()) fs->FileRead(h, bytes.data(), static_cast<int32_t>(bytes.size()), 0);
  fs->FileClose(h);
  return bytes;
}

inline void Patch(TnvFileSystem* fs, const std::string& name, int64_t pos,
                  const std::vector<uint8_t>& bytes) {
  int32_t h = fs->FileOpen(name, fmOpenReadWrite | fmShareDenyNone);
  ASSERT_GE(h, 0);
  ASSERT_EQ(fs->FileWrite(h, bytes.data(), static_cast<int32_t>(bytes.size()), pos),
            static_cast<int32_t>(bytes.size()));
  fs->FileClose(h);
}

inline void Resize(TnvFileSystem* fs, const std::string& name, int64_t size) {
  int32_t h = fs->FileOpen(name, fmOpenReadWrite | fmShareDenyNone);
  ASSERT_GE(h, 0);
  fs->SetFileSize(h, size);
  fs->FileClose(h);
}

struct RecordingSink : TVdbErrorSink {
  void ReportError(int16_t code, const std::string& argument) override {
    reports.emplace_back(code, argument);
  }
  std::pair<int16_t, std::string> last() const {
    return reports.empty() ? std::pair<int16_t, std::string>{0, ""} : reports.back();
  }
  std::vector<std::pair<int16_t, std::string>> reports;
};

}  // namespace vdb::testing_fs
