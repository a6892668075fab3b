// A field's stored value as a number or as text, whatever its type, for
// the places that carry values from one column into another (join keys,
// grouped rows, rebuilt tables).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/files/table/field_def.h"

namespace vdb {

class TVdbRelation;

// Types whose values are whole numbers.
bool IsIntegerType(uint8_t type);

// The value of a field's stored bytes: false when the type has no such
// form. Texts are 8-bit (a WideString value with a character Windows-1252
// cannot hold has none); an Enum value gives its name when the value names
// are given.
bool StoredInteger(const uint8_t* stored, const TVdbFieldDesc& field, int level, int64_t& value,
                   bool& is_null);
bool StoredText(const uint8_t* stored, const TVdbFieldDesc& field, int level, std::string& text,
                bool& is_null, const std::vector<std::string>* enum_values = nullptr);

// Sets a field of a record of the relation: false when the value is not
// one of the field's type.
bool SetInteger(TVdbRelation& r, uint8_t* record, int field, int64_t value);
bool SetText(TVdbRelation& r, uint8_t* record, int field, const std::string& text, bool is_null);

}  // namespace vdb
