// TnvOSFileSystem: the file-system interface over a directory of the OS.
//
// Names resolve against the root: "\" and "/" both separate; a name that
// begins with either is absolute; each leading "..\" or "../" takes the root
// one directory up. Without a root a name is used as given.
//
// Byte-range locks are open-file-description locks, so they hold per open
// file both across and within processes. Per handle we remember the ranges it
// holds, which gives the rules callers rely on that POSIX locks lack: a byte
// already held through the same handle cannot be locked again, and a range
// unlocks only exactly as it was locked.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "engine/files/fs/file_system.h"

namespace vdb {

class TnvOSFileSystem : public TnvFileSystem {
 public:
  TnvOSFileSystem() = default;
  ~TnvOSFileSystem() override;

  void SetRootDir(const std::string& root) { root_ = root; }

  std::string GetRootDir() override;
  void SetLastError(int32_t error) override;
  int32_t GetLastError() override;
  int32_t FileCreate(const std::string& name) override;
  int32_t FileOpen(const std::string& name, uint32_t mode) override;
  int32_t FileRead(int32_t handle, void* buffer, int32_t count, int64_t position) override;
  int32_t FileReadAvailable(int32_t handle, void* buffer, int32_t count, int64_t position) override;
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
  bool SyncDirectory(const std::string& file_name) override;

  // The OS path a name resolves to under the current root.
  std::string ResolveName(const std::string& name) const;

  // A new file for reading and writing with the permission bits given (the
  // umask applies); -1 when anything is at the name already, so that a copy
  // never replaces a file.
  int32_t FileCreateNew(const std::string& name, uint32_t permissions);
  // The permission bits of an open file (0600 when they cannot be read).
  uint32_t FilePermissions(int32_t handle);

 private:
  std::string root_;
};

// Name resolution on its own, for tests and for callers without an object.
std::string ResolveOsName(const std::string& root, const std::string& name);

}  // namespace vdb
