/*
 * Translates POSIX errno values into the file-system layer's error numbers. Several errno values
 * share one number, for example each kind of permission refusal becomes access denied, and any
 * value not listed becomes general failure.
 */
#include "engine/files/fs/os_errors.h"

#include <cerrno>

namespace vdb {

int32_t OsErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return kOsOk;
    case ENOENT:
      return kOsFileNotFound;
    case ENOTDIR:
    case ELOOP:
      return kOsPathNotFound;
    case EMFILE:
    case ENFILE:
      return kOsTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return kOsAccessDenied;
    case EBADF:
      return kOsInvalidHandle;
    case ENOMEM:
      return kOsNotEnoughMemory;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      return kOsLockViolation;
    case EBUSY:
    case ETXTBSY:
      return kOsSharingViolation;
    case EEXIST:
      return kOsAlreadyExists;
    case EINVAL:
    case EFBIG:
      return kOsInvalidParameter;
    case ENOSPC:
    case EDQUOT:
      return kOsDiskFull;
    case ENAMETOOLONG:
      return kOsInvalidName;
    case ENOTEMPTY:
      return kOsDirNotEmpty;
    // EIO gives the same number as any unlisted value.
    case EIO:
      return kOsGenFailure;
    default:
      return kOsGenFailure;
  }
}

}  // namespace vdb
