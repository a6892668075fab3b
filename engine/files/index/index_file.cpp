// Index files.
//
// Invariants:
// - while open, the tree's description is the one in the file (written back
//   as read, key count included); description_ is the same with long Blob
//   segments keyed as String, for building keys;
// - the key count changes only with a successful insert or delete;
// - every tree operation runs between the lock callback and the unlock
//   callback with the same request, and a refused lock changes nothing.
#include "engine/files/index/index_file.h"

namespace vdb {

// The tree gets the file system plus the table's key comparison and its context, and cb_ keeps a
// copy of the callbacks, so later changes to the caller's struct have no effect.
TIndexFile::TIndexFile(TnvFileSystem* fs, const TIndexCallbacks& callbacks)
    : cb_(callbacks), tree_(fs, callbacks.key_less, callbacks.compare_context) {}

bool TIndexFile::SetFileName(const std::string& dir, const std::string& name) {
  // An empty name or one over kMaxNameLength (44) is refused, and the previous directory and name
  // stay as they were.
  if (name.empty() || name.size() > kMaxNameLength) return false;
  dir_ = dir;
  name_ = name;
  return true;
}

std::string TIndexFile::FullName() const {
  if (dir_.empty()) return name_;
  const char last = dir_.back();
  // A separator is added only when the directory doesn't already end in one: "db" + "x.inr" gives
  // "db\x.inr", while "db/" gives "db/x.inr".
  if (last == '\\' || last == '/') return dir_ + name_;
  return dir_ + "\\" + name_;
}

void TIndexFile::SetDescription(const TVdbIndexDescription& description) {
  description_ = description;
  // While open, the tree takes the new description but keeps its own key count, and description_
  // takes that count too, so changing the description never resets the number of keys.
  if (opened_) {
    description_.key_count = tree_.description().key_count;
    const int32_t count = tree_.description().key_count;
    tree_.description() = description;
    tree_.description().key_count = count;
  }
}

int32_t TIndexFile::KeyCount() const {
  return opened_ ? tree_.description().key_count : description_.key_count;
}

void TIndexFile::SetKeyCount(int32_t count) {
  description_.key_count = count;
  if (opened_) tree_.description().key_count = count;
}

int16_t TIndexFile::Report(int16_t code) {
  return ReportTo(cb_.errors, code, name_);
}

int16_t TIndexFile::CreateIndex(int32_t index_page_size) {
  CloseIndex(false);
  // The key size is 4 plus the lengths of the used segments. Anything over the 512-byte maximum is
  // refused before any file is touched.
  const int32_t key_size = description_.KeySize();
  if (key_size > kIndexMaxKeySize) return Report(kEngIndexKeyTooLong);
  // Only an 8-byte key gets a smaller page: 4096 becomes 512, and 16384 becomes 16384 / 8 = 2048.
  // Other key sizes use index_page_size unchanged.
  const int32_t page_size = IndexPageSizeFor(key_size, index_page_size);
  TVdbIndexDescription d = description_;
  d.key_count = 0;
  if (tree_.Create(FullName(), fmOpenReadWrite | fmShareExclusive, page_size, key_size, d) != 0) {
    // Only an I/O failure in the tree is reported, as 90; any other failure returns -1 without a
    // report.
    return tree_.error() == kTreeIo ? Report(kEngIndexWrite) : -1;
  }
  description_.key_count = 0;
  opened_ = true;
  return 0;
}

int16_t TIndexFile::OpenIndex() {
  if (opened_) return 0;
  if (tree_.Open(FullName(), open_mode_) != 0) return -1;
  // The tree keeps the stored description, while description_ gets Blob segments longer than 10
  // bytes rewritten as String, for building keys.
  description_ = tree_.description();
  description_.NormalizeBlobSegments();
  opened_ = true;
  return 0;
}

int16_t TIndexFile::CloseIndex(bool final) {
  if (!opened_) return 0;
  // opened_ is cleared before the close, so a close that fails still leaves the index marked
  // closed.
  opened_ = false;
  if (tree_.Close(final) != 0) return Report(kEngIndexWrite);
  return 0;
}

template <typename F>
int16_t TIndexFile::Run(Op op, bool allow_empty, F&& run) {
  // A failed open returns -1 before any lock is asked for.
  if (OpenIndex() != 0) return -1;
  // Only kWrite asks for the write lock; kInsertReadLocked and kRead both ask for the read lock.
  const bool write = op == Op::kWrite;
  if (cb_.lock != nullptr) {
    const int16_t r = cb_.lock(cb_.lock_context, write);
    // A refused lock's code is returned as it is, with no unlock and no tree call.
    if (r < 0) return r;
  }
  // The error is cleared here so that the checks below see only what this operation set.
  tree_.ClearError();
  // If the tree is empty and the operation needs keys, it gets -1 without run being called. The
  // unlock below still happens.
  const int16_t result = !allow_empty && tree_.IsEmpty() ? int16_t{-1} : run();
  if (cb_.unlock != nullptr) cb_.unlock(cb_.lock_context, write);
  // A -1 with no tree error means empty or past the end and is not reported. Every other negative
  // is reported, as 91 for reads and 90 for both kinds of insert and for delete.
  if (result == -1 && tree_.error() == 0) return -1;  // empty: not a failure of the file
  if (result < 0) return Report(op == Op::kRead ? kEngIndexRead : kEngIndexWrite);
  return result;
}

int16_t TIndexFile::InsertKey(const uint8_t* key) {
  return Run(Op::kWrite, true, [&] {
    const int16_t r = tree_.Insert(key);
    // Only a result of 0 counts; a duplicate (1) or a failure leaves the key count alone.
    if (r == 0) SetKeyCount(KeyCount() + 1);
    return r;
  });
}

int16_t TIndexFile::InsertKeyReadLocked(const uint8_t* key) {
  return Run(Op::kInsertReadLocked, true, [&] {
    const int16_t r = tree_.Insert(key);
    if (r == 0) SetKeyCount(KeyCount() + 1);
    return r;
  });
}

int16_t TIndexFile::DeleteKey(const uint8_t* key) {
  return Run(Op::kWrite, false, [&] {
    const int16_t r = tree_.Delete(key);
    if (r == 0) SetKeyCount(KeyCount() - 1);
    return r;
  });
}

int16_t TIndexFile::FindKey(const uint8_t* key, uint8_t* found) {
  return Run(Op::kRead, false, [&] { return tree_.Search(key, found); });
}

int16_t TIndexFile::FirstKey(uint8_t* out) {
  return Run(Op::kRead, false, [&] { return tree_.First(out); });
}

int16_t TIndexFile::LastKey(uint8_t* out) {
  return Run(Op::kRead, false, [&] { return tree_.Last(out); });
}

int16_t TIndexFile::NextKey(const uint8_t* key, uint8_t* out) {
  return Run(Op::kRead, false, [&] { return tree_.Next(key, out); });
}

int16_t TIndexFile::PriorKey(const uint8_t* key, uint8_t* out) {
  return Run(Op::kRead, false, [&] { return tree_.Prior(key, out); });
}

int16_t TIndexFile::WriteDescription(bool skip_segments) {
  if (OpenIndex() != 0) return -1;
  if (tree_.WriteDescription(skip_segments) != 0) return Report(kEngIndexWrite);
  return 0;
}

int16_t TIndexFile::WriteHeader() {
  if (OpenIndex() != 0) return -1;
  if (tree_.WriteHeader(true) != 0) return Report(kEngIndexWrite);
  return 0;
}

int16_t TIndexFile::Reload() {
  // A closed index is simply opened. If the reload fails, the index is closed without a final
  // write and reported as a read error.
  if (!opened_) return OpenIndex();
  if (tree_.Reload() != 0) {
    opened_ = false;
    tree_.Close(false);
    return Report(kEngIndexRead);
  }
  // The file's description may have changed, so description_ is taken from it again and normalised
  // the same way OpenIndex does.
  description_ = tree_.description();
  description_.NormalizeBlobSegments();
  return 0;
}

int16_t TIndexFile::Sync() {
  if (!opened_) return 0;
  if (tree_.Sync() != 0) return Report(kEngIndexWrite);
  return 0;
}

}  // namespace vdb
