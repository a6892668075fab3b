// The field classes the database components make besides the framework's
// plain fields: strings (with the engine's enumeration, link and relation
// columns among them), memo and blob values, and 64-bit integers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "data/field.h"
#include "data/types.h"

namespace vdb::data {

class TVdbDataSet;
class TVdbBlobStream;
enum class TBlobStreamMode;

class TVdbStringField : public TField {
 public:
  TVdbStringField(TVdbDataSet& dataset, std::string name, int field_no, int32_t size,
                  TVdbDataType type);
  TVdbDataType DataTypeVdb() const { return type_; }
  // A Link field reads and writes the AutoInc value of the record it points
  // to as an integer (its text is that record's indication).
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t value) override;

 private:
  TVdbDataType type_;
};

// Memo, blob and wide-memo values. A memo's text and a wide memo's reach
// callers as UTF-8; a blob's bytes as they are. A blob stream reads and
// writes the stored form (a wide memo's as 2-byte characters).
class TVdbBlobField : public TField {
 public:
  TVdbBlobField(TVdbDataSet& dataset, std::string name, int field_no, TVdbDataType type);
  bool IsBlob() const override { return true; }
  TVdbDataType DataTypeVdb() const { return type_; }
  // The size of the stored value in bytes.
  int64_t BlobSize() const;
  std::unique_ptr<TVdbBlobStream> CreateBlobStream(TBlobStreamMode mode);

 private:
  TVdbDataType type_;
};

class TVdbLargeIntField : public TField {
 public:
  TVdbLargeIntField(TVdbDataSet& dataset, std::string name, int field_no);
};

}  // namespace vdb::data
