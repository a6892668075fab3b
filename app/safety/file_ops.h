// The file operations behind backups, restores and exports, each of them
// all or nothing: a new file is written under a temporary name, synced, and
// only then given its name; nothing is ever written over a file unless the
// caller asks for replacing. Failures throw FileError with the path and the
// system's reason in plain words.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/store/errors.h"

namespace plenara {

class FileError : public AppError {
 public:
  explicit FileError(const std::string& message) : AppError(message) {}
};

bool FileExists(const std::string& path);
// The folder part of a path ("." for a bare name) and the name part.
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);
// The same file: both exist and are one inode.
bool SameFile(const std::string& a, const std::string& b);

// Creates the folder (and its parents, for their owner alone) when it is
// missing; the folder itself with the permission bits `mode` (less the umask).
void MakeFolder(const std::string& path, unsigned mode = 0700);

// Reads a whole file of at most `limit` bytes.
std::string ReadWholeFile(const std::string& path, uint64_t limit);

// Writes `bytes` to `path`, replacing what is there only once the new
// contents are on disk (with the old file's permission bits, a new file's
// for its owner alone): a failure
// leaves the old file as it was.
void WriteFileReplacing(const std::string& path, std::string_view bytes);

// Copies `from` to the new file `to` with its owner's read and write bits
// (never more), synced; fails
// when `to` exists. On failure no file is left at `to`.
void CopyToNewFile(const std::string& from, const std::string& to);

// Renames `from` to `to` within a file system; fails when `to` exists.
void RenameNoReplace(const std::string& from, const std::string& to);

// Makes the renames and new names within a folder durable.
void SyncFolder(const std::string& folder);

// Removes a file; false when it could not.
bool RemoveFile(const std::string& path);

// A name for a temporary file beside `path` that does not exist yet.
std::string TemporaryNameBeside(const std::string& path);

}  // namespace plenara
