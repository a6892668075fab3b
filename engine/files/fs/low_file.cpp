// Low files over a TnvFileSystem.
//
// Invariants:
// - handle_ is 0 exactly when no file is open.
// - lock_count_ counts Lock calls whose lock is held; the OS lock on byte 0
//   is held exactly while lock_count_ > 0.
// - A failed Lock leaves the count as it was.
#include "engine/files/fs/low_file.h"

#include <cstring>

#include "engine/files/fs/cipher.h"
#include "engine/files/fs/os_env.h"
#include "engine/files/fs/os_errors.h"

namespace vdb {

TnvFileSystemStream::~TnvFileSystemStream() {
  Close();
}

// Keeps the code in error_ and returns its negation, so every failing call answers -code.
int16_t TnvFileSystemStream::Fail(int16_t error) {
  error_ = error;
  return static_cast<int16_t>(-error);
}

// Reopens by the stored name and mode after DropHandle or a failed open.
bool TnvFileSystemStream::EnsureOpen() {
  if (handle_ != 0) return true;
  int32_t h = fs_->FileOpen(name_, mode_);
  if (h < 0) {
    error_ = kLowCannotOpen;
    return false;
  }
  handle_ = h;
  return true;
}

// After a failed transfer the handle goes, so that the next operation opens
// the file afresh. While this file holds locks the handle stays: closing it
// would silently give those locks away.
void TnvFileSystemStream::DropHandle() {
  if (handle_ == 0 || lock_count_ > 0 || ranges_held_ > 0) return;
  fs_->FileClose(handle_);
  handle_ = 0;
}

int16_t TnvFileSystemStream::Open(const std::string& name, uint8_t mode) {
  // Name and mode are stored before anything can fail, so a later EnsureOpen retries the same
  // file.
  name_ = name;
  mode_ = mode;
  Close();
  int32_t h = fs_->FileOpen(name, mode);
  if (h < 0) {
    handle_ = 0;
    return Fail(kLowCannotOpen);
  }
  handle_ = h;
  return 0;
}

int16_t TnvFileSystemStream::Create(const std::string& name, uint8_t mode) {
  name_ = name;
  mode_ = mode;
  Close();
  int32_t h = fs_->FileCreate(name);
  // FileCreate takes no mode, so the new file is closed and reopened with the requested mode.
  if (h < 0) return Fail(kLowWriteFailed);
  fs_->FileClose(h);
  return Open(name, mode);
}

int16_t TnvFileSystemStream::Close() {
  if (handle_ != 0) {
    fs_->FileClose(handle_);
    handle_ = 0;
  }
  // Closing the handle gave every lock it held back to the OS.
  lock_count_ = 0;
  ranges_held_ = 0;
  return 0;
}

int16_t TnvFileSystemStream::Read(int32_t position, uint16_t count, int32_t key, void* buffer) {
  if (!EnsureOpen()) return Fail(kLowCannotOpen);
  int32_t n = fs_->FileRead(handle_, buffer, count, position);
  // Only a full read counts. Deciphering happens only then, so a short read never leaves
  // half-deciphered data.
  if (n == count) {
    if (key != 0) VdbDecipher(buffer, count, key);
    return 0;
  }
  // A lock violation keeps the handle: the file is healthy, only held by another.
  if (fs_->GetLastError() == kOsLockViolation) return Fail(kLowLocked);
  DropHandle();
  return Fail(kLowReadFailed);
}

int32_t TnvFileSystemStream::ReadAvailable(int32_t position, int32_t count, void* buffer) {
  if (!EnsureOpen()) return Fail(kLowCannotOpen);
  int32_t n = fs_->FileReadAvailable(handle_, buffer, count, position);
  // A short count is a success here and means the end of the file.
  if (n >= 0) return n;
  if (fs_->GetLastError() == kOsLockViolation) return Fail(kLowLocked);
  DropHandle();
  return Fail(kLowReadFailed);
}

int16_t TnvFileSystemStream::Write(int32_t position, uint16_t count, int32_t key,
                                   const void* buffer) {
  if (!EnsureOpen()) return Fail(kLowCannotOpen);
  const void* from = buffer;
  if (key != 0) {
    // Enciphering goes into the shared scratch buffer, so the caller's buffer stays plain. A
    // uint16_t count always fits its 65535 bytes.
    uint8_t* scratch = fs_->Scratch();
    std::memcpy(scratch, buffer, count);
    VdbEncipher(scratch, count, key);
    from = scratch;
  }
  int32_t n = fs_->FileWrite(handle_, from, count, position);
  if (n == count) return 0;
  if (fs_->GetLastError() == kOsLockViolation) return Fail(kLowLocked);
  DropHandle();
  return Fail(kLowWriteFailed);
}

int16_t TnvFileSystemStream::WriteDirect(int32_t position, uint16_t count, const void* buffer) {
  return Write(position, count, 0, buffer);
}

int32_t TnvFileSystemStream::Size() {
  if (!EnsureOpen()) return -kLowCannotOpen;
  try {
    // Only the low 32 bits of the size are kept, read as signed.
    return static_cast<int32_t>(static_cast<uint32_t>(fs_->FileSize(handle_)));
  } catch (const EInOutError&) {
    return Fail(kLowReadFailed);
  }
}

int16_t TnvFileSystemStream::Truncate(int32_t size) {
  if (!EnsureOpen()) return Fail(kLowCannotOpen);
  try {
    fs_->SetFileSize(handle_, size);
  } catch (const EInOutError&) {
    return Fail(kLowWriteFailed);
  }
  return 0;
}

int16_t TnvFileSystemStream::Delete() {
  if (!fs_->DeleteFile(name_)) return Fail(kLowWriteFailed);
  return 0;
}

int16_t TnvFileSystemStream::Lock() {
  error_ = 0;
  if (!EnsureOpen()) return Fail(kLowCannotOpen);
  // Nested locks only count; the OS lock on byte 0 is taken once.
  if (lock_count_ > 0) {
    ++lock_count_;
    return 1;
  }
  for (int attempt = 0;; ++attempt) {
    int32_t r = fs_->LockRange(handle_, written_to(), 0, 1);
    // A positive answer is a lock, a negative one an error, and 0 means busy. Busy is retried
    // kLockRetries times, sleeping 100 ms plus a random extra.
    if (r > 0) {
      lock_count_ = 1;
      return static_cast<int16_t>(r);
    }
    if (r < 0) return Fail(kLowLockError);
    if (attempt >= kLockRetries) return Fail(kLowLocked);
    VdbEnv().SleepMs(100 + VdbEnv().Random(100));
  }
}

void TnvFileSystemStream::Unlock() {
  if (lock_count_ <= 0) return;
  // Only the last release unlocks. Without a handle, the close already gave the lock back.
  if (--lock_count_ == 0 && handle_ != 0) fs_->UnlockRange(handle_, written_to(), 0, 1);
}

bool TnvFileSystemStream::LockRange(int32_t position, int32_t length, bool exclusive) {
  if (!EnsureOpen()) return false;
  bool locked = fs_->LockRange(handle_, exclusive, position, int64_t{position} + length) == 1;
  // Counted so that DropHandle keeps the handle while a range is held.
  if (locked) ++ranges_held_;
  return locked;
}

int32_t TnvFileSystemStream::UnlockRange(int32_t position, int32_t length, bool exclusive) {
  if (handle_ == 0) return 0;
  int32_t r = fs_->UnlockRange(handle_, exclusive, position, int64_t{position} + length);
  if (r == 1 && ranges_held_ > 0) --ranges_held_;
  return r;
}

int16_t TnvFileSystemStream::Sync() {
  // With no open handle there is nothing to sync, and it succeeds.
  if (handle_ == 0) return 0;
  if (!fs_->FileSync(handle_)) return Fail(kLowWriteFailed);
  return 0;
}

}  // namespace vdb
