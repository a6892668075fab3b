// TVdbMemoFile: texts of a table's Memo fields (".mmo"), in 256-byte blocks.
//
// A text is stored with CR as its only line separator and ends with a 0 byte
// (a 26 byte also ends it when read). A text that exactly fills its last
// block has no terminator there; the next block of its chain then holds it.
#pragma once

#include "engine/files/blob/blocked_file.h"

namespace vdb {

class TVdbMemoFile : public TVdbBlockedBinaryFile {
 public:
  static constexpr int32_t kMemoBlockSize = 256;

  explicit TVdbMemoFile(TnvFileSystem* fs, TVdbErrorSink* sink = nullptr)
      : TVdbBlockedBinaryFile(fs, sink, true, kMemoBlockSize) {}

  // The text with CR LF line ends (an LF stored on its own reads as a blank).
  int16_t ReadValue(int32_t first, std::string& value) override;
  // As ReadValue, but every line end reads as one blank.
  int16_t ReadFlat(int32_t first, std::string& value);
  // CR LF and a lone LF are stored as CR. The text ends at its first 0 or 26
  // byte, as it would read back.
  int32_t WriteValue(int32_t old_first, std::string_view value) override;
  int16_t DeleteValue(int32_t first) override;
  // Length of the text as ReadValue gives it, or an error.
  int32_t MemoLength(int32_t first);
  // Walks the free list and every chain; a block in two chains (or a chain
  // that leaves the file or loops) is error 112.
  int16_t CheckBlocks();
  int16_t Check() override { return CheckBlocks(); }

 protected:
  int16_t DamagedCode() const override;
  int16_t OpenErrorCode() const override;

 private:
  int16_t Read(int32_t first, std::string& value, bool flat);
  // Calls visit(data, count) for each block's text bytes up to the
  // terminator; answers the last block of the chain or an error.
  template <typename Visit>
  int32_t Walk(int32_t first, Visit visit);
};

}  // namespace vdb
