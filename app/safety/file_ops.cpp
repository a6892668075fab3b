/*
 * Writes, copies and renames files so that a target either stays as it was or holds complete,
 * synced contents. New files go through WriteNewFile, which creates with O_EXCL, lets a callback
 * fill the descriptor, syncs and closes, and unlinks the file on any exception. WriteFileReplacing
 * fills a temporary name beside the target, renames it over the target, then syncs the folder.
 * Descriptor closes whatever a path leaves open, and every failure is thrown as a FileError built
 * from the system's errno text.
 */
#include "app/safety/file_ops.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <random>

namespace plenara {

namespace {

// Builds messages like "Cannot write /a/b: No space left on device."; the error code is an
// argument so the caller reads errno right at the failing call.
[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
  throw FileError(what + " " + path + ": " + std::strerror(error) + ".");
}

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  // A descriptor of -1, from a failed open or after Close, is not closed again.
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting the error a late write may show only here.
  int Close() {
    const int result = ::close(fd_);
    // Setting -1 keeps the destructor from closing the number a second time, when it may already
    // belong to another file.
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// Loops because write may take fewer bytes than asked: the view is shortened by what was written
// until nothing remains. An interrupted call (EINTR) is retried; any other error throws, naming
// `path`.
void WriteAll(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("Cannot write", path, errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Writes a new file (never over one) with the permission bits `mode` (less
// the umask) and syncs it; on failure the new file is removed again. Errors
// name `shown`: the file the user asked for, when `path` is a temporary
// name of the program's own.
void WriteNewFile(const std::string& path, mode_t mode, const std::function<void(int)>& fill,
                  const std::string& shown) {
  // O_EXCL makes the open fail with EEXIST when anything already has this name, so an existing
  // file is never truncated.
  Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (fd.get() < 0) Fail("Cannot create", shown, errno);
  try {
    fill(fd.get());
    // fsync comes before Close so the contents are on disk before a caller renames the file into
    // place.
    if (::fsync(fd.get()) != 0) Fail("Cannot write", shown, errno);
    if (fd.Close() != 0) Fail("Cannot write", shown, errno);
  } catch (...) {
    ::unlink(path.c_str());
    // The unlink also runs for errors thrown by `fill`; the original exception then goes on
    // unchanged.
    throw;
  }
}

}  // namespace

bool FileExists(const std::string& path) {
  struct stat st {};
  // lstat does not follow a symbolic link, so a link whose target is gone still counts as
  // existing.
  return ::lstat(path.c_str(), &st) == 0;
}

std::string FolderOf(const std::string& path) {
  // Examples: "/a/b" gives "/a", "/b" gives "/", and "b" gives "."; a trailing slash, as in "a/",
  // gives "a".
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  // Everything after the last slash: "/a/b.txt" gives "b.txt", and "a/" gives an empty name.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  // stat follows symbolic links, so a link and its target compare equal; a missing path on either
  // side gives false.
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

void MakeFolder(const std::string& path, unsigned mode) {
  struct stat st {};
  // An existing folder is accepted whatever its mode; anything else at the path fails as ENOTDIR.
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) Fail("Cannot make the folder", path, ENOTDIR);
    return;
  }
  const std::string parent = FolderOf(path);
  // Parents are made first, recursively, with 0700, and the recursion stops at "." or "/". For
  // "a/b/c" it makes "a", then "a/b", then "a/b/c".
  if (parent != path && parent != "." && parent != "/") MakeFolder(parent, 0700);
  // EEXIST is tolerated, so a folder that appears between the stat and the mkdir is not an error.
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
    Fail("Cannot make the folder", path, errno);
  }
}

std::string ReadWholeFile(const std::string& path, uint64_t limit) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) Fail("Cannot open", path, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) Fail("Cannot read", path, errno);
  if (S_ISDIR(st.st_mode)) Fail("Cannot read", path, EISDIR);
  // A file is refused by its stated size before any reading. The message rounds down to whole MB,
  // so 3,500,000 bytes shows as 3 MB.
  if (static_cast<uint64_t>(st.st_size) > limit) {
    throw FileError("The file " + path + " is too large (" + std::to_string(st.st_size / 1048576) +
                    " MB; at most " + std::to_string(limit / 1048576) + " MB).");
  }
  std::string out;
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("Cannot read", path, errno);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    // Checked again while reading, since a file may grow after fstat or state a size of zero.
    if (out.size() > limit) throw FileError("The file " + path + " is too large.");
  }
  return out;
}

