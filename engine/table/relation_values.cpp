// Field values between their stored form in a record and the value kinds
// callers exchange (native bytes, i32, double, 8-bit text, short text,
// UTF-16 text, i64).
//
// The stored forms are those of the table data file: little-endian integers,
// packed dates, minutes for Time, two i32 for DateTime, 6-byte reals and OEM
// text at level 1, a trailing flag byte (1 value, 0 null) for a nullable
// field. Dates cross as date-time values (days since 30 December 1899) and
// as "dd.mm.yyyy" texts; times as "hh:mm".
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/files/table/real48.h"
#include "engine/session/variant.h"
#include "engine/table/relation.h"
#include "engine/util/calendar.h"
#include "engine/util/code_pages.h"
#include "engine/util/number_text.h"

namespace vdb {

namespace {

// Assembles four little-endian bytes through uint32_t so that shifting the top byte cannot
// overflow a signed int, then reinterprets the result as signed: bytes FF FF FF FF give -1.
int32_t I32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) |
                              (static_cast<uint32_t>(p[3]) << 24));
}
// The two bytes are combined as an int, then narrowed through uint16_t to int16_t, so bytes FF 7F
// give 32767 and FF FF give -1.
int16_t I16(const uint8_t* p) {
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}
// Each half passes through uint32_t so a negative low word cannot spread its sign into the high 32
// bits; the low word comes from p and the high word from p + 4.
int64_t I64(const uint8_t* p) {
  return static_cast<int64_t>(static_cast<uint32_t>(I32(p)) |
                              (static_cast<uint64_t>(static_cast<uint32_t>(I32(p + 4))) << 32));
}
// The eight stored bytes are taken as the bit pattern of an IEEE double; memcpy moves the bits
// without any aliasing cast.
double F64(const uint8_t* p) {
  const uint64_t bits = static_cast<uint64_t>(I64(p));
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}
// Only the low 16 bits of v are written, so for example 70000 is stored as 4464.
void PutI16le(uint8_t* p, int32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> 8);
}
// Writes the four bytes of v, lowest byte first, so that I32 reads the same value back.
void PutI32le(uint8_t* p, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}
// Writes the eight bytes of v, lowest byte first, so that I64 reads the same value back.
void PutI64le(uint8_t* p, int64_t v) {
  const auto u = static_cast<uint64_t>(v);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}
// Stores the double's bit pattern little-endian, so that F64 reads the same value back.
void PutF64le(uint8_t* p, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof v);
  PutI64le(p, static_cast<int64_t>(bits));
}

// Days between the calendar's day 0 and 30 December 1899.
int32_t DateTimeEpoch() {
  // Computed once, on the first call; later calls return the cached day number.
  static const int32_t epoch = DayNumberOfPacked(PackDate(1899, 12, 30));
  return epoch;
}

// A packed value of 0 is the empty date and maps to 0.0. The stored date 30 December 1899 also
// maps to 0.0, because its day number equals the epoch.
double PackedToDateTime(int32_t packed) {
  return packed == 0 ? 0.0 : static_cast<double>(DayNumberOfPacked(packed) - DateTimeEpoch());
}

// floor takes the day part, so -0.25 falls on 29 December 1899. Days at or before the calendar's
// day 0, days from 4e6 on, and NaN (every comparison with it is false) all give the empty date 0.
int32_t DateTimeToPacked(double value) {
  const double days = std::floor(value);
  if (!(days > -DateTimeEpoch() && days < 4.0e6)) return 0;
  return PackedOfDayNumber(static_cast<int32_t>(days) + DateTimeEpoch());
}

// Rounds to nearest (ties to even) and clamps to the i32 range less its minimum.
int32_t RoundClamp(double v) {
  // nearbyint uses the current rounding mode, which by default rounds ties to even: 2.5 gives 2
  // and 3.5 gives 4. The clamping below keeps the static_cast within the range of int32_t.
  if (std::isnan(v)) return 0;
  const double r = std::nearbyint(v);
  if (r > 2147483647.0) return 2147483647;
  if (r < -2147483647.0) return -2147483647;
  return static_cast<int32_t>(r);
}

// Only blanks are stripped, not tabs or other white space.
std::string Trim(std::string_view s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return std::string(s.substr(b, e - b));
}

// from_chars does not accept a leading '+', so it is removed first. The whole trimmed text must be
// consumed, so " +42 " gives 42 while "12a" and values beyond the int64 range fail.
bool ParseInt(std::string_view text, int64_t& out) {
  std::string t = Trim(text);
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  if (t.empty()) return false;
  const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
  return ec == std::errc() && p == t.data() + t.size();
}

