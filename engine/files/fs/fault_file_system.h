// TVdbFaultFileSystem: a file system that wraps another and fails chosen
// operations, so tests can show what every layer does when the disk says no.
//
// Each kind of operation is counted from the moment a fault is armed; the
// Nth call of that kind fails, once or from then on. A failed call answers
// exactly as the real one would on failure (handle -1, false, fewer bytes,
// EInOutError for the size operations) with the given error number.
//
// It also simulates a power loss: while recording, every write and size
// change since the file's last sync is remembered with the bytes it
// replaced; SimulatePowerLoss then keeps, drops or tears each of them, as a
// disk with a write cache may. Creating, deleting and renaming files count as
// durable at once. PowerOffAtSync stops the machine at a chosen sync, so that
// the disk keeps exactly what it held then while the program runs on.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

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

  enum class LossFate { kKeep, kDrop, kTear };
  void StartRecording();
  // Applies a fate to every write not yet synced, newest first, and stops
  // recording. Every handle must have been closed. Answers the number of
  // writes that did not fully reach the disk.
  size_t SimulatePowerLoss(uint64_t seed);
  size_t SimulatePowerLoss(LossFate fate);
  size_t UnsyncedWrites() const;
  // The nth sync from now (1 = the next) fails, and from then on every call
  // that would change a file (create, write, size change, sync, delete,
  // rename) fails without touching it. Opens, reads and locks go on: the disk
  // is frozen, not gone. ClearFaults or SimulatePowerLoss switch it on again.
  void PowerOffAtSync(uint64_t nth);
  bool PoweredOff() const;

  std::string GetRootDir() override { return base_->GetRootDir(); }
  void SetLastError(int32_t error) override { base_->SetLastError(error); }
  void Open() override { base_->Open(); }
  void Close() override { base_->Close(); }
  int32_t GetLastError() override { return base_->GetLastError(); }
  int32_t FileCreate(const std::string& name) override;
  int32_t FileOpen(const std::string& name, uint32_t mode) override;
  int32_t FileRead(int32_t handle, void* buffer, int32_t count, int64_t position) override;
  int32_t FileReadAvailable(int32_t handle, void* buffer, int32_t count, int64_t position) override;
  int32_t FileWrite(int32_t handle, const void* buffer, int32_t count, int64_t position) override;
  int64_t FileSize(int32_t handle) override { return base_->FileSize(handle); }
  void SetFileSize(int32_t handle, int64_t size) override;
  void FileClose(int32_t handle) override;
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
  // A sync like FileSync for the faults and the power loss; the creations
  // it makes durable were taken as durable at once already.
  bool SyncDirectory(const std::string& file_name) override;
  bool BeginUpdate() override { return base_->BeginUpdate(); }
  void EndUpdate() override { base_->EndUpdate(); }

 private:
  struct Fault {
    uint64_t nth = 0;  // 0 = none armed
    bool persistent = false;
    int32_t error = kOsGenFailure;
  };
  // Counts the call and says whether it must fail (and sets the last error).
  bool Trip(FsOp op);
  // Whether the machine is off for a call that changes a file (sets the last
  // error); a sync may be the one that switches it off.
  bool Frozen(bool sync);

  struct Unsynced {
    std::string name;
    int64_t position;
    std::vector<uint8_t> old_bytes;  // what the write replaced (within the old size)
    int64_t old_size;
  };
  void Remember(int32_t handle, int64_t position, int32_t count);
  size_t ApplyLoss(const std::vector<LossFate>& fates);

  TnvFileSystem* base_;
  mutable std::mutex mutex_;
  bool recording_ = false;
  std::map<int32_t, std::string> names_;  // open handle -> name
  std::vector<Unsynced> unsynced_;
  uint64_t tear_seed_ = 0;
  std::array<Fault, kFsOpCount> faults_{};
  std::array<uint64_t, kFsOpCount> calls_{};
  uint64_t injected_ = 0;
  uint64_t power_off_at_ = 0;  // 0 = not armed
  uint64_t syncs_to_power_off_ = 0;
  bool powered_off_ = false;
};

}  // namespace vdb