std::string TemporaryNameBeside(const std::string& path) {
  // One generator serves the whole process and is seeded once from random_device.
  static std::mt19937_64 random{std::random_device{}()};
  const std::string folder = FolderOf(path);
  const std::string name = NameOf(path);
  while (true) {
    const std::string candidate =
        folder + "/." + name + "." + std::to_string(random() % 1000000000) + ".part";
    // A name that appears after this check makes WriteNewFile's O_EXCL open fail rather than
    // overwrite it.
    if (!FileExists(candidate)) return candidate;
  }
}

void WriteFileReplacing(const std::string& path, std::string_view bytes) {
  const std::string temporary = TemporaryNameBeside(path);
  // A file written again keeps who may read it.
  struct stat st {};
  // stat follows symbolic links, so the mode kept is the target's.
  const bool replacing = ::stat(path.c_str(), &st) == 0;
  WriteNewFile(
      temporary, replacing ? (st.st_mode & 07777) : 0600,
      [&](int fd) {
        // fchmod restores the full bits, since the mode given to open was reduced by the umask. A
        // new file keeps 0600 less the umask.
        if (replacing && ::fchmod(fd, st.st_mode & 07777) != 0) Fail("Cannot write", path, errno);
        WriteAll(fd, bytes, path);
      },
      path);
  // rename swaps in the new contents in one step. On failure the error code is saved before unlink
  // can change errno, and the synced temporary is removed.
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    Fail("Cannot write", path, error);
  }
  // Syncing the folder makes the new name survive a crash.
  SyncFolder(FolderOf(path));
}

void CopyToNewFile(const std::string& from, const std::string& to) {
  Descriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) Fail("Cannot open", from, errno);
  // The copy may be read by its owner alone, and only when the original may.
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) Fail("Cannot read", from, errno);
  // Mode examples: an original with 0644 gives 0600, one with 0444 gives 0400, so the copy never
  // has group or other bits.
  WriteNewFile(
      to, st.st_mode & 0600,
      [&](int out) {
        char buf[65536];
        // Reads in 64 KiB blocks until end of file. Read errors name `from` and write errors name
        // `to`; either makes WriteNewFile remove the partial copy.
        while (true) {
          const ssize_t n = ::read(in.get(), buf, sizeof buf);
          if (n < 0) {
            if (errno == EINTR) continue;
            Fail("Cannot read", from, errno);
          }
          if (n == 0) break;
          WriteAll(out, std::string_view(buf, static_cast<size_t>(n)), to);
        }
      },
      to);
}

void RenameNoReplace(const std::string& from, const std::string& to) {
  // RENAME_NOREPLACE makes the kernel fail with EEXIST instead of replacing `to`. That error, and
  // any other except EINVAL or ENOSYS, goes straight to the throw below.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  int error = errno;
  if (error == EINVAL || error == ENOSYS) {
    // A file system without the flag: a hard link never replaces either.
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      // Once the hard link exists under `to`, removing `from` completes the move.
      return;
    }
    // The link's error now decides what follows, and it is the one reported if nothing else works.
    error = errno;
    // Nor links (a memory stick's FAT): a look first, then a plain rename.
    if ((error == EPERM || error == EOPNOTSUPP) && !FileExists(to)) {
      // Only reached when `to` did not exist at the look just before.
      if (::rename(from.c_str(), to.c_str()) == 0) return;
      error = errno;
    }
  }
  throw FileError("Cannot rename " + from + " to " + to + ": " + std::strerror(error) + ".");
}

void SyncFolder(const std::string& folder) {
  Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A folder that cannot be opened, or an fsync that fails, is passed over without an error.
  if (fd.get() >= 0) ::fsync(fd.get());
}

bool RemoveFile(const std::string& path) {
  // errno is not reported; callers learn only whether the unlink succeeded.
  return ::unlink(path.c_str()) == 0;
}

}  // namespace plenara
