/*
 * Translates field types between the engine's integer column codes, the components' TVdbDataType
 * and the framework's TFieldType, and keeps field definitions that carry the last two side by
 * side. SetDataTypeVdb sets both types of a definition, SetDataType changes only the framework
 * one, and DataTypeVdb reconciles them on reading. TVdbFieldDefs owns its definitions through
 * unique_ptr, so a reference from Add or operator[] stays valid while more are added, and Assign
 * copies each definition rather than sharing it.
 */
#include "data/field_defs.h"

#include <cctype>
#include <utility>

namespace vdb::data {

// The engine codes are not the enum's ordinals: engine 2 is dtSmallInt (ordinal 3) and engine 16
// is dtInteger (ordinal 2). Codes 0, 14, 15, negatives and anything above 21 land on the default,
// as 6 does.
TVdbDataType DataTypeOfEngineType(int engine_type) {
  using enum TVdbDataType;
  switch (engine_type) {
    case 1:
      return dtString;
    case 2:
      return dtSmallInt;
    case 3:
      return dtFloat;
    case 4:
      return dtByte;
    case 5:
      return dtBoolean;
    case 7:
      return dtMemo;
    case 8:
      return dtEnum;
    case 9:
      return dtAutoInc;
    case 10:
      return dtLink;
    case 11:
      return dtBlob;
    case 12:
      return dtRelation;
    case 13:
      return dtTime;
    case 16:
      return dtInteger;
    case 17:
      return dtDateTime;
    case 18:
      return dtWideString;
    case 19:
      return dtWideMemo;
    case 20:
      return dtLargeInt;
    case 21:
      return dtGuid;
    default:
      return dtDate;
  }
}

// Each type except dtUnknown gets a code that DataTypeOfEngineType maps back to the same type,
// e.g. dtInteger gives 16 and 16 gives dtInteger.
int EngineTypeOf(TVdbDataType type) {
  using enum TVdbDataType;
  switch (type) {
    case dtString:
      return 1;
    case dtSmallInt:
      return 2;
    case dtFloat:
      return 3;
    case dtByte:
      return 4;
    case dtBoolean:
      return 5;
    case dtDate:
      return 6;
    case dtMemo:
      return 7;
    case dtEnum:
      return 8;
    case dtAutoInc:
      return 9;
    case dtLink:
      return 10;
    case dtBlob:
      return 11;
    case dtRelation:
      return 12;
    case dtTime:
      return 13;
    case dtInteger:
      return 16;
    case dtDateTime:
      return 17;
    case dtWideString:
      return 18;
    case dtWideMemo:
      return 19;
    case dtLargeInt:
      return 20;
    case dtGuid:
      return 21;
    case dtUnknown:
      break;
  }
  return 0;
}

// Several component types share one framework type: Enum, Link and Relation are all ftString, Byte
// is ftSmallint and WideMemo is ftBlob.
TFieldType FieldTypeOf(TVdbDataType type) {
  using enum TVdbDataType;
  switch (type) {
    case dtString:
    case dtEnum:
    case dtLink:
    case dtRelation:
      return TFieldType::ftString;
    case dtSmallInt:
    case dtByte:
      return TFieldType::ftSmallint;
    case dtFloat:
      return TFieldType::ftFloat;
    case dtBoolean:
      return TFieldType::ftBoolean;
    case dtDate:
      return TFieldType::ftDate;
    case dtMemo:
      return TFieldType::ftMemo;
    case dtAutoInc:
      return TFieldType::ftAutoInc;
    case dtBlob:
    case dtWideMemo:
      return TFieldType::ftBlob;
    case dtTime:
      return TFieldType::ftTime;
    case dtInteger:
      return TFieldType::ftInteger;
    case dtDateTime:
      return TFieldType::ftDateTime;
    case dtWideString:
      return TFieldType::ftWideString;
    case dtLargeInt:
      return TFieldType::ftLargeint;
    case dtGuid:
      return TFieldType::ftGuid;
    case dtUnknown:
      break;
  }
  return TFieldType::ftUnknown;
}

// Not the inverse of FieldTypeOf: dtEnum gives ftString, which comes back as dtString. ftWord,
// ftCurrency and ftBCD, which FieldTypeOf never yields, fold into dtInteger or dtFloat, and any
// unlisted framework type gives dtUnknown.
TVdbDataType DataTypeOfFieldType(TFieldType type) {
  using enum TVdbDataType;
  switch (type) {
    case TFieldType::ftString:
      return dtString;
    case TFieldType::ftSmallint:
      return dtSmallInt;
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
      return dtInteger;
    case TFieldType::ftBoolean:
      return dtBoolean;
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
      return dtFloat;
    case TFieldType::ftDate:
      return dtDate;
    case TFieldType::ftTime:
      return dtTime;
    case TFieldType::ftDateTime:
      return dtDateTime;
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes:
    case TFieldType::ftBlob:
    case TFieldType::ftGraphic:
    case TFieldType::ftTypedBinary:
      return dtBlob;
    case TFieldType::ftAutoInc:
      return dtAutoInc;
    case TFieldType::ftMemo:
    case TFieldType::ftFmtMemo:
      return dtMemo;
    case TFieldType::ftWideString:
      return dtWideString;
    case TFieldType::ftLargeint:
      return dtLargeInt;
    case TFieldType::ftGuid:
      return dtGuid;
    default:
      return dtUnknown;
  }
}

TVdbFieldDef::TVdbFieldDef(std::string name, TVdbDataType type, int32_t size, bool required)
    : Name(std::move(name)), Size(size), Required(required) {
  SetDataTypeVdb(type);
}

// The stored type is returned while the framework type is still the one it maps to, so Enum, Link
// and Relation survive although all look like ftString. Example: a dtEnum definition holds
// ftString and reads back dtEnum; after SetDataType(ftInteger), ftString no longer matches and it
// reads dtInteger.
TVdbDataType TVdbFieldDef::DataTypeVdb() const {
  if (FieldTypeOf(vdb_type_) != field_type_) return DataTypeOfFieldType(field_type_);
  return vdb_type_;
}

void TVdbFieldDef::SetDataTypeVdb(TVdbDataType type) {
  vdb_type_ = type;
  field_type_ = FieldTypeOf(type);
}

// A name already present is not rejected; Find then returns the earlier one. The specification
// defaults below can be overwritten through the returned reference.
TVdbFieldDef& TVdbFieldDefs::Add(const std::string& name, TVdbDataType type, int32_t size,
                                 bool required) {
  auto def = std::make_unique<TVdbFieldDef>(name, type, size, required);
  if (type == TVdbDataType::dtAutoInc) def->Specification = "$1";
  if (type == TVdbDataType::dtEnum) def->Specification = "one,two,three";
  defs_.push_back(std::move(def));
  return *defs_.back();
}

// Lengths are compared first, then byte by byte through std::tolower. The unsigned char cast keeps
// bytes above 127 from reaching tolower as negative values. The first match in list order wins.
const TVdbFieldDef* TVdbFieldDefs::Find(std::string_view name) const {
  for (const auto& d : defs_) {
    if (d->Name.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i) {
      same = std::tolower(static_cast<unsigned char>(d->Name[i])) ==
             std::tolower(static_cast<unsigned char>(name[i]));
    }
    if (same) return d.get();
  }
  return nullptr;
}

void TVdbFieldDefs::Assign(const TVdbFieldDefs& other) {
  // Without this guard, clear() would destroy the source's definitions before they were copied.
  if (&other == this) return;
  defs_.clear();
  // The copy constructor also copies both private type members, so each copy reads back the same
  // DataTypeVdb as its source.
  for (const auto& d : other.defs_) defs_.push_back(std::make_unique<TVdbFieldDef>(*d));
}

}  // namespace vdb::data
