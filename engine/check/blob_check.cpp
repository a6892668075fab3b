// Memo and blob file check. A sound file has:
// - a header with a first free block of at least 1, a highest block of 0 or
//   more and (blob files) a block size from 12 to 65768 (0 meaning 4096),
//   and blocks 0 to highest in the file;
// - a free chain from the header's first free block through the links' low
//   28 bits, ending at a block number above the highest, never at block 0;
// - for every reference of a record: a chain from that block, every link
//   within 1 to highest, as long as the value needs (a memo up to the block
//   that holds its terminator, a blob until the blocks cover its length);
// - no block in two chains, and no free block in a value's chain.
// Blocks that are in no chain are only noted: a value written by a process
// that died before its record was written leaves such blocks, and they do
// no harm.
#include "engine/check/blob_check.h"

#include <algorithm>
#include <vector>

#include "engine/files/blob/blocked_file.h"
#include "engine/util/byte_order.h"

namespace vdb {

namespace {

constexpr int32_t kMemoBlockSize = 256;
constexpr int32_t kMaxBlockSize = 65768;
constexpr int32_t kLinkMask = TVdbBlockedBinaryFile::kLinkMask;
constexpr int kMaxListed = 20;

class BlockChecker {
 public:
  BlockChecker(TnvFileSystem* fs, const std::string& name, TVdbBlockFileKind kind,
               TVdbDataFile& table, TVdbCheckReport& report)
      : fs_(fs),
        name_(name),
        memo_(kind == TVdbBlockFileKind::kMemo),
        table_(table),
        report_(report) {}
  ~BlockChecker() {
    if (handle_ >= 0) fs_->FileClose(handle_);
  }
  void Run();

 private:
  void Fault(const std::string& where, const std::string& text) {
    if (faults_++ < kMaxListed) report_.Fault(name_, where, text);
  }
  bool ReadBlocks();
  bool Refers(uint8_t type, const TVdbFieldDesc& f) const;
  // Walks the chain of one value and claims its blocks.
  void Value(int32_t first, const std::string& owner);

