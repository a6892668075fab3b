// Error numbers of the file-system layer.
//
// Every file system answers the same small set of error numbers through
// GetLastError, whatever the operating system below reports, so that the
// layers above (and a container, which has no OS below it) speak one language.
#pragma once

#include <cstdint>

namespace vdb {

enum : int32_t {
  kOsOk = 0,
  kOsFileNotFound = 2,
  kOsPathNotFound = 3,
  kOsTooManyOpenFiles = 4,
  kOsAccessDenied = 5,
  kOsInvalidHandle = 6,
  kOsNotEnoughMemory = 8,
  kOsNoMoreFiles = 18,
  kOsWriteFault = 29,
  kOsReadFault = 30,
  kOsGenFailure = 31,
  kOsSharingViolation = 32,
  kOsLockViolation = 33,
  kOsHandleEof = 38,
  kOsFileExists = 80,
  kOsInvalidParameter = 87,
  kOsDiskFull = 112,
  kOsInvalidName = 123,
  kOsDirNotEmpty = 145,
  kOsNotLocked = 158,
  kOsAlreadyExists = 183,
};

// Maps a POSIX errno value to the numbers above.
int32_t OsErrorFromErrno(int err);

}  // namespace vdb
