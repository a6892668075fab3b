// TVdbBlockedBinaryFile: a file of fixed-size blocks holding values of any
// length as chains of blocks, the base of memo and blob files.
//
// Block 0 is the header (first free block, highest block, block size). Every
// other block starts with a link word to the next block of its chain (-1 in
// the last block; readers use its low 28 bits). Freed chains form one free
// list. A record refers to a value by its first block; 0 is the empty value.
//
// Results are 0 or a block number on success and a negative engine code on
// failure, reported to the error sink with the file name. Chain walks are
// bounded by the number of blocks, so a damaged file gives an error, never an
// endless walk. After a failed write the file refuses writes until reopened.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/files/fs/file_system.h"
#include "engine/files/fs/low_file.h"
#include "engine/util/error_sink.h"

namespace vdb {

class TVdbBlockedBinaryFile {
 public:
  static constexpr int32_t kLinkMask = 0x0FFFFFFF;
  static constexpr int32_t kDefaultBlockSize = 4096;  // a header block size of 0
  static constexpr int32_t kHeaderBytes = 12;

  TVdbBlockedBinaryFile(TnvFileSystem* fs, TVdbErrorSink* sink, bool fixed_block_size,
                        int32_t block_size);
  virtual ~TVdbBlockedBinaryFile();
  TVdbBlockedBinaryFile(const TVdbBlockedBinaryFile&) = delete;
  TVdbBlockedBinaryFile& operator=(const TVdbBlockedBinaryFile&) = delete;

  // Set by the table object before the file is created or opened. A fixed
  // block size (memo files) ignores `block_size`.
  void Configure(const std::string& name, int32_t key, uint8_t mode, int32_t block_size);
  void SetErrorSink(TVdbErrorSink* sink) { sink_ = sink; }

  int16_t CreateBlockFile();
  int16_t OpenBlockFile();
  void CloseBlockFile();
  // Reads the header (free list, highest block, block size) again from the
  // open file, where another user may have changed it; the file stays open.
  // A header that cannot be read leaves the file refusing work.
  int16_t RereadHeader();
  int16_t EmptyBlockFile();

  // The value operations, in slot order. Values are byte strings (memo text
  // in Windows-1252).
  /* 0 */ virtual int16_t ReadValue(int32_t first, std::string& value) = 0;
  // Frees the old chain (old_first > 0) first, then writes the value; the
  // result is the new first block, 0 for an empty value, or an error.
  /* 1 */ virtual int32_t WriteValue(int32_t old_first, std::string_view value) = 0;
  /* 2 */ virtual int16_t DeleteValue(int32_t first) = 0;
  /* 3 */ virtual int16_t Check() { return 0; }

  bool is_open() const { return open_; }
  bool damaged() const { return damaged_; }
  int32_t block_size() const { return block_size_; }
  int32_t first_free() const { return first_free_; }
  int32_t highest() const { return highest_; }
  const std::string& file_name() const { return name_; }

 protected:
  // The engine codes of this kind of file: damaged chain, cannot open.
  virtual int16_t DamagedCode() const = 0;
  virtual int16_t OpenErrorCode() const = 0;

  int16_t Report(int16_t code);
  // Sets the damaged flag and answers the damaged-chain error.
  int16_t Damaged();
  int16_t LowFailure(int16_t r, bool writing);
  int32_t data_size() const { return block_size_ - 4; }
  bool ValidBlock(int32_t b) const { return b >= 1 && b <= highest_; }

  int16_t ReadBlock(int32_t b, uint8_t* buffer);
  int16_t WriteBlock(int32_t b, const uint8_t* buffer);
  int16_t WriteHeader();
  // Reads and checks the header of the open low file; -1 when unreadable.
  int16_t LoadHeader();
  int16_t CheckUsable(bool writing);
  // Takes the next block for a chain: `buffer` holds its data, its link word
  // is set here. Answers the block number or an error.
  int32_t Allocate(uint8_t* buffer, bool last);
  // Puts the chain first..last on the free list in one step.
  int16_t FreeChain(int32_t first, int32_t last, uint8_t* last_block);

  struct Snapshot {
    int32_t first_free, highest;
  };
  Snapshot Save() const { return {first_free_, highest_}; }
  void Restore(const Snapshot& s) {
    first_free_ = s.first_free;
    highest_ = s.highest;
  }

  TnvFileSystem* fs_;
  TVdbErrorSink* sink_;
  std::string name_;
  int32_t key_ = 0;
  uint8_t mode_ = fmOpenReadWrite | fmShareDenyNone;
  const bool fixed_block_size_;
  int32_t block_size_;
  int32_t first_free_ = 1;
  int32_t highest_ = 0;
  bool damaged_ = false;
  bool unusable_ = false;  // the block size cannot address blocks
  bool write_failed_ = false;
  bool open_ = false;
  std::unique_ptr<TVdbLowFile> low_;
  std::vector<uint8_t> block_;  // the value's block
  std::vector<uint8_t> spare_;  // a block read while walking or allocating
};

}  // namespace vdb
