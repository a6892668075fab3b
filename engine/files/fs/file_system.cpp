/*
 * Holds the per-file-system scratch buffer and the operations that are built from the virtual
 * ones.
 */
#include "engine/files/fs/file_system.h"

namespace vdb {

TnvFileSystem::TnvFileSystem() : scratch_(std::make_unique<uint8_t[]>(kScratchSize)) {}

TnvFileSystem::~TnvFileSystem() = default;

std::string TnvFileSystem::GetRootDir() {
  return "\\";
}

bool TnvFileSystem::IsEof(int32_t handle, int64_t position) {
  return position >= FileSize(handle);
}

// A match that is a directory does not count.
bool TnvFileSystem::FileExists(const std::string& name) {
  TnvFindFileRec rec;
  bool found = FindFirst(name, 0, rec) && (rec.Attr & faDirectory) == 0;
  FindClose(rec);
  return found;
}

}  // namespace vdb
