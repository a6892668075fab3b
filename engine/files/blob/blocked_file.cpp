// Blocked binary files: the block header and the free list.
//
// Header (block 0, never enciphered): i32 first free block, i32 highest
// block, i32 block size. Data blocks (enciphered with the table key when it is
// set): i32 link, then block size - 4 bytes of data.
// Invariants: blocks 1..highest exist in the file; a first free block above
// highest means "append"; every block an allocation writes links to the block
// the next allocation takes, so a chain written in one go is consistent
// without rewriting earlier blocks, and an interrupted write leaves the free
// list as it was once the header values are restored. The header is written
// after every completed write and delete.
#include "engine/files/blob/blocked_file.h"

#include <algorithm>
#include <climits>

#include "engine/files/table/file_codes.h"
#include "engine/util/byte_order.h"

namespace vdb {

using namespace le;  // NOLINT(build/namespaces)

namespace fc = file_codes;

namespace {
// Below this a block cannot hold a header or a blob's length and data; above
// it a block is more than one low-file transfer.
constexpr int32_t kMinBlockSize = 16;
constexpr int32_t kMaxBlockSize = 65535;
// Header block sizes above this mark the file as damaged.
constexpr int32_t kMaxPlausibleBlockSize = 65768;
}  // namespace

TVdbBlockedBinaryFile::TVdbBlockedBinaryFile(TnvFileSystem* fs, TVdbErrorSink* sink,
                                             bool fixed_block_size, int32_t block_size)
    : fs_(fs), sink_(sink), fixed_block_size_(fixed_block_size), block_size_(block_size) {}

TVdbBlockedBinaryFile::~TVdbBlockedBinaryFile() {
  CloseBlockFile();
}

void TVdbBlockedBinaryFile::Configure(const std::string& name, int32_t key, uint8_t mode,
                                      int32_t block_size) {
  name_ = name;
  key_ = key;
  mode_ = mode;
  if (!fixed_block_size_) block_size_ = block_size == 0 ? kDefaultBlockSize : block_size;
}

int16_t TVdbBlockedBinaryFile::Report(int16_t code) {
  return ReportTo(sink_, code, name_);
}

int16_t TVdbBlockedBinaryFile::Damaged() {
  damaged_ = true;
  return Report(DamagedCode());
}

int16_t TVdbBlockedBinaryFile::LowFailure(int16_t r, bool writing) {
  if (writing && r != -kLowLocked) write_failed_ = true;
  if (r == -kLowReadFailed || r == -kLowWriteFailed || r == -kLowCannotOpen)
    ReportTo(sink_, writing ? fc::kWriteError : fc::kReadError, name_);
  return r;
}

int16_t TVdbBlockedBinaryFile::ReadBlock(int32_t b, uint8_t* buffer) {
  int16_t r = low_->Read(b * block_size_, static_cast<uint16_t>(block_size_), key_, buffer);
  return r < 0 ? LowFailure(r, false) : 0;
}

int16_t TVdbBlockedBinaryFile::WriteBlock(int32_t b, const uint8_t* buffer) {
  int16_t r = low_->Write(b * block_size_, static_cast<uint16_t>(block_size_), key_, buffer);
  return r < 0 ? LowFailure(r, true) : 0;
}

int16_t TVdbBlockedBinaryFile::WriteHeader() {
  uint8_t h[kHeaderBytes];
  PutI32(h, first_free_);
  PutI32(h + 4, highest_);
  PutI32(h + 8, block_size_);
  int16_t r = low_->Write(0, kHeaderBytes, 0, h);
  return r < 0 ? LowFailure(r, true) : 0;
}

int16_t TVdbBlockedBinaryFile::CheckUsable(bool writing) {
  if (!open_) return Report(OpenErrorCode());
  if (unusable_) return Damaged();
  if (writing && write_failed_) return Report(fc::kWriteError);
  return 0;
}

int16_t TVdbBlockedBinaryFile::CreateBlockFile() {
  if (block_size_ < kMinBlockSize || block_size_ > kMaxBlockSize) return Report(OpenErrorCode());
  TVdbLowFile low(fs_);
  if (low.Create(name_, mode_) < 0) return Report(fc::kWriteError);
  std::vector<uint8_t> header(block_size_, 0);
  PutI32(&header[0], 1);
  PutI32(&header[4], 0);
  PutI32(&header[8], block_size_);
  int16_t r = low.Write(0, static_cast<uint16_t>(block_size_), 0, header.data());
  low.Close();
  return r < 0 ? Report(fc::kWriteError) : 0;
}

int16_t TVdbBlockedBinaryFile::OpenBlockFile() {
  CloseBlockFile();
  low_ = std::make_unique<TVdbLowFile>(fs_);
  if (low_->Open(name_, mode_) < 0 || LoadHeader() < 0) {
    low_.reset();
    return Report(OpenErrorCode());
  }
  open_ = true;
  return 0;
}

int16_t TVdbBlockedBinaryFile::RereadHeader() {
  if (!open_) return Report(OpenErrorCode());
  if (LoadHeader() < 0) {
    // The header cannot be trusted any more: nothing is written on it.
    damaged_ = unusable_ = true;
    return Report(OpenErrorCode());
  }
  return 0;
}

int16_t TVdbBlockedBinaryFile::LoadHeader() {
  uint8_t h[kHeaderBytes];
  if (low_->Read(0, kHeaderBytes, 0, h) < 0) return -1;
  first_free_ = GetI32(h);
  highest_ = GetI32(h + 4);
  if (!fixed_block_size_) {
    int32_t size = GetI32(h + 8);
    block_size_ = size == 0 ? kDefaultBlockSize : size;
  }
  damaged_ = unusable_ = false;
  if (block_size_ < 0 || block_size_ > kMaxPlausibleBlockSize) damaged_ = true;
  if (block_size_ < kMinBlockSize || block_size_ > kMaxBlockSize) {
    damaged_ = unusable_ = true;
  } else {
    int32_t size = low_->Size();
    if (size < 0 || int64_t{first_free_} * block_size_ > size) damaged_ = true;
    // Block positions are 32-bit: a header claiming more blocks than that
    // can address is damaged.
    if (highest_ < 0 || first_free_ < 1 || (int64_t{highest_} + 1) * block_size_ > INT32_MAX) {
      damaged_ = true;
      highest_ = std::clamp<int32_t>(highest_, 0, INT32_MAX / block_size_ - 1);
    }
    block_.assign(block_size_, 0);
    spare_.assign(block_size_, 0);
  }
  return 0;
}

void TVdbBlockedBinaryFile::CloseBlockFile() {
  if (low_ != nullptr) low_->Close();
  low_.reset();
  block_.clear();
  spare_.clear();
  open_ = false;
  damaged_ = unusable_ = write_failed_ = false;
}

int16_t TVdbBlockedBinaryFile::EmptyBlockFile() {
  if (!open_) return Report(OpenErrorCode());
  if (unusable_) return Damaged();
  if (write_failed_) return Report(fc::kWriteError);
  first_free_ = 1;
  highest_ = 0;
  if (int16_t r = WriteHeader(); r < 0) return r;
  int16_t r = low_->Truncate(block_size_);
  return r < 0 ? LowFailure(r, true) : 0;
}

int32_t TVdbBlockedBinaryFile::Allocate(uint8_t* buffer, bool last) {
  const int32_t a = first_free_;
  if (a < 1) return Damaged();
  if (a >= kLinkMask || (int64_t{a} + 1) * block_size_ > INT32_MAX)
    return Report(fc::kBlockFileFull);
  if (highest_ < a) {
    // A damaged header may put the next block past the end of the file; the
    // file grows to it first, as not every file system writes past its end.
    if (damaged_ || a != highest_ + 1) {
      int32_t size = low_->Size();
      if (size < 0) return LowFailure(static_cast<int16_t>(size), true);
      if (size < a * block_size_) {
        if (int16_t r = low_->Truncate(a * block_size_); r < 0) return LowFailure(r, true);
      }
    }
    PutI32(buffer, last ? -1 : a + 1);
    if (int16_t r = WriteBlock(a, buffer); r < 0) return r;
    first_free_ = a + 1;
    highest_ = a;
    return a;
  }
  if (int16_t r = ReadBlock(a, spare_.data()); r < 0) return r;
  const int32_t f = GetI32(spare_.data()) & kLinkMask;
  if (f < 1) return Damaged();
  PutI32(buffer, last ? -1 : f);
  if (int16_t r = WriteBlock(a, buffer); r < 0) return r;
  first_free_ = f;
  return a;
}

int16_t TVdbBlockedBinaryFile::FreeChain(int32_t first, int32_t last, uint8_t* last_block) {
  PutI32(last_block, first_free_);
  if (int16_t r = WriteBlock(last, last_block); r < 0) return r;
  first_free_ = first;
  return WriteHeader();
}

}  // namespace vdb
