/*
 * Wraps another file system, passing each call through unless an armed fault or a power-off says
 * it must fail. Each counted call goes through Trip, which counts it per kind and decides under
 * the mutex whether it fails. Each call that changes a file first asks Frozen. While recording,
 * Remember stores the bytes and size that each write or size change replaces. FileSync discards
 * those records for the synced file. SimulatePowerLoss hands the remaining records to ApplyLoss,
 * which writes old bytes back through the base file system and cuts files back. The mutex guards
 * all of this state; the last error is always set on the base outside it.
 */
#include "engine/files/fs/fault_file_system.h"

#include <algorithm>
#include <random>

namespace vdb {

// Arming resets that kind's call count, so nth counts from now; other kinds keep their counts and
// faults.
void TVdbFaultFileSystem::FailAt(FsOp op, uint64_t nth, bool persistent, int32_t error) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto i = static_cast<size_t>(op);
  faults_[i] = Fault{nth, persistent, error};
  calls_[i] = 0;
}

// Injected is not reset, so it totals faults across every arming.
void TVdbFaultFileSystem::ClearFaults() {
  std::lock_guard<std::mutex> guard(mutex_);
  faults_ = {};
  calls_ = {};
  power_off_at_ = 0;
  powered_off_ = false;
}

// Only syncs made after this call count towards nth; 0 disarms.
void TVdbFaultFileSystem::PowerOffAtSync(uint64_t nth) {
  std::lock_guard<std::mutex> guard(mutex_);
  power_off_at_ = nth;
  syncs_to_power_off_ = 0;
  powered_off_ = false;
}

bool TVdbFaultFileSystem::PoweredOff() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return powered_off_;
}

// Only a sync advances the count. With nth 2, the first sync passes and the second one switches
// the machine off and fails itself. The error is set after the lock is released.
bool TVdbFaultFileSystem::Frozen(bool sync) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!powered_off_ && sync && power_off_at_ != 0 && ++syncs_to_power_off_ == power_off_at_) {
      powered_off_ = true;
    }
    if (!powered_off_) return false;
  }
  base_->SetLastError(kOsWriteFault);
  return true;
}

uint64_t TVdbFaultFileSystem::Calls(FsOp op) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return calls_[static_cast<size_t>(op)];
}

uint64_t TVdbFaultFileSystem::Injected() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return injected_;
}

// The call is counted even when nothing is armed. With nth 2 and not persistent, call 1 passes,
// call 2 fails and call 3 passes again. With persistent, call 3 and later fail as well.
bool TVdbFaultFileSystem::Trip(FsOp op) {
  int32_t error = 0;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    auto i = static_cast<size_t>(op);
    uint64_t n = ++calls_[i];
    const Fault& f = faults_[i];
    if (f.nth == 0 || n < f.nth || (n > f.nth && !f.persistent)) return false;
    ++injected_;
    error = f.error;
  }
  base_->SetLastError(error);
  return true;
}

int32_t TVdbFaultFileSystem::FileCreate(const std::string& name) {
  // Frozen is asked before Trip, so a create refused by a frozen disk is not counted against a
  // create fault.
  if (Frozen(false) || Trip(FsOp::kCreate)) return -1;
  int32_t h = base_->FileCreate(name);
  std::lock_guard<std::mutex> guard(mutex_);
  // The name is kept so that Remember and FileSync can go from a handle to its file.
  if (h >= 0) names_[h] = name;
  return h;
}

int32_t TVdbFaultFileSystem::FileOpen(const std::string& name, uint32_t mode) {
  // Opens are never frozen: the disk is still readable after a power-off.
  if (Trip(FsOp::kOpen)) return -1;
  int32_t h = base_->FileOpen(name, mode);
  std::lock_guard<std::mutex> guard(mutex_);
  if (h >= 0) names_[h] = name;
  return h;
}

void TVdbFaultFileSystem::FileClose(int32_t handle) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // The name goes first, so a write through a closed handle is never recorded.
    names_.erase(handle);
  }
  base_->FileClose(handle);
}

