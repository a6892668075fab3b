// Blob files: byte strings as chains of blocks.
//
// First block: i32 link, i32 length, then block size - 8 bytes; further
// blocks: i32 link, block size - 4 bytes. The block that completes the value
// ends the chain (link -1); its unused tail is zero. A value's block count
// follows from its length; a length the file cannot hold, a link outside the
// file or a block met twice marks the chain as damaged.
#include "engine/files/blob/blob_file.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_set>

#include "engine/util/byte_order.h"
#include "engine/files/table/file_codes.h"

namespace vdb {

using namespace le;  // NOLINT(build/namespaces)

namespace fc = file_codes;

int16_t TVdbBlobFile::DamagedCode() const {
  return fc::kBlobDamaged;
}
int16_t TVdbBlobFile::OpenErrorCode() const {
  return fc::kCannotOpenBlob;
}

int16_t TVdbBlobFile::ReadHead(int32_t first, int32_t& length, int32_t& blocks) {
  if (!ValidBlock(first)) return Damaged();
  if (int16_t r = ReadBlock(first, spare_.data()); r < 0) return r;
  length = GetI32(spare_.data() + 4);
  const int64_t rest = std::max<int64_t>(0, int64_t{length} - (block_size_ - 8));
  const int64_t count = 1 + (rest + data_size() - 1) / data_size();
  if (length < 0 || count > highest_) return Damaged();
  blocks = static_cast<int32_t>(count);
  return 0;
}

int16_t TVdbBlobFile::ReadValue(int32_t first, std::string& value) {
  value.clear();
  if (first == 0) return 0;
  if (int16_t r = CheckUsable(false); r < 0) return r;
  int32_t length, blocks;
  if (int16_t r = ReadHead(first, length, blocks); r < 0) return r;
  // The value grows block by block: a damaged length is found out by the
  // chain, before it costs memory the file never held.
  int32_t copied = std::min(length, block_size_ - 8);
  value.assign(reinterpret_cast<const char*>(spare_.data()) + 8, copied);
  std::unordered_set<int32_t> seen{first};
  for (int32_t i = 1; i < blocks; ++i) {
    int32_t next = GetI32(spare_.data()) & kLinkMask;
    if (!ValidBlock(next) || !seen.insert(next).second || ReadBlock(next, spare_.data()) < 0) {
      value.clear();
      return Damaged();
    }
    int32_t n = std::min(length - copied, data_size());
    value.append(reinterpret_cast<const char*>(spare_.data()) + 4, n);
    copied += n;
  }
  return 0;
}

int16_t TVdbBlobFile::DeleteValue(int32_t first) {
  if (first == 0) return 0;
  if (int16_t r = CheckUsable(true); r < 0) return r;
  int32_t length, blocks;
  if (int16_t r = ReadHead(first, length, blocks); r < 0) return r;
  int32_t last = first;
  std::unordered_set<int32_t> seen{first};
  for (int32_t i = 1; i < blocks; ++i) {
    last = GetI32(spare_.data()) & kLinkMask;
    if (!ValidBlock(last) || !seen.insert(last).second) return Damaged();
    if (int16_t r = ReadBlock(last, spare_.data()); r < 0) return r;
  }
  return FreeChain(first, last, spare_.data());
}

int32_t TVdbBlobFile::WriteValue(int32_t old_first, std::string_view value) {
  if (int16_t r = CheckUsable(true); r < 0) return r;
  if (value.size() > static_cast<size_t>(INT32_MAX)) return Report(fc::kBlockFileFull);
  if (old_first > 0) {
    if (int16_t r = DeleteValue(old_first); r < 0) return r;
  }
  if (value.empty()) return 0;

  const Snapshot before = Save();
  const int32_t length = static_cast<int32_t>(value.size());
  std::memset(block_.data(), 0, block_.size());
  PutI32(block_.data() + 4, length);
  int32_t done = std::min(length, block_size_ - 8);
  std::memcpy(block_.data() + 8, value.data(), done);
  int32_t first = Allocate(block_.data(), done == length);
  if (first < 0) {
    Restore(before);
    return first;
  }
  while (done < length) {
    int32_t n = std::min(length - done, data_size());
    std::memset(block_.data(), 0, block_.size());
    std::memcpy(block_.data() + 4, value.data() + done, n);
    done += n;
    int32_t a = Allocate(block_.data(), done == length);
    if (a < 0) {
      Restore(before);
      return a;
    }
  }
  if (int16_t r = WriteHeader(); r < 0) {
    Restore(before);
    return r;
  }
  return first;
}

}  // namespace vdb
