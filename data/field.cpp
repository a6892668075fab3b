/*
 * Implements a dataset field's reads and writes by converting between the field's own value kind
 * and the type asked for. Each read fetches a TVariant from the dataset through Value and converts
 * it. Each write converts to the kind ValueKind gives and passes the value to Store, which checks
 * that the dataset is editing and the field writable, hands the value over and then notifies the
 * dataset. Text conversions use the date_time helpers and report bad input with EConvertError. A
 * conversion that no kind allows raises EDatabaseError through AccessError.
 */
#include "data/field.h"

#include <cmath>
#include <limits>
#include <utility>

#include "data/dataset.h"
#include "data/date_time.h"
#include "data/errors.h"

namespace vdb::data {

namespace {

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Strips spaces only, not tabs.
std::string Trimmed(std::string_view s) {
  size_t a = 0;
  size_t b = s.size();
  while (a < b && s[a] == ' ') ++a;
  while (b > a && s[b - 1] == ' ') --b;
  return std::string(s.substr(a, b - a));
}

// Strict integer text through TryStrToInt64; the message quotes the text as it was given.
int64_t ParseInteger(std::string_view text) {
  int64_t v = 0;
  if (!TryStrToInt64(text, v)) {
    throw EConvertError(Format("'%s' is not a valid integer value", {std::string(text)}));
  }
  return v;
}

double ParseFloat(std::string_view text) {
  double v = 0;
  if (!TryStrToFloat(text, v)) {
    throw EConvertError(Format("'%s' is not a valid floating point value", {std::string(text)}));
  }
  return v;
}

}  // namespace

const char* FieldTypeName(TFieldType type) {
  switch (type) {
    case TFieldType::ftString:
      return "String";
    case TFieldType::ftSmallint:
      return "SmallInt";
    case TFieldType::ftInteger:
      return "Integer";
    case TFieldType::ftWord:
      return "Word";
    case TFieldType::ftBoolean:
      return "Boolean";
    case TFieldType::ftFloat:
      return "Float";
    case TFieldType::ftCurrency:
      return "Currency";
    case TFieldType::ftBCD:
      return "BCD";
    case TFieldType::ftDate:
      return "Date";
    case TFieldType::ftTime:
      return "Time";
    case TFieldType::ftDateTime:
      return "DateTime";
    case TFieldType::ftBytes:
      return "Bytes";
    case TFieldType::ftVarBytes:
      return "VarBytes";
    case TFieldType::ftAutoInc:
      return "AutoInc";
    case TFieldType::ftBlob:
      return "Blob";
    case TFieldType::ftMemo:
      return "Memo";
    case TFieldType::ftGraphic:
      return "Graphic";
    case TFieldType::ftFmtMemo:
      return "FmtMemo";
    case TFieldType::ftTypedBinary:
      return "TypedBinary";
    case TFieldType::ftWideString:
      return "WideString";
    case TFieldType::ftLargeint:
      return "LargeInt";
    case TFieldType::ftGuid:
      return "Guid";
    // Any type not listed above is named "Unknown".
    default:
      return "Unknown";
  }
}

TField::TField(TDataSet& dataset, std::string name, int field_no, TFieldType type, int32_t size)
    : dataset_(dataset), name_(std::move(name)), field_no_(field_no), type_(type), size_(size) {}

// Numeric, boolean and date-time types map to their kinds; every other type, such as memo, blob,
// bytes or GUID, is read and written as a string.
TVariant::Kind TField::ValueKind() const {
  switch (type_) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftAutoInc:
    case TFieldType::ftLargeint:
      return TVariant::Kind::Integer;
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
      return TVariant::Kind::Float;
    case TFieldType::ftBoolean:
      return TVariant::Kind::Boolean;
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
      return TVariant::Kind::DateTime;
    default:
      return TVariant::Kind::String;
  }
}

// Asks the dataset each time, so it follows the record being edited.
bool TField::IsNull() const {
  return Value().IsNull();
}

TVariant TField::Value() const {
  return dataset_.GetFieldValue(*this);
}

void TField::AccessError(const char* type_name) const {
  throw EDatabaseError(Format("Cannot access field '%s' as type %s", {name_, type_name}));
}

std::string TField::AsString() const {
  const TVariant v = Value();
  switch (v.kind()) {
    case TVariant::Kind::Null:
      return "";
    case TVariant::Kind::Boolean:
      return v.AsBoolean() ? "True" : "False";
    case TVariant::Kind::Integer:
      return std::to_string(v.AsInteger());
    case TVariant::Kind::Float:
      return FloatToStr(v.AsFloat());
    case TVariant::Kind::String:
      return v.AsString();
    case TVariant::Kind::DateTime:
      // ftDate shows the short date alone and ftTime the long time alone; other date-time types
      // show the date plus the time unless it is midnight.
      if (type_ == TFieldType::ftDate) return DateToStr(v.AsDateTime());
      if (type_ == TFieldType::ftTime) return TimeToStr(v.AsDateTime());
      return DateTimeToStr(v.AsDateTime());
  }
  return "";
}

