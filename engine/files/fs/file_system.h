// The file-system interface every database file goes through.
//
// A database is opened on one of two implementations: an OS directory
// (TnvOSFileSystem) or a single container file. The table, index, memo and
// blob files never know which. The virtual operations keep a fixed order
// (their slot numbers are noted); a container implements the same list.
//
// Failures are results: a handle below 0, false, 0 bytes, and the last error.
// Only FileSize and SetFileSize throw (EInOutError), and the low files catch
// that.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace vdb {

class EInOutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Open modes: access in the two low bits, sharing in bits 4 to 6. Bit 7
// marks a file that is the engine's own (a lock file, a journal): a symbolic
// link or anything but a plain file in its place is refused, not written
// through.
enum : uint8_t {
  fmOpenRead = 0x00,
  fmOpenWrite = 0x01,
  fmOpenReadWrite = 0x02,
  fmShareCompat = 0x00,
  fmShareExclusive = 0x10,
  fmShareDenyWrite = 0x20,
  fmShareDenyRead = 0x30,
  fmShareDenyNone = 0x40,
  fmOwnFile = 0x80,
};

// File attributes as the search reports them.
enum : int32_t {
  faReadOnly = 0x01,
  faHidden = 0x02,
  faSysFile = 0x04,
  faVolumeID = 0x08,
  faDirectory = 0x10,
  faArchive = 0x20,
  faAnyFile = 0x3F,
};

// State of one search. The first fields are what the caller reads; the rest
// belong to whichever file system runs the search.
struct TnvFindFileRec {
  int32_t Time = 0;  // DOS date-time of the last change
  int32_t Size = 0;  // low 32 bits of the size
  int32_t Attr = 0;
  std::string Name;  // name without its directory

  // Used by the OS file system; frees itself when the record goes.
  std::shared_ptr<void> FindHandle;
  std::string FindDir;
  int32_t FindAttr = 0;

  // Used by a container.
  int32_t EntryIndex = 0;
  void* Directory = nullptr;
  std::string Pattern;  // up to 255 characters
};

class TnvFileSystem {
 public:
  // Low files encipher records here before writing them; one file system
  // therefore serves one thread at a time for enciphered writes.
  static constexpr size_t kScratchSize = 65535;

  TnvFileSystem();
  virtual ~TnvFileSystem();
  TnvFileSystem(const TnvFileSystem&) = delete;
  TnvFileSystem& operator=(const TnvFileSystem&) = delete;

  /* 0 */ virtual std::string GetRootDir();
  /* 1 */ virtual void SetLastError(int32_t error) = 0;
  /* 2 */ virtual void Open() {}
  /* 3 */ virtual void Close() {}
  /* 4 */ virtual int32_t GetLastError() = 0;
  /* 5 */ virtual int32_t FileCreate(const std::string& name) = 0;
  /* 6 */ virtual int32_t FileOpen(const std::string& name, uint32_t mode) = 0;
  /* 7 */ virtual int32_t FileRead(int32_t handle, void* buffer, int32_t count,
                                   int64_t position) = 0;
  /* 8 */ virtual int32_t FileWrite(int32_t handle, const void* buffer, int32_t count,
                                    int64_t position) = 0;
  /* 9 */ virtual int64_t FileSize(int32_t handle) = 0;
  /* 10 */ virtual void SetFileSize(int32_t handle, int64_t size) = 0;
  /* 11 */ virtual bool IsEof(int32_t handle, int64_t position);
  /* 12 */ virtual void FileClose(int32_t handle) = 0;
  /* 13 */ virtual int32_t LockRange(int32_t handle, bool exclusive, int64_t from, int64_t to) = 0;
  /* 14 */ virtual int32_t UnlockRange(int32_t handle, bool exclusive, int64_t from,
                                       int64_t to) = 0;
  /* 15 */ virtual bool CreateDir(const std::string& name) = 0;
  /* 16 */ virtual bool RemoveDir(const std::string& name) = 0;
  /* 17 */ virtual bool FindFirst(const std::string& pattern, int32_t attributes,
                                  TnvFindFileRec& rec) = 0;
  /* 18 */ virtual bool FindNext(TnvFindFileRec& rec) = 0;
  /* 19 */ virtual void FindClose(TnvFindFileRec& rec) = 0;
  /* 20 */ virtual bool DeleteFile(const std::string& name) = 0;
  /* 21 */ virtual bool RenameFile(const std::string& old_name, const std::string& new_name) = 0;
  /* 22 */ virtual std::string ExpandFileName(const std::string& name) = 0;

  // Makes what was written through the handle durable (fsync for the OS;
  // a commit path's barrier). True on success.
  /* 23 */ virtual bool FileSync(int32_t handle) = 0;

  // Makes the creation of the named file durable, as FileSync does what was
  // written into it: the directory that holds it is synced. True on
  // success; a file system without directories of its own has nothing to do.
  virtual bool SyncDirectory(const std::string& /*file_name*/) { return true; }

  // How many bytes of file pages the file system may keep in memory; a
  // container keeps about 2 MiB unless told otherwise, a directory of the
  // OS leaves caching to the OS (and ignores it).
  virtual void SetCacheBudget(int64_t /*bytes*/) {}

  // Groups the writes of one operation so that they become durable together
  // or not at all: a container holds its write transaction (and commits
  // nothing) from the outermost BeginUpdate to the matching EndUpdate. Calls
  // nest. A directory of the OS has nothing to group. False when the group
  // cannot be begun (another process holds the file, or it refuses writes).
  virtual bool BeginUpdate() { return true; }
  virtual void EndUpdate() {}

  // As FileRead, for a caller that takes fewer bytes than asked for as the
  // end of the file: a file system that can tell the end without a further
  // request stops there.
  virtual int32_t FileReadAvailable(int32_t handle, void* buffer, int32_t count, int64_t position) {
    return FileRead(handle, buffer, count, position);
  }

  // True when a search with attributes 0 finds an entry that is not a
  // directory.
  bool FileExists(const std::string& name);

  uint8_t* Scratch() { return scratch_.get(); }

 private:
  std::unique_ptr<uint8_t[]> scratch_;
};

}  // namespace vdb
