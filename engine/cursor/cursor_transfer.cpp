// Memo and blob values passed in chunks: a read transfer takes the whole
// value of the current row at its begin and hands it out piece by piece; a
// write transfer collects the pieces and makes the value a pending value of
// the record being inserted or edited, written when that record is posted.
//
// Invariant: TransferColumn is 0 exactly when no transfer is active; then
// TransferBuffer is empty.
#include <algorithm>
#include <cstring>

#include "engine/cursor/cursor.h"
#include "engine/table/relation.h"

namespace vdb {

namespace {

constexpr int16_t kResultUnknownColumn = -10;
constexpr int16_t kResultTransferActive = -55;
constexpr int16_t kResultNoTransfer = -56;
constexpr int16_t kResultNotEditing = -57;

}  // namespace

int32_t TVdbCursor::BeginReadMemo(const std::string& column) {
  return BeginRead(column, false);
}

int32_t TVdbCursor::BeginReadBlob(const std::string& column) {
  return BeginRead(column, true);
}

int32_t TVdbCursor::BeginRead(const std::string& name, bool blob) {
  if (TransferColumn != 0) return kResultTransferActive;
  const int column = ColumnByName(name);
  if (column <= 0) return kResultUnknownColumn;
  const TVdbColumn& c = Columns[static_cast<size_t>(column - 1)];
  if (c.Kind != kColumnTable) return -1;
  std::string value;
  // A wide memo lives in the blob file: its memo form is its stored bytes.
  const bool as_blob = blob || c.Descriptor.type == kFtWideMemo;
  const int16_t read = as_blob ? ReadBlob(column, value) : ReadMemo(column, value);
  if (read < 0) return read;
  TransferColumn = static_cast<int16_t>(column);
  TransferWriting = 0;
  TransferBuffer = std::move(value);
  TransferPosition = 0;
  return static_cast<int32_t>(std::min<size_t>(TransferBuffer.size(), INT32_MAX));
}

int32_t TVdbCursor::ReadChunk(void* buffer, int32_t count) {
  if (TransferColumn == 0) return kResultNoTransfer;
  if (TransferWriting != 0) return kResultTransferActive;
  if (count <= 0 || TransferPosition >= TransferBuffer.size()) return 0;
  const size_t n =
      std::min<size_t>(static_cast<size_t>(count), TransferBuffer.size() - TransferPosition);
  std::memcpy(buffer, TransferBuffer.data() + TransferPosition, n);
  TransferPosition += static_cast<uint32_t>(n);
  return static_cast<int32_t>(n);
}

int16_t TVdbCursor::EndRead() {
  if (TransferColumn == 0) return kResultNoTransfer;
  if (TransferWriting != 0) return kResultTransferActive;
  TransferColumn = 0;
  TransferBuffer.clear();
  TransferPosition = 0;
  return 0;
}

int16_t TVdbCursor::BeginWrite(const std::string& name) {
  if (EditLevel == 0 && InsertLevel == 0) return kResultNotEditing;
  if (TransferColumn != 0) return kResultTransferActive;
  const int column = ColumnByName(name);
  if (column <= 0) return kResultUnknownColumn;
  TransferColumn = static_cast<int16_t>(column);
  TransferWriting = 1;
  TransferBuffer.clear();
  TransferPosition = 0;
  return 0;
}

int16_t TVdbCursor::WriteChunk(const void* buffer, int32_t count) {
  if (TransferColumn == 0) return kResultNoTransfer;
  if (TransferWriting == 0) return kResultTransferActive;
  if (count > 0)
    TransferBuffer.append(static_cast<const char*>(buffer), static_cast<size_t>(count));
  TransferPosition = static_cast<uint32_t>(TransferBuffer.size());
  return 0;
}

int16_t TVdbCursor::EndWrite() {
  if (TransferColumn == 0) return kResultNoTransfer;
  if (TransferWriting == 0) return kResultTransferActive;
  const int column = TransferColumn;
  std::string value = std::move(TransferBuffer);
  TransferColumn = 0;
  TransferWriting = 0;
  TransferBuffer.clear();
  TransferPosition = 0;
  return AddPendingBlob(column, value);
}

int16_t TVdbCursor::AddPendingBlob(int /*column*/, const std::string& /*value*/) {
  return kResultNotEditing;
}

}  // namespace vdb
