// TVdbFieldDef / TVdbFieldDefs: the descriptions of a dataset's fields.
//
// Each definition keeps the dataset framework's view of the field (name,
// size, precision, required, framework field type) and its own engine-level
// type (DataTypeVdb). Setting DataTypeVdb sets the framework type from the
// mapping; reading it re-derives it from the framework type when the two
// disagree (a definition assigned from another kind of dataset).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/types.h"

namespace vdb::data {

// The component type of an engine column type code (1 String ... 21 Guid;
// 6 and every code not listed give dtDate).
TVdbDataType DataTypeOfEngineType(int engine_type);
// The engine column type code of a component type (0 for dtUnknown).
int EngineTypeOf(TVdbDataType type);
// The framework type a component type is seen as.
TFieldType FieldTypeOf(TVdbDataType type);
// The component type of a framework type (the other way).
TVdbDataType DataTypeOfFieldType(TFieldType type);

class TVdbFieldDef {
 public:
  TVdbFieldDef() = default;
  TVdbFieldDef(std::string name, TVdbDataType type, int32_t size = 0, bool required = false);

  std::string Name;
  int32_t Size = 0;
  int32_t Precision = 0;
  bool Required = false;
  // The expression of a calculated column.
  std::string Expression;
  // The AutoInc indication, the enumeration's value list, or the table a
  // Link or Relation column points to.
  std::string Specification;
  bool ReadOnly = false;
  // The column's number in the engine's row, from 1 (0: not from a cursor).
  int FieldNo = 0;

  TVdbDataType DataTypeVdb() const;
  void SetDataTypeVdb(TVdbDataType type);
  TFieldType DataType() const { return field_type_; }
  // Sets the framework type as another kind of dataset would.
  void SetDataType(TFieldType type) { field_type_ = type; }

 private:
  TVdbDataType vdb_type_ = TVdbDataType::dtUnknown;
  TFieldType field_type_ = TFieldType::ftUnknown;
};

class TVdbFieldDefs {
 public:
  // A new definition at the end; an AutoInc one gets the indication "$1",
  // an enumeration the values "one,two,three".
  TVdbFieldDef& Add(const std::string& name, TVdbDataType type, int32_t size = 0,
                    bool required = false);
  void Clear() { defs_.clear(); }
  int Count() const { return static_cast<int>(defs_.size()); }
  // Position 0 .. Count() - 1.
  TVdbFieldDef& operator[](int index) { return *defs_.at(static_cast<size_t>(index)); }
  const TVdbFieldDef& operator[](int index) const { return *defs_.at(static_cast<size_t>(index)); }
  // Case-insensitive; nullptr when none.
  const TVdbFieldDef* Find(std::string_view name) const;
  void Assign(const TVdbFieldDefs& other);

 private:
  std::vector<std::unique_ptr<TVdbFieldDef>> defs_;
};

}  // namespace vdb::data
