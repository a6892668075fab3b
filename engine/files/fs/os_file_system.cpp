// TnvOSFileSystem over POSIX.
//
// Invariants:
// - Handles are file descriptors of 3 and above, opened with O_CLOEXEC; a
//   descriptor below 3 is moved up, since low files take handle 0 as "not
//   open".
// - Every byte range a handle holds appears once in the range table under
//   that handle; a range is in the table exactly while the OS lock is held.
// - The last error is per thread, as the OS keeps it.
#include "engine/files/fs/os_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "engine/files/fs/os_errors.h"

namespace vdb {

namespace {

thread_local int32_t t_last_error = 0;

void SetErrno() {
  t_last_error = OsErrorFromErrno(errno);
}

struct HeldRange {
  uint32_t from;
  uint32_t length;
};

// Ranges held per descriptor. OFD locks merge and split ranges freely and
// let an open file re-lock its own bytes; callers rely on neither.
std::mutex g_range_mutex;
std::map<int32_t, std::vector<HeldRange>> g_ranges;

bool Overlaps(const HeldRange& a, uint32_t from, uint32_t length) {
  uint64_t a_end = uint64_t{a.from} + a.length;
  uint64_t b_end = uint64_t{from} + length;
  return a.from < b_end && from < a_end;
}

int32_t RaiseDescriptor(int fd) {
  if (fd < 0 || fd >= 3) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int saved = errno;
  ::close(fd);
  errno = saved;
  return moved;
}

std::string ToSlashes(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

// Splits a path on separators, dropping empty parts.
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : path) {
    if (IsSeparator(c)) {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

std::string Join(const std::vector<std::string>& parts, bool absolute) {
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  if (out.empty()) out = ".";
  return out;
}

int32_t DosDateTime(time_t t) {
  tm local{};
  localtime_r(&t, &local);
  int year = local.tm_year + 1900;
  if (year < 1980) return (1 << 21) | (1 << 16);  // 1 January 1980
  uint32_t v = (uint32_t(year - 1980) << 25) | (uint32_t(local.tm_mon + 1) << 21) |
               (uint32_t(local.tm_mday) << 16) | (uint32_t(local.tm_hour) << 11) |
               (uint32_t(local.tm_min) << 5) | uint32_t(local.tm_sec / 2);
  return static_cast<int32_t>(v);
}

// Matches a search mask the way users of "*.*" expect: "*" any run, "?" one
// character, and "*.*" everything, with or without a dot.
bool MatchesMask(const std::string& mask, const std::string& name) {
  if (mask == "*.*" || mask == "*") return true;
  return fnmatch(mask.c_str(), name.c_str(), FNM_NOESCAPE) == 0;
}

struct Search {
  DIR* dir = nullptr;
  std::string mask;
  ~Search() {
    if (dir != nullptr) closedir(dir);
  }
};

}  // namespace

std::string ResolveOsName(const std::string& root, const std::string& name) {
  if (root.empty() || (!name.empty() && IsSeparator(name[0]))) return ToSlashes(name);
  bool absolute = IsSeparator(root[0]);
  std::vector<std::string> parts = Components(root);
  size_t i = 0;
  while (name.size() >= i + 3 && name[i] == '.' && name[i + 1] == '.' && IsSeparator(name[i + 2])) {
    if (!parts.empty() && parts.back() != "..") {
      parts.pop_back();
    } else if (!absolute) {
      parts.push_back("..");
    }
    i += 3;
  }
  std::string base = Join(parts, absolute);
  if (base.back() != '/') base += '/';
  return base + ToSlashes(name.substr(i));
}

TnvOSFileSystem::~TnvOSFileSystem() = default;

std::string TnvOSFileSystem::ResolveName(const std::string& name) const {
  return ResolveOsName(root_, name);
}

std::string TnvOSFileSystem::GetRootDir() {
  return root_;
}

void TnvOSFileSystem::SetLastError(int32_t error) {
  t_last_error = error;
}

int32_t TnvOSFileSystem::GetLastError() {
  return t_last_error;
}

int32_t TnvOSFileSystem::FileCreate(const std::string& name) {
  // What the engine writes is the user's data: a new file is for its owner
  // alone; a file made anew over an old one keeps the old one's bits.
  // A symbolic link in its place is never followed, and what is there is
  // emptied only once it shows to be a plain file of this user's: in a
  // folder others may write, either could point the engine at someone
  // else's file.
  int fd = ::open(ResolveName(name).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    // A link there is refused, not a path that loops.
    if (errno == ELOOP) {
      t_last_error = kOsAccessDenied;
    } else {
      SetErrno();
    }
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      (st.st_uid != ::geteuid() && ::geteuid() != 0)) {
    ::close(fd);
    t_last_error = kOsAccessDenied;
    return -1;
  }
  if (::ftruncate(fd, 0) != 0) {
    SetErrno();
    ::close(fd);
    return -1;
  }
  fd = RaiseDescriptor(fd);
  if (fd < 0) {
    SetErrno();
    return -1;
  }
  return fd;
}

int32_t TnvOSFileSystem::FileCreateNew(const std::string& name, uint32_t permissions) {
  int fd = ::open(ResolveName(name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                  static_cast<mode_t>(permissions & 07777));
  fd = RaiseDescriptor(fd);
  if (fd < 0) {
    SetErrno();
    return -1;
  }
  return fd;
}

uint32_t TnvOSFileSystem::FilePermissions(int32_t handle) {
  struct stat st {};
  if (::fstat(handle, &st) != 0) return 0600;
  return static_cast<uint32_t>(st.st_mode & 07777);
}

int32_t TnvOSFileSystem::FileOpen(const std::string& name, uint32_t mode) {
  // Sharing bits have no counterpart on this OS; tables share through their
  // lock files and containers through their byte locks.
  int flags = O_CLOEXEC;
  switch (mode & 3) {
    case fmOpenRead:
      flags |= O_RDONLY;
      break;
    case fmOpenWrite:
      flags |= O_WRONLY;
      break;
    case fmOpenReadWrite:
      flags |= O_RDWR;
      break;
    default:
      t_last_error = kOsInvalidParameter;
      return -1;
  }
  // A pipe planted there must not make the open wait (a plain file ignores
  // the flag).
  if (mode & fmOwnFile) flags |= O_NOFOLLOW | O_NONBLOCK;
  std::string path = ResolveName(name);
  // Opened first and looked at after: a file that is not there costs one
  // call (a database looks for its journal at every lock it takes).
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    if (errno == EISDIR || ((mode & fmOwnFile) && errno == ELOOP)) {
      t_last_error = kOsAccessDenied;
    } else {
      SetErrno();
    }
    return -1;
  }
  // Only a directory opened for reading gets this far as one.
  struct stat st {};
  if ((flags & O_ACCMODE) == O_RDONLY && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    t_last_error = kOsAccessDenied;
    return -1;
  }
  // A lock file or journal may be shared with other users of the database,
  // so it may be theirs; but it is always a plain file.
  if ((mode & fmOwnFile) && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    t_last_error = kOsAccessDenied;
    return -1;
  }
  fd = RaiseDescriptor(fd);
  if (fd < 0) {
    SetErrno();
    return -1;
  }
  return fd;
}

int32_t TnvOSFileSystem::FileRead(int32_t handle, void* buffer, int32_t count, int64_t position) {
  if (position < 0 || count < 0) {
    t_last_error = kOsInvalidParameter;
    return 0;
  }
  auto* p = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    ssize_t n = ::pread(handle, p + done, static_cast<size_t>(count - done), position + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetErrno();
      return -1;
    }
    if (n == 0) {
      // A short read says "end of file", never what an earlier call left.
      t_last_error = kOsHandleEof;
      break;
    }
    done += static_cast<int32_t>(n);
  }
  return done;
}

int32_t TnvOSFileSystem::FileReadAvailable(int32_t handle, void* buffer, int32_t count,
                                           int64_t position) {
  if (position < 0 || count < 0) {
    t_last_error = kOsInvalidParameter;
    return 0;
  }
  // A regular file answers less than asked for only at its end.
  for (;;) {
    ssize_t n = ::pread(handle, buffer, static_cast<size_t>(count), position);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetErrno();
      return -1;
    }
    if (n < count) t_last_error = kOsHandleEof;
    return static_cast<int32_t>(n);
  }
}

int32_t TnvOSFileSystem::FileWrite(int32_t handle, const void* buffer, int32_t count,
                                   int64_t position) {
  if (position < 0 || count < 0) {
    t_last_error = kOsInvalidParameter;
    return 0;
  }
  const auto* p = static_cast<const uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    ssize_t n = ::pwrite(handle, p + done, static_cast<size_t>(count - done), position + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetErrno();
      return done > 0 ? done : -1;
    }
    if (n == 0) {
      t_last_error = kOsDiskFull;
      break;
    }
    done += static_cast<int32_t>(n);
  }
  return done;
}

