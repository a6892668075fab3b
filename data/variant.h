// TVariant: one value of any field type, as Locate and Lookup take and give
// values and fields hand them over: null, a boolean, an integer, a float, a
// text (UTF-8, or a blob's bytes) or a date-time.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "data/types.h"

namespace vdb::data {

class TVariant {
 public:
  enum class Kind { Null, Boolean, Integer, Float, String, DateTime };

  TVariant() = default;
  TVariant(bool v) : value_(v) {}                      // NOLINT: a value converts
  TVariant(int v) : value_(int64_t{v}) {}              // NOLINT
  TVariant(int64_t v) : value_(v) {}                   // NOLINT
  TVariant(double v) : value_(v) {}                    // NOLINT
  TVariant(const char* v) : value_(std::string(v)) {}  // NOLINT
  TVariant(std::string v) : value_(std::move(v)) {}    // NOLINT
  static TVariant FromDateTime(TDateTime v) {
    TVariant r;
    r.value_ = DateTimeBox{v};
    return r;
  }

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  bool IsNull() const { return kind() == Kind::Null; }
  bool AsBoolean() const { return std::get<bool>(value_); }
  int64_t AsInteger() const { return std::get<int64_t>(value_); }
  double AsFloat() const { return std::get<double>(value_); }
  const std::string& AsString() const { return std::get<std::string>(value_); }
  TDateTime AsDateTime() const { return std::get<DateTimeBox>(value_).value; }

  bool operator==(const TVariant& other) const = default;

 private:
  struct DateTimeBox {
    TDateTime value = 0;
    bool operator==(const DateTimeBox&) const = default;
  };
  std::variant<std::monostate, bool, int64_t, double, std::string, DateTimeBox> value_;
};

}  // namespace vdb::data
