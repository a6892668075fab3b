// Key record order and segment forms.
//
// Invariants of a key record:
// - bytes 0..3 hold the record number (little-endian i32); the segments follow
//   in description order, each exactly its `length` bytes, at most 512 bytes
//   in all;
// - a String segment is a length byte and at most length - 1 characters, a
//   WideString segment an i16 count and at most (length - 2) / 2 UTF-16LE
//   units; the bytes after the text are zero;
// - a segment longer than its type's value carries the field's null flag in
//   the byte after the value (0 = null), which orders null before a value.
#include "engine/table/index_keys.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/files/table/data_file.h"
#include "engine/files/table/field_def.h"
#include "engine/files/table/real48.h"
#include "engine/session/services.h"
#include "engine/session/text_compare.h"
#include "engine/util/byte_order.h"
#include "engine/util/code_pages.h"
#include "engine/util/unicode_case.h"

namespace vdb {
namespace {

// Three-way result from operator< alone, so integers, doubles and sizes share it: Order(3, 5) is
// -1, Order(5, 3) is 1, and equal values give 0.
template <typename T>
int Order(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// The text of a String segment where it lies in the key (no copy: keys are
// compared for every step through an index).
std::string_view SegmentText(const uint8_t* in, int length) {
  if (length < 1) return {};
  // The length byte is clamped to the room behind it. An 11-byte segment whose first byte reads
  // 200 yields 10 characters, so the read never passes the segment.
  const size_t n = std::min<size_t>(in[0], static_cast<size_t>(length - 1));
  return std::string_view(reinterpret_cast<const char*>(in + 1), n);
}

int CompareAnsi(const TVdbServices* services, int level, std::string_view a, std::string_view b) {
  if (level == 1) {
    // Level-1 keys hold OEM text; they order by the ANSI bytes.
    const std::string x = OemToAnsi(a);
    const std::string y = OemToAnsi(b);
    // The converted texts compare bytewise over the shorter size, and a tie there is broken by
    // size, so "AB" orders before "ABC".
    const int c = std::memcmp(x.data(), y.data(), std::min(x.size(), y.size()));
    if (c != 0) return c < 0 ? -1 : 1;
    return Order(x.size(), y.size());
  }
  // Above level 1 the session's text comparison decides. Without a session CompareText1252 is
  // used.
  if (services != nullptr) return services->CompareText(a.data(), a.size(), b.data(), b.size(), 0);
  return CompareText1252(a.data(), a.size(), b.data(), b.size(), 0);
}

int CompareWide(const TVdbServices* services, const std::u16string& a, const std::u16string& b) {
  if (services != nullptr)
    return services->CompareWideText(a.data(), a.size(), b.data(), b.size(), 0);
  return CompareTextUtf16(a.data(), a.size(), b.data(), b.size(), 0);
}

}  // namespace

int CompareKeySegment(uint8_t type, int length, int level, const TVdbServices* services,
                      const uint8_t* a, const uint8_t* b) {
  // size starts as the whole segment, and each fixed-width case narrows it to its value's width.
  // String, WideString, Blob compared as text and unknown types keep size equal to length, so they
  // never read a null flag.
  int size = length;
  int r = 0;
  switch (type) {
    case kFtChar:
    case kFtByte:
    case kFtBoolean:
    case kFtEnum:
      size = 1;
      r = Order(a[0], b[0]);
      break;
    case kFtSmallInt:
    case kFtTime:
      size = 2;
      r = Order(le::GetI16(a), le::GetI16(b));
      break;
    case kFtDate:
    case kFtAutoInc:
    case kFtLink:
    case kFtInteger:
    case kFtMemo:
    case kFtWideMemo:
    case kKeyTypeMasterRecord:
      size = 4;
      r = Order(le::GetI32(a), le::GetI32(b));
      break;
    case kFtBlob:
      // A Blob segment longer than 10 bytes compares as String text. Otherwise its first 4 bytes
      // compare as a signed integer, and a fifth byte, if present, is the null flag.
      if (length > 10) {
        r = CompareAnsi(services, level, SegmentText(a, length), SegmentText(b, length));
      } else {
        size = 4;
        r = Order(le::GetI32(a), le::GetI32(b));
      }
      break;
    case kFtLargeInt:
      size = 8;
      r = Order(le::GetI64(a), le::GetI64(b));
      break;
    case kFtDateTime:
      size = 8;
      // The two i32 halves compare in turn, and the second counts only on a tie. So {1, 9} orders
      // before {2, 0} but after {1, 8}.
      r = Order(le::GetI32(a), le::GetI32(b));
      if (r == 0) r = Order(le::GetI32(a + 4), le::GetI32(b + 4));
      break;
    case kFtFloat:
      // Level 1 stores a 6-byte real, converted to double for the comparison. Other levels store
      // an 8-byte double, which moves the null-flag byte from offset 6 to offset 8.
      if (level == 1) {
        size = 6;
        r = Order(Real48ToDouble(a), Real48ToDouble(b));
      } else {
        size = 8;
        r = Order(le::GetF64(a), le::GetF64(b));
      }
      break;
    case kFtGuid: {
      size = 16;
      const int c = std::memcmp(a, b, 16);
      r = c < 0 ? -1 : (c > 0 ? 1 : 0);
      break;
    }
    case kFtString:
      r = CompareAnsi(services, level, SegmentText(a, length), SegmentText(b, length));
      break;
    case kFtWideString:
      r = CompareWide(services, GetWideSegment(a, length), GetWideSegment(b, length));
      break;
    default: {
      const int c = std::memcmp(a, b, static_cast<size_t>(length));
      r = c < 0 ? -1 : (c > 0 ? 1 : 0);
      break;
    }
  }
  // This applies only when the values tie and a byte follows the value. A zero byte means null,
  // and the null side orders first. For an Integer of length 5, {0,0,0,0,0} against {0,0,0,0,1}
  // gives -1. {1,0,0,0,0} against the same gives 1, because the value already decided.
  if (r == 0 && size < length && (a[size] == 0) != (b[size] == 0)) r = a[size] == 0 ? -1 : 1;
  return r;
}

std::string ExpressionText(const TVdbIndexDescription& d) {
  // Encoding gives the raw description bytes. The expression text starts at offset 5 and ends at
  // the first zero byte or after kMaxIndexExpression bytes, so a text filling all 45 bytes needs
  // no terminator.
  uint8_t raw[kIndexDescriptionSize] = {};
  d.Encode(raw);
  std::string text;
  for (size_t i = 5; i < 5 + kMaxIndexExpression && raw[i] != 0; ++i)
    text.push_back(static_cast<char>(raw[i]));
  return text;
}

bool SetExpressionText(TVdbIndexDescription& d, const std::string& text) {
  if (text.size() > kMaxIndexExpression) return false;
  uint8_t raw[kIndexDescriptionSize] = {};
  d.Encode(raw);
  // Clearing the whole area means no tail of a longer previous text survives. d changes only
  // through the Decode of the edited bytes.
  std::memset(raw + 5, 0, kMaxIndexExpression);
  std::memcpy(raw + 5, text.data(), text.size());
  d = TVdbIndexDescription::Decode(raw);
  return true;
}

int FieldOffset(const TVdbDataFile& file, int field) {
  return file.FieldOffset(field);
}

int CompareKeySegments(const TVdbIndexDescription& d, int level, const TVdbServices* services,
                       const uint8_t* a, const uint8_t* b) {
  // Segments start after the 4-byte record number and lie back to back. With a String of 11 and an
  // Integer of 4, the Integer starts at offset 15.
  int pos = 4;
  const int n = d.SegmentCount();
  for (int i = 0; i < n; ++i) {
    const TVdbIndexSegment& s = d.segments[i];
    // A segment that would end past kIndexMaxKeySize stops the loop, and it and every later
    // segment count as equal.
    if (pos + s.length > kIndexMaxKeySize) break;
    int r = CompareKeySegment(s.type, s.length, level, services, a + pos, b + pos);
    // Negating the ascending result puts B before A in a descending segment. The record-number
    // tie-break in KeyRecordLess stays ascending.
    if (SegmentDescending(s.field)) r = -r;
    if (r != 0) return r;
    pos += s.length;
  }
  return 0;
}

bool KeyRecordLess(const TVdbIndexDescription& d, int level, const TVdbServices* services,
                   const uint8_t* a, const uint8_t* b, bool* equal) {
  const int r = CompareKeySegments(d, level, services, a, b);
  if (equal != nullptr) *equal = r == 0;
  // Record numbers decide only when all segments tie, compared as signed i32. equal still reports
  // true then, as for records 7 and 3 with the same segments.
  if (r != 0) return r < 0;
  return le::GetI32(a) < le::GetI32(b);
}

// Rotation splits at the first caret and unrotation at the last, so several carets round-trip:
// "a^b^c" rotates to "b^c^a", and splitting that at its last caret restores "a^b^c".
std::string RotateCaret(const std::string& text) {
  const size_t at = text.find('^');
  if (at == std::string::npos) return text;
  return text.substr(at + 1) + "^" + text.substr(0, at);
}

std::u16string RotateCaret(const std::u16string& text) {
  const size_t at = text.find(u'^');
  if (at == std::u16string::npos) return text;
  return text.substr(at + 1) + u"^" + text.substr(0, at);
}

std::string UnrotateCaret(const std::string& text) {
  const size_t at = text.rfind('^');
  if (at == std::string::npos) return text;
  return text.substr(at + 1) + "^" + text.substr(0, at);
}

std::u16string UnrotateCaret(const std::u16string& text) {
  const size_t at = text.rfind(u'^');
  if (at == std::u16string::npos) return text;
  return text.substr(at + 1) + u"^" + text.substr(0, at);
}

void PutStringSegment(uint8_t* out, int length, const std::string& text) {
  // Zeroing the whole segment first leaves every byte after the text zero. The text is capped at
  // 255 characters because its count is one byte. Length 6 with "van ^Gogh" stores "Gogh^".
  std::memset(out, 0, static_cast<size_t>(length));
  if (length < 1) return;
  std::string t = RotateCaret(text);
  const size_t room = std::min<size_t>(static_cast<size_t>(length - 1), 255);
  if (t.size() > room) t.resize(room);
  out[0] = static_cast<uint8_t>(t.size());
  std::memcpy(out + 1, t.data(), t.size());
}

void PutWideSegment(uint8_t* out, int length, const std::u16string& text) {
  std::memset(out, 0, static_cast<size_t>(length));
  if (length < 2) return;
  std::u16string t = RotateCaret(text);
  size_t room = static_cast<size_t>((length - 2) / 2);
  // A cut never separates a surrogate pair.
  if (t.size() > room) {
    // Length 10 leaves room for 4 units. In "a😀😀" (5 units), unit 3 is a high surrogate, so room
    // drops to 3 and "a😀" is stored.
    if (room > 0 && t[room - 1] >= 0xD800 && t[room - 1] <= 0xDBFF) --room;
    t.resize(room);
  }
  le::PutI16(out, static_cast<int32_t>(t.size()));
  for (size_t i = 0; i < t.size(); ++i) le::PutI16(out + 2 + 2 * i, t[i]);
}

std::string GetStringSegment(const uint8_t* in, int length) {
  if (length < 1) return {};
  const size_t n = std::min<size_t>(in[0], static_cast<size_t>(length - 1));
  return std::string(reinterpret_cast<const char*>(in + 1), n);
}

std::u16string GetWideSegment(const uint8_t* in, int length) {
  if (length < 2) return {};
  // Clamping the stored count to 0..(length - 2) / 2 keeps a negative or oversized count from
  // reading outside the segment.
  const int count = std::clamp<int>(le::GetI16(in), 0, (length - 2) / 2);
  std::u16string t(static_cast<size_t>(count), u'\0');
  for (int i = 0; i < count; ++i) t[static_cast<size_t>(i)] = le::GetU16(in + 2 + 2 * i);
  return t;
}

std::string NarrowKeyText(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t units = 1;
    const char32_t c = CharacterAt(text, i, &units);
    i += units;
    char a = '?';
    if (c == 0x10FFFF || c == 0xFFFF)
      a = '\xFE';
    else if (!UnicodeToAnsi(c, a))
      a = '?';
    out.push_back(a);
  }
  return out;
}

std::string HighValueText(uint8_t type, int length) {
  switch (type) {
    case kFtString:
    case kFtChar:
    case kFtWideString:
      // String types get one 0xFE per segment byte and at least one, so length 3 gives three and
      // length 0 gives one.
      return std::string(static_cast<size_t>(std::max(length, 1)), '\xFE');
    case kFtSmallInt:
      return "32767";
    case kFtFloat:
      return "9999999999999999";
    case kFtByte:
      return "255";
    case kFtBoolean:
      return "J";
    case kFtDate:
    case kFtDateTime:
      return "1.1.3000";
    case kFtInteger:
    case kFtAutoInc:
    case kFtLink:
      return "2147483647";
    case kFtTime:
      return "23:59";
    case kFtGuid:
      return "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}";
    default:
      return {};
  }
}

}  // namespace vdb
