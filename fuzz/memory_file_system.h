// A file system held in memory, for the fuzz targets: the bytes a fuzzer
// hands over become a file without a trip through the disk, and nothing a
// target does outlives its run. Locks always succeed (one process, one
// caller), names are compared exactly.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/files/fs/file_system.h"
#include "engine/files/fs/os_errors.h"

namespace vdb::fuzz {

// Files are byte vectors held through shared_ptr and keyed by exact name. Each open handle holds
// its own shared_ptr to a vector. So a handle keeps reading and writing the same bytes after the
// name is deleted, renamed, or replaced by FileCreate or Put.
class TMemoryFileSystem : public TnvFileSystem {
 public:
  // The largest file the targets let grow; a damaged size field must not
  // make a target allocate gigabytes.
  static constexpr int64_t kMaxFileSize = int64_t{4} << 20;

  void Put(const std::string& name, const uint8_t* data, size_t size) {
    files_[name] = std::make_shared<std::vector<uint8_t>>(data, data + size);
  }
  void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
    files_[name] = std::make_shared<std::vector<uint8_t>>(bytes);
  }
  // The file's bytes; empty when there is no such file.
  std::vector<uint8_t> Get(const std::string& name) const {
    // Returns a copy of the bytes, so later writes through a handle do not change a vector already
    // returned.
    auto it = files_.find(name);
    return it == files_.end() ? std::vector<uint8_t>{} : *it->second;
  }
  bool Has(const std::string& name) const { return files_.count(name) != 0; }
  size_t OpenHandles() const { return handles_.size(); }