// from_chars reads '.' as the decimal point, independent of the locale. Infinite and NaN results
// are rejected, so "inf" fails, and so does "1e400", which is out of range.
bool ParseFloat(std::string_view text, double& out) {
  std::string t = Trim(text);
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  if (t.empty()) return false;
  const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
  return ec == std::errc() && p == t.data() + t.size() && std::isfinite(out);
}

// "d.m.yyyy" -> packed date; an empty text is the date 0.
bool ParseDate(std::string_view text, int32_t& packed) {
  // The parts are day, month and year in that order. An empty text succeeds with packed 0 rather
  // than failing.
  const std::string t = Trim(text);
  if (t.empty()) {
    packed = 0;
    return true;
  }
  int64_t part[3] = {0, 0, 0};
  size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    // The first two parts end at a dot and the third runs to the end of the text, so "5.3.2021"
    // gives {5, 3, 2021}, and "1.2.2020.5" fails because "2020.5" is not an integer.
    const size_t dot = i < 2 ? t.find('.', start) : t.size();
    if (dot == std::string::npos) return false;
    if (!ParseInt(std::string_view(t).substr(start, dot - start), part[i])) return false;
    start = dot + 1;
  }
  // The year is range-checked while it is still 64-bit, so a huge year cannot wrap into a valid
  // int32 before IsValidDate sees it.
  if (part[2] < 1 || part[2] > 9999 ||
      !IsValidDate(static_cast<int32_t>(part[2]), static_cast<int32_t>(part[1]),
                   static_cast<int32_t>(part[0]))) {
    return false;
  }
  packed = PackDate(static_cast<int32_t>(part[2]), static_cast<int32_t>(part[1]),
                    static_cast<int32_t>(part[0]));
  return true;
}

// "dd.mm.yyyy", optionally followed by "_" or a blank and a time.
bool ParseDateTime(std::string_view text, int32_t& packed, int32_t& ms) {
  // The text is trimmed before the separator is searched, so outer blanks are never taken as the
  // date/time separator. Without a separator the time is 0.
  const std::string t = Trim(text);
  ms = 0;
  const size_t sep = t.find_first_of("_ ");
  if (!ParseDate(std::string_view(t).substr(0, sep), packed)) return false;
  if (sep == std::string::npos) return true;
  // ParseTime yields milliseconds; the caller stores them in the DateTime field's second i32.
  const auto time = ParseTime(t.substr(sep + 1));
  if (!time) return false;
  ms = *time;
  return true;
}

// Text into a caller's buffer of the kind (3, 4 or 5).
bool PutText(int kind, const std::string& ansi, int32_t buffer_size, void* target) {
  auto* out = static_cast<uint8_t*>(target);
  switch (kind) {
    case kValueText: {
      // The result is NUL-terminated and cut to buffer_size - 1 bytes without failing: with
      // buffer_size 4, "Hello" becomes "Hel".
      if (buffer_size < 1) return false;
      const size_t n = std::min(ansi.size(), static_cast<size_t>(buffer_size - 1));
      std::memcpy(out, ansi.data(), n);
      out[n] = 0;
      return true;
    }
    case kValueShortText: {
      if (buffer_size < 1) return false;
      // The output is a length byte followed by the bytes, with no terminator. The length is
      // capped at 255 and at buffer_size - 1, so that the length byte also fits.
      const size_t n = std::min({ansi.size(), size_t{255}, static_cast<size_t>(buffer_size - 1)});
      out[0] = static_cast<uint8_t>(n);
      std::memcpy(out + 1, ansi.data(), n);
      return true;
    }
    case kValueWideText: {
      // buffer_size counts bytes, so a 10-byte buffer holds 4 UTF-16 units plus the 0 terminator,
      // each written little-endian.
      const std::u16string w = WidenAnsi(ansi);
      if (buffer_size < 2) return false;
      const size_t n = std::min(w.size(), static_cast<size_t>(buffer_size / 2 - 1));
      for (size_t i = 0; i < n; ++i) PutI16le(out + 2 * i, w[i]);
      PutI16le(out + 2 * n, 0);
      return true;
    }
    default:
      return false;
  }
}

// Text from a caller's value of the kind (3 or 4); false for other kinds.
bool TextOf(int kind, const void* source, std::string& text) {
  // kValueText is read up to its NUL; kValueShortText takes its length from byte 0. Wide text is
  // left to the caller, which uses WideTextOf.
  const auto* in = static_cast<const uint8_t*>(source);
  if (kind == kValueText) {
    text.assign(reinterpret_cast<const char*>(in));
    return true;
  }
  if (kind == kValueShortText) {
    text.assign(reinterpret_cast<const char*>(in + 1), in[0]);
    return true;
  }
  return false;
}

