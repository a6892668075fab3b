/*
 * These functions move field values between a record's stored bytes and either plain 64-bit
 * integers or 8-bit text, whatever the field's type. Each reader and writer tries the wide form
 * first: kValueInt64 before kValueInt32, and kValueText before length-prefixed kValueShortText. It
 * falls back to the narrow form when the relation refuses. AutoInc and Link fields go straight to
 * the 32-bit form, and for text they use the same fallback. WideString text is read as UTF-16 and
 * must narrow without loss.
 */
#include "engine/sql/exec/field_values.h"

#include "engine/table/relation.h"
#include "engine/util/code_pages.h"

namespace vdb {

namespace {

// AutoInc and Link values cross as i32 and as short text only.
bool Narrow(uint8_t type) {
  return type == kFtAutoInc || type == kFtLink;
}

}  // namespace

// Boolean counts as a whole-number type here, along with every width of integer.
bool IsIntegerType(uint8_t type) {
  switch (type) {
    case kFtSmallInt:
    case kFtByte:
    case kFtAutoInc:
    case kFtLink:
    case kFtInteger:
    case kFtLargeInt:
    case kFtBoolean:
      return true;
    default:
      return false;
  }
}

bool StoredInteger(const uint8_t* stored, const TVdbFieldDesc& field, int level, int64_t& value,
                   bool& is_null) {
  if (Narrow(field.type)) {
    int32_t v = 0;
    if (!TVdbRelation::GetFieldValue(stored, field, level, kValueInt32, is_null, 4, &v)) {
      return false;
    }
    value = v;
    return true;
  }
  if (TVdbRelation::GetFieldValue(stored, field, level, kValueInt64, is_null, 8, &value)) {
    return true;
  }
  // When the 64-bit form is refused, the 32-bit value is read and widened.
  int32_t v = 0;
  if (!TVdbRelation::GetFieldValue(stored, field, level, kValueInt32, is_null, 4, &v)) {
    return false;
  }
  value = v;
  return true;
}

bool StoredText(const uint8_t* stored, const TVdbFieldDesc& field, int level, std::string& text,
                bool& is_null, const std::vector<std::string>* enum_values) {
  if (field.type == kFtWideString) {
    // Read whole, and refused when a character has no 8-bit form, so that
    // no "?" takes its place in the column the text goes to.
    std::vector<char16_t> wide(static_cast<size_t>(field.storage()) / 2 + 1, 0);
    if (!TVdbRelation::GetFieldValue(stored, field, level, kValueWideText, is_null,
                                     static_cast<int32_t>(wide.size() * 2), wide.data())) {
      return false;
    }
    return Utf16ToAnsi(std::u16string_view(wide.data()), text);
  }
  char buffer[1024] = {};
  if (TVdbRelation::GetFieldValue(stored, field, level, kValueText, is_null, sizeof buffer, buffer,
                                  enum_values)) {
    text = buffer;
    return true;
  }
  if (!TVdbRelation::GetFieldValue(stored, field, level, kValueShortText, is_null, 256, buffer,
                                   enum_values)) {
    return false;
  }
  // The first byte is the length: byte 5 followed by "alpha" gives "alpha".
  text.assign(buffer + 1, static_cast<uint8_t>(buffer[0]));
  return true;
}

bool SetInteger(TVdbRelation& r, uint8_t* record, int field, int64_t value) {
  if (Narrow(r.GetFieldDescriptor(field).type)) {
    // Values outside the 32-bit range are refused rather than cut. For example, 3000000000 gives
    // false.
    if (value < INT32_MIN || value > INT32_MAX) return false;
    const auto v = static_cast<int32_t>(value);
    return r.SetField(record, field, &v, false, kValueInt32);
  }
  if (r.SetField(record, field, &value, false, kValueInt64)) return true;
  if (value < INT32_MIN || value > INT32_MAX) return false;
  const auto v = static_cast<int32_t>(value);
  return r.SetField(record, field, &v, false, kValueInt32);
}

bool SetText(TVdbRelation& r, uint8_t* record, int field, const std::string& text, bool is_null) {
  if (r.SetField(record, field, text.c_str(), is_null, kValueText)) return true;
  // A short text's length is a single byte, so it holds at most 255 characters. For example, "abc"
  // becomes byte 3 followed by "abc".
  if (text.size() > 255) return false;
  std::string short_text(1, static_cast<char>(text.size()));
  short_text += text;
  return r.SetField(record, field, short_text.data(), is_null, kValueShortText);
}

}  // namespace vdb