  void SetLastError(int32_t error) override { last_error_ = error; }
  // Reading the error resets it to kOsOk, so a second call with no new failure in between returns
  // kOsOk.
  int32_t GetLastError() override {
    int32_t e = last_error_;
    last_error_ = kOsOk;
    return e;
  }
  // Creating an existing name replaces it with an empty file. Handles already open on the old
  // bytes keep those bytes.
  int32_t FileCreate(const std::string& name) override {
    files_[name] = std::make_shared<std::vector<uint8_t>>();
    return NewHandle(name);
  }
  // The mode is ignored. Any existing file opens for both reading and writing, and each open gets
  // a new handle.
  int32_t FileOpen(const std::string& name, uint32_t /*mode*/) override {
    if (!Has(name)) {
      last_error_ = kOsFileNotFound;
      return -1;
    }
    return NewHandle(name);
  }
  // Reads are clamped to the file's end. For example, an 8-byte read at position 6 of a 10-byte
  // file returns 4. A position at or past the end returns 0 and sets no error.
  int32_t FileRead(int32_t handle, void* buffer, int32_t count, int64_t position) override {
    auto* f = FileOf(handle);
    if (f == nullptr || count < 0 || position < 0) return Refuse(kOsInvalidParameter, 0);
    if (position >= static_cast<int64_t>(f->size())) return 0;
    const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(f->size()) - position);
    std::memcpy(buffer, f->data() + position, static_cast<size_t>(n));
    return static_cast<int32_t>(n);
  }
  // A write past the end grows the file, and resize zero-fills the gap. For example, 3 bytes
  // written at position 10 of an empty file give 13 bytes. A write whose end would pass
  // kMaxFileSize is refused with kOsDiskFull and returns 0.
  int32_t FileWrite(int32_t handle, const void* buffer, int32_t count, int64_t position) override {
    auto* f = FileOf(handle);
    if (f == nullptr || count < 0 || position < 0) return Refuse(kOsInvalidParameter, 0);
    if (position + count > kMaxFileSize) return Refuse(kOsDiskFull, 0);
    if (static_cast<int64_t>(f->size()) < position + count)
      f->resize(static_cast<size_t>(position + count));
    if (count > 0) std::memcpy(f->data() + position, buffer, static_cast<size_t>(count));
    return count;
  }
  int64_t FileSize(int32_t handle) override {
    auto* f = FileOf(handle);
    // Unlike reads and writes, size operations report a bad handle by throwing EInOutError instead
    // of setting last_error_.
    if (f == nullptr) throw EInOutError("invalid handle");
    return static_cast<int64_t>(f->size());
  }
  void SetFileSize(int32_t handle, int64_t size) override {
    auto* f = FileOf(handle);
    if (f == nullptr || size < 0 || size > kMaxFileSize) throw EInOutError("cannot set size");
    f->resize(static_cast<size_t>(size));
  }
  void FileClose(int32_t handle) override { handles_.erase(handle); }
  // Locking succeeds on any valid handle. The shared flag and the range are never looked at.
  int32_t LockRange(int32_t handle, bool, int64_t, int64_t) override {
    return FileOf(handle) != nullptr ? 1 : Refuse(kOsInvalidHandle, -1);
  }
  int32_t UnlockRange(int32_t handle, bool, int64_t, int64_t) override {
    return FileOf(handle) != nullptr ? 1 : Refuse(kOsInvalidHandle, -1);
  }
  // Directories are not kept; creating and removing one always report success.
  bool CreateDir(const std::string&) override { return true; }
  bool RemoveDir(const std::string&) override { return true; }
  // Only exact names and "*" are searched for by the code the targets run.
  bool FindFirst(const std::string& pattern, int32_t, TnvFindFileRec& rec) override {
    rec.Pattern = pattern;
    rec.EntryIndex = 0;
    return FindNext(rec);
  }
  // Entries come in the map's sorted name order. EntryIndex counts every entry passed, matched or
  // not, so each call resumes after the last entry it looked at. Attr is always 0, so no entry is
  // reported as a directory.
  bool FindNext(TnvFindFileRec& rec) override {
    int32_t i = 0;
    for (const auto& [name, bytes] : files_) {
      if (i++ < rec.EntryIndex) continue;
      ++rec.EntryIndex;
      if (rec.Pattern == "*" || rec.Pattern == name) {
        rec.Name = name;
        rec.Size = static_cast<int32_t>(bytes->size());
        rec.Attr = 0;
        return true;
      }
    }
    last_error_ = kOsNoMoreFiles;
    return false;
  }
  void FindClose(TnvFindFileRec&) override {}
  bool DeleteFile(const std::string& name) override {
    if (files_.erase(name) == 0) return Refuse(kOsFileNotFound, false);
    return true;
  }
  bool RenameFile(const std::string& old_name, const std::string& new_name) override {
    auto it = files_.find(old_name);
    if (it == files_.end() || Has(new_name)) return Refuse(kOsFileNotFound, false);
    // The same vector moves to the new name, so handles opened under the old name keep working.
    files_[new_name] = it->second;
    files_.erase(it);
    return true;
  }
  // Names are returned unchanged, which keeps them identical to the exact keys in files_.
  std::string ExpandFileName(const std::string& name) override { return name; }
  bool FileSync(int32_t handle) override { return FileOf(handle) != nullptr; }

 private:
  // Stores error as the last error and returns result, so a failure path sets the error and its
  // return value in one expression.
  template <class R>
  R Refuse(int32_t error, R result) {
    last_error_ = error;
    return result;
  }
  // Handle numbers start at 1 and count up. A closed handle's number is not handed out again
  // within one file system.
  int32_t NewHandle(const std::string& name) {
    const int32_t h = next_handle_++;
    handles_[h] = files_[name];
    return h;
  }
  // Returns nullptr for a closed or never-issued handle. The read, write, size, lock and sync
  // operations treat that as an invalid handle.
  std::vector<uint8_t>* FileOf(int32_t handle) {
    auto it = handles_.find(handle);
    return it == handles_.end() ? nullptr : it->second.get();
  }

  std::map<std::string, std::shared_ptr<std::vector<uint8_t>>> files_;
  std::map<int32_t, std::shared_ptr<std::vector<uint8_t>>> handles_;
  int32_t next_handle_ = 1;
  int32_t last_error_ = kOsOk;
};

}  // namespace vdb::fuzz