// Runs before the change reaches the disk, so old_bytes still holds the replaced content. Only the
// part inside the old size is copied. For example, with a 6-byte file, a write of 5 at 4 copies 2
// bytes. Losing the rest is undone by cutting the file back to old_size.
void TVdbFaultFileSystem::Remember(int32_t handle, int64_t position, int32_t count) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!recording_) return;
  auto it = names_.find(handle);
  if (it == names_.end()) return;
  Unsynced u{it->second, position, {}, 0};
  try {
    // If the size cannot be read, nothing is recorded for this write.
    u.old_size = base_->FileSize(handle);
  } catch (const EInOutError&) {
    return;
  }
  int64_t end = std::min<int64_t>(u.old_size, position + count);
  if (end > position) {
    u.old_bytes.resize(static_cast<size_t>(end - position));
    base_->FileRead(handle, u.old_bytes.data(), static_cast<int32_t>(u.old_bytes.size()), position);
  }
  unsynced_.push_back(std::move(u));
}

void TVdbFaultFileSystem::StartRecording() {
  std::lock_guard<std::mutex> guard(mutex_);
  recording_ = true;
  unsynced_.clear();
}

size_t TVdbFaultFileSystem::UnsyncedWrites() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return unsynced_.size();
}

size_t TVdbFaultFileSystem::SimulatePowerLoss(LossFate fate) {
  // Every pending write gets the same fate. Any tear keeps the tear seed set by the last seeded
  // call.
  std::vector<LossFate> fates(UnsyncedWrites(), fate);
  return ApplyLoss(fates);
}

size_t TVdbFaultFileSystem::SimulatePowerLoss(uint64_t seed) {
  std::mt19937_64 gen(seed);
  std::vector<LossFate> fates(UnsyncedWrites());
  // The values 0, 1 and 2 map to kKeep, kDrop and kTear in declaration order.
  for (auto& f : fates) f = static_cast<LossFate>(gen() % 3);
  // The tear seed is drawn from the same generator, so one seed always reproduces the same fates
  // and tears.
  tear_seed_ = gen();
  return ApplyLoss(fates);
}

size_t TVdbFaultFileSystem::ApplyLoss(const std::vector<LossFate>& fates) {
  std::vector<Unsynced> writes;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // The records are taken under the lock and recording stops. The power comes back on, so the
    // files can be restored through base_ without the lock held.
    writes.swap(unsynced_);
    recording_ = false;
    power_off_at_ = 0;
    powered_off_ = false;
  }
  std::mt19937_64 gen(tear_seed_);
  // Newer writes that stay on the disk bound how far a file may be cut back.
  std::map<std::string, int64_t> kept_end;
  size_t lost = 0;
  // The loop walks newest first, so kept_end already holds every newer kept write to the same file
  // when an older one is undone.
  for (size_t i = writes.size(); i-- > 0;) {
    const Unsynced& u = writes[i];
    int64_t written_end = u.position + static_cast<int64_t>(u.old_bytes.size());
    LossFate fate = i < fates.size() ? fates[i] : LossFate::kKeep;
    if (fate == LossFate::kKeep) {
      kept_end[u.name] = std::max(kept_end[u.name], written_end);
      continue;
    }
    ++lost;
    // Handles are closed by now, so each file is reopened by name on the base. A file that cannot
    // be opened is skipped but still counted as lost.
    int32_t h = base_->FileOpen(u.name, fmOpenReadWrite);
    if (h < 0) continue;
    // A torn write keeps a whole-sector prefix of what was written.
    size_t keep = 0;
    if (fate == LossFate::kTear && !u.old_bytes.empty()) {
      // Keep is a random multiple of 512 no larger than the old span. With 1300 old bytes it is 0,
      // 512 or 1024. If it equals the span, nothing is restored.
      keep = (gen() % (u.old_bytes.size() / 512 + 1)) * 512;
    }
    if (keep < u.old_bytes.size()) {
      // This writes back the old bytes after the kept prefix.
      base_->FileWrite(h, u.old_bytes.data() + keep,
                       static_cast<int32_t>(u.old_bytes.size() - keep),
                       u.position + static_cast<int64_t>(keep));
    }
    // A file is cut back no further than its size before this write and no further than the end of
    // a newer kept write. A torn write keeps its prefix as well.
    int64_t size_after = std::max(u.old_size, kept_end[u.name]);
    if (fate == LossFate::kTear) {
      size_after = std::max(size_after, u.position + static_cast<int64_t>(keep));
    }
    try {
      // A failing size call leaves the file at whatever size it has.
      if (base_->FileSize(h) > size_after) base_->SetFileSize(h, size_after);
    } catch (const EInOutError&) {
    }
    base_->FileClose(h);
  }
  return lost;
}