// Little-endian UTF-16 units are read until a 0 unit, so the source must contain that terminator.
std::u16string WideTextOf(const void* source) {
  const auto* in = static_cast<const uint8_t*>(source);
  std::u16string out;
  for (size_t i = 0;; i += 2) {
    const auto c = static_cast<char16_t>(in[i] | (in[i + 1] << 8));
    if (c == 0) break;
    out.push_back(c);
  }
  return out;
}

// Compares byte by byte with std::tolower in the current C locale; texts of different lengths are
// never equal.
bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Converts one stored field into the requested kind in target. It returns false when the type has
// no conversion to that kind or the buffer is too small. For native, i32, double and i64 kinds,
// target must hold the stored size, 4 bytes or 8 bytes respectively.
bool TVdbRelation::GetFieldValue(const uint8_t* stored, const TVdbFieldDesc& field, int level,
                                 int kind, bool& is_null, int32_t buffer_size, void* target,
                                 const std::vector<std::string>* enum_values) {
  // size excludes the trailing flag byte of a nullable field: for a nullable Integer with storage
  // 5, the value is stored[0..3] and the flag is stored[4].
  const int size = field.storage() - (field.nullable() ? 1 : 0);
  // The cases below may also set is_null when the content is empty or zero, but none of them
  // clears it.
  is_null = field.nullable() && stored[size] == 0;
  auto* out = static_cast<uint8_t*>(target);
  auto put_i32 = [&](int32_t v) { std::memcpy(target, &v, sizeof v); };
  auto put_f64 = [&](double v) { std::memcpy(target, &v, sizeof v); };
  auto put_i64 = [&](int64_t v) { std::memcpy(target, &v, sizeof v); };
  auto text_kind = [&](int k) { return k == kValueText || k == kValueShortText; };
  // Texts at level 1 are stored in OEM code page and are handed out in ANSI; other levels pass
  // through unchanged.
  const auto ansi = [&](std::string s) { return level == 1 ? OemToAnsi(s) : s; };

  switch (field.type) {
    case kFtChar: {
      const uint8_t b = stored[0];
      if (kind == kValueNative) {
        out[0] = b;
      } else if (kind == kValueInt32) {
        put_i32(b);
      } else if (kind == kValueFloat) {
        put_f64(b);
      } else if (text_kind(kind)) {
        // A Char as text needs room for the character and the terminator; with a buffer of 1,
        // PutText would otherwise succeed with an empty text.
        if (kind == kValueText && buffer_size < 2) return false;
        return PutText(kind, b == 0 ? std::string() : ansi(std::string(1, static_cast<char>(b))),
                       buffer_size, target);
      } else if (kind == kValueWideText) {
        return PutText(kind, b == 0 ? std::string() : ansi(std::string(1, static_cast<char>(b))),
                       buffer_size, target);
      } else if (kind == kValueInt64) {
        // As i64 the character code is returned, and code 0 is reported as null.
        put_i64(b);
        if (b == 0) is_null = true;
      } else {
        return false;
      }
      return true;
    }
    case kFtString: {
      // The length byte is clamped to the field's room, so with size 11 a stored length of 200
      // reads only 10 bytes.
      const int len = std::min<int>(stored[0], size - 1);
      const std::string text = ansi(std::string(reinterpret_cast<const char*>(stored + 1), len));
      // An empty string is reported as null even when the flag byte says a value is present.
      if (text.empty()) is_null = true;
      if (kind == kValueNative) {
        // The native form is the whole stored area, including the length byte and any bytes past
        // the length.
        std::memcpy(out, stored, static_cast<size_t>(size));
        return true;
      }
      if (text_kind(kind)) return PutText(kind, text, buffer_size, target);
      return false;
    }
    case kFtSmallInt: {
      const int16_t v = I16(stored);
      if (kind == kValueNative) {
        std::memcpy(out, stored, 2);
      } else if (kind == kValueInt32) {
        put_i32(v);
      } else if (kind == kValueFloat) {
        put_f64(v);
      } else if (text_kind(kind)) {
        return PutText(kind, std::to_string(v), buffer_size, target);
      } else {
        return false;
      }
      return true;
    }
    case kFtFloat: {
      // At level 1 the value is a 6-byte real; otherwise it is an 8-byte little-endian double.
      const double v = level == 1 ? Real48ToDouble(stored) : F64(stored);
      if (kind == kValueNative) {
        std::memcpy(out, stored, static_cast<size_t>(size));
      } else if (kind == kValueFloat) {
        put_f64(v);
      } else if (text_kind(kind)) {
        return PutText(kind, ShortestNumberText(v), buffer_size, target);
      } else {
        return false;
      }
      return true;
    }
    case kFtByte:
    case kFtBoolean: {
      const uint8_t b = stored[0];
      if (kind == kValueNative) {
        out[0] = b;
      } else if (kind == kValueInt32) {
        put_i32(b);
      } else if (kind == kValueFloat) {
        put_f64(b);
      } else if (text_kind(kind)) {
        // Any nonzero byte reads as "True". SetFieldValue accepts "True" in any letter case, so
        // the text round-trips.
        const std::string text =
            field.type == kFtBoolean ? (b != 0 ? "True" : "False") : std::to_string(b);
        return PutText(kind, text, buffer_size, target);
      } else {
        return false;
      }
      return true;
    }
    case kFtDate: {
      const int32_t packed = I32(stored);
      // Both native and i32 give the packed date, not a day count. Only the double kind gives
      // date-time days: 31 December 1899 gives 1.0.
      if (kind == kValueNative || kind == kValueInt32) {
        put_i32(packed);
      } else if (kind == kValueFloat) {
        put_f64(PackedToDateTime(packed));
        if (packed == 0) is_null = true;
      } else if (text_kind(kind)) {
        return PutText(kind, DateText(packed), buffer_size, target);
      } else {
        return false;
      }
      return true;
    }
    case kFtMemo:
    case kFtWideMemo: {
      // The four bytes are a reference, 0 meaning no memo. The text kinds give only the marker
      // "Memo", never the memo's content.
      const int32_t ref = I32(stored);
      if (ref == 0) is_null = true;
      if (kind == kValueNative || kind == kValueInt32) {
        put_i32(ref);
        return true;
      }
      if (text_kind(kind)) return PutText(kind, ref == 0 ? "" : "Memo", buffer_size, target);
      return false;
    }
    case kFtEnum: {
      const uint8_t b = stored[0];
      if (kind == kValueNative) {
        out[0] = b;
      } else if (kind == kValueInt32) {
        put_i32(b);
      } else if (kind == kValueText) {
        std::string name;
        // Enum bytes are 1-based into the value list: byte 1 names the first entry, and 0 or a
        // byte beyond the list gives an empty name. Short text gives the number instead of the
        // name.
        if (enum_values != nullptr && b >= 1 && b <= enum_values->size()) {
          name = (*enum_values)[b - 1];
        }
        return PutText(kind, name, buffer_size, target);
      } else if (kind == kValueShortText) {
        return PutText(kind, std::to_string(b), buffer_size, target);
      } else {
        return false;
      }
      return true;
    }
    case kFtAutoInc:
    case kFtLink: {
      const int32_t v = I32(stored);
      if (kind == kValueNative || kind == kValueInt32) {
        put_i32(v);
      } else if (kind == kValueFloat && field.type == kFtAutoInc) {
        put_f64(v);
      } else if (kind == kValueShortText) {
        return PutText(kind, std::to_string(v), buffer_size, target);
      } else {
        return false;
      }
      return true;
    }
    case kFtBlob: {
      const int32_t ref = I32(stored);
      if (ref == 0) is_null = true;
      if (kind == kValueNative || kind == kValueInt32) {
        put_i32(ref);
        return true;
      }
      // The marker text's letter case tells whether a blob reference is set.
      if (kind == kValueText)
        return PutText(kind, ref == 0 ? "(Blob)" : "(BLOB)", buffer_size, target);
      if (kind == kValueShortText) {
        return PutText(kind, ref == 0 ? "(Memo)" : "(MEMO)", buffer_size, target);
      }
      return false;
    }
    // A Relation field has no value of its own: text kinds give an empty text and every other kind
    // fails.
    case kFtRelation:
      if (text_kind(kind)) return PutText(kind, "", buffer_size, target);
      return false;
    case kFtTime: {
      // Minutes since midnight: as a double, 720 gives 0.5 of a day. TimeText receives
      // milliseconds, hence the product with 60000.
      const int16_t minutes = I16(stored);
      if (kind == kValueNative) {
        std::memcpy(out, stored, 2);
      } else if (kind == kValueInt32) {
        put_i32(minutes);
      } else if (kind == kValueFloat) {
        put_f64(minutes / 1440.0);
      } else if (text_kind(kind)) {
        return PutText(kind, TimeText(minutes * 60000, TimeTextForm::kMinutes), buffer_size,
                       target);
      } else {
        return false;
      }
      return true;
    }
    case kFtInteger: {
      const int32_t v = I32(stored);
      // Integer converts to i32 and text only; unlike AutoInc, it has no double conversion.
      if (kind == kValueNative || kind == kValueInt32) {
        put_i32(v);
      } else if (text_kind(kind)) {
        return PutText(kind, std::to_string(v), buffer_size, target);
      } else {
        return false;
      }
      return true;
    }
    case kFtDateTime: {
      // The packed date comes first, then the milliseconds since midnight in the second i32.
      const int32_t packed = I32(stored);
      const int32_t ms = I32(stored + 4);
      if (kind == kValueNative) {
        std::memcpy(out, stored, 8);
      } else if (kind == kValueFloat) {
        // The day count plus the day fraction: 31 December 1899 with 43200000 ms gives 1.5.
        const double v = PackedToDateTime(packed) + ms / 86400000.0;
        put_f64(v);
        // Zero is reported as null. This covers the empty date with ms 0 and also midnight of 30
        // December 1899.
        if (v == 0) is_null = true;
      } else if (text_kind(kind)) {
        std::string text;
        // The text is empty only when both parts are 0. Otherwise the date and time are joined by
        // "_", a form that ParseDateTime accepts back.
        if (packed != 0 || ms != 0) {
          text = DateText(packed) + "_" + TimeText(ms, TimeTextForm::kMilliseconds);
        }
        return PutText(kind, text, buffer_size, target);
      } else {
        return false;
      }
      return true;
    }
    case kFtWideString: {
      // The layout is an i16 unit count followed by little-endian UTF-16 units. With size 22 the
      // room is 10 units, and a stored count outside 0..10 is clamped into that range.
      const int room = (size - 2) / 2;
      const int count = std::clamp<int>(I16(stored), 0, std::max(room, 0));
      std::u16string text;
      for (int i = 0; i < count; ++i) {
        text.push_back(static_cast<char16_t>(stored[2 + 2 * i] | (stored[3 + 2 * i] << 8)));
      }
      if (text.empty()) is_null = true;
      if (kind == kValueNative) {
        std::memcpy(out, stored, static_cast<size_t>(size));
        return true;
      }
      // The narrow text kinds get the text converted by NarrowToAnsi.
      if (text_kind(kind)) return PutText(kind, NarrowToAnsi(text), buffer_size, target);
      if (kind == kValueWideText) {
        if (buffer_size < 2) return false;
        // Wide text is cut to buffer_size / 2 - 1 units and always terminated, the same as in
        // PutText.
        const size_t n = std::min(text.size(), static_cast<size_t>(buffer_size / 2 - 1));
        for (size_t i = 0; i < n; ++i) PutI16le(out + 2 * i, text[i]);
        PutI16le(out + 2 * n, 0);
        return true;
      }
      return false;
    }
    case kFtLargeInt: {
      const int64_t v = I64(stored);
      if (kind == kValueNative || kind == kValueInt64) {
        put_i64(v);
      } else if (kind == kValueInt32) {
        // Only the low 32 bits are kept: 2^32 + 5 gives 5.
        put_i32(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))));
      } else if (text_kind(kind)) {
        return PutText(kind, std::to_string(v), buffer_size, target);
      } else {
        return false;
      }
      return true;
    }
    // The stored GUID has d1, d2 and d3 little-endian, followed by the eight bytes of d4 as they
    // are.
    case kFtGuid: {
      if (kind == kValueNative) {
        std::memcpy(out, stored, 16);
        return true;
      }
      TVdbGuid g;
      g.d1 = static_cast<uint32_t>(I32(stored));
      g.d2 = static_cast<uint16_t>(I16(stored + 4));
      g.d3 = static_cast<uint16_t>(I16(stored + 6));
      std::copy(stored + 8, stored + 16, g.d4.begin());
      // A GUID counts as null only through its flag byte, and a null GUID gives an empty text.
      const std::string text = is_null ? std::string() : GuidText(g);
      // For wide text, PutText widens the ANSI GUID text.
      if (text_kind(kind) || kind == kValueWideText) {
        return PutText(kind, text, buffer_size, target);
      }
      return false;
    }
    default:
      return false;
  }
}