std::string TField::DisplayText() const {
  return AsString();
}

int64_t TField::AsLargeInt() const {
  const TVariant v = Value();
  switch (v.kind()) {
    case TVariant::Kind::Null:
      return 0;
    case TVariant::Kind::Integer:
      return v.AsInteger();
    case TVariant::Kind::Boolean:
      return v.AsBoolean() ? 1 : 0;
    case TVariant::Kind::Float: {
      // std::round rounds halves away from zero: 2.5 gives 3, -2.5 gives -3.
      const double f = std::round(v.AsFloat());
      // The bound lies just inside the int64 range, so the cast below is defined; the negated test
      // also catches NaN.
      if (!(f >= -9.2e18 && f <= 9.2e18)) {
        throw EConvertError(Format("'%s' is not a valid integer value", {FloatToStr(f)}));
      }
      return static_cast<int64_t>(f);
    }
    case TVariant::Kind::String:
      return ParseInteger(v.AsString());
    case TVariant::Kind::DateTime:
      // A date-time has no integer reading and falls through to AccessError.
      break;
  }
  AccessError("Integer");
}

int32_t TField::AsInteger() const {
  const int64_t v = AsLargeInt();
  // A value beyond 32 bits, such as 3000000000, raises EConvertError quoting the number.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
    throw EConvertError(Format("'%s' is not a valid integer value", {std::to_string(v)}));
  }
  return static_cast<int32_t>(v);
}

double TField::AsFloat() const {
  const TVariant v = Value();
  switch (v.kind()) {
    case TVariant::Kind::Null:
      return 0;
    case TVariant::Kind::Integer:
      return static_cast<double>(v.AsInteger());
    case TVariant::Kind::Float:
      return v.AsFloat();
    case TVariant::Kind::DateTime:
      // A date-time reads as its day number, with the time as the fraction.
      return v.AsDateTime();
    case TVariant::Kind::String:
      return ParseFloat(v.AsString());
    case TVariant::Kind::Boolean:
      break;
  }
  AccessError("Float");
}

bool TField::AsBoolean() const {
  const TVariant v = Value();
  switch (v.kind()) {
    case TVariant::Kind::Null:
      return false;
    case TVariant::Kind::Boolean:
      return v.AsBoolean();
    case TVariant::Kind::Integer:
      return v.AsInteger() != 0;
    case TVariant::Kind::String: {
      const std::string t = Trimmed(v.AsString());
      // Only the first non-blank character counts: "yes", "True" and "t" read as true, and
      // anything else, "1" included, as false.
      return !t.empty() && (t[0] == 'T' || t[0] == 't' || t[0] == 'Y' || t[0] == 'y');
    }
    default:
      break;
  }
  AccessError("Boolean");
}

TDateTime TField::AsDateTime() const {
  const TVariant v = Value();
  switch (v.kind()) {
    case TVariant::Kind::Null:
      return 0;
    case TVariant::Kind::DateTime:
      return v.AsDateTime();
    case TVariant::Kind::Float:
      // A float is taken as a day number.
      return v.AsFloat();
    case TVariant::Kind::String: {
      TDateTime d = 0;
      // The text must follow the short date format, optionally followed by a time.
      if (!TryStrToDateTime(v.AsString(), d)) {
        throw EConvertError(Format("'%s' is not a valid date and time", {v.AsString()}));
      }
      return d;
    }
    default:
      break;
  }
  AccessError("DateTime");
}

void TField::Store(const TVariant& value) {
  // The editing check comes first, so a dataset that is not editing raises before the read-only
  // check; FieldChanged runs only after SetFieldValue has returned.
  dataset_.CheckEditing();
  if (read_only_) throw EDatabaseError(Format("Field '%s' cannot be modified", {name_}));
  dataset_.SetFieldValue(*this, value);
  dataset_.FieldChanged(*this);
}