int32_t TVdbFaultFileSystem::FileReadAvailable(int32_t handle, void* buffer, int32_t count,
                                               int64_t position) {
  return Trip(FsOp::kRead) ? -1 : base_->FileReadAvailable(handle, buffer, count, position);
}

int32_t TVdbFaultFileSystem::FileRead(int32_t handle, void* buffer, int32_t count,
                                      int64_t position) {
  return Trip(FsOp::kRead) ? -1 : base_->FileRead(handle, buffer, count, position);
}

int32_t TVdbFaultFileSystem::FileWrite(int32_t handle, const void* buffer, int32_t count,
                                       int64_t position) {
  if (Frozen(false)) return -1;
  // Recorded before the fault check, so even a failed or half-done write can be undone by a power
  // loss.
  Remember(handle, position, count);
  if (!Trip(FsOp::kWrite)) return base_->FileWrite(handle, buffer, count, position);
  // A failing disk may still have taken the first half.
  int32_t half = count / 2;
  // The first half reaches the disk and half is returned, so a caller comparing the result with
  // count sees a short write. With count 1, half is 0 and the answer is -1. The error set by Trip
  // is saved and restored around the real write.
  if (half > 0) {
    int32_t error = base_->GetLastError();
    base_->FileWrite(handle, buffer, half, position);
    base_->SetLastError(error);
  }
  return half > 0 ? half : -1;
}

void TVdbFaultFileSystem::SetFileSize(int32_t handle, int64_t size) {
  if (Frozen(false) || Trip(FsOp::kSetSize)) throw EInOutError("Cannot set end of of file");
  // A shrink loses the cut bytes; remember them so a lost shrink restores them.
  int64_t old_size = 0;
  try {
    old_size = base_->FileSize(handle);
  } catch (const EInOutError&) {
  }
  // A shrink from 6 to 2 records the 4 cut bytes at 2, which a dropped loss writes back. The span
  // is capped at INT32_MAX.
  if (size < old_size)
    Remember(handle, size, static_cast<int32_t>(std::min<int64_t>(old_size - size, INT32_MAX)));
  else
    Remember(handle, old_size, 0);
  base_->SetFileSize(handle, size);
}

int32_t TVdbFaultFileSystem::LockRange(int32_t handle, bool exclusive, int64_t from, int64_t to) {
  return Trip(FsOp::kLock) ? -1 : base_->LockRange(handle, exclusive, from, to);
}

bool TVdbFaultFileSystem::DeleteFile(const std::string& name) {
  return Frozen(false) || Trip(FsOp::kDelete) ? false : base_->DeleteFile(name);
}

bool TVdbFaultFileSystem::RenameFile(const std::string& old_name, const std::string& new_name) {
  return Frozen(false) || Trip(FsOp::kRename) ? false : base_->RenameFile(old_name, new_name);
}

bool TVdbFaultFileSystem::FileSync(int32_t handle) {
  if (Frozen(true) || Trip(FsOp::kSync)) return false;
  if (!base_->FileSync(handle)) return false;
  std::lock_guard<std::mutex> guard(mutex_);
  auto it = names_.find(handle);
  if (it != names_.end()) {
    const std::string& name = it->second;
    // Every pending record for that file name is discarded, whichever handle made it.
    std::erase_if(unsynced_, [&](const Unsynced& u) { return u.name == name; });
  }
  return true;
}

bool TVdbFaultFileSystem::SyncDirectory(const std::string& file_name) {
  // This counts as a sync for PowerOffAtSync and kSync faults, but leaves pending writes alone.
  if (Frozen(true) || Trip(FsOp::kSync)) return false;
  return base_->SyncDirectory(file_name);
}

}  // namespace vdb
