// Low files: one file of a file system, by name, with record-style access.
//
// A low file opens lazily and closes its handle after a failed read or write
// (other than a lock violation), so the next operation opens it again. It
// reports failures as small error numbers and never throws. The whole-file
// lock on byte 0 is counted: only the first Lock takes the OS lock and only
// the matching last Unlock gives it back.
#pragma once

#include <cstdint>
#include <string>

#include "engine/files/fs/file_system.h"

namespace vdb {

// Error numbers of low files. Operations answer 0 or the number negated.
enum : int16_t {
  kLowCannotOpen = 1,
  kLowReadFailed = 2,
  kLowWriteFailed = 3,  // create, write, truncate or delete
  kLowLockError = 6,
  kLowLocked = 9,  // locked by another process, or the file lock timed out
};

class TVdbStream {
 public:
  virtual ~TVdbStream() = default;

  /* 0 */ virtual int16_t Open(const std::string& name, uint8_t mode) = 0;
  /* 1 */ virtual int16_t Create(const std::string& name, uint8_t mode) = 0;
  /* 2 */ virtual int16_t Close() = 0;
  /* 3 */ virtual int16_t Read(int32_t position, uint16_t count, int32_t key, void* buffer) = 0;
  /* 4 */ virtual int16_t Write(int32_t position, uint16_t count, int32_t key,
                                const void* buffer) = 0;
  /* 5 */ virtual int16_t WriteDirect(int32_t position, uint16_t count, const void* buffer) = 0;
  /* 6 */ virtual int32_t Size() = 0;
  /* 7 */ virtual int16_t Truncate(int32_t size) = 0;
  /* 8 */ virtual int16_t Delete() = 0;
  /* 9 */ virtual int16_t Lock() = 0;
  /* 10 */ virtual void Unlock() = 0;
  /* 11 */ virtual bool LockRange(int32_t position, int32_t length, bool exclusive) = 0;
  /* 12 */ virtual int32_t UnlockRange(int32_t position, int32_t length, bool exclusive) = 0;

  int16_t error() const { return error_; }
  void ClearError() { error_ = 0; }

 protected:
  int16_t error_ = 0;
};

class TnvFileSystemStream : public TVdbStream {
 public:
  // Attempts of the whole-file lock before it gives up with error 9.
  static constexpr int kLockRetries = 1000;

  explicit TnvFileSystemStream(TnvFileSystem* fs) : fs_(fs) {}
  ~TnvFileSystemStream() override;
  TnvFileSystemStream(const TnvFileSystemStream&) = delete;
  TnvFileSystemStream& operator=(const TnvFileSystemStream&) = delete;

  int16_t Open(const std::string& name, uint8_t mode) override;
  int16_t Create(const std::string& name, uint8_t mode) override;
  int16_t Close() override;
  int16_t Read(int32_t position, uint16_t count, int32_t key, void* buffer) override;
  int16_t Write(int32_t position, uint16_t count, int32_t key, const void* buffer) override;
  int16_t WriteDirect(int32_t position, uint16_t count, const void* buffer) override;
  int32_t Size() override;
  int16_t Truncate(int32_t size) override;
  int16_t Delete() override;
  int16_t Lock() override;
  void Unlock() override;
  bool LockRange(int32_t position, int32_t length, bool exclusive) override;
  int32_t UnlockRange(int32_t position, int32_t length, bool exclusive) override;

  // Reads up to count bytes; answers how many there were (fewer at the end
  // of the file) or a negative low-file error.
  int32_t ReadAvailable(int32_t position, int32_t count, void* buffer);

  // Makes written records durable; false (error 3) when the sync failed.
  int16_t Sync();

  TnvFileSystem* file_system() const { return fs_; }
  const std::string& file_name() const { return name_; }
  int32_t handle() const { return handle_; }
  bool is_open() const { return handle_ != 0; }
  uint8_t mode() const { return mode_; }
  bool written_to() const { return (mode_ & 3) != 0; }
  int32_t lock_count() const { return lock_count_; }

 private:
  int16_t Fail(int16_t error);
  bool EnsureOpen();
  void DropHandle();

  TnvFileSystem* fs_;
  int32_t handle_ = 0;
  std::string name_;
  uint8_t mode_ = 0;
  int32_t lock_count_ = 0;
  int32_t ranges_held_ = 0;  // byte ranges this file holds through LockRange
};

// The class the engine instantiates for table, index and lock files.
class TVdbLowFile : public TnvFileSystemStream {
 public:
  using TnvFileSystemStream::TnvFileSystemStream;
};

}  // namespace vdb