int64_t TnvOSFileSystem::FileSize(int32_t handle) {
  struct stat st {};
  if (::fstat(handle, &st) != 0) {
    SetErrno();
    throw EInOutError("Cannot determine file size.");
  }
  return static_cast<int64_t>(st.st_size);
}

void TnvOSFileSystem::SetFileSize(int32_t handle, int64_t size) {
  if (size < 0 || ::ftruncate(handle, size) != 0) {
    if (size < 0) {
      t_last_error = kOsInvalidParameter;
    } else {
      SetErrno();
    }
    throw EInOutError("Cannot set end of of file");
  }
}

void TnvOSFileSystem::FileClose(int32_t handle) {
  {
    std::lock_guard<std::mutex> guard(g_range_mutex);
    g_ranges.erase(handle);
  }
  if (::close(handle) != 0) SetErrno();
}

int32_t TnvOSFileSystem::LockRange(int32_t handle, bool /*exclusive*/, int64_t from, int64_t to) {
  uint32_t lo = static_cast<uint32_t>(from);
  uint32_t length = static_cast<uint32_t>(to) - lo;
  if (length == 0) {
    t_last_error = kOsInvalidParameter;
    return -1;
  }
  std::lock_guard<std::mutex> guard(g_range_mutex);
  auto& held = g_ranges[handle];
  for (const HeldRange& r : held) {
    if (Overlaps(r, lo, length)) {
      t_last_error = kOsLockViolation;
      return 0;
    }
  }
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(lo);
  fl.l_len = static_cast<off_t>(length);
  int rc = ::fcntl(handle, F_OFD_SETLK, &fl);
  if (rc != 0 && errno == EBADF) {
    // A write lock needs write access; a file opened for reading takes the
    // read lock, which still keeps writers of the range out.
    fl.l_type = F_RDLCK;
    rc = ::fcntl(handle, F_OFD_SETLK, &fl);
  }
  if (rc != 0) {
    int err = errno;
    if (held.empty()) g_ranges.erase(handle);
    if (err == EAGAIN || err == EACCES) {
      t_last_error = kOsLockViolation;
      return 0;
    }
    t_last_error = OsErrorFromErrno(err);
    return -1;
  }
  held.push_back({lo, length});
  return 1;
}