// Converts a value of the given kind into the stored form at target. It returns false when the
// type does not accept that kind or the value does not parse or fit. The flag byte is written only
// on success.
bool TVdbRelation::SetFieldValue(const void* source, bool is_null, int kind, int level,
                                 const TVdbFieldDesc& field, uint8_t* target,
                                 const std::vector<std::string>* enum_values) {
  // As in GetFieldValue, the flag byte sits at target[size], just after the value.
  const int size = field.storage() - (field.nullable() ? 1 : 0);
  auto* in = static_cast<const uint8_t*>(source);
  // After a successful write, a nullable field's flag becomes 0 for null and 1 for a value. The
  // result passes through so that each case can return it.
  auto mark = [&](bool ok) {
    if (ok && field.nullable()) target[size] = is_null ? 0 : 1;
    return ok;
  };
  // Null zeroes the value bytes whatever the kind or source, so a non-nullable Integer simply
  // becomes 0.
  if (is_null) {
    std::memset(target, 0, static_cast<size_t>(size));
    return mark(true);
  }
  int32_t i32 = 0;
  double f64 = 0;
  int64_t i64 = 0;
  // Only the bytes of the given kind are read; memcpy copies them without any alignment
  // requirement on source.
  if (kind == kValueInt32) std::memcpy(&i32, source, sizeof i32);
  if (kind == kValueFloat) std::memcpy(&f64, source, sizeof f64);
  if (kind == kValueInt64) std::memcpy(&i64, source, sizeof i64);
  std::string text;
  // has_text is true only for kValueText and kValueShortText. Wide text is accepted by WideString
  // alone; every other type returns false for it.
  const bool has_text = TextOf(kind, source, text);
  const auto oem = [&](const std::string& s) { return level == 1 ? AnsiToOem(s) : s; };

  switch (field.type) {
    case kFtChar:
      if (kind == kValueNative) {
        target[0] = in[0];
      } else if (has_text) {
        // Only the first character is kept, converted to OEM at level 1; an empty text stores 0.
        target[0] = text.empty() ? 0 : static_cast<uint8_t>(oem(text.substr(0, 1))[0]);
      } else {
        return false;
      }
      return mark(true);
    case kFtString: {
      std::string value;
      // Native and short text are both length-prefixed. The native form is taken as already in the
      // stored code page, so only short text is converted.
      if (kind == kValueNative || kind == kValueShortText) {
        value.assign(reinterpret_cast<const char*>(in + 1), in[0]);
        if (kind == kValueShortText) value = oem(value);
      } else if (kind == kValueText) {
        value = oem(text);
      } else {
        return false;
      }
      // The text is cut to size - 1 bytes, and the area is zeroed first so no old bytes remain
      // after the new length.
      const size_t n = std::min(value.size(), static_cast<size_t>(std::max(size - 1, 0)));
      std::memset(target, 0, static_cast<size_t>(size));
      target[0] = static_cast<uint8_t>(n);
      std::memcpy(target + 1, value.data(), n);
      return mark(true);
    }
    case kFtSmallInt:
      if (kind == kValueNative) {
        std::memcpy(target, in, 2);
      } else if (kind == kValueInt32) {
        PutI16le(target, i32);
      } else if (has_text) {
        if (!ParseInt(text, i64) || i64 < -32768 || i64 > 32767) return false;
        PutI16le(target, static_cast<int32_t>(i64));
      } else {
        return false;
      }
      return mark(true);
    case kFtFloat: {
      if (kind == kValueNative) {
        std::memcpy(target, in, static_cast<size_t>(size));
        return mark(true);
      }
      // An i32 is widened to double and then stored like a double.
      if (kind == kValueInt32) {
        f64 = i32;
      } else if (has_text) {
        if (!ParseFloat(text, f64)) return false;
      } else if (kind != kValueFloat) {
        return false;
      }
      // At level 1 the 6-byte real conversion decides success; when it returns false, the flag
      // byte is left untouched.
      if (level == 1) return mark(DoubleToReal48(f64, target));
      PutF64le(target, f64);
      return mark(true);
    }
    case kFtByte:
      if (kind == kValueNative) {
        target[0] = in[0];
      } else if (kind == kValueInt32) {
        target[0] = static_cast<uint8_t>(i32);
      } else if (kind == kValueFloat) {
        target[0] = static_cast<uint8_t>(RoundClamp(f64));
      } else if (has_text) {
        if (!ParseInt(text, i64) || i64 < 0 || i64 > 255) return false;
        target[0] = static_cast<uint8_t>(i64);
      } else {
        return false;
      }
      return mark(true);
    case kFtBoolean:
      if (kind == kValueNative) {
        target[0] = in[0];
      } else if (kind == kValueInt32) {
        target[0] = i32 != 0 ? 1 : 0;
      } else if (has_text) {
        // Any text other than "True" (trimmed, any letter case) stores 0, including "1" and "yes".
        target[0] = EqualNoCase(Trim(text), "True") ? 1 : 0;
      } else {
        return false;
      }
      return mark(true);
    case kFtDate: {
      int32_t packed = 0;
      // Native and i32 both carry the packed date as it is, mirroring the getter.
      if (kind == kValueNative || kind == kValueInt32) {
        packed = kind == kValueNative ? I32(in) : i32;
      } else if (kind == kValueFloat) {
        // A double out of range gives the empty date 0 rather than failing.
        packed = DateTimeToPacked(f64);
      } else if (has_text) {
        if (!ParseDate(text, packed)) return false;
      } else {
        return false;
      }
      PutI32le(target, packed);
      return mark(true);
    }
    case kFtMemo:
    case kFtBlob:
    case kFtWideMemo:
      // A memo or blob reference can only be copied in native form; values cannot create content
      // here.
      if (kind != kValueNative) return false;
      std::memcpy(target, in, 4);
      return mark(true);
    case kFtEnum:
      if (kind == kValueNative) {
        target[0] = in[0];
      } else if (kind == kValueInt32) {
        target[0] = static_cast<uint8_t>(i32);
      } else if (has_text) {
        const std::string t = Trim(text);
        bool found = false;
        if (enum_values != nullptr) {
          for (size_t i = 0; i < enum_values->size(); ++i) {
            if (EqualNoCase((*enum_values)[i], t)) {
              target[0] = static_cast<uint8_t>(i + 1);
              found = true;
              break;
            }
          }
        }
        if (!found) {
          if (!ParseInt(t, i64) || i64 < 0 || i64 > 255) return false;
          target[0] = static_cast<uint8_t>(i64);
        }
      } else {
        return false;
      }
      return mark(true);
    case kFtAutoInc:
    case kFtInteger:
      if (kind == kValueNative) {
        std::memcpy(target, in, 4);
      } else if (kind == kValueInt32) {
        PutI32le(target, i32);
      } else if (kind == kValueFloat) {
        PutI32le(target, RoundClamp(f64));
      } else if (has_text && field.type == kFtInteger) {
        if (!ParseInt(text, i64) || i64 < INT32_MIN || i64 > INT32_MAX) return false;
        PutI32le(target, static_cast<int32_t>(i64));
      } else {
        return false;
      }
      return mark(true);
    case kFtLink:
      if (kind == kValueNative) {
        std::memcpy(target, in, 4);
      } else if (kind == kValueInt32) {
        PutI32le(target, i32);
      } else if (kind == kValueShortText) {
        // An unparsable short text stores link 0 instead of failing, unlike kValueText below.
        if (!ParseInt(text, i64) || i64 < INT32_MIN || i64 > INT32_MAX) i64 = 0;
        PutI32le(target, static_cast<int32_t>(i64));
      } else if (kind == kValueText) {
        // The number of the master's record (its AutoInc value), as a
        // condition's key range or a typed value gives it.
        if (!ParseInt(text, i64) || i64 < INT32_MIN || i64 > INT32_MAX) return false;
        PutI32le(target, static_cast<int32_t>(i64));
      } else {
        return false;
      }
      return mark(true);
    case kFtTime: {
      if (kind == kValueNative) {
        std::memcpy(target, in, 2);
      } else if (kind == kValueInt32) {
        PutI16le(target, i32);
      } else if (kind == kValueFloat) {
        // Only the time of day is used: 1.75 gives 0.75 × 1440 = 1080 minutes, 18:00. The cap
        // keeps 0.9999, which rounds to 1440, at 1439.
        const double fraction = f64 - std::floor(f64);
        PutI16le(target, std::min(1439, RoundClamp(fraction * 1440.0)));
      } else if (has_text) {
        // The first five characters after trimming must form "hh:mm" with the colon at index 2, so
        // "10:30:45" stores 10:30 and "9:30" fails.
        const std::string t = Trim(text).substr(0, 5);
        const auto ms = ParseTime(t);
        if (!ms || t.size() != 5 || t[2] != ':') return false;
        PutI16le(target, *ms / 60000);
      } else {
        return false;
      }
      return mark(true);
    }
    case kFtDateTime: {
      int32_t packed = 0;
      int32_t ms = 0;
      if (kind == kValueNative) {
        std::memcpy(target, in, 8);
        return mark(true);
      }
      if (kind == kValueFloat) {
        // 0.0 stores the empty date-time. Otherwise the milliseconds are rounded and capped at
        // 86399999, so a fraction just below 1 stays on the same day instead of becoming 86400000.
        if (f64 != 0) {
          packed = DateTimeToPacked(f64);
          const double fraction = f64 - std::floor(f64);
          ms = std::min(86399999, static_cast<int32_t>(std::llround(fraction * 86400000.0)));
        }
      } else if (has_text) {
        // An empty text stores date 0 with ms 0.
        if (!ParseDateTime(text, packed, ms)) return false;
      } else {
        return false;
      }
      PutI32le(target, packed);
      PutI32le(target + 4, ms);
      return mark(true);
    }
    case kFtWideString: {
      std::u16string value;
      if (kind == kValueNative) {
        // The native count comes from the first i16, and a negative count is taken as 0.
        const int count = std::max<int>(0, I16(in));
        for (int i = 0; i < count; ++i) {
          value.push_back(static_cast<char16_t>(in[2 + 2 * i] | (in[3 + 2 * i] << 8)));
        }
      } else if (kind == kValueWideText) {
        value = WideTextOf(source);
      } else if (has_text) {
        value = WidenAnsi(text);
      } else {
        return false;
      }
      // If the cut would end on a high surrogate (D800–DBFF), that unit is dropped too: with room
      // 3 and a pair at units 2–3, only 2 units are stored.
      const size_t room = static_cast<size_t>(std::max(size - 2, 0) / 2);
      size_t n = std::min(value.size(), room);
      // A cut keeps whole characters: half a surrogate pair is none.
      if (n > 0 && n < value.size() && value[n - 1] >= 0xD800 && value[n - 1] < 0xDC00) --n;
      // Units past the new count are zeroed, so no old characters remain.
      std::memset(target, 0, static_cast<size_t>(size));
      PutI16le(target, static_cast<int32_t>(n));
      for (size_t i = 0; i < n; ++i) PutI16le(target + 2 + 2 * i, value[i]);
      return mark(true);
    }
    case kFtLargeInt:
      if (kind == kValueNative) {
        std::memcpy(target, in, 8);
      } else if (kind == kValueInt64) {
        PutI64le(target, i64);
      } else if (kind == kValueInt32) {
        // An i32 is sign-extended, so -1 stays -1.
        PutI64le(target, i32);
      } else if (kind == kValueFloat) {
        // A double passes through RoundClamp, so the stored value stays within ±2147483647.
        PutI64le(target, RoundClamp(f64));
      } else if (has_text) {
        if (!ParseInt(text, i64)) return false;
        PutI64le(target, i64);
      } else {
        return false;
      }
      return mark(true);
    case kFtGuid: {
      if (kind == kValueNative) {
        std::memcpy(target, in, 16);
        return mark(true);
      }
      if (!has_text) return false;
      TVdbGuid g;
      // The GUID is written in the same layout that GetFieldValue reads.
      if (!ParseGuid(Trim(text), g)) return false;
      PutI32le(target, static_cast<int32_t>(g.d1));
      PutI16le(target + 4, g.d2);
      PutI16le(target + 6, g.d3);
      std::copy(g.d4.begin(), g.d4.end(), target + 8);
      return mark(true);
    }
    default:
      return false;
  }
}

