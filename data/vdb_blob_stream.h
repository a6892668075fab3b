// TVdbBlobStream: a memo or blob value of the current record as a stream.
//
// Opened for reading it holds the stored bytes (fetched from the engine on
// first use); opened for writing it needs the dataset editing or inserting
// and the field writable, and starts empty (bmReadWrite: with the value).
// Closing a stream that was written to (or destroying it) gives its bytes
// to the record: they are written when the record is posted.
#pragma once

#include <cstdint>
#include <string>

namespace vdb::data {

class TField;
class TVdbDataSet;
enum class TBlobStreamMode;

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TVdbBlobStream {
 public:
  TVdbBlobStream(TVdbDataSet& dataset, TField& field, TBlobStreamMode mode);
  ~TVdbBlobStream();
  TVdbBlobStream(const TVdbBlobStream&) = delete;
  TVdbBlobStream& operator=(const TVdbBlobStream&) = delete;

  // Bytes copied (0 at the end).
  int64_t Read(void* buffer, int64_t count);
  int64_t Write(const void* buffer, int64_t count);
  // The new position (never before the start).
  int64_t Seek(int64_t offset, TSeekOrigin origin);
  int64_t Position() const { return position_; }
  int64_t Size() const;
  // Cuts the value at the position.
  void Truncate();
  // The whole value.
  const std::string& Bytes() const;
  // Hands a written value to the record now (also done by the destructor).
  void Close();

 private:
  void Load() const;

  TVdbDataSet& dataset_;
  TField& field_;
  bool writing_;
  mutable bool loaded_;
  bool modified_ = false;
  bool closed_ = false;
  mutable std::string bytes_;
  int64_t position_ = 0;
};

}  // namespace vdb::data
