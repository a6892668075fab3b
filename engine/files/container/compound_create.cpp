// Invariants of the new file: exactly 2 x 8192 bytes; every byte the format
// leaves uninterpreted is zero.
#include "engine/files/container/compound_create.h"

#include <memory>
#include <vector>

#include "engine/files/container/compound_format.h"
#include "engine/files/fs/os_errors.h"
#include "engine/files/fs/os_file_system.h"

namespace vdb {

int32_t CreateCompoundFile(const std::string& path, TnvFileSystem* os) {
  std::unique_ptr<TnvOSFileSystem> own;
  if (os == nullptr) {
    own = std::make_unique<TnvOSFileSystem>();
    os = own.get();
  }
  // An existing file is closed and refused; one that cannot be opened for reading counts as
  // absent.
  int32_t existing = os->FileOpen(path, fmOpenRead);
  if (existing >= 0) {
    os->FileClose(existing);
    return kOsFileExists;
  }
  // Zero fill leaves every field not set below, and all of page 1, zero.
  std::vector<uint8_t> image(2 * kCfPageSize, 0);
  uint8_t* h = image.data();
  PutLEU32(h + kCfOffSignature, kCfSignature);
  PutLE32(h + kCfOffVersion, kCfVersion);
  PutLE32(h + kCfOffPageCount, 2);
  PutLE32(h + kCfOffRootSize, 0);
  PutLE32(h + kCfOffFreeHead, kCfEndOfChain);
  PutLE32(h + kCfOffCounter, 0);
  PutLE32(h + kCfTableStart, kCfEndOfChain);
  PutLE32(h + kCfTableStart + 4, kCfEndOfChain);

  int32_t fd = os->FileCreate(path);
  if (fd < 0) return os->GetLastError();
  int32_t n = static_cast<int32_t>(image.size());
  // Success needs every byte written and the sync to succeed.
  bool ok = os->FileWrite(fd, image.data(), n, 0) == n && os->FileSync(fd);
  int32_t error = ok ? kOsOk : os->GetLastError();
  os->FileClose(fd);
  if (!ok) {
    // Removing the partial file keeps a retry from being refused as existing; with no OS error
    // recorded, a write fault is reported rather than 0.
    os->DeleteFile(path);
    return error != kOsOk ? error : kOsWriteFault;
  }
  return kOsOk;
}

}  // namespace vdb
