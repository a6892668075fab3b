/*
 * Presents a container file as a file system for one connection. Open joins or opens the container
 * through the process-wide list and takes a client slot. Close ends that slot's transactions,
 * releases each handle's object and leaves the list. Every file or directory operation first
 * checks that the connection is open, and writable when it changes anything. It then runs through
 * Transact, which begins a read or write transaction of the slot, runs the body against the
 * container, turns a std::exception into last_error_ and message_, and ends the transaction it
 * began.
 */
#include "engine/files/container/compound_file_intf.h"

#include "engine/files/container/compound_error.h"
#include "engine/files/container/compound_file_list.h"
#include "engine/files/fs/os_errors.h"

namespace vdb {

// Close can still raise, from EndTransactions or from Leave closing the file. Swallowing the
// exception here keeps the destructor from throwing.
TnvCompoundFileIntf::~TnvCompoundFileIntf() {
  try {
    Close();
  } catch (const std::exception&) {
    // A destructor cannot report; the container's journal guards the file.
  }
}

void TnvCompoundFileIntf::RequireOpen() const {
  if (!container_) throw EInOutError(FormatMessage("Compound file \"%s\" not open.", file_name_));
}

void TnvCompoundFileIntf::RequireWritable() const {
  RequireOpen();
  if (container_->read_only()) {
    throw EInOutError(FormatMessage("Compound file \"%s\" not open for writing.", file_name_));
  }
}

// Sets both the OS error number and the container's message; callers read them separately through
// GetLastError and LastMessage.
void TnvCompoundFileIntf::Fail(int32_t error, const std::string& message) {
  last_error_ = error;
  message_ = message;
}

TnvVirtualFile* TnvCompoundFileIntf::FileOf(int32_t handle) {
  // Handle 32 is entry 0. A handle of 31 or below, one past the end, or a closed (nulled) entry
  // all give nullptr with kOsInvalidHandle. Widening to 64 bits before subtracting keeps the
  // lowest int32 handle from overflowing.
  int64_t i = int64_t{handle} - kFirstHandle;
  if (i < 0 || i >= static_cast<int64_t>(handles_.size()) || handles_[i] == nullptr) {
    last_error_ = kOsInvalidHandle;
    return nullptr;
  }
  return handles_[i];
}

template <class R, class Body>
R TnvCompoundFileIntf::Transact(bool write, R failed, Body&& body, bool busy_error) {
  TnvCompoundFileImpl& c = *container_;
  // message_ is cleared up front, so LastMessage shows only this call's failure. last_error_ is
  // reset only after Begin succeeds, so a refused Begin with busy_error false keeps the earlier
  // error.
  message_.clear();
  bool begun = false;
  try {
    begun = write ? c.BeginWrite(slot_) : c.BeginRead(slot_);
  } catch (const std::exception& e) {
    Fail(kOsGenFailure, e.what());
    return failed;
  }
  if (!begun) {
    // Only a write refused by a broken container reports kOsWriteFault. A refused read, or a
    // refused write on a sound container, is kOsSharingViolation.
    if (busy_error) Fail(c.broken() && write ? kOsWriteFault : kOsSharingViolation, std::string());
    return failed;
  }
  R result = failed;
  last_error_ = kOsOk;
  try {
    result = body(c);
  } catch (const EInOutError& e) {
    std::string m = e.what();
    // A bad path from the directory lookup arrives as EInOutError, and its text is the only sign
    // of it. A message containing "invalid directory name" becomes kOsInvalidName.
    Fail(m.find("invalid directory name") != std::string::npos ? kOsInvalidName : kOsGenFailure, m);
    result = failed;
  } catch (const EnvCompoundFileError& e) {
    // Only container errors are reported back to the container through OperationFailed, before the
    // transaction is ended below.
    c.OperationFailed();
    Fail(kOsGenFailure, e.what());
    result = failed;
  } catch (const std::exception& e) {
    Fail(kOsGenFailure, e.what());
    result = failed;
  }
  // Reached on success and after every caught failure, so each successful Begin gets its matching
  // End.
  if (write) {
    c.EndWrite(slot_);
  } else {
    c.EndRead(slot_);
  }
  return result;
}

void TnvCompoundFileIntf::Open() {
  last_error_ = kOsOk;
  // A second Open keeps the existing container and handles.
  if (container_) return;
  container_ = TnvCompoundFileList::Join(file_name_, read_only_, exclusive_, shared_, os_, slot_);
  handles_.clear();
  // A budget set before opening is applied now; a budget of 0 leaves the container's own.
  if (cache_budget_ > 0) container_->SetCacheBudget(cache_budget_);
}

void TnvCompoundFileIntf::SetCacheBudget(int64_t bytes) {
  cache_budget_ = bytes;
  // The value is stored either way, so a later Open applies it. A closed connection, or a value of
  // 0 or less, leaves the container unchanged.
  if (container_ && bytes > 0) container_->SetCacheBudget(bytes);
}

void TnvCompoundFileIntf::Close() {
  last_error_ = kOsOk;
  if (!container_) return;
  // Transactions this slot still holds, such as those begun by LockRange or BeginUpdate, end
  // before any object is released.
  container_->EndTransactions(slot_);
  // Walks the handles from last to first and nulls each entry before releasing it. A release that
  // throws records kOsSharingViolation, and the loop goes on.
  for (size_t i = handles_.size(); i-- > 0;) {
    TnvVirtualFile* f = handles_[i];
    handles_[i] = nullptr;
    if (f != nullptr) {
      try {
        container_->ReleaseObject(f);
      } catch (const std::exception& e) {
        Fail(kOsSharingViolation, e.what());
      }
    }
  }
  handles_.clear();
  // Leave resets container_ through its reference, so IsOpen turns false. The file itself is
  // closed only when this was the container's last slot.
  TnvCompoundFileList::Leave(container_, slot_);
  slot_ = 0;
}

int32_t TnvCompoundFileIntf::GetLastError() {
  // Reading the error clears it, so a second call returns kOsOk.
  int32_t e = last_error_;
  last_error_ = kOsOk;
  return e;
}

int32_t TnvCompoundFileIntf::FileCreate(const std::string& name) {
  RequireWritable();
  // Creation, lookup and handle registration happen in one write transaction. A non-zero code from
  // CreateInnerFile, such as a sharing violation over an open handle, becomes the last error.
  return Transact(true, int32_t{-1}, [&](TnvCompoundFileImpl& c) -> int32_t {
    int32_t code = c.CreateInnerFile(name);
    if (code != 0) {
      last_error_ = code;
      return -1;
    }
    TnvVirtualFile* f = c.LookupFile(name);
    if (f == nullptr) {
      last_error_ = kOsFileNotFound;
      return -1;
    }
    f->AddOpen();
    handles_.push_back(f);
    // The new handle is 32 plus its index, so the third handle ever pushed is 34.
    return kFirstHandle + static_cast<int32_t>(handles_.size() - 1);
  });
}

int32_t TnvCompoundFileIntf::FileOpen(const std::string& name, uint32_t /*mode*/) {
  RequireOpen();
  // A transaction that cannot begin only answers -1 here.
  return Transact(
      false, int32_t{-1},
      [&](TnvCompoundFileImpl& c) -> int32_t {
        TnvVirtualFile* f = c.LookupFile(name);
        // Directories share the name space but cannot be opened; they report kOsFileNotFound, like
        // a missing name.
        if (f == nullptr || f->IsDirectory()) {
          last_error_ = kOsFileNotFound;
          return -1;
        }
        f->AddOpen();
        handles_.push_back(f);
        return kFirstHandle + static_cast<int32_t>(handles_.size() - 1);
      },
      false);
}

int32_t TnvCompoundFileIntf::FileRead(int32_t handle, void* buffer, int32_t count,
                                      int64_t position) {
  RequireOpen();
  TnvVirtualFile* f = FileOf(handle);
  // A bad handle gives 0 bytes, with kOsInvalidHandle already set by FileOf.
  if (f == nullptr) return 0;
  return Transact(false, int32_t{0},
                  [&](TnvCompoundFileImpl& c) { return c.ReadAt(*f, buffer, count, position); });
}

int32_t TnvCompoundFileIntf::FileWrite(int32_t handle, const void* buffer, int32_t count,
                                       int64_t position) {
  RequireWritable();
  TnvVirtualFile* f = FileOf(handle);
  if (f == nullptr) return 0;
  return Transact(true, int32_t{0},
                  [&](TnvCompoundFileImpl& c) { return c.WriteAt(*f, buffer, count, position); });
}

int64_t TnvCompoundFileIntf::FileSize(int32_t handle) {
  RequireOpen();
  TnvVirtualFile* f = FileOf(handle);
  if (f == nullptr) return -1;
  return Transact(false, int64_t{-1}, [&](TnvCompoundFileImpl& c) { return c.GetSize(*f); });
}

void TnvCompoundFileIntf::SetFileSize(int32_t handle, int64_t size) {
  RequireWritable();
  TnvVirtualFile* f = FileOf(handle);
  if (f == nullptr) return;
  // The body returns true only to fit Transact's result type; a failure shows only through
  // last_error_.
  Transact(true, false, [&](TnvCompoundFileImpl& c) {
    c.SetSize(*f, size);
    return true;
  });
}

bool TnvCompoundFileIntf::IsEof(int32_t handle, int64_t position) {
  RequireOpen();
  TnvVirtualFile* f = FileOf(handle);
  if (f == nullptr) return true;
  // The position is compared with the size inside a read transaction. For a 6-byte file, position
  // 5 is not the end and position 6 is.
  return Transact(false, true, [&](TnvCompoundFileImpl& c) { return position >= c.GetSize(*f); });
}

void TnvCompoundFileIntf::FileClose(int32_t handle) {
  RequireOpen();
  TnvVirtualFile* f = FileOf(handle);
  if (f == nullptr) return;
  // FileClose runs outside any transaction, so it holds the container's critical section while it
  // releases the object.
  std::lock_guard<std::recursive_mutex> lock(container_->critical_section());
  // The entry is nulled, never erased, so later handles keep their numbers and this one is never
  // given out again.
  handles_[handle - kFirstHandle] = nullptr;
  try {
    container_->ReleaseObject(f);
    last_error_ = kOsOk;
  } catch (const std::exception& e) {
    Fail(kOsSharingViolation, e.what());
  }
}

int32_t TnvCompoundFileIntf::LockRange(int32_t handle, bool exclusive, int64_t /*from*/,
                                       int64_t /*to*/) {
  if (exclusive) {
    RequireWritable();
  } else {
    RequireOpen();
  }
  // from and to are ignored. Locking begins a read or write transaction for this slot that stays
  // open until UnlockRange, EndUpdate or Close ends it.
  if (FileOf(handle) == nullptr) return -1;
  bool begun = false;
  try {
    begun = exclusive ? container_->BeginWrite(slot_) : container_->BeginRead(slot_);
  } catch (const std::exception& e) {
    // Only the message is kept; last_error_ is left as it was.
    message_ = e.what();
    return -1;
  }
  if (!begun) return -1;
  last_error_ = kOsOk;
  return 1;
}

bool TnvCompoundFileIntf::BeginUpdate() {
  bool begun = false;
  try {
    RequireWritable();
    begun = container_->BeginWrite(slot_);
  } catch (const std::exception& e) {
    message_ = e.what();
    return false;
  }
  if (!begun) {
    last_error_ = container_->broken() ? kOsWriteFault : kOsSharingViolation;
    return false;
  }
  return true;
}

void TnvCompoundFileIntf::EndUpdate() {
  try {
    RequireWritable();
    container_->EndWrite(slot_);
  } catch (const std::exception& e) {
    // Any failure here, including a closed or read-only connection, becomes kOsNotLocked instead
    // of an exception.
    Fail(kOsNotLocked, e.what());
  }
}

int32_t TnvCompoundFileIntf::UnlockRange(int32_t handle, bool exclusive, int64_t /*from*/,
                                         int64_t /*to*/) {
  if (exclusive) {
    RequireWritable();
  } else {
    RequireOpen();
  }
  if (FileOf(handle) == nullptr) return 0;
  try {
    if (exclusive) {
      container_->EndWrite(slot_);
    } else {
      container_->EndRead(slot_);
    }
  } catch (const EnvCompoundFileError& e) {
    Fail(kOsNotLocked, e.what());
    return 0;
  }
  last_error_ = kOsOk;
  return 1;
}

bool TnvCompoundFileIntf::CreateDir(const std::string& name) {
  RequireWritable();
  return Transact(true, false, [&](TnvCompoundFileImpl& c) {
    // The container's code is the result: kOsOk means success, and any other code stays as the
    // last error.
    last_error_ = c.CreateInnerDir(name);
    return last_error_ == kOsOk;
  });
}

bool TnvCompoundFileIntf::RemoveDir(const std::string& name) {
  RequireWritable();
  return Transact(true, false, [&](TnvCompoundFileImpl& c) {
    last_error_ = c.RemoveInnerDir(name);
    return last_error_ == kOsOk;
  });
}

bool TnvCompoundFileIntf::FindFirst(const std::string& pattern, int32_t attributes,
                                    TnvFindFileRec& rec) {
  RequireOpen();
  return Transact(false, false, [&](TnvCompoundFileImpl& c) {
    int32_t code = c.FindInnerFirst(pattern, attributes, rec);
    // Of FindInnerFirst's failure codes, only a missing path survives as the last error. Finding
    // no match simply returns false with kOsOk.
    last_error_ = code == kOsPathNotFound ? kOsPathNotFound : kOsOk;
    return code == 0;
  });
}

bool TnvCompoundFileIntf::FindNext(TnvFindFileRec& rec) {
  RequireOpen();
  return Transact(false, false, [&](TnvCompoundFileImpl& c) {
    // Reaching the end of the listing is not an error.
    bool found = c.FindInnerNext(rec) == 0;
    last_error_ = kOsOk;
    return found;
  });
}

void TnvCompoundFileIntf::FindClose(TnvFindFileRec& rec) {
  RequireOpen();
  // No transaction is held between FindFirst and FindNext, so closing only forgets the directory
  // pointer.
  rec.Directory = nullptr;
  last_error_ = kOsOk;
}

bool TnvCompoundFileIntf::DeleteFile(const std::string& name) {
  RequireWritable();
  return Transact(true, false, [&](TnvCompoundFileImpl& c) {
    last_error_ = c.DeleteInnerFile(name);
    return last_error_ == kOsOk;
  });
}

bool TnvCompoundFileIntf::RenameFile(const std::string& old_name, const std::string& new_name) {
  RequireWritable();
  return Transact(true, false, [&](TnvCompoundFileImpl& c) {
    last_error_ = c.RenameInnerFile(old_name, new_name);
    return last_error_ == kOsOk;
  });
}

std::string TnvCompoundFileIntf::ExpandFileName(const std::string& name) {
  if (CfExtractDir(name).empty()) return "\\" + name;
  return name;
}

bool TnvCompoundFileIntf::FileSync(int32_t handle) {
  RequireOpen();
  // The handle only has to be valid; CommitNow commits the whole container, not just this file.
  if (FileOf(handle) == nullptr) return false;
  try {
    if (container_->CommitNow()) {
      last_error_ = kOsOk;
      return true;
    }
    // A commit that returns false is a write fault, while an exception is reported as a sharing
    // violation.
    Fail(kOsWriteFault, "Fatal compound file error: Cannot commit page");
  } catch (const std::exception& e) {
    Fail(kOsSharingViolation, e.what());
  }
  return false;
}

}  // namespace vdb
