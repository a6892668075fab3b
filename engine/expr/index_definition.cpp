// Index specifications: a list of columns ("-Name, Title:20") or one
// expression in parentheses with an optional key length ("(Upper(Title)):40").
#include <algorithm>
#include <cstdlib>
#include <string>

#include "engine/expr/code.h"
#include "engine/expr/coder.h"
#include "engine/expr/solver.h"
#include "engine/session/text_compare.h"
#include "engine/session/variables.h"

namespace vdb {
namespace {

// Compiles an index specification text into key segments for one table, and packs those segments
// into a compact byte form. A text that starts with "(" is translated as one expression; its
// evaluated type and an optional ":length" give a single segment. Any other text is split at
// commas outside quotes into parts. Each part is an optional "+" or "-" direction, then a column
// name, a column position or a variable name, then an optional ":length". CompileIndexSpec sets
// one bit of field_mask per column used and keeps the summed key length within kMaxKeySize;
// IndexSpecToSegments calls it and serialises the result.
constexpr int32_t kMaxKeySize = 512;
constexpr size_t kMaxSegments = 255;
constexpr size_t kMaxNameLength = 39;

// Removes only spaces and tabs at both ends; an all-blank text becomes empty.
std::u16string Trim(const std::u16string& t) {
  size_t b = 0;
  size_t e = t.size();
  while (b < e && (t[b] == ' ' || t[b] == '\t')) ++b;
  while (e > b && (t[e - 1] == ' ' || t[e - 1] == '\t')) --e;
  return t.substr(b, e - b);
}

// Key bytes of a column, 0 for columns that cannot be keyed.
int32_t FixedKeySize(int16_t type) {
  switch (type) {
    case ctChar:
    case ctByte:
    case ctBoolean:
    case ctEnum:
      return 1;
    case ctSmallInt:
    case ctTime:
      return 2;
    case ctDate:
    case ctAutoInc:
    case ctLink:  // the master's AutoInc value
    case ctInteger:
      return 4;
    case ctFloat:
    case ctDateTime:
    case ctLargeInt:
      return 8;
    case ctGuid:
      return 16;
    // Every type not listed, memo included, lands here; CompileIndexSpec then rejects the column
    // with error 44, as the Note test case shows.
    default:
      return 0;
  }
}

}  // namespace

int16_t TVdbCoreCoder::CompileIndexSpec(const std::u16string& source, int relation,
                                        uint64_t& field_mask,
                                        std::vector<TVdbSpecSegment>& segments) {
  // Both outputs start empty, and fail clears the segments again, so an error never returns a
  // partial segment list.
  segments.clear();
  field_mask = 0;
  std::string source_utf8 = Utf16ToUtf8(source);
  // Every error goes through the services' reporting with a code and an argument; the tests see
  // the code come back negated, e.g. -41 for an empty text.
  auto fail = [&](int16_t code, const std::string& argument) {
    segments.clear();
    return ReportTo(&services_, code, argument);
  };
  std::u16string text = Trim(source);
  if (text.empty()) return fail(41, "");
  TVdbTableCatalog* cat = services_.Tables();
  TVdbTableSource* table = cat ? cat->Table(relation) : nullptr;
  if (table == nullptr) return fail(58, "");

  if (text[0] == '(') {
    TVdbTranslation t;
    if (Translate(0, relation, text, t) != 0) return fail(98, source_utf8);
    const uint8_t* code = reinterpret_cast<const uint8_t*>(t.code.data());
    // MatchingBracket from offset 0 finds the ")" that closes the leading "("; everything after it
    // may only be a key length, which is checked below.
    size_t close = MatchingBracket(code, t.code.size(), 0);
    if (close >= t.code.size()) return fail(98, source_utf8);
    TVdbSpecSegment seg;
    seg.code = t.code.substr(0, close + 1);
    size_t position = close + 1;
    int32_t length = 0;
    TVdbCoreSolver* solver = static_cast<TVdbCoreSolver*>(services_.Solver());
    if (solver == nullptr) return fail(98, source_utf8);
    // Without a ":" ReadKeyLength leaves length 0 and position unchanged, so the code must end
    // right at the bracket; any other trailing item fails with 98.
    if (solver->ReadKeyLength(position, t.code, length) != 0 || position != t.code.size())
      return fail(98, source_utf8);
    TVdbVariant value;
    // The segment's code is run once in test mode, only to learn its result type.
    if (solver->EvaluateValue(seg.code, kModeTest, value) != 0) return fail(98, source_utf8);
    seg.type = value.type;
    // Without a length, a number key takes 8 bytes, an Ansi string 256 and any other string 512;
    // in the tests "(Upper(Title))" gets 512 and "(Day(Due))" gets 8.
    int32_t fallback = value.IsNumber() ? 8 : (value.type == vtAnsi ? 256 : 512);
    if (!value.IsNumber() && !value.IsString()) return fail(98, source_utf8);
    seg.length = length > 0 ? length : fallback;
    if (seg.length > kMaxKeySize) return fail(11, "");
    // Walks the segment item by item to mark every column of this relation that the expression
    // reads; an item length of 0 ends the scan.
    for (size_t p = 0; p < seg.code.size();) {
      size_t n = ItemLength(code, seg.code.size(), p, 0);
      if (n == 0) break;
      // A column item holds a table byte, then a 16-bit column number; the bit is that number
      // modulo 64, so column 65 sets the same bit as column 1.
      if (code[p] == kCField && code[p + 1] == relation)
        field_mask |= uint64_t{1} << (ReadU16(code + p + 2) & 63);
      p += n;
    }
    segments.push_back(std::move(seg));
    return 0;
  }

  // The list path splits at commas but skips over quoted stretches, so a comma inside a quoted
  // name stays part of that name.
  std::vector<std::u16string> parts;
  {
    size_t start = 0;
    // Running i up to text.size() inclusive flushes the last part; a trailing comma therefore
    // yields an empty last part, which fails with 98 below ("Title,").
    for (size_t i = 0; i <= text.size(); ++i) {
      if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
        size_t j = text.find(text[i], i + 1);
        // An unclosed quote fails with 56, naming the quote character.
        if (j == std::u16string::npos) return fail(56, std::string(1, static_cast<char>(text[i])));
        i = j;
        continue;
      }
      if (i == text.size() || text[i] == ',') {
        parts.push_back(Trim(text.substr(start, i - start)));
        start = i + 1;
      }
    }
  }
  // This is checked before any part is looked up, so 256 parts fail with 60 even though their key
  // size would also be too large.
  if (parts.size() > kMaxSegments) return fail(60, "");
  int32_t total = 0;
  for (const std::u16string& raw : parts) {
    if (raw.empty()) return fail(98, source_utf8);
    TVdbSpecSegment seg;
    std::u16string part = raw;
    // Ascending is the default; only a leading "-" makes the segment descending.
    if (part[0] == '-' || part[0] == '+') {
      seg.descending = part[0] == '-';
      part = Trim(part.substr(1));
    }
    int32_t given = 0;
    std::u16string length_text;
    size_t colon = part.rfind(':');
    // rfind takes the last colon; a part wholly enclosed in double quotes keeps its colons as part
    // of the name.
    if (colon != std::u16string::npos && !(part[0] == '"' && part.back() == '"')) {
      length_text = Trim(part.substr(colon + 1));
      part = Trim(part.substr(0, colon));
    }
    // "$" marks a column name, as descriptions of indexes are written.
    if (part.size() >= 2 && part[0] == '$') part = part.substr(1);
    if (part.size() >= 2 && (part[0] == '"' || part[0] == '\'') && part.back() == part[0])
      part = part.substr(1, part.size() - 2);
    if (part.empty()) return fail(98, source_utf8);
    // A name over 39 characters, e.g. one of 41, fails with 60.
    if (part.size() > kMaxNameLength) return fail(60, Utf16ToUtf8(part));
    if (!length_text.empty()) {
      std::string digits = NarrowToAnsi(length_text);
      char* end = nullptr;
      long v = std::strtol(digits.c_str(), &end, 10);
      // A plain positive decimal is capped at 65535; any other text, such as "klen", must name a
      // variable with a numeric value.
      if (*end == 0 && v > 0) {
        given = static_cast<int32_t>(std::min<long>(v, 65535));
      } else {
        int16_t var = services_.Variables().Find(digits);
        TVdbVariant value;
        if (var == 0 || services_.Variables().GetValue(var, kModeTest, value) != 0 ||
            !value.IsNumber())
          return fail(98, source_utf8);
        given = static_cast<int32_t>(value.number);
      }
    }
    int field = 0;
    // Columns are numbered from 1, and the first name that compares equal under CompareWide with
    // mode 0 wins.
    for (int f = 1; f <= table->ColumnCount() && field == 0; ++f) {
      const TVdbColumnDesc* d = table->Column(f);
      if (d != nullptr && services_.CompareWide(d->name, part, 0) == 0) field = f;
    }
    // A number that names no column is a column's position ("$1": the first).
    if (field == 0 && part.size() <= 4 &&
        std::all_of(part.begin(), part.end(), [](char16_t c) { return c >= '0' && c <= '9'; })) {
      // At most four digits, so stoi cannot overflow; "$7" on a six-column table finds no column
      // and falls through to the variable lookup, which fails with 14 for "7".
      const int position = std::stoi(NarrowToAnsi(part));
      if (position >= 1 && position <= table->ColumnCount()) field = position;
    }
    if (field != 0) {
      const TVdbColumnDesc* d = table->Column(field);
      seg.field = static_cast<int16_t>(field);
      seg.type = d->type;
      if (d->type == ctString || d->type == ctWideString) {
        // A string key holds the column's size plus one byte; a wide one holds two bytes per
        // character plus two. Title of size 40 gives 41, and Wide of size 10 gives 22.
        int32_t full = d->type == ctString ? d->size + 1 : 2 * d->size + 2;
        // A given length counts only from 2 up to that full size; "Title:1" and "Title:100" both
        // give 41.
        seg.length = (given >= 2 && given <= full) ? given : full;
      } else {
        seg.length = FixedKeySize(d->type);
        if (seg.length == 0) return fail(44, Utf16ToUtf8(d->name));
      }
      field_mask |= uint64_t{1} << (field & 63);
    } else {
      // A name that is neither a column nor a position is taken as a variable. Its current value
      // makes the segment wide text, of the given length or else 255, or numeric with 8 bytes.
      int16_t var = services_.Variables().Find(NarrowToAnsi(part));
      if (var == 0) return fail(14, Utf16ToUtf8(part));
      TVdbVariant value;
      services_.Variables().GetValue(var, kModeTest, value);
      seg.variable = var;
      seg.type = value.IsString() ? vtWide : vtNumber;
      seg.length = value.IsString() ? (given > 0 ? given : 255) : 8;
    }
    total += seg.length;
    // The sum covers all segments so far: "Big, Big2" gives 301 + 301 = 602, which fails with 11.
    if (total > kMaxKeySize) return fail(11, "");
    segments.push_back(std::move(seg));
  }
  if (segments.empty()) return fail(41, "");
  return 0;
}

int16_t TVdbCoreCoder::IndexSpecToSegments(int relation, const std::u16string& source,
                                           std::string& result) {
  result.clear();
  std::vector<TVdbSpecSegment> segments;
  uint64_t mask = 0;
  int16_t r = CompileIndexSpec(source, relation, mask, segments);
  if (r != 0) return r;
  // Only the first ten segments are packed, five bytes each: the 16-bit field number, the low byte
  // of the type, then the 16-bit length.
  for (size_t i = 0; i < segments.size() && i < 10; ++i) {
    PutU16(result, static_cast<uint16_t>(segments[i].field));
    PutU8(result, static_cast<uint32_t>(segments[i].type) & 0xFF);
    PutU16(result, static_cast<uint32_t>(segments[i].length));
  }
  return 0;
}

}  // namespace vdb
