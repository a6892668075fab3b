// Sharing a container: client slots, transactions, OS byte locks, the
// external change check and the commit check.
//
// Invariants:
// - Lock state 0 holds no OS lock, 1 holds the lock byte, 2 holds bytes 768
//   to 777; with the exclusive flag no byte of them is ever locked.
// - While the file is open, this process holds one presence byte, or all of
//   them with the exclusive flag; closing the file lets them go.
// - Changed pages exist only in lock state 2; leaving state 2 commits them.
// - A successful Begin keeps the critical section entered until its End; a
//   failed one leaves it and changes no count.
// - A lock taken from state 0 first settles a journal left behind by a
//   process that died in a commit, then compares the change counter.
#include <cstring>
#include <thread>

#include "engine/files/container/compound_error.h"
#include "engine/files/container/compound_file_impl.h"
#include "engine/files/container/compound_file_thread.h"
#include "engine/files/fs/os_env.h"

namespace vdb {

namespace {

constexpr int kLockRetries = 100;

void BackOff() {
  VdbEnv().SleepMs(10 + VdbEnv().Random(10));
}

}  // namespace

// ---- Opening and closing --------------------------------------------------------

void TnvCompoundFileImpl::OpenFile(int32_t slot) {
  uint32_t mode = read_only_ ? fmOpenRead : fmOpenReadWrite;
  mode |= exclusive_ ? fmShareExclusive : fmShareDenyNone;
  handle_ = os_->FileOpen(file_name_, mode);
  if (handle_ < 0) {
    handle_ = -1;
    throw EInOutError(FormatMessage("Cannot open file %s.", file_name_));
  }
  // The OS has no sharing modes: the presence bytes keep an exclusive
  // opening and every other one apart.
  if (!TakePresence()) {
    os_->FileClose(handle_);
    handle_ = -1;
    throw EInOutError(FormatMessage("Cannot lock file %s.", file_name_));
  }
  store_ = std::make_unique<TnvPageStore>(os_, handle_, file_name_);
  auto& client = clients_[slot - 1];
  try {
    if (!TakeShared()) throw EInOutError(FormatMessage("Cannot lock file %s.", file_name_));
    lock_state_ = 1;
    client.first = 1;
    try {
      if (!SettleJournal(true)) {
        lock_state_ = 0;
        throw EInOutError(FormatMessage("Cannot lock file %s.", file_name_));
      }
      uint8_t header[kCfHeaderReadSize];
      std::string invalid =
          FormatMessage("File %s is not a valid Norvane Compound file.", file_name_);
      if (os_->FileRead(handle_, header, kCfHeaderReadSize, 0) != kCfHeaderReadSize) {
        throw EInOutError(invalid);
      }
      if (GetLEU32(header + kCfOffSignature) != kCfSignature) throw EInOutError(invalid);
      int32_t version = GetLE32(header + kCfOffVersion);
      if (version > kCfVersion) {
        std::string m = "Do not support Norvane Compound file version " + std::to_string(version) +
                        " (" + file_name_ + ").";
        throw EInOutError(m);
      }
      // A header that cannot describe this file is refused before anything
      // else is read from it.
      int32_t count = GetLE32(header + kCfOffPageCount);
      int32_t root_size = GetLE32(header + kCfOffRootSize);
      int32_t free_head = GetLE32(header + kCfOffFreeHead);
      if (count < 2 || root_size < 0 || free_head < -1 || free_head >= count ||
          os_->FileSize(handle_) < int64_t{count} * kCfPageSize) {
        throw EInOutError(invalid);
      }
      LoadHeader(header);
    } catch (...) {
      if (lock_state_ == 1) ReleaseShared();
      client.first = 0;
      lock_state_ = 0;
      throw;
    }
    ReleaseShared();
    client.first = 0;
    lock_state_ = 0;
    thread_ = std::make_unique<TnvCompoundFileThread>(this);
    thread_->Start();
    std::this_thread::yield();
  } catch (const EnvCompoundFileError& e) {
    objects_.clear();
    page0_ = nullptr;
    store_.reset();
    os_->FileClose(handle_);
    handle_ = -1;
    throw EInOutError(e.what());
  } catch (...) {
    objects_.clear();
    page0_ = nullptr;
    store_.reset();
    os_->FileClose(handle_);
    handle_ = -1;
    throw;
  }
}

void TnvCompoundFileImpl::CloseFile() {
  if (!IsOpen()) return;
  VdbEnv().SleepMs(20);
  if (thread_) thread_->TerminateAndWait();
  {
    std::lock_guard<std::recursive_mutex> lock(cs_);
    // Without a thread (it never started) the last changes are committed here.
    if (lock_state_ != 0) {
      try {
        CommitCheck();
      } catch (const std::exception&) {
        // Nothing more can be done; the journal guards the file.
      }
    }
    thread_.reset();
    objects_.clear();
    page0_ = nullptr;
    RemoveJournalIfLast();
    store_.reset();
    os_->FileClose(handle_);
    handle_ = -1;
    lock_state_ = 0;
  }
}

void TnvCompoundFileImpl::RemoveJournalIfLast() {
  if (read_only_ || !store_ || lock_state_ != 0) return;
  // Only while no other process holds a lock byte: one that begins a
  // commit later creates the journal again.
  if (!exclusive_ &&
      os_->LockRange(handle_, true, kCfLockFirst, kCfLockFirst + kCfLockCount) <= 0) {
    return;
  }
  store_->RemoveIdleJournal();
  ReleaseExclusive();
}

// ---- Client slots and transactions ----------------------------------------------

int32_t TnvCompoundFileImpl::TakeClientSlot() {
  std::lock_guard<std::recursive_mutex> lock(cs_);
  for (size_t i = 0; i < clients_.size(); ++i) {
    if (clients_[i].first == -1) {
      clients_[i] = {0, 0};
      return static_cast<int32_t>(i + 1);
    }
  }
  size_t first = clients_.size();
  clients_.resize(first + 10, {-1, -1});
  clients_[first] = {0, 0};
  return static_cast<int32_t>(first + 1);
}

int32_t TnvCompoundFileImpl::ReleaseClientSlot(int32_t slot) {
  std::lock_guard<std::recursive_mutex> lock(cs_);
  if (slot >= 1 && slot <= static_cast<int32_t>(clients_.size())) clients_[slot - 1] = {-1, -1};
  int32_t used = 0;
  for (const auto& c : clients_) used += c.first != -1 ? 1 : 0;
  return used;
}

bool TnvCompoundFileImpl::AnyReading() const {
  for (const auto& c : clients_) {
    if (c.first > 0) return true;
  }
  return false;
}

bool TnvCompoundFileImpl::AnyWriting() const {
  for (const auto& c : clients_) {
    if (c.second > 0) return true;
  }
  return false;
}

bool TnvCompoundFileImpl::BeginRead(int32_t slot) {
  cs_.lock();
  auto& c = clients_[slot - 1];
  if (c.first > 0 || c.second > 0) {
    ++c.first;
    return true;
  }
  if (AnyWriting()) {
    cs_.unlock();
    return false;
  }
  if (lock_state_ != 0) {
    ++c.first;
    return true;
  }
  if (!TakeShared()) {
    cs_.unlock();
    return false;
  }
  lock_state_ = 1;
  if (!SettleJournal(true)) {
    lock_state_ = 0;
    cs_.unlock();
    return false;
  }
  ++c.first;
  try {
    ExternalChangeCheck();
  } catch (...) {
    --c.first;
    ReleaseShared();
    lock_state_ = 0;
    cs_.unlock();
    throw;
  }
  return true;
}

void TnvCompoundFileImpl::EndRead(int32_t slot) {
  auto& c = clients_[slot - 1];
  if (c.first <= 0) throw EnvCompoundFileError("EndRead without BeginRead called.");
  --c.first;
  TrimCache();
  cs_.unlock();
}

bool TnvCompoundFileImpl::BeginWrite(int32_t slot) {
  cs_.lock();
  auto& c = clients_[slot - 1];
  if (broken_ || read_only_) {
    cs_.unlock();
    return false;
  }
  if (c.second > 0) {
    ++c.second;
    return true;
  }
  for (size_t i = 0; i < clients_.size(); ++i) {
    if (static_cast<int32_t>(i) == slot - 1) continue;
    if (clients_[i].first > 0 || clients_[i].second > 0) {
      cs_.unlock();
      return false;
    }
  }
  if (lock_state_ == 2) {
    ++c.second;
    return true;
  }
  if (lock_state_ == 1) {
    ReleaseShared();
    lock_state_ = 0;
  }
  if (!TakeExclusive()) {
    // A slot that was reading keeps its shared lock rather than read on
    // without any.
    if (c.first > 0 && TakeShared()) lock_state_ = 1;
    cs_.unlock();
    return false;
  }
  lock_state_ = 2;
  if (!SettleJournal(false)) {  // it gave the lock up
    lock_state_ = 0;
    if (c.first > 0 && TakeShared()) lock_state_ = 1;
    cs_.unlock();
    return false;
  }
  ++c.second;
  try {
    ExternalChangeCheck();
    store_->BeginEpoch(PageCount());
    counter_due_ = true;
  } catch (...) {
    --c.second;
    ReleaseExclusive();
    lock_state_ = 0;
    cs_.unlock();
    throw;
  }
  return true;
}

void TnvCompoundFileImpl::EndTransactions(int32_t slot) {
  // Only the thread that holds the critical section can end them; another
  // thread's transactions are left to that thread.
  if (!cs_.try_lock()) return;
  auto& c = clients_[slot - 1];
  while (c.second > 0) EndWrite(slot);
  while (c.first > 0) EndRead(slot);
  cs_.unlock();
}

void TnvCompoundFileImpl::EndWrite(int32_t slot) {
  auto& c = clients_[slot - 1];
  if (c.second <= 0) throw EnvCompoundFileError("EndWrite without BeginWrite called.");
  --c.second;
  TrimCache();
  cs_.unlock();
}

// ---- OS byte locks ----------------------------------------------------------------

bool TnvCompoundFileImpl::TakePresence() {
  if (exclusive_) {
    return os_->LockRange(handle_, true, kCfPresenceFirst, kCfPresenceFirst + kCfPresenceCount) > 0;
  }
  for (int b = kCfPresenceFirst; b < kCfPresenceFirst + kCfPresenceCount; ++b) {
    if (os_->LockRange(handle_, true, b, b + 1) > 0) return true;
  }
  return false;
}

bool TnvCompoundFileImpl::TakeShared() {
  if (exclusive_) return true;
  int32_t b = lock_byte_;
  for (int retry = 0; retry < kLockRetries; ++retry) {
    for (; b < kCfLockFirst + kCfLockCount; ++b) {
      if (os_->LockRange(handle_, false, b, b + 1) > 0) {
        lock_byte_ = b;
        return true;
      }
    }
    BackOff();
    b = kCfLockFirst;
  }
  return false;
}

bool TnvCompoundFileImpl::TakeExclusive() {
  if (exclusive_) return true;
  for (int retry = 0; retry < kLockRetries; ++retry) {
    if (os_->LockRange(handle_, true, kCfLockFirst, kCfLockFirst + kCfLockCount) > 0) {
      lock_byte_ = kCfLockFirst;
      return true;
    }
    BackOff();
  }
  return false;
}

void TnvCompoundFileImpl::ReleaseShared() {
  if (exclusive_) return;
  os_->UnlockRange(handle_, false, lock_byte_, lock_byte_ + 1);
}

void TnvCompoundFileImpl::ReleaseExclusive() {
  if (exclusive_) return;
  os_->UnlockRange(handle_, true, kCfLockFirst, kCfLockFirst + kCfLockCount);
}

bool TnvCompoundFileImpl::SettleJournal(bool shared_held) {
  if (!store_->JournalPresent()) return true;
  // Rolling back needs the file to ourselves: no reader may look at pages
  // while they are put back.
  if (read_only_) {
    if (shared_held) {
      ReleaseShared();
    } else {
      ReleaseExclusive();
    }
    return false;
  }
  if (shared_held) {
    ReleaseShared();
    if (!TakeExclusive()) return false;
  }
  bool ok = store_->Recover(false) != TnvPageStore::Recovery::kFailed;
  if (shared_held) {
    ReleaseExclusive();
    if (!ok) return false;
    return TakeShared();
  }
  if (!ok) ReleaseExclusive();
  return ok;
}

void TnvCompoundFileImpl::ExternalChangeCheck() {
  uint8_t b[4];
  if (os_->FileRead(handle_, b, 4, kCfOffCounter) != 4) return;
  int32_t on_disk = GetLE32(b);
  if (on_disk == ChangeCounter()) return;
  Invalidate();
  // Stored without marking page 0 dirty: it is what the file holds.
  PutLE32(page0_->data.get() + kCfOffCounter, on_disk);
}

// ---- Commit -------------------------------------------------------------------

bool TnvCompoundFileImpl::CommitPending() {
  if (!broken_) {
    try {
      FlushAll();
      store_->Commit(PageCount(), page0_->data.get());
      return true;
    } catch (const std::exception&) {
      broken_ = true;
    }
  }
  // Whatever was not committed goes: the file returns to its last commit
  // and the caches are read again from it.
  store_->Abandon();
  try {
    Invalidate();
  } catch (const std::exception&) {
    // The next transaction reads page 0 again or fails.
  }
  return false;
}

void TnvCompoundFileImpl::CommitCheck() {
  if (lock_state_ == 2 && !AnyWriting()) {
    CommitPending();
    counter_due_ = false;
    try {
      ExternalChangeCheck();
    } catch (const std::exception&) {
      broken_ = true;
    }
    ReleaseExclusive();
    lock_state_ = 0;
    if (AnyReading()) {
      if (!TakeShared()) throw EnvCompoundFileError("Could not downgrade compound file locking");
      lock_state_ = 1;
      ExternalChangeCheck();
    }
  } else if (lock_state_ == 1 && !AnyReading() && !AnyWriting()) {
    ReleaseShared();
    lock_state_ = 0;
  }
}

bool TnvCompoundFileImpl::CommitRound() {
  std::lock_guard<std::recursive_mutex> lock(cs_);
  try {
    CommitCheck();
  } catch (const std::exception&) {
    // The thread has no caller to tell; the state says what happened.
  }
  TrimCache();
  return lock_state_ == 0;
}

bool TnvCompoundFileImpl::CommitNow() {
  std::lock_guard<std::recursive_mutex> lock(cs_);
  if (lock_state_ != 2) return !broken_;
  if (!AnyWriting()) {
    CommitCheck();
    return !broken_;
  }
  // A slot still writes: the changes so far are committed and the
  // exclusive period goes on.
  return CommitPending();
}

void TnvCompoundFileImpl::ReleaseObject(TnvVirtualFile* file) {
  std::lock_guard<std::recursive_mutex> lock(cs_);
  if (file->DropOpen() > 0) return;
  try {
    CommitCheck();
  } catch (...) {
    DropObject(file);
    throw;
  }
  // While a slot of this process still writes, nothing was committed: the
  // object's pages and entry join the pending changes before it goes.
  if (lock_state_ == 2 && !broken_ && HasObject(file)) {
    try {
      Flush(*file);
    } catch (const std::exception&) {
      broken_ = true;
    }
  }
  DropObject(file);
}

}  // namespace vdb
