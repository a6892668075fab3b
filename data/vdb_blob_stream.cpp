/*
 * Presents a memo or blob value of a dataset's current record as a seekable byte stream. Load
 * fetches the bytes from the dataset on the first use of any accessor, and they are kept in
 * bytes_. Writes change only that copy, which Close hands to the dataset once, and only if the
 * stream was opened for writing and was modified.
 */
#include "data/vdb_blob_stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "data/errors.h"
#include "data/field.h"
#include "data/vdb_dataset.h"

namespace vdb::data {

TVdbBlobStream::TVdbBlobStream(TVdbDataSet& dataset, TField& field, TBlobStreamMode mode)
    : dataset_(dataset), field_(field), writing_(mode != TBlobStreamMode::bmRead), loaded_(false) {
  if (!field.IsBlob()) {
    throw EDatabaseError(Format("Field '%s' is not a memo or blob field", {field.FieldName()}));
  }
  if (writing_) {
    dataset.CheckEditing();
    if (field.ReadOnly()) {
      throw EDatabaseError(Format("Field '%s' cannot be modified", {field.FieldName()}));
    }
    // Because it is marked loaded and modified, the stored value is never fetched, and closing
    // replaces it with whatever was written, even nothing. bmReadWrite loads the old value first
    // instead.
    if (mode == TBlobStreamMode::bmWrite) {
      // A stream opened for writing starts empty.
      loaded_ = true;
      modified_ = true;
    }
  } else {
    dataset.CheckActive();
  }
}

TVdbBlobStream::~TVdbBlobStream() {
  try {
    Close();
  } catch (...) {
    // A dataset that closed meanwhile has no record to give the value to.
  }
}

void TVdbBlobStream::Load() const {
  if (loaded_) return;
  bytes_ = dataset_.BlobBytes(field_);
  loaded_ = true;
}

const std::string& TVdbBlobStream::Bytes() const {
  Load();
  return bytes_;
}

int64_t TVdbBlobStream::Size() const {
  Load();
  return static_cast<int64_t>(bytes_.size());
}

// Example: with 10 bytes at position 8, a request for 5 copies 2 and moves the position to 10. A
// position past the end after Seek reads 0.
int64_t TVdbBlobStream::Read(void* buffer, int64_t count) {
  Load();
  if (count <= 0 || position_ >= static_cast<int64_t>(bytes_.size())) return 0;
  const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(bytes_.size()) - position_);
  std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TVdbBlobStream::Write(const void* buffer, int64_t count) {
  if (!writing_) throw EDatabaseError("Cannot write to a blob stream opened for reading");
  if (closed_) throw EDatabaseError("The blob stream is closed");
  Load();
  if (count <= 0) return 0;
  // Writing past the end pads the gap with zero bytes. Example: 4 bytes, position 6, 3 bytes
  // written gives 9 bytes, the fifth and sixth of them zero.
  const auto at = static_cast<size_t>(position_);
  if (bytes_.size() < at + static_cast<size_t>(count))
    bytes_.resize(at + static_cast<size_t>(count));
  std::memcpy(bytes_.data() + at, buffer, static_cast<size_t>(count));
  position_ += count;
  modified_ = true;
  return count;
}

int64_t TVdbBlobStream::Seek(int64_t offset, TSeekOrigin origin) {
  Load();
  int64_t base = 0;
  if (origin == TSeekOrigin::soCurrent) base = position_;
  if (origin == TSeekOrigin::soEnd) base = static_cast<int64_t>(bytes_.size());
  // Negative results clamp to 0. A position beyond the end is kept, and only Write grows the value
  // to reach it.
  position_ = std::max<int64_t>(0, base + offset);
  return position_;
}

void TVdbBlobStream::Truncate() {
  if (!writing_) throw EDatabaseError("Cannot write to a blob stream opened for reading");
  Load();
  if (static_cast<size_t>(position_) < bytes_.size()) {
    bytes_.resize(static_cast<size_t>(position_));
    modified_ = true;
  }
}

void TVdbBlobStream::Close() {
  if (closed_) return;
  // This is set before handing over, so the destructor's Close after an explicit one does nothing.
  closed_ = true;
  if (writing_ && modified_) dataset_.SetBlobBytes(field_, std::move(bytes_));
}

}  // namespace vdb::data
