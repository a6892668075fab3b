/*
 * Field classes that defer to their owning TVdbDataSet, reached through DataSet() cast to
 * TVdbDataSet, so each must be built with one. A Link string field routes integer reads and writes
 * through the dataset's link calls. A blob field asks the dataset for the stored bytes and for
 * streams. Every other case falls back to TField.
 */
#include "data/vdb_fields.h"

#include <utility>

#include "data/vdb_blob_stream.h"
#include "data/vdb_dataset.h"

namespace vdb::data {

TVdbStringField::TVdbStringField(TVdbDataSet& dataset, std::string name, int field_no, int32_t size,
                                 TVdbDataType type)
    : TField(dataset, std::move(name), field_no, TFieldType::ftString, size), type_(type) {}

int64_t TVdbStringField::AsLargeInt() const {
  if (type_ != TVdbDataType::dtLink) return TField::AsLargeInt();
  return static_cast<TVdbDataSet&>(DataSet()).GetLinkValue(*this);
}

void TVdbStringField::SetAsLargeInt(int64_t value) {
  if (type_ != TVdbDataType::dtLink) return TField::SetAsLargeInt(value);
  // A value outside the 32-bit range that the link setter takes goes to the base TField setter
  // instead of being truncated.
  if (value < INT32_MIN || value > INT32_MAX) return TField::SetAsLargeInt(value);
  static_cast<TVdbDataSet&>(DataSet()).SetLinkValue(*this, static_cast<int32_t>(value));
}

namespace {

// Only dtMemo becomes ftMemo; every other type given here is ftBlob.
TFieldType BlobFieldType(TVdbDataType type) {
  return type == TVdbDataType::dtMemo ? TFieldType::ftMemo : TFieldType::ftBlob;
}

}  // namespace

TVdbBlobField::TVdbBlobField(TVdbDataSet& dataset, std::string name, int field_no,
                             TVdbDataType type)
    : TField(dataset, std::move(name), field_no, BlobFieldType(type), 0), type_(type) {}

int64_t TVdbBlobField::BlobSize() const {
  return static_cast<int64_t>(static_cast<TVdbDataSet&>(DataSet()).BlobBytes(*this).size());
}

std::unique_ptr<TVdbBlobStream> TVdbBlobField::CreateBlobStream(TBlobStreamMode mode) {
  return static_cast<TVdbDataSet&>(DataSet()).CreateBlobStream(*this, mode);
}

TVdbLargeIntField::TVdbLargeIntField(TVdbDataSet& dataset, std::string name, int field_no)
    : TField(dataset, std::move(name), field_no, TFieldType::ftLargeint, 0) {}

}  // namespace vdb::data