void TField::SetAsString(std::string_view value) {
  switch (ValueKind()) {
    case TVariant::Kind::String:
      // Text fields store the text as given, so an empty text stays an empty string, not null.
      Store(TVariant(std::string(value)));
      return;
    case TVariant::Kind::Integer:
      // For every other kind, blank text stores null.
      if (Trimmed(value).empty()) return Clear();
      Store(TVariant(ParseInteger(value)));
      return;
    case TVariant::Kind::Float:
      if (Trimmed(value).empty()) return Clear();
      Store(TVariant(ParseFloat(value)));
      return;
    case TVariant::Kind::Boolean: {
      const std::string t = Trimmed(value);
      if (t.empty()) return Clear();
      // Only these eight words are accepted, in any case.
      if (EqualNoCase(t, "True") || EqualNoCase(t, "T") || EqualNoCase(t, "Yes") ||
          EqualNoCase(t, "Y")) {
        Store(TVariant(true));
      } else if (EqualNoCase(t, "False") || EqualNoCase(t, "F") || EqualNoCase(t, "No") ||
                 EqualNoCase(t, "N")) {
        Store(TVariant(false));
      } else {
        throw EConvertError(Format("'%s' is not a valid boolean value for field '%s'",
                                   {std::string(value), name_}));
      }
      return;
    }
    case TVariant::Kind::DateTime: {
      if (Trimmed(value).empty()) return Clear();
      TDateTime d = 0;
      bool ok = false;
      const char* what = "date and time";
      // A time field takes a time alone; a date field is parsed as a date-time, so a date followed
      // by a time is accepted there too.
      if (type_ == TFieldType::ftTime) {
        ok = TryStrToTime(value, d);
        what = "time";
      } else {
        ok = TryStrToDateTime(value, d);
        if (type_ == TFieldType::ftDate) what = "date";
      }
      if (!ok) {
        throw EConvertError(
            Format("'%s' is not a valid %s", {std::string(value), std::string(what)}));
      }
      Store(TVariant::FromDateTime(d));
      return;
    }
    case TVariant::Kind::Null:
      break;
  }
}

void TField::SetAsLargeInt(int64_t value) {
  switch (ValueKind()) {
    case TVariant::Kind::Integer:
      Store(TVariant(value));
      return;
    case TVariant::Kind::Float:
      Store(TVariant(static_cast<double>(value)));
      return;
    case TVariant::Kind::String:
      Store(TVariant(std::to_string(value)));
      return;
    case TVariant::Kind::Boolean:
      // Any non-zero number stores true.
      Store(TVariant(value != 0));
      return;
    default:
      AccessError("Integer");
  }
}

void TField::SetAsFloat(double value) {
  switch (ValueKind()) {
    case TVariant::Kind::Float:
      Store(TVariant(value));
      return;
    case TVariant::Kind::Integer: {
      // Rounded and limited as in AsLargeInt; the message quotes the unrounded value.
      const double r = std::round(value);
      if (!(r >= -9.2e18 && r <= 9.2e18)) {
        throw EConvertError(Format("'%s' is not a valid integer value", {FloatToStr(value)}));
      }
      Store(TVariant(static_cast<int64_t>(r)));
      return;
    }
    case TVariant::Kind::DateTime:
      // A date-time field takes the number as a day count.
      Store(TVariant::FromDateTime(value));
      return;
    case TVariant::Kind::String:
      Store(TVariant(FloatToStr(value)));
      return;
    default:
      AccessError("Float");
  }
}

void TField::SetAsBoolean(bool value) {
  switch (ValueKind()) {
    case TVariant::Kind::Boolean:
      Store(TVariant(value));
      return;
    case TVariant::Kind::Integer:
      Store(TVariant(int64_t{value ? 1 : 0}));
      return;
    case TVariant::Kind::String:
      Store(TVariant(std::string(value ? "True" : "False")));
      return;
    // Float and date-time fields do not take a boolean.
    default:
      AccessError("Boolean");
  }
}

void TField::SetAsDateTime(TDateTime value) {
  switch (ValueKind()) {
    case TVariant::Kind::DateTime:
      Store(TVariant::FromDateTime(value));
      return;
    case TVariant::Kind::Float:
      // A float field stores the day number itself.
      Store(TVariant(value));
      return;
    case TVariant::Kind::String:
      // A text field receives the date's text, with the time unless it is midnight.
      Store(TVariant(type_ == TFieldType::ftDate ? DateToStr(value) : DateTimeToStr(value)));
      return;
    default:
      AccessError("DateTime");
  }
}

void TField::SetAsVariant(const TVariant& value) {
  // Dispatches on the variant's own kind; the setter it calls then converts to the field's kind,
  // so a String variant on an integer field is parsed.
  switch (value.kind()) {
    case TVariant::Kind::Null:
      return Clear();
    case TVariant::Kind::Boolean:
      return SetAsBoolean(value.AsBoolean());
    case TVariant::Kind::Integer:
      return SetAsLargeInt(value.AsInteger());
    case TVariant::Kind::Float:
      return SetAsFloat(value.AsFloat());
    case TVariant::Kind::String:
      return SetAsString(value.AsString());
    case TVariant::Kind::DateTime:
      return SetAsDateTime(value.AsDateTime());
  }
}

void TField::Clear() {
  // Goes through Store, so clearing also needs an editing dataset and a writable field.
  Store(TVariant());
}

}  // namespace vdb::data