  TnvFileSystem* fs_;
  std::string name_;
  bool memo_;
  TVdbDataFile& table_;
  TVdbCheckReport& report_;
  int32_t handle_ = -1;
  int32_t block_size_ = 0;
  int32_t first_free_ = 0;
  int32_t highest_ = 0;
  std::vector<int32_t> link_;    // per block: the link word
  std::vector<uint8_t> ends_;    // per block: holds a memo terminator
  std::vector<int32_t> length_;  // per block: a blob value's length if it were a first block
  std::vector<int32_t> owner_;   // per block: 0 none, -1 free, else index + 1 into owners_
  std::vector<std::string> owners_;
  int faults_ = 0;
};

bool BlockChecker::ReadBlocks() {
  const size_t n = static_cast<size_t>(highest_) + 1;
  link_.assign(n, 0);
  ends_.assign(n, 0);
  length_.assign(n, 0);
  const int32_t per_read = std::max(1, (1 << 20) / block_size_);
  std::vector<uint8_t> buf;
  for (int32_t b = 1; b <= highest_; b += per_read) {
    const int32_t count = std::min(per_read, highest_ - b + 1);
    buf.assign(static_cast<size_t>(count) * static_cast<size_t>(block_size_), 0);
    const int32_t bytes = count * block_size_;
    if (fs_->FileRead(handle_, buf.data(), bytes, int64_t{b} * block_size_) != bytes) return false;
    for (int32_t i = 0; i < count; ++i) {
      const uint8_t* block = buf.data() + static_cast<size_t>(i) * block_size_;
      const size_t at = static_cast<size_t>(b + i);
      link_[at] = le::GetI32(block);
      length_[at] = le::GetI32(block + 4);
      ends_[at] =
          std::any_of(block + 4, block + block_size_, [](uint8_t c) { return c == 0 || c == 26; });
    }
  }
  return true;
}

bool BlockChecker::Refers(uint8_t type, const TVdbFieldDesc& f) const {
  if (memo_) return type == kFtMemo;
  return type == kFtWideMemo || (type == kFtBlob && f.size_less_one <= 10);
}

void BlockChecker::Value(int32_t first, const std::string& owner) {
  if (first < 1 || first > highest_) {
    Fault(owner, "reference " + std::to_string(first) +
                     (first < 1 ? " is not a block" : " lies past the end of the file") +
                     " (highest block " + std::to_string(highest_) + ")");
    return;
  }
  owners_.push_back(owner);
  const int32_t id = static_cast<int32_t>(owners_.size());
  int32_t blocks_left = -1;  // blob: blocks still to come
  if (!memo_) {
    const int32_t length = length_[static_cast<size_t>(first)];
    if (length < 0) {
      Fault(owner, "blob value at block " + std::to_string(first) + " has a negative length");
      return;
    }
    const int64_t first_room = block_size_ - 8;
    const int64_t rest = std::max<int64_t>(0, length - first_room);
    blocks_left = static_cast<int32_t>(1 + (rest + block_size_ - 5) / (block_size_ - 4));
  }
  for (int32_t b = first;;) {
    int32_t& o = owner_[static_cast<size_t>(b)];
    if (o != 0) {
      Fault(At("block", b), o == id ? "the chain of " + owner + " runs in a circle"
                            : o < 0 ? "block is on the free chain and in the chain of " + owner
                                    : "block is in two chains: " +
                                          owners_[static_cast<size_t>(o - 1)] + " and " + owner);
      return;
    }
    o = id;
    if (memo_ ? ends_[static_cast<size_t>(b)] != 0 : --blocks_left == 0) return;
    const int32_t next = link_[static_cast<size_t>(b)] & kLinkMask;
    if (next < 1 || next > highest_) {
      Fault(At("block", b), "the chain of " + owner + " leaves the file: its link is " +
                                std::to_string(link_[static_cast<size_t>(b)]));
      return;
    }
    b = next;
  }
}

void BlockChecker::Run() {
  handle_ = fs_->FileOpen(name_, fmOpenRead | fmShareDenyNone);
  if (handle_ < 0) {
    report_.Fault(name_, "", "the file cannot be opened");
    return;
  }
  int64_t size = 0;
  try {
    size = fs_->FileSize(handle_);
  } catch (const EInOutError&) {
    report_.Fault(name_, "", "the size of the file cannot be read");
    return;
  }
  uint8_t head[TVdbBlockedBinaryFile::kHeaderBytes] = {};
  if (fs_->FileRead(handle_, head, sizeof head, 0) != static_cast<int32_t>(sizeof head)) {
    report_.Fault(name_, "header", "the file is shorter than its header");
    return;
  }
  first_free_ = le::GetI32(head);
  highest_ = le::GetI32(head + 4);
  block_size_ = memo_ ? kMemoBlockSize : le::GetI32(head + 8);
  if (block_size_ == 0) block_size_ = TVdbBlockedBinaryFile::kDefaultBlockSize;
  if (block_size_ < TVdbBlockedBinaryFile::kHeaderBytes || block_size_ > kMaxBlockSize) {
    report_.Fault(name_, "header",
                  "block size " + std::to_string(block_size_) + " is outside 12 to 65768");
    return;
  }
  if (highest_ < 0 || highest_ > kLinkMask) {
    report_.Fault(name_, "header", "highest block " + std::to_string(highest_) + " is impossible");
    return;
  }
  const int64_t held = size / block_size_ - 1;
  report_.Checked(name_ + ": blocks of " + std::to_string(block_size_) + " bytes, highest " +
                  std::to_string(highest_) + ", first free " + std::to_string(first_free_));
  if (held < highest_) {
    report_.Fault(name_, "header",
                  "the header claims blocks up to " + std::to_string(highest_) +
                      " but the file holds blocks up to " + std::to_string(held));
    highest_ = static_cast<int32_t>(std::max<int64_t>(0, held));
  }
  if (!ReadBlocks()) {
    report_.Fault(name_, "", "the blocks cannot be read");
    return;
  }
  owner_.assign(static_cast<size_t>(highest_) + 1, 0);

  int32_t free_blocks = 0;
  if (first_free_ < 1) Fault("header", "the first free block is " + std::to_string(first_free_));
  // The free chain ends where the next block would be appended: one past
  // the highest block, which is what the engine writes as its last link
  // (and as the first free block while nothing is free).
  const int32_t append = highest_ + 1;
  if (first_free_ > append)
    Fault("header", "the first free block " + std::to_string(first_free_) + " lies beyond block " +
                        std::to_string(append) + ", where the next block would be appended");
  for (int32_t b = first_free_, prev = 0; b >= 1 && b <= highest_;) {
    int32_t& o = owner_[static_cast<size_t>(b)];
    if (o != 0) {
      Fault(At("block", b), "the free chain runs in a circle");
      break;
    }
    o = -1;
    ++free_blocks;
    prev = b;
    const int32_t link = link_[static_cast<size_t>(b)];
    b = link & kLinkMask;
    if (b == 0) Fault(At("block", prev), "the free chain leads to the header block");
    if (b > highest_ && b != append)
      Fault(At("block", prev), "the free chain ends with link " + std::to_string(link) +
                                   " instead of block " + std::to_string(append));
  }
  if (held > highest_)
    report_.Note(name_, At("block", int64_t{highest_} + 1),
                 std::to_string(held - highest_) + " blocks after the highest belong to nothing");

  int32_t values = 0;
  std::vector<uint8_t> record(static_cast<size_t>(table_.record_size()));
  for (int32_t n = 1; n <= table_.record_count(); ++n) {
    if (table_.ReadRecord(record.data(), n) < 0) break;
    for (int c = 1; c <= table_.column_count(); ++c) {
      const TVdbFieldDesc& f = table_.ColumnDesc(c);
      if (!f.stored() || !Refers(f.type, f)) continue;
      int64_t first = 0;
      if (table_.GetInt(record.data(), c, first) < 0 || first == 0) continue;
      ++values;
      Value(static_cast<int32_t>(first),
            "record " + std::to_string(n) + ", field \"" + f.name + "\"");
    }
  }
  int32_t unowned = 0;
  int32_t first_unowned = 0;
  for (int32_t b = 1; b <= highest_; ++b)
    if (owner_[static_cast<size_t>(b)] == 0 && unowned++ == 0) first_unowned = b;
  if (unowned > 0)
    report_.Note(name_, At("block", first_unowned),
                 std::to_string(unowned) + " blocks belong to no value and are not free");
  if (faults_ > kMaxListed)
    report_.Note(name_, "", std::to_string(faults_) + " faults in all; the first 20 are listed");
  report_.Checked(name_ + ": " + std::to_string(values) + " values, " +
                  std::to_string(free_blocks) + " free blocks");
}

}  // namespace

void CheckBlockFile(TnvFileSystem* fs, const std::string& name, TVdbBlockFileKind kind,
                    TVdbDataFile& table, TVdbCheckReport& report) {
  BlockChecker(fs, name, kind, table, report).Run();
}

}  // namespace vdb
