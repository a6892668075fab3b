#include "engine/files/fs/fault_file_system.h"

namespace vdb {

void TVdbFaultFileSystem::FailAt(FsOp op, uint64_t nth, bool persistent, int32_t error) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto i = static_cast<size_t>(op);
  faults_[i] = Fault{nth, persistent, error};
  calls_[i] = 0;
}

void TVdbFaultFileSystem::ClearFaults() {
  std::lock_guard<std::mutex> guard(mutex_);
  faults_ = {};
  calls_ = {};
}

uint64_t TVdbFaultFileSystem::Calls(FsOp op) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return calls_[static_cast<size_t>(op)];
}

uint64_t TVdbFaultFileSystem::Injected() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return injected_;
}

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
  return Trip(FsOp::kCreate) ? -1 : base_->FileCreate(name);
}

int32_t TVdbFaultFileSystem::FileOpen(const std::string& name, uint32_t mode) {
  return Trip(FsOp::kOpen) ? -1 : base_->FileOpen(name, mode);
}

int32_t TVdbFaultFileSystem::FileRead(int32_t handle, void* buffer, int32_t count,
                                      int64_t position) {
  return Trip(FsOp::kRead) ? -1 : base_->FileRead(handle, buffer, count, position);
}

int32_t TVdbFaultFileSystem::FileWrite(int32_t handle, const void* buffer, int32_t count,
                                       int64_t position) {
  if (!Trip(FsOp::kWrite)) return base_->FileWrite(handle, buffer, count, position);
  // A failing disk may still have taken the first half.
  int32_t half = count / 2;
  if (half > 0) {
    int32_t error = base_->GetLastError();
    base_->FileWrite(handle, buffer, half, position);
    base_->SetLastError(error);
  }
  return half > 0 ? half : -1;
}

void TVdbFaultFileSystem::SetFileSize(int32_t handle, int64_t size) {
  if (Trip(FsOp::kSetSize)) throw EInOutError("Cannot set end of of file");
  base_->SetFileSize(handle, size);
}

int32_t TVdbFaultFileSystem::LockRange(int32_t handle, bool exclusive, int64_t from, int64_t to) {
  return Trip(FsOp::kLock) ? -1 : base_->LockRange(handle, exclusive, from, to);
}

bool TVdbFaultFileSystem::DeleteFile(const std::string& name) {
  return Trip(FsOp::kDelete) ? false : base_->DeleteFile(name);
}

bool TVdbFaultFileSystem::RenameFile(const std::string& old_name, const std::string& new_name) {
  return Trip(FsOp::kRename) ? false : base_->RenameFile(old_name, new_name);
}

bool TVdbFaultFileSystem::FileSync(int32_t handle) {
  return Trip(FsOp::kSync) ? false : base_->FileSync(handle);
}

}  // namespace vdb