int32_t TnvOSFileSystem::UnlockRange(int32_t handle, bool /*exclusive*/, int64_t from, int64_t to) {
  uint32_t lo = static_cast<uint32_t>(from);
  uint32_t length = static_cast<uint32_t>(to) - lo;
  std::lock_guard<std::mutex> guard(g_range_mutex);
  auto it = g_ranges.find(handle);
  if (it == g_ranges.end()) {
    t_last_error = kOsNotLocked;
    return 0;
  }
  auto& held = it->second;
  for (size_t i = 0; i < held.size(); ++i) {
    if (held[i].from != lo || held[i].length != length) continue;
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(lo);
    fl.l_len = static_cast<off_t>(length);
    if (::fcntl(handle, F_OFD_SETLK, &fl) != 0) {
      SetErrno();
      return 0;
    }
    held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
    if (held.empty()) g_ranges.erase(it);
    return 1;
  }
  t_last_error = kOsNotLocked;
  return 0;
}

bool TnvOSFileSystem::CreateDir(const std::string& name) {
  if (::mkdir(ResolveName(name).c_str(), 0700) != 0) {
    SetErrno();
    return false;
  }
  return true;
}

bool TnvOSFileSystem::RemoveDir(const std::string& name) {
  if (::rmdir(ResolveName(name).c_str()) != 0) {
    SetErrno();
    return false;
  }
  return true;
}

