// TVdbScratchFileSystem: the files of a session's private directory.
//
// A grouped or distinct result lives in a temporary table that only its own
// session ever opens and that is deleted with its last cursor; nothing in it
// must survive a crash, and a leftover directory is removed by the next
// session anyway. Making its writes durable would only cost: a sync of a
// table's data file takes milliseconds on a disk, more than building a small
// result. This file system passes every call through to the session's
// current OS file system except the syncs, which succeed at once.
#pragma once

#include <functional>
#include <string>

#include "engine/files/fs/file_system.h"

namespace vdb {

class TVdbScratchFileSystem : public TnvFileSystem {
 public:
  // `base` answers the file system to pass the calls to; it is asked on
  // each call, so that the session may change its services meanwhile.
  explicit TVdbScratchFileSystem(std::function<TnvFileSystem*()> base) : base_(std::move(base)) {}

  std::string GetRootDir() override { return base_()->GetRootDir(); }
  void SetLastError(int32_t error) override { base_()->SetLastError(error); }
  int32_t GetLastError() override { return base_()->GetLastError(); }
  int32_t FileCreate(const std::string& name) override { return base_()->FileCreate(name); }
  int32_t FileOpen(const std::string& name, uint32_t mode) override {
    return base_()->FileOpen(name, mode);
  }
  int32_t FileRead(int32_t handle, void* buffer, int32_t count, int64_t position) override {
    return base_()->FileRead(handle, buffer, count, position);
  }
  int32_t FileReadAvailable(int32_t handle, void* buffer, int32_t count,
                            int64_t position) override {
    return base_()->FileReadAvailable(handle, buffer, count, position);
  }
  int32_t FileWrite(int32_t handle, const void* buffer, int32_t count, int64_t position) override {
    return base_()->FileWrite(handle, buffer, count, position);
  }
  int64_t FileSize(int32_t handle) override { return base_()->FileSize(handle); }
  void SetFileSize(int32_t handle, int64_t size) override { base_()->SetFileSize(handle, size); }
  bool IsEof(int32_t handle, int64_t position) override { return base_()->IsEof(handle, position); }
  void FileClose(int32_t handle) override { base_()->FileClose(handle); }
  int32_t LockRange(int32_t handle, bool exclusive, int64_t from, int64_t to) override {
    return base_()->LockRange(handle, exclusive, from, to);
  }
  int32_t UnlockRange(int32_t handle, bool exclusive, int64_t from, int64_t to) override {
    return base_()->UnlockRange(handle, exclusive, from, to);
  }
  bool CreateDir(const std::string& name) override { return base_()->CreateDir(name); }
  bool RemoveDir(const std::string& name) override { return base_()->RemoveDir(name); }
  bool FindFirst(const std::string& pattern, int32_t attributes, TnvFindFileRec& rec) override {
    return base_()->FindFirst(pattern, attributes, rec);
  }
  bool FindNext(TnvFindFileRec& rec) override { return base_()->FindNext(rec); }
  void FindClose(TnvFindFileRec& rec) override { base_()->FindClose(rec); }
  bool DeleteFile(const std::string& name) override { return base_()->DeleteFile(name); }
  bool RenameFile(const std::string& old_name, const std::string& new_name) override {
    return base_()->RenameFile(old_name, new_name);
  }
  std::string ExpandFileName(const std::string& name) override {
    return base_()->ExpandFileName(name);
  }
  bool FileSync(int32_t /*handle*/) override { return true; }
  bool SyncDirectory(const std::string& /*file_name*/) override { return true; }

 private:
  std::function<TnvFileSystem*()> base_;
};

}  // namespace vdb
