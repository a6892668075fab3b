// TVdbContainerImage: a read-only file system over a container file as it
// lies on disk, made of the chains a container check has walked.
//
// It lets the table, index, memo and blob checks read inner files without
// the engine's container code: no locks, no commit thread, no journal
// recovery, nothing written. Every operation that would change something
// fails with "access denied" (5). Names resolve from the root; "\" and "/"
// separate and names compare without regard to ASCII case, as inside a
// container. Only inner files whose chains were found whole are listed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/files/fs/file_system.h"

namespace vdb {

class TVdbContainerImage : public TnvFileSystem {
 public:
  struct InnerFile {
    std::string path;  // "\dir\name"
    int64_t size = 0;
    std::vector<int32_t> pages;  // the chain, as many pages as the size needs
  };

  // Reads pages through `handle` of `os`; the image closes the handle.
  TVdbContainerImage(TnvFileSystem* os, int32_t handle, std::vector<InnerFile> files);
  ~TVdbContainerImage() override;

  // Paths of the inner files, in directory order.
  std::vector<std::string> FileNames() const;
  const std::vector<InnerFile>& files() const { return files_; }

  std::string GetRootDir() override { return "\\"; }
  void SetLastError(int32_t error) override { last_error_ = error; }
  int32_t GetLastError() override { return last_error_; }
  int32_t FileCreate(const std::string& name) override;
  int32_t FileOpen(const std::string& name, uint32_t mode) override;
  int32_t FileRead(int32_t handle, void* buffer, int32_t count, int64_t position) override;
  int32_t FileWrite(int32_t handle, const void* buffer, int32_t count, int64_t position) override;
  int64_t FileSize(int32_t handle) override;
  void SetFileSize(int32_t handle, int64_t size) override;
  void FileClose(int32_t handle) override;
  int32_t LockRange(int32_t handle, bool exclusive, int64_t from, int64_t to) override;
  int32_t UnlockRange(int32_t handle, bool exclusive, int64_t from, int64_t to) override;
  bool CreateDir(const std::string& name) override;
  bool RemoveDir(const std::string& name) override;
  bool FindFirst(const std::string& pattern, int32_t attributes, TnvFindFileRec& rec) override;
  bool FindNext(TnvFindFileRec& rec) override;
  void FindClose(TnvFindFileRec& rec) override;
  bool DeleteFile(const std::string& name) override;
  bool RenameFile(const std::string& old_name, const std::string& new_name) override;
  std::string ExpandFileName(const std::string& name) override;
  bool FileSync(int32_t handle) override;

 private:
  // Index into files_ of a name, -1 when there is none.
  int Find(const std::string& name) const;
  const InnerFile* FileOf(int32_t handle) const;

  TnvFileSystem* os_;
  int32_t handle_;
  std::vector<InnerFile> files_;
  std::vector<int> open_;  // handle - 1 -> index into files_, -1 when closed
  int32_t last_error_ = 0;
};

}  // namespace vdb
