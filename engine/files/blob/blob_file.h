// TVdbBlobFile: bytes of a table's Blob and WideMemo fields (".blb").
//
// The first block of a value holds its length (i32) and the first
// block size - 8 bytes; every further block holds block size - 4 bytes.
// The block size is the database's (512 by default), kept in the header.
#pragma once

#include "engine/files/blob/blocked_file.h"

namespace vdb {

class TVdbBlobFile : public TVdbBlockedBinaryFile {
 public:
  static constexpr int32_t kBlobBlockSize = 512;

  explicit TVdbBlobFile(TnvFileSystem* fs, TVdbErrorSink* sink = nullptr)
      : TVdbBlockedBinaryFile(fs, sink, false, kBlobBlockSize) {}

  int16_t ReadValue(int32_t first, std::string& value) override;
  int32_t WriteValue(int32_t old_first, std::string_view value) override;
  int16_t DeleteValue(int32_t first) override;

 protected:
  int16_t DamagedCode() const override;
  int16_t OpenErrorCode() const override;

 private:
  // Reads the first block into spare_ and gives the value's length and the
  // number of blocks it spans.
  int16_t ReadHead(int32_t first, int32_t& length, int32_t& blocks);
};

}  // namespace vdb