bool TnvOSFileSystem::FindFirst(const std::string& pattern, int32_t attributes,
                                TnvFindFileRec& rec) {
  std::string path = ResolveName(pattern);
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::string mask = slash == std::string::npos ? path : path.substr(slash + 1);
  if (dir.empty()) dir = "/";
  auto search = std::make_shared<Search>();
  search->dir = ::opendir(dir.c_str());
  if (search->dir == nullptr) {
    SetErrno();
    rec.FindHandle.reset();
    return false;
  }
  search->mask = mask.empty() ? "*" : mask;
  rec.FindHandle = search;
  rec.FindDir = dir;
  rec.FindAttr = attributes;
  if (FindNext(rec)) return true;
  rec.FindHandle.reset();
  return false;
}

bool TnvOSFileSystem::FindNext(TnvFindFileRec& rec) {
  auto* search = static_cast<Search*>(rec.FindHandle.get());
  if (search == nullptr || search->dir == nullptr) {
    t_last_error = kOsNoMoreFiles;
    return false;
  }
  // Entries whose attributes the caller did not ask for are passed over.
  const int32_t excluded = ~rec.FindAttr & (faHidden | faSysFile | faVolumeID | faDirectory);
  while (dirent* e = ::readdir(search->dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!MatchesMask(search->mask, name)) continue;
    std::string full = rec.FindDir;
    if (full.back() != '/') full += '/';
    full += name;
    struct stat st {};
    if (::stat(full.c_str(), &st) != 0) continue;
    int32_t attr = S_ISDIR(st.st_mode) ? faDirectory : faArchive;
    if (::access(full.c_str(), W_OK) != 0) attr |= faReadOnly;
    if ((attr & excluded) != 0) continue;
    rec.Name = name;
    rec.Attr = attr;
    rec.Size = static_cast<int32_t>(static_cast<uint32_t>(st.st_size));
    rec.Time = DosDateTime(st.st_mtime);
    return true;
  }
  t_last_error = kOsNoMoreFiles;
  return false;
}

void TnvOSFileSystem::FindClose(TnvFindFileRec& rec) {
  rec.FindHandle.reset();
}

bool TnvOSFileSystem::DeleteFile(const std::string& name) {
  std::string path = ResolveName(name);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    t_last_error = kOsAccessDenied;
    return false;
  }
  if (::unlink(path.c_str()) != 0) {
    SetErrno();
    return false;
  }
  return true;
}

bool TnvOSFileSystem::RenameFile(const std::string& old_name, const std::string& new_name) {
  // A rename never replaces an existing file: that file would be lost.
  if (::renameat2(AT_FDCWD, ResolveName(old_name).c_str(), AT_FDCWD, ResolveName(new_name).c_str(),
                  RENAME_NOREPLACE) != 0) {
    SetErrno();
    return false;
  }
  return true;
}

std::string TnvOSFileSystem::ExpandFileName(const std::string& name) {
  std::string path = ToSlashes(name);
  if (path.empty() || path[0] != '/') {
    std::vector<char> buf(4096);
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
      if (errno != ERANGE) {
        SetErrno();
        return path;
      }
      buf.resize(buf.size() * 2);
    }
    path = std::string(buf.data()) + "/" + path;
  }
  std::vector<std::string> out;
  for (const std::string& part : Components(path)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(part);
  }
  std::string result = Join(out, true);
  if (!name.empty() && IsSeparator(name.back()) && result != "/") result += '/';
  return result;
}

bool TnvOSFileSystem::FileSync(int32_t handle) {
  // The data and what is needed to read it back (the length); the times
  // need no barrier of their own.
  if (::fdatasync(handle) != 0) {
    SetErrno();
    return false;
  }
  return true;
}

bool TnvOSFileSystem::SyncDirectory(const std::string& file_name) {
  std::string path = ResolveName(file_name);
  size_t slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    SetErrno();
    return false;
  }
  bool ok = ::fsync(fd) == 0;
  if (!ok) SetErrno();
  ::close(fd);
  return ok;
}

}  // namespace vdb
