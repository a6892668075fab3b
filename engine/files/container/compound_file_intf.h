// TnvCompoundFileIntf: the file-system interface over a container file, one
// per connection.
//
// Handles are 32 and up (entry i of the handle list is handle 32 + i) and
// are never given out twice. Every operation runs as one read or write
// transaction of this connection's client slot. Failures are results and
// the last error (an OS error number); what went wrong inside the container
// is also kept as a message (LastMessage). Opening (Open) raises EInOutError
// when the container cannot be opened, as does using a connection that is
// not open or changing a container opened read-only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/files/container/compound_file_impl.h"
#include "engine/files/fs/file_system.h"

namespace vdb {

class TnvCompoundFileIntf : public TnvFileSystem {
 public:
  static constexpr int32_t kFirstHandle = 32;

  TnvCompoundFileIntf() = default;
  explicit TnvCompoundFileIntf(std::string file_name) : file_name_(std::move(file_name)) {}
  ~TnvCompoundFileIntf() override;

  void SetFileName(const std::string& name) { file_name_ = name; }
  const std::string& file_name() const { return file_name_; }
  void SetReadOnly(bool on) { read_only_ = on; }
  void SetExclusive(bool on) { exclusive_ = on; }
  void SetShared(bool on) { shared_ = on; }
  // The file system the container file is reached through when this
  // connection opens it (rather than joins it); nullptr = the OS.
  void SetOsFileSystem(TnvFileSystem* os) { os_ = os; }
  // The page cache budget of the container this connection opens or has
  // joined (shared by every connection to it in this process).
  void SetCacheBudget(int64_t bytes) override;

  bool IsOpen() const { return container_ != nullptr; }
  TnvCompoundFileImpl* container() const { return container_.get(); }
  int32_t client_slot() const { return slot_; }
  // The message of the last failure inside the container, if any.
  const std::string& LastMessage() const { return message_; }

  std::string GetRootDir() override { return "\\"; }
  void SetLastError(int32_t error) override { last_error_ = error; }
  void Open() override;
  void Close() override;
  int32_t GetLastError() override;
  int32_t FileCreate(const std::string& name) override;
  int32_t FileOpen(const std::string& name, uint32_t mode) override;
  int32_t FileRead(int32_t handle, void* buffer, int32_t count, int64_t position) override;
  int32_t FileWrite(int32_t handle, const void* buffer, int32_t count, int64_t position) override;
  int64_t FileSize(int32_t handle) override;
  void SetFileSize(int32_t handle, int64_t size) override;
  bool IsEof(int32_t handle, int64_t position) override;
  void FileClose(int32_t handle) override;
  // 1 when the transaction began, -1 when not.
  int32_t LockRange(int32_t handle, bool exclusive, int64_t from, int64_t to) override;
  int32_t UnlockRange(int32_t handle, bool exclusive, int64_t from, int64_t to) override;
  bool BeginUpdate() override;
  void EndUpdate() override;
  bool CreateDir(const std::string& name) override;
  bool RemoveDir(const std::string& name) override;
  bool FindFirst(const std::string& pattern, int32_t attributes, TnvFindFileRec& rec) override;
  bool FindNext(TnvFindFileRec& rec) override;
  void FindClose(TnvFindFileRec& rec) override;
  bool DeleteFile(const std::string& name) override;
  bool RenameFile(const std::string& old_name, const std::string& new_name) override;
  std::string ExpandFileName(const std::string& name) override;
  // The commit barrier: everything written so far is committed and synced
  // before it returns.
  bool FileSync(int32_t handle) override;

 private:
  void RequireOpen() const;
  void RequireWritable() const;
  TnvVirtualFile* FileOf(int32_t handle);
  // Runs body as a read or write transaction of this connection's slot.
  // body answers the result and may set last_error_; a failed Begin gives
  // last error 32 (29 once the container refuses writes) and `failed`.
  template <class R, class Body>
  R Transact(bool write, R failed, Body&& body, bool busy_error = true);
  void Fail(int32_t error, const std::string& message);

  std::string file_name_;
  bool read_only_ = false;
  bool exclusive_ = false;
  bool shared_ = true;
  TnvFileSystem* os_ = nullptr;
  int64_t cache_budget_ = 0;  // 0 = the container's own
  std::shared_ptr<TnvCompoundFileImpl> container_;
  int32_t slot_ = 0;
  std::vector<TnvVirtualFile*> handles_;
  int32_t last_error_ = 0;
  std::string message_;
};

}  // namespace vdb
