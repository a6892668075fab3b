// TVdbFaultFileSystem: a file system that wraps another and fails chosen
// operations, so tests can show what every layer does when the disk says no.
//
// Each kind of operation is counted from the moment a fault is armed; the
// Nth call of that kind fails, once or from then on. A failed call answers
// exactly as the real one would on failure (handle -1, false, fewer bytes,
// EInOutError for the size operations) with the given error number.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "engine/files/fs/file_system.h"
#include "engine/files/fs/os_errors.h"

namespace vdb {

enum class FsOp : int { kOpen, kCreate, kRead, kWrite, kSetSize, kSync, kLock, kDelete, kRename };
inline constexpr int kFsOpCount = 9;

class TVdbFaultFileSystem : public TnvFileSystem {
 public:
  explicit TVdbFaultFileSystem(TnvFileSystem* base) : base_(base) {}

  // The nth call (1 = the next) of op fails; with persistent, every later one too.
  void FailAt(FsOp op, uint64_t nth, bool persistent = false, int32_t error = kOsGenFailure);
  void ClearFaults();
  // Calls of op since the last FailAt or ClearFaults (including failed ones).
  uint64_t Calls(FsOp op) const;
  // Faults injected so far.
  uint64_t Injected() const;

  std::string GetRootDir() override { return base_->GetRootDir(); }
  void SetLastError(int32_t error) override { base_->SetLastError(error); }
  void Open() override { base_->Open(); }
  void Close() override { base_->Close(); }
  int32_t GetLastError() override { return base_->GetLastError(); }
  int32_t FileCreate(const std::string& name) override;
  int32_t FileOpen(const std::string& name, uint32_t mode) override;
  int32_t FileRead(int32_t handle, void* buffer, int32_t count, int64_t position) override;
  int32_t FileWrite(int32_t handle, const void* buffer, int32_t count, int64_t position) override;
  int64_t FileSize(int32_t handle) override { return base_->FileSize(handle); }
  void SetFileSize(int32_t handle, int64_t size) override;
  void FileClose(int32_t handle) override { base_->FileClose(handle); }
  int32_t LockRange(int32_t handle, bool exclusive, int64_t from, int64_t to) override;
  int32_t UnlockRange(int32_t handle, bool exclusive, int64_t from, int64_t to) override {
    return base_->UnlockRange(handle, exclusive, from, to);
  }
  bool CreateDir(const std::string& name) override { return base_->CreateDir(name); }
  bool RemoveDir(const std::string& name) override { return base_->RemoveDir(name); }
  bool FindFirst(const std::string& pattern, int32_t attributes, TnvFindFileRec& rec) override {
    return base_->FindFirst(pattern, attributes, rec);
  }
  bool FindNext(TnvFindFileRec& rec) override { return base_->FindNext(rec); }
  void FindClose(TnvFindFileRec& rec) override { base_->FindClose(rec); }
  bool DeleteFile(const std::string& name) override;
  bool RenameFile(const std::string& old_name, const std::string& new_name) override;
  std::string ExpandFileName(const std::string& name) override {
    return base_->ExpandFileName(name);
  }
  bool FileSync(int32_t handle) override;

 private:
  struct Fault {
    uint64_t nth = 0;  // 0 = none armed
    bool persistent = false;
    int32_t error = kOsGenFailure;
  };
  // Counts the call and says whether it must fail (and sets the last error).
  bool Trip(FsOp op);

  TnvFileSystem* base_;
  mutable std::mutex mutex_;
  std::array<Fault, kFsOpCount> faults_{};
  std::array<uint64_t, kFsOpCount> calls_{};
  uint64_t injected_ = 0;
};

}  // namespace vdb
