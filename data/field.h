// TField: one field of a dataset, read and written in the current record
// (the record being edited or inserted, while one is).
//
// A field keeps nothing of the record itself: every read asks its dataset
// for the value in the field's own kind (text, integer, float, boolean,
// date-time) and converts from there; every write converts to that kind
// and hands the value to the dataset, which needs to be editing or
// inserting. Reading a null value gives "", 0, False or the zero date.
// Texts are UTF-8; dates "dd/mm/yyyy" (FormatSettings()).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "data/types.h"
#include "data/variant.h"

namespace vdb::data {

class TDataSet;

class TField {
 public:
  TField(TDataSet& dataset, std::string name, int field_no, TFieldType type, int32_t size);
  virtual ~TField() = default;
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  TDataSet& DataSet() const { return dataset_; }
  const std::string& FieldName() const { return name_; }
  // The position in the dataset's record, from 1.
  int FieldNo() const { return field_no_; }
  TFieldType DataType() const { return type_; }
  int32_t Size() const { return size_; }
  bool Required() const { return required_; }
  void SetRequired(bool on) { required_ = on; }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool on) { read_only_ = on; }
  virtual bool IsBlob() const { return false; }
  // The kind of value the field holds.
  TVariant::Kind ValueKind() const;

  bool IsNull() const;
  // The value in the field's own kind (null, or that kind).
  TVariant Value() const;
  TVariant AsVariant() const { return Value(); }
  virtual std::string AsString() const;
  // EDatabaseError when the value does not fit 32 bits.
  virtual int32_t AsInteger() const;
  virtual int64_t AsLargeInt() const;
  virtual double AsFloat() const;
  virtual bool AsBoolean() const;
  virtual TDateTime AsDateTime() const;
  // What a grid shows: as AsString (a date-time without its time at
  // midnight), "" for null.
  virtual std::string DisplayText() const;

  virtual void SetAsString(std::string_view value);
  void SetAsInteger(int32_t value) { SetAsLargeInt(value); }
  virtual void SetAsLargeInt(int64_t value);
  virtual void SetAsFloat(double value);
  virtual void SetAsBoolean(bool value);
  virtual void SetAsDateTime(TDateTime value);
  void SetAsVariant(const TVariant& value);
  // Stores null.
  void Clear();

 protected:
  // Hands a value of the field's own kind (or null) to the dataset.
  void Store(const TVariant& value);
  [[noreturn]] void AccessError(const char* type_name) const;

 private:
  TDataSet& dataset_;
  std::string name_;
  int field_no_;
  TFieldType type_;
  int32_t size_;
  bool required_ = false;
  bool read_only_ = false;
};

// The name of a field type ("String", "Integer", ...), as messages give it.
const char* FieldTypeName(TFieldType type);

}  // namespace vdb::data