// Field numbers are 1-based up to field_count. A negative FieldOffset means the field has no place
// in the record, and the call fails. The enum value list is passed only for enum fields.
bool TVdbRelation::GetField(const uint8_t* record, int field, int kind, bool& is_null,
                            int32_t buffer_size, void* target) const {
  if (field < 1 || field > DataFile->field_count()) return false;
  const int offset = FieldOffset(field);
  if (offset < 0) return false;
  const TVdbFieldDesc& d = DataFile->field(field);
  const std::vector<std::string>* values =
      d.type == kFtEnum ? &DataFile->value_list(field) : nullptr;
  return GetFieldValue(record + offset, d, DataFile->level(), kind, is_null, buffer_size, target,
                       values);
}

// Takes the whole record buffer; the field's offset and the data file's level select where and how
// SetFieldValue stores the value.
bool TVdbRelation::SetField(uint8_t* record, int field, const void* source, bool is_null,
                            int kind) const {
  if (field < 1 || field > DataFile->field_count()) return false;
  const int offset = FieldOffset(field);
  if (offset < 0) return false;
  const TVdbFieldDesc& d = DataFile->field(field);
  const std::vector<std::string>* values =
      d.type == kFtEnum ? &DataFile->value_list(field) : nullptr;
  return SetFieldValue(source, is_null, kind, DataFile->level(), d, record + offset, values);
}

}  // namespace vdb
