// The function library: date and time, strings, arithmetic, Choice, the
// selections over tables and the aggregates.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "engine/expr/code.h"
#include "engine/expr/date_text.h"
#include "engine/expr/solver.h"
#include "engine/files/fs/os_env.h"
#include "engine/session/text_compare.h"
#include "engine/session/variables.h"
#include "engine/util/calendar.h"
#include "engine/util/code_pages.h"
#include "engine/util/unicode_case.h"

namespace vdb {
namespace {

// Looked up by a code unit minus 128 in the OemToAnsi case of CallFunction; code units below 128
// are never looked up.
constexpr uint8_t kOemToAnsi[128] = {
    199, 252, 233, 226, 228, 224, 229, 231, 234, 235, 232, 239, 238, 236, 196, 197, 201, 230, 198,
    244, 246, 242, 251, 249, 255, 214, 220, 248, 163, 216, 215, 131, 225, 237, 243, 250, 241, 209,
    170, 186, 191, 174, 172, 189, 188, 161, 171, 187, 63,  63,  63,  63,  63,  193, 194, 192, 169,
    63,  63,  63,  63,  162, 165, 63,  63,  63,  63,  63,  63,  63,  227, 195, 63,  63,  63,  63,
    63,  63,  63,  164, 240, 208, 202, 203, 200, 63,  205, 206, 207, 63,  63,  63,  63,  166, 204,
    63,  211, 223, 212, 210, 245, 213, 181, 254, 222, 218, 219, 217, 253, 221, 175, 180, 173, 177,
    63,  190, 182, 167, 247, 184, 176, 168, 183, 185, 179, 178, 63,  160};
// The table the AnsiToOem case uses, indexed the same way as kOemToAnsi.
constexpr uint8_t kAnsiToOem[128] = {
    63,  63,  63,  159, 63,  63,  63,  63,  63,  63,  63,  63,  63,  63,  63,  63,  63,  63,  63,
    63,  63,  63,  63,  63,  63,  63,  63,  63,  63,  63,  63,  63,  255, 173, 189, 156, 207, 190,
    221, 245, 249, 184, 166, 174, 170, 240, 169, 238, 248, 241, 253, 252, 239, 230, 244, 250, 247,
    251, 167, 175, 172, 171, 243, 168, 183, 181, 182, 199, 142, 143, 146, 128, 212, 144, 210, 211,
    222, 214, 215, 216, 209, 165, 227, 224, 226, 229, 153, 158, 157, 235, 233, 234, 154, 237, 232,
    225, 133, 160, 131, 198, 132, 134, 145, 135, 138, 130, 136, 137, 141, 161, 140, 139, 208, 164,
    149, 162, 147, 228, 148, 246, 155, 151, 163, 150, 129, 236, 231, 152};

// Day number of 30 December 1899, day 0 of TDateTime.
int32_t DateTimeEpoch() {
  return DayNumberOf(1899, 12, 30);
}

// Turns the 8-bit output of the formatting helpers into the 16-bit text that variants hold.
std::u16string Ascii(const std::string& s) {
  return WidenAnsi(s);
}

// Gives the shortest round-trip text in fixed notation, e.g. 0.1 gives "0.1" and 2.0 gives "2". A
// value whose fixed form does not fit the 64-byte buffer, such as 1e100 with its 101 digits, falls
// back to "%.15g" and gives "1e+100".
std::u16string NumberString(double d) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  if (r.ec != std::errc()) {
    std::snprintf(buf, sizeof buf, "%.15g", d);
    return Ascii(buf);
  }
  return Ascii(std::string(buf, r.ptr));
}

// Words for the digits 0 to 9, indexed by digit value; DigitStr joins them with spaces.
const char* const kDigitWords[10] = {"null",    "eins",  "zwei",   "drei", "vier",
                                     "f\xFCnf", "sechs", "sieben", "acht", "neun"};

// Rounds to the nearest integer in the current rounding mode (under the default mode 2.5 gives 2
// and 3.5 gives 4) and clamps to plus or minus 2147483647, so the result fits a 32-bit int.
int64_t ToInt(double d) {
  double r = std::nearbyint(d);
  if (r > 2147483647.0) return 2147483647;
  if (r < -2147483647.0) return -2147483647;
  return static_cast<int64_t>(r);
}

// Upper or lower case of every character. A character 8-bit text holds
// whose other case it cannot hold ("µ", whose upper case is Greek) stays,
// so that a function over an 8-bit column gives text the column can keep.
std::u16string MapCase(const std::u16string& text, bool upper) {
  std::u16string out;
  out.reserve(text.size());
  char unused;
  for (size_t i = 0; i < text.size();) {
    size_t units = 1;
    // CharacterAt reads a surrogate pair as one character and reports its code units, so the pair
    // is mapped as a whole and i skips both units.
    const char32_t c = CharacterAt(text, i, &units);
    const char32_t m = upper ? UpperCase(c) : LowerCase(c);
    // A character stays unchanged only when it is itself representable in 8-bit text and its
    // mapped case is not; otherwise the mapped case is appended.
    AppendCharacter(out, UnicodeToAnsi(c, unused) && !UnicodeToAnsi(m, unused) ? c : m);
    i += units;
  }
  return out;
}

// Characters of a text, a surrogate pair as one.
size_t Chars(const std::u16string& text) {
  return CharacterCount(text);
}

}  // namespace

// Builds a Soundex key: the first code unit upper-cased, then up to three class digits of the
// following letters. Adjacent letters of one class give one digit, the first letter's class
// included, and a letter outside the classes, such as a vowel, resets this so a repeat after it
// counts again. The key is not padded: "Robert" gives "R163" and "Lee" gives "L". Empty text gives
// empty text.
std::u16string SoundexOf(const std::u16string& text) {
  auto cls = [](char16_t c) -> char16_t {
    switch (EngineUpper(c)) {
      case 'B':
      case 'F':
      case 'P':
      case 'V':
        return '1';
      case 'C':
      case 'G':
      case 'K':
      case 'Q':
      case 'S':
      case 'X':
      case 'Z':
        return '2';
      case 'D':
      case 'T':
        return '3';
      case 'L':
        return '4';
      case 'M':
      case 'N':
        return '5';
      case 'R':
        return '6';
      default:
        return 0;
    }
  };
  std::u16string out;
  if (text.empty()) return out;
  out.push_back(EngineUpper(text[0]));
  char16_t previous = cls(text[0]);
  for (size_t i = 1; i < text.size() && out.size() < 4; ++i) {
    char16_t d = cls(text[i]);
    if (d != 0 && d != previous) out.push_back(d);
    previous = d;
  }
  return out;
}

// Matches whole characters against a wildcard pattern, "*" matching any run and "?" one character.
// An empty pattern matches every text, and with fold_case both sides are case-folded first.
bool LikeMatch(const std::u16string& text, const std::u16string& pattern, bool fold_case) {
  if (pattern.empty()) return true;
  // By characters: "?" stands for one character, also one of two code units.
  auto characters = [fold_case](const std::u16string& s) {
    std::u32string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
      size_t units = 1;
      const char32_t c = CharacterAt(s, i, &units);
      out.push_back(fold_case ? FoldCase(c) : c);
      i += units;
    }
    return out;
  };
  const std::u32string tx = characters(text);
  const std::u32string pt = characters(pattern);
  // t and p walk text and pattern; star remembers the last "*" and mark the text position it
  // matched from, so on a mismatch the "*" absorbs one more character. Example: "abc" against
  // "a*c" matches "a", fails "c" against "b", then retries with the star taking "b" and matches
  // "c".
  size_t t = 0;
  size_t p = 0;
  size_t star = std::u32string::npos;
  size_t mark = 0;
  while (t < tx.size()) {
    if (p < pt.size() && pt[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pt.size() && (pt[p] == '?' || pt[p] == tx[t])) {
      ++p;
      ++t;
    } else if (star != std::u32string::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pt.size() && pt[p] == '*') ++p;
  // Only trailing stars may be left over, so "ab" against "ab?" is false.
  return p == pt.size();
}

// Rounds half away from zero on the decimal digits of the shortest text of x, not on its binary
// value, so RoundDecimal(2.675, 2) gives 2.68 although the stored double lies just below 2.675.
// Non-finite values, texts without a fractional part and texts with no more fractional digits than
// places come back unchanged; negative places count as 0.
double RoundDecimal(double x, int places) {
  if (!std::isfinite(x)) return x;
  if (places < 0) places = 0;
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  if (r.ec != std::errc()) return x;
  std::string s(buf, r.ptr);
  // The sign is removed and put back at the end, so rounding goes by magnitude: -1.25 to one place
  // gives -1.3.
  bool negative = !s.empty() && s[0] == '-';
  if (negative) s.erase(0, 1);
  size_t dot = s.find('.');
  if (dot == std::string::npos) return x;
  size_t cut = dot + 1 + static_cast<size_t>(places);
  if (cut >= s.size()) return x;
  // Only the first dropped digit decides; with places 0, 2.5 keeps "2." and rounds up to "3.".
  bool up = s[cut] >= '5';
  std::string kept = s.substr(0, cut);
  if (up) {
    // Add one unit in the last kept place, carrying to the left.
    int i = static_cast<int>(kept.size()) - 1;
    for (; i >= 0; --i) {
      if (kept[i] == '.') continue;
      if (kept[i] == '9') {
        kept[i] = '0';
      } else {
        ++kept[i];
        break;
      }
    }
    if (i < 0) kept.insert(kept.begin(), '1');
  }
  double result = std::strtod(kept.c_str(), nullptr);
  return negative ? -result : result;
}

// Evaluates the next argument expression into a and checks its type: 'R' and 'T' accept a number
// or a vtSpecial value, 'S' a string or memo, and any other kind, such as 'A', any type. A failed
// check sets error 44 with the found and expected type names; false also follows an earlier or
// evaluation error.
bool TVdbCoreSolver::Arg(TVdbVariant& a, char kind) {
  if (err_ != 0) return false;
  Expr(a);
  if (err_ != 0) return false;
  bool ok = true;
  const char* expected = "";
  switch (kind) {
    case 'R':
    case 'T':
      ok = a.IsNumber() || a.type == vtSpecial;
      expected = "Real";
      break;
    case 'S':
      ok = a.IsString() || a.IsMemo();
      expected = "String";
      break;
    default:
      break;
  }
  if (!ok) {
    SetError(44, std::string(VariantTypeName(a.type)) + "->" + expected);
    return false;
  }
  return true;
}

// Evaluates only the chosen alternative of a Choice. The code at p_ holds a marker, the count k, k
// 16-bit offsets of the alternatives from base, the 16-bit distance from base to end, and then the
// body, opening with "(" and the selector. A selector below 1 or above k picks the last
// alternative: with k = 3, selectors 0 and 7 both give the third. A k of 0 or an end past the code
// is error 41.
void TVdbCoreSolver::Choice(TVdbVariant& v) {
  size_t header = p_;
  size_t k = c_[p_ + 1];
  size_t base = header + 2 + 2 * k + 2;
  size_t end = base + ReadU16(c_ + header + 2 + 2 * k);
  if (end > n_ || k == 0) {
    SetError(41, "");
    return;
  }
  p_ = base;
  if (!Expect('(')) return;
  TVdbVariant& selector = Acquire();
  Arg(selector, 'R');
  int64_t i = ToInt(selector.number);
  // Released before err_ is checked, so each Acquire is matched even when the selector fails.
  Release();
  if (err_ != 0) return;
  if (i < 1 || static_cast<size_t>(i) > k) i = static_cast<int64_t>(k);
  p_ = base + ReadU16(c_ + header + 2 + 2 * (static_cast<size_t>(i) - 1));
  Expr(v);
  // Jumping to end skips the alternatives that were not chosen, unevaluated.
  if (err_ == 0) p_ = end;
}

// Evaluates Exists, LinkCount, LinkSum, Sel and Link over the record combinations of the tables in
// the mask. The code holds the kind byte, a 64-bit table mask and the selection text as a 16-bit
// length and code units; the text is compiled on each call against the current table. Exists gives
// 1 or 0, LinkCount the number of combinations meeting the condition, LinkSum the sum of its
// expression over them, and other kinds a record-list variable.
void TVdbCoreSolver::Selection(TVdbVariant& v) {
  uint8_t kind = c_[p_];
  uint64_t mask = ReadU64(c_ + p_ + 1);
  size_t len = ReadU16(c_ + p_ + 9);
  std::u16string text;
  text.reserve(len);
  for (size_t k = 0; k < len; ++k)
    text.push_back(static_cast<char16_t>(ReadU16(c_ + p_ + 11 + 2 * k)));
  p_ += 11 + 2 * len;
  depends_ = true;
  // The "S" suffix is a flag of the output layer; the value is the same.
  if (Peek() == kCSuffixS) ++p_;

  // LinkSum: "expression, condition".
  std::u16string condition_text = text;
  std::u16string sum_text;
  if (kind == kCLinkSum) {
    // Splits at the first comma outside quotes and brackets: "Price*2, Qty > 0" gives the sum
    // "Price*2" and the condition " Qty > 0". A quote jumps to the next quote of the same kind, or
    // past the end when none follows; a text with no top-level comma is error 56.
    int depth = 0;
    size_t split = std::u16string::npos;
    for (size_t i = 0; i < text.size() && split == std::u16string::npos; ++i) {
      char16_t c = text[i];
      if (c == '\'' || c == '"') {
        size_t j = text.find(c, i + 1);
        i = j == std::u16string::npos ? text.size() : j;
      } else if (c == '(' || c == '[' || c == '{') {
        ++depth;
      } else if (c == ')' || c == ']' || c == '}') {
        --depth;
      } else if (c == ',' && depth == 0) {
        split = i;
      }
    }
    if (split == std::u16string::npos) {
      SetError(56, ",");
      return;
    }
    sum_text = text.substr(0, split);
    condition_text = text.substr(split + 1);
  }
  std::string condition;
  std::string sum;
  uint64_t ignored = 0;
  // Both texts compile against current_table_; on failure the negated last error of the services
  // becomes the error code.
  if (coder_.TranslateText(0, current_table_, condition_text, ignored, condition) != 0 ||
      (kind == kCLinkSum && coder_.TranslateText(0, current_table_, sum_text, ignored, sum) != 0)) {
    SetError(static_cast<int16_t>(-services_.LastError()), "");
    return;
  }
  TVdbTableCatalog* cat = services_.Tables();
  if (cat == nullptr) {
    SetError(58, "");
    return;
  }
  // The record set of Sel and Link holds records of the first table ranged
  // over.
  TVdbTableSource* first = nullptr;
  // Table numbers run 1 to 62; the lowest bit in the mask with an open table names the table whose
  // record numbers Sel and Link collect.
  for (int t = 1; t <= 62 && first == nullptr; ++t) {
    if ((mask & (uint64_t{1} << t)) != 0) first = cat->Table(t);
  }
  double count = 0;
  double total = 0;
  std::vector<int32_t> records;
  bool stop = false;
  {
    // The catalog walks the combinations that belong to the current record
    // (through the session's links) and puts the tables back afterwards.
    std::unique_ptr<TVdbTableScan> scan = cat->OpenScan(current_table_, mask);
    // Combinations failing the condition are skipped; Exists stops after the first that passes.
    while (!stop && err_ == 0 && scan->Next()) {
      if (!EvaluateCondition(condition, kModeTest)) continue;
      ++count;
      if (kind == kCExists) stop = true;
      if ((kind == kCSel || kind == kCLink) && first != nullptr) {
        records.push_back(first->CurrentRecord());
      }
      if (kind == kCLinkSum) {
        TVdbVariant& x = Acquire();
        size_t position = 0;
        bool depends = false;
        // Each passing combination runs the sum expression in test mode; a failed run sets the
        // error, which ends the loop, and a non-numeric value adds nothing.
        int16_t r = RunValue(sum, kModeTest, x, position, depends);
        if (r != 0) SetError(r, "");
        if (x.IsNumber()) total += x.number;
        Release();
      }
    }
    // A scan error is reported only when no evaluation error came first; the closing brace ends
    // the scan before the result is stored.
    if (err_ == 0 && scan->error != 0) SetError(scan->error, "");
  }
  if (err_ != 0) return;
  switch (kind) {
    case kCExists:
      v.SetNumber(count > 0 ? 1 : 0);
      break;
    case kCLinkCount:
      v.SetNumber(count);
      break;
    case kCLinkSum:
      v.SetNumber(total);
      break;
    default: {
      // A record set: a record-number list variable named after the selection.
      TVdbVariables& vars = services_.Variables();
      // The variable name is the kind byte followed by the selection text in 8-bit form, so the
      // same selection reuses one variable and each call replaces its records and mask. A new one
      // is created with bounds {0}, and a negative number from AddVariable is a negated error
      // code.
      std::string name(1, static_cast<char>(kind));
      name += NarrowToAnsi(text);
      int16_t number = vars.Find(name);
      if (number == 0) {
        std::vector<int32_t> bounds{0};
        number = vars.AddVariable(name, 0, kVarRecordList, 0, 0, 0, &bounds);
        if (number < 0) {
          SetError(static_cast<int16_t>(-number), "");
          return;
        }
      }
      auto* set = static_cast<TVdbArrayVariable*>(vars.Variable(number));
      set->Records() = records;
      set->table_mask = mask;
      // The result is a vtSpecial value carrying the variable number, not the records.
      v.type = vtSpecial;
      v.number = number;
    }
  }
}

// Evaluates a built-in function keyed by group byte and code byte: group 200 (0xC8) with code 3
// gives 0xC803, Year. A call written without "(" has no arguments, and any case calling need then
// sets error 56. Scratch variants a, b and c hold arguments, and finish releases them and consumes
// ")" when no error occurred; each case ends with break, so finish always runs.
void TVdbCoreSolver::CallFunction(uint8_t group, uint8_t code, TVdbVariant& v) {
  bool has_args = Peek() == '(';
  if (has_args) ++p_;
  TVdbVariant& a = Acquire();
  TVdbVariant& b = Acquire();
  TVdbVariant& c = Acquire();
  auto finish = [&]() {
    if (has_args && err_ == 0) Expect(')');
    Release();
    Release();
    Release();
  };
  auto need = [&](TVdbVariant& x, char kind) -> bool {
    if (!has_args) {
      SetError(56, "(");
      return false;
    }
    return Arg(x, kind);
  };
  // Requires the comma between two required arguments.
  auto next = [&]() -> bool {
    if (err_ != 0) return false;
    return Expect(',');
  };
  // Consumes an optional comma, for functions whose later arguments may be left out.
  auto more = [&]() -> bool {
    if (err_ == 0 && Peek() == ',') {
      ++p_;
      return true;
    }
    return false;
  };
  // Stores a finite result; an infinite or NaN result becomes error 43, which is also how log of a
  // non-positive number and sqrt of a negative one fail.
  auto fault = [&](double r) {
    if (!std::isfinite(r)) {
      SetError(43, "");
      return;
    }
    v.SetNumber(r);
  };
  uint32_t key = (static_cast<uint32_t>(group) << 8) | code;
  switch (key) {
    // ---- group 200: date and time
    case 0xC801:    // Day
    case 0xC802:    // Month
    case 0xC803: {  // Year
      if (!need(a, 'R')) break;
      int32_t n = static_cast<int32_t>(a.number);
      int32_t y = 0, m = 0, d = 0;
      // A day number of 0 gives 0 for Day, Month and Year rather than a date.
      if (n != 0) DateOfDayNumber(n, y, m, d);
      v.SetNumber(code == 1 ? d : (code == 2 ? m : y));
      break;
    }
    case 0xC804:  // TimeStr
      if (need(a, 'R')) v.SetWide(Ascii(MinutesText(a.number)));
      break;
    case 0xC805:  // DateStr
      if (need(a, 'R')) v.SetWide(Ascii(DayNumberText(DayNumberOfValue(a.number))));
      break;
    case 0xC806:  // DayOfWeek
      if (need(a, 'R')) v.SetWide(Ascii(WeekdayName(static_cast<int32_t>(a.number))));
      break;
    case 0xC807: {  // Week
      if (!need(a, 'R')) break;
      int32_t n = static_cast<int32_t>(a.number);
      if (n < 1) {
        v.SetNumber(0);
        break;
      }
      int32_t y, m, d;
      DateOfDayNumber(n, y, m, d);
      int32_t j = DayNumberOf(y, 1, 1);
      // j is the day number of 1 January of the same year and w an offset taken from it; week
      // counts 7-day blocks from there, with integer division truncating toward zero, and any week
      // above 52 is reported as 1. Numbers below 1 give week 0.
      int32_t w = (j + 5) % 7;
      int32_t week = (n - j + w - 1) / 7 + 1;
      v.SetNumber(week > 52 ? 1 : week);
      break;
    }
    case 0xC808:  // DateTimeStr
      if (need(a, 'R')) v.SetWide(Ascii(TimestampText(a.number)));
      break;
    case 0xC809: {  // DateTimeVal
      if (!need(a, 'S')) break;
      std::optional<double> t = ParseDateTimeText(a.text);
      if (!t)
        SetError(137, Utf16ToUtf8(a.text));
      else
        v.SetNumber(*t);
      break;
    }
    case 0xC80A:    // Hour
    case 0xC80B:    // Minute
    case 0xC80C:    // Second
    case 0xC80D: {  // MilliSecond
      if (!need(a, 'R')) break;
      // The fraction of a day in milliseconds, rounded: 0.75 gives 64800000, so Hour is 18 and
      // Minute, Second and MilliSecond 0. floor keeps the fraction in [0, 1) for negative values
      // too, so -0.25 also reads as 18:00.
      int64_t ms = std::llround((a.number - std::floor(a.number)) * 86400000.0);
      int64_t r = code == 10   ? ms / 3600000
                  : code == 11 ? (ms / 60000) % 60
                  : code == 12 ? (ms % 60000) / 1000
                               : ms % 1000;
      v.SetNumber(static_cast<double>(r));
      break;
    }
    case 0xC80E:  // TimeToDateTime
      if (need(a, 'R'))
        v.SetNumber(DateTimeEpoch() + std::floor(VdbEnv().Now()) + a.number / 1440.0);
      break;

    // ---- group 201: strings
    case 0xC901:  // Soundex
      if (need(a, 'S')) v.SetWide(SoundexOf(a.text));
      break;
    case 0xC903:  // Upper
      if (need(a, 'S')) v.SetWide(MapCase(a.text, true));
      break;
    case 0xC92E:  // Lower
      if (need(a, 'S')) v.SetWide(MapCase(a.text, false));
      break;
    case 0xC905:  // Length, in characters
      if (need(a, 'S')) v.SetNumber(static_cast<double>(Chars(a.text)));
      break;
    case 0xC906: {  // Swap
      if (!need(a, 'S')) break;
      // Only the first "^" counts: "Doe^John" gives "John^Doe", and text without one comes back
      // unchanged.
      size_t at = a.text.find(u'^');
      if (at == std::u16string::npos)
        v.SetWide(a.text);
      else
        v.SetWide(a.text.substr(at + 1) + u"^" + a.text.substr(0, at));
      break;
    }
    case 0xC909:  // Asc: the code point of the first character
      if (need(a, 'S')) {
        size_t units = 1;
        // A surrogate pair gives its one code point; empty text gives 0.
        v.SetNumber(a.text.empty() ? 0 : static_cast<double>(CharacterAt(a.text, 0, &units)));
      }
      break;
    case 0xC916:    // Val
    case 0xCF1A:    // Calc
    case 0xC917: {  // ValStr
      if (!need(a, 'S')) break;
      // All three compile the argument text as an expression over the current table and run it in
      // the current mode. single_operand is cleared for the inner run and restored afterwards, and
      // any data dependence found inside passes on to this expression.
      bool text = key == 0xC917;
      std::string inner;
      uint64_t mask = 0;
      bool ok = coder_.TranslateText(0, current_table_, a.text, mask, inner) == 0;
      if (ok) {
        bool single = single_operand;
        single_operand = false;
        size_t position = 0;
        bool depends = false;
        ok = RunValue(inner, mode_, b, position, depends) == 0;
        single_operand = single;
        if (depends) depends_ = true;
        if (ok && depends && mode_ != kModeTest && b.type == vtEmpty) {
          // Not known from an index key or during an analysis: the caller's
          // predicate stays undetermined instead of seeing 0 or "".
          SetError(-1, "");
          break;
        }
      }
      // Calc keeps the inner type, Val takes only a number and ValStr only a string; anything
      // else, including text that fails to compile or run, gives 0 for Val and Calc and "" for
      // ValStr instead of an error.
      if (key == 0xCF1A && ok && (b.IsString() || b.IsNumber())) {
        // Calc answers the value in the type the text computes.
        if (b.IsString())
          v.SetWide(b.text);
        else
          v.SetNumber(b.number);
      } else if (text) {
        v.SetWide(ok && b.IsString() ? b.text : std::u16string());
      } else {
        v.SetNumber(ok && b.IsNumber() ? b.number : 0);
      }
      break;
    }
    case 0xC92F: {  // ToReal
      if (!need(a, 'S')) break;
      std::string s = NarrowToAnsi(a.text);
      while (!s.empty() && s.back() == ' ') s.pop_back();
      size_t i = 0;
      while (i < s.size() && s[i] == ' ') ++i;
      s = s.substr(i);
      if (s.empty()) {
        v.SetNumber(0);
        break;
      }
      char* end = nullptr;
      double d = std::strtod(s.c_str(), &end);
      bool valid = *end == 0 && s.find_first_of("eExXnNiI") == std::string::npos;
      if (!valid) {
        SetError(46, s);
        break;
      }
      v.SetNumber(d);
      break;
    }
    case 0xC91A:    // OemToAnsi
    case 0xC91B: {  // AnsiToOem
      if (!need(a, 'S')) break;
      std::u16string t = a.text;
      for (char16_t& ch : t)
        if (ch >= 128 && ch < 256) ch = code == 26 ? kOemToAnsi[ch - 128] : kAnsiToOem[ch - 128];
      v.SetWide(std::move(t));
      break;
    }

    // ---- group 202: arithmetic
    case 0xCA01:
      if (need(a, 'R')) v.SetNumber(std::fabs(a.number));
      break;
    case 0xCA02:
      // Fractional part with the sign kept: -2.75 gives -0.75.
      if (need(a, 'R')) v.SetNumber(a.number - std::trunc(a.number));
      break;
    case 0xCA03:
      // Integer part toward zero: -2.75 gives -2.
      if (need(a, 'R')) v.SetNumber(std::trunc(a.number));
      break;
    case 0xCA04: {  // Random
      if (!need(a, 'R')) break;
      depends_ = true;
      // The argument is truncated; below 1 gives 0, and values above the 32-bit range are clamped
      // before VdbEnv().Random.
      double n = std::trunc(a.number);
      if (n < 1) {
        v.SetNumber(0);
      } else {
        uint32_t range = n > 4294967295.0 ? 4294967295u : static_cast<uint32_t>(n);
        v.SetNumber(VdbEnv().Random(range));
      }
      break;
    }
    case 0xCA05:
      if (need(a, 'R')) fault(std::sin(a.number));
      break;
    case 0xCA06:
      if (need(a, 'R')) fault(std::cos(a.number));
      break;
    case 0xCA07:
      if (need(a, 'R')) fault(a.number <= 0 ? NAN : std::log(a.number));
      break;
    case 0xCA08:
      if (need(a, 'R')) fault(std::exp(a.number));
      break;
    case 0xCA09:
      if (need(a, 'R')) fault(a.number < 0 ? NAN : std::sqrt(a.number));
      break;
    case 0xCA1B:
      // With x fixed at 1, atan2 gives the arc tangent of the argument.
      if (need(a, 'R')) fault(std::atan2(a.number, 1.0));
      break;
    case 0xCA0A:  // Chr
      // The rounded argument keeps only its low 8 bits: 321 gives 65, "A", and -1 gives 255.
      if (need(a, 'R')) v.SetWide(std::u16string(1, static_cast<char16_t>(ToInt(a.number) & 0xFF)));
      break;
    case 0xCA0B: {  // DigitStr
      if (!need(a, 'R')) break;
      // Sign and fraction are dropped and each decimal digit becomes its word, words separated by
      // spaces: 105.7 gives the words for 1, 0 and 5. Other characters of the number text are
      // skipped.
      std::u16string digits = NumberString(std::trunc(std::fabs(a.number)));
      std::u16string out;
      for (char16_t ch : digits) {
        if (ch < '0' || ch > '9') continue;
        if (!out.empty()) out.push_back(' ');
        out += WidenAnsi(kDigitWords[ch - '0']);
      }
      v.SetWide(std::move(out));
      break;
    }

    // ---- group 203: the table functions filters use
    case 0xCB0A:    // FileSize
    case 0xCB19:    // RecNo
    case 0xCB48: {  // CurrentRecordId
      // An optional table number replaces the current table; no catalog or no open table at that
      // number is error 58.
      int table = current_table_;
      if (has_args && Peek() != ')') {
        if (!Arg(a, 'T')) break;
        table = static_cast<int>(a.number);
      }
      TVdbTableCatalog* cat = services_.Tables();
      TVdbTableSource* t = cat ? cat->Table(table) : nullptr;
      if (t == nullptr) {
        SetError(58, "");
        break;
      }
      depends_ = true;
      // Code 10 is FileSize, the record count, and 25 RecNo. CurrentRecordId gives the current
      // record number unless the table has an auto-increment column; then the first such column is
      // read and its value taken when the read succeeds with a number.
      if (code == 10) {
        v.SetNumber(t->RecordCount());
      } else if (code == 25) {
        v.SetNumber(t->CurrentRecord());
      } else {
        v.SetNumber(t->CurrentRecord());
        for (int f = 1; f <= t->ColumnCount(); ++f) {
          const TVdbColumnDesc* d = t->Column(f);
          if (d != nullptr && d->type == ctAutoInc) {
            int16_t r = t->ReadField(f, kModeTest, b);
            if (r == 0 && b.IsNumber()) v.SetNumber(b.number);
            break;
          }
        }
      }
      break;
    }

    // ---- group 206: strings
    case 0xCE01:    // Pos
    case 0xCE02: {  // Scan
      // Both take the searched-for text first and the text searched second.
      if (!need(a, 'S') || !next() || !Arg(b, 'S')) break;
      if (code == 1) {
        // Pos gives the 1-based character position of the first occurrence, a surrogate pair
        // counting once: Pos("c", "abc") is 3. Not found or an empty search text gives 0.
        size_t at = a.text.empty() ? std::u16string::npos : b.text.find(a.text);
        v.SetNumber(at == std::u16string::npos
                        ? 0
                        : static_cast<double>(
                              CharacterCount(std::u16string_view(b.text).substr(0, at)) + 1));
      } else {
        double count = 0;
        // Occurrences may overlap, since each search restarts one unit after the last find:
        // Scan("aa", "aaaa") is 3. An empty search text counts 0.
        if (!a.text.empty())
          for (size_t at = b.text.find(a.text); at != std::u16string::npos;
               at = b.text.find(a.text, at + 1))
            ++count;
        v.SetNumber(count);
      }
      break;
    }
    case 0xCE0F:    // LTrim
    case 0xCE10: {  // RTrim
      if (!need(a, 'S')) break;
      // The optional second argument names the character to strip by its first code unit; an empty
      // one leaves the space. Code 15 is LTrim.
      char16_t ch = ' ';
      if (more()) {
        if (!Arg(b, 'S')) break;
        if (!b.text.empty()) ch = b.text[0];
      }
      std::u16string t = a.text;
      if (code == 15) {
        size_t i = 0;
        while (i < t.size() && t[i] == ch) ++i;
        t.erase(0, i);
      } else {
        while (!t.empty() && t.back() == ch) t.pop_back();
      }
      v.SetWide(std::move(t));
      break;
    }

    // ---- group 207: miscellaneous
    case 0xCF16: {  // Round
      if (!need(a, 'R')) break;
      // Without a second argument Round keeps one decimal place; places are clamped to 0 to 15.
      int places = 1;
      if (more()) {
        if (!Arg(b, 'R')) break;
        places = static_cast<int>(std::min<int64_t>(std::max<int64_t>(ToInt(b.number), 0), 15));
      }
      v.SetNumber(RoundDecimal(a.number, places));
      break;
    }
    case 0xCF21:  // Today
      // The whole days of the environment's current time added to the epoch's day number give
      // today's day number.
      v.SetNumber(DateTimeEpoch() + std::floor(VdbEnv().Now()));
      depends_ = true;
      break;
    case 0xCF22:  // Now
    {
      double now = VdbEnv().Now();
      // Minutes since midnight, fraction included: noon gives 720.
      v.SetNumber((now - std::floor(now)) * 1440.0);
    }
      depends_ = true;
      break;
    case 0xCF23:    // LeftStr
    case 0xCF24: {  // RightStr
      if (!need(a, 'S') || !next() || !Arg(b, 'R')) break;
      // By characters: a surrogate pair is never cut.
      int64_t n = std::max<int64_t>(ToInt(b.number), 0);
      size_t len = Chars(a.text);
      if (static_cast<size_t>(n) >= len)
        v.SetWide(a.text);
      else if (code == 35)
        v.SetWide(a.text.substr(0, CharacterOffset(a.text, static_cast<size_t>(n))));
      else
        v.SetWide(a.text.substr(CharacterOffset(a.text, len - static_cast<size_t>(n))));
      break;
    }
    case 0xCF1B:    // NTimes
    case 0xCF49: {  // FillStr
      if (!need(a, 'S') || !next() || !Arg(b, 'R')) break;
      int64_t n = std::max<int64_t>(ToInt(b.number), 0);
      std::u16string out;
      if (code == 27) {
        // NTimes, code 27, repeats the text n times and refuses more than 65535 code units in all
        // with error 75.
        if (static_cast<uint64_t>(n) * a.text.size() > 65535) {
          SetError(75, "");
          break;
        }
        for (int64_t i = 0; i < n; ++i) out += a.text;
      } else if (!a.text.empty()) {
        // Repeats the text up to n characters.
        if (n > 65535) {
          SetError(75, "");
          break;
        }
        while (Chars(out) < static_cast<size_t>(n)) out += a.text;
        out.resize(CharacterOffset(out, static_cast<size_t>(n)));
      }
      v.SetWide(std::move(out));
      break;
    }
    case 0xCF1C:    // Exchange
    case 0xCF4A: {  // Subst
      if (!need(a, 'S') || !next() || !Arg(b, 'S') || !next() || !Arg(c, 'S')) break;
      std::u16string out;
      const std::u16string& t = a.text;
      // One left-to-right pass without overlaps: at each position b is tried first and replaced by
      // c. Exchange, code 28, also replaces c by b, so both swap in one pass: Exchange("ab-ba",
      // "a", "b") gives "ba-ab". An empty b or c is never matched.
      for (size_t i = 0; i < t.size();) {
        if (!b.text.empty() && t.compare(i, b.text.size(), b.text) == 0) {
          out += c.text;
          i += b.text.size();
        } else if (code == 28 && !c.text.empty() && t.compare(i, c.text.size(), c.text) == 0) {
          out += b.text;
          i += c.text.size();
        } else {
          out.push_back(t[i++]);
        }
      }
      v.SetWide(std::move(out));
      break;
    }
    case 0xCF1E: {  // Str
      if (!need(a, 'R')) break;
      if (more()) {
        if (!Arg(b, 'R')) break;
        int places = static_cast<int>(std::min<int64_t>(std::max<int64_t>(ToInt(b.number), 0), 15));
        char buf[400];
        // RoundDecimal rounds first, so "%.*f" prints the decimal rounding: Str(2.675, 2) gives
        // "2.68". Places are clamped to 0 to 15.
        std::snprintf(buf, sizeof buf, "%.*f", places, RoundDecimal(a.number, places));
        v.SetWide(Ascii(buf));
      } else {
        v.SetWide(NumberString(a.number));
      }
      break;
    }
    case 0xCF39:  // MemoStr
      if (need(a, 'S')) v.SetWide(a.text);
      break;
    case 0xCF3F:  // MemoLen
      // Counts characters, a surrogate pair once.
      if (need(a, 'S')) v.SetNumber(static_cast<double>(Chars(a.text)));
      break;
    case 0xCF44:    // BitAnd
    case 0xCF46:    // BitAndNot
    case 0xCF47:    // BitOr
    case 0xCF0A: {  // TestBit
      if (!need(a, 'R') || !next() || !Arg(b, 'R')) break;
      // Both operands go through ToInt, so they are rounded and clamped. BitAndNot(7, 2) gives 5;
      // TestBit gives bit y of x for y from 0 to 31 and 0 otherwise, so TestBit(5, 2) is 1.
      int64_t x = ToInt(a.number);
      int64_t y = ToInt(b.number);
      int64_t r = code == 68   ? (x & y)
                  : code == 70 ? (x & ~y)
                  : code == 71 ? (x | y)
                               : ((y >= 0 && y < 32) ? ((x >> y) & 1) : 0);
      v.SetNumber(static_cast<double>(r));
      break;
    }
    case 0xCF3B:    // Memo2Html
    case 0xCF4B: {  // ToHtml
      if (!need(a, 'S')) break;
      std::u16string out;
      const std::u16string& t = a.text;
      for (size_t i = 0; i < t.size(); ++i) {
        char16_t ch = t[i];
        // Code 59 is Memo2Html, which also turns each line end into "<br>"; both escape only &, <,
        // > and the double quote.
        if (code == 59 && (ch == '\r' || ch == '\n')) {
          // CR LF, LF and CR each end one line.
          if (ch == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
          out += u"<br>";
          continue;
        }
        switch (ch) {
          case '&':
            out += u"&amp;";
            break;
          case '<':
            out += u"&lt;";
            break;
          case '>':
            out += u"&gt;";
            break;
          case '"':
            out += u"&quot;";
            break;
          default:
            out.push_back(ch);
        }
      }
      v.SetWide(std::move(out));
      break;
    }

    case 0xCF01: {  // High
      // A number gives the largest double; a text gives what HighWideText builds from twice its
      // character count, 255 characters standing in for empty text; other types are error 44.
      if (!need(a, 'A')) break;
      if (a.IsNumber()) {
        v.SetNumber(std::numeric_limits<double>::max());
      } else if (a.IsString() || a.IsMemo()) {
        // As many characters as the text has, each the last character there is.
        v.SetWide(TVdbServices::HighWideText(2 * (a.text.empty() ? 255 : Chars(a.text))));
      } else {
        SetError(44, std::string(VariantTypeName(a.type)) + "->Real");
      }
      break;
    }
    case 0xCF02:  // Note
      if (need(a, 'S')) v.SetWide(a.text);
      break;
    case 0xCF09: {  // FileNo
      TVdbTableCatalog* cat = services_.Tables();
      int table = current_table_;
      // Without an argument the current table is tested. A string names a table through the
      // catalog and a number must be 1 to 62; the result is the number when a table is open there,
      // else 0.
      if (has_args && Peek() != ')') {
        if (!Arg(a, 'A')) break;
        if (a.IsString()) {
          table = cat ? cat->FindTable(a.text) : 0;
        } else if (a.IsNumber()) {
          table = a.number >= 1 && a.number <= 62 ? static_cast<int>(a.number) : 0;
        } else {
          SetError(44, std::string(VariantTypeName(a.type)) + "->String");
          break;
        }
      }
      v.SetNumber(cat != nullptr && cat->Table(table) != nullptr ? table : 0);
      break;
    }
    case 0xCF0E: {  // MaxFile
      TVdbTableCatalog* cat = services_.Tables();
      int highest = 0;
      // The highest number from 1 to 62 with an open table, or 0 when none is open or there is no
      // catalog.
      for (int t = 1; cat != nullptr && t <= 62; ++t)
        if (cat->Table(t) != nullptr) highest = t;
      v.SetNumber(highest);
      break;
    }
    case 0xCF11: {  // StrSort
      if (!need(a, 'S')) break;
      char16_t separator = 0;
      if (more()) {
        if (!Arg(b, 'S')) break;
        if (!b.text.empty()) separator = b.text[0];
      }
      // Parts compare with the session's text comparison, keeping only its case-sensitivity flag.
      int flags = services_.CompareMode() & kCompareCaseSensitive;
      auto less = [this, flags](const std::u16string& x, const std::u16string& y) {
        return services_.CompareWide(x, y, flags) < 0;
      };
      std::vector<std::u16string> parts;
      // Without a separator each code unit is sorted alone; with one, the parts between separators
      // are sorted, empty parts included, and joined again: StrSort("c,a,b", ",") gives "a,b,c".
      // Equal parts keep their order.
      if (separator == 0) {
        for (char16_t ch : a.text) parts.emplace_back(1, ch);
      } else {
        size_t start = 0;
        for (size_t i = 0; i <= a.text.size(); ++i) {
          if (i == a.text.size() || a.text[i] == separator) {
            parts.push_back(a.text.substr(start, i - start));
            start = i + 1;
          }
        }
      }
      std::stable_sort(parts.begin(), parts.end(), less);
      std::u16string out;
      for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0 && separator != 0) out.push_back(separator);
        out += parts[i];
      }
      v.SetWide(std::move(out));
      break;
    }
    case 0xCF19:  // UserNo
      v.SetNumber(services_.SessionNumber());
      break;
    case 0xCF32:  // NetId
      v.SetWide(WidenAnsi(services_.InstanceText()));
      break;
    case 0xCF29:    // FSum
    case 0xCF43: {  // BlobSize
      if (!has_args) {
        SetError(56, "(");
        break;
      }
      TVdbTableSource* t = nullptr;
      int field = 0;
      // The column must appear directly as a field operand, read by ColumnArgument rather than
      // evaluated.
      if (!ColumnArgument(t, field)) break;
      if (mode_ != kModeTest) {
        // Neither is known from an index key or during an analysis.
        depends_ = true;
        SetError(-1, "");
        break;
      }
      // Code 67 is BlobSize; it needs a blob column, else error 49, and returns the size
      // ReadBlobSize reports.
      if (code == 67) {
        if (t->Column(field)->type != ctBlob) {
          SetError(49, "");
          break;
        }
        int64_t size = 0;
        int16_t r = t->ReadBlobSize(field, size);
        if (r != 0) {
          SetError(r, "");
          break;
        }
        v.SetNumber(static_cast<double>(size));
        break;
      }
      depends_ = true;
      double total = 0;
      // FSum visits record numbers 1 to the record count, skipping those GoRecord cannot reach,
      // and adds numeric values; nulls add nothing, while a positive read error or another type
      // sets an error and ends the loop. The saved record is restored afterwards, also after an
      // error.
      int32_t saved = t->CurrentRecord();
      int32_t count = t->RecordCount();
      for (int32_t r = 1; r <= count && err_ == 0; ++r) {
        if (!t->GoRecord(r)) continue;
        int16_t e = t->ReadField(field, kModeTest, b);
        if (e > 0) {
          SetError(e, "");
        } else if (e == 0 && b.IsNumber()) {
          total += b.number;
        } else if (e == 0 && b.type != vtNull) {
          SetError(44, std::string(VariantTypeName(b.type)) + "->Real");
        }
      }
      t->GoRecord(saved);
      if (err_ == 0) v.SetNumber(total);
      break;
    }
    case 0xCF2E:    // InArray
    case 0xCF31: {  // ClrArray
      // InArray takes the value first and the array second; ClrArray takes only the array.
      if (code == 46 && (!need(a, 'A') || !next())) break;
      if (code == 49 && !has_args) {
        SetError(56, "(");
        break;
      }
      TVdbVariables& vars = services_.Variables();
      // The array itself, named without a subscript: a value that merely
      // equals a variable number does not reach an array.
      TVdbArrayVariable* array = nullptr;
      int number = 0;
      // The operand must be a 4-byte kCArrayElement item holding the variable number, not followed
      // by "["; an element such as A[3] is rejected with error 51 like a non-array.
      if (err_ == 0 && Peek() == kCArrayElement && p_ + 4 <= n_) {
        number = ReadU16(c_ + p_ + 1);
        array = dynamic_cast<TVdbArrayVariable*>(vars.Variable(number));
        p_ += 4;
        if (Peek() == '[') array = nullptr;
      }
      if (array == nullptr) {
        SetError(51, "");
        break;
      }
      if (code == 49) {
        if (vars.IsConstant(number)) {
          SetError(125, "");
          break;
        }
        // The result is the count before clearing: records for a record list, otherwise elements.
        // Bytes, texts and records are all emptied or zeroed whatever the type; a constant array
        // is error 125 instead.
        double cleared = array->Type() == kVarRecordList
                             ? static_cast<double>(array->Records().size())
                             : static_cast<double>(array->ElementCount());
        std::fill(array->Bytes().begin(), array->Bytes().end(), uint8_t{0});
        for (std::u16string& t : array->Texts()) t.clear();
        array->Records().clear();
        v.SetNumber(cleared);
        break;
      }
      v.SetNumber(ArrayPosition(*array, a));
      break;
    }

    // ---- group 209: print fonts
    case 0xD101:
    case 0xD102:
      if (need(a, 'R'))
        v.SetWide(std::u16string(1, static_cast<char16_t>(code == 1 ? (a.number != 0 ? 2 : 3)
                                                                    : (a.number != 0 ? 4 : 5))));
      break;

    default:
      // An unknown key is error 50 naming group and code in decimal, e.g. "207/99".
      SetError(50, std::to_string(group) + "/" + std::to_string(code));
  }
  finish();
}

bool TVdbCoreSolver::ColumnArgument(TVdbTableSource*& table, int& field) {
  if (err_ != 0) return false;
  if (Peek() != kCField || p_ + 4 > n_) {
    size_t end = SkipOperand(c_, n_, p_, true);
    std::string operand(reinterpret_cast<const char*>(c_ + p_), end - p_);
    SetError(14, Utf16ToUtf8(coder_.Decompile(operand)));
    return false;
  }
  int number = c_[p_ + 1];
  field = ReadU16(c_ + p_ + 2);
  p_ += 4;
  TVdbTableCatalog* cat = services_.Tables();
  table = cat ? cat->Table(number) : nullptr;
  if (table == nullptr) {
    SetError(58, "");
    return false;
  }
  if (table->Column(field) == nullptr) {
    SetError(83, std::to_string(field));
    return false;
  }
  NoteField(number);
  return true;
}

// Finds value in an array and returns its 0-based index, or -1. Text arrays need a string and all
// others a number, else error 44. Texts compare with the low two bits of the compare mode, record
// lists compare record numbers, and other arrays compare elements stored as 8-byte doubles, 2-byte
// integers or otherwise 4-byte integers.
double TVdbCoreSolver::ArrayPosition(TVdbArrayVariable& array, const TVdbVariant& value) {
  const int16_t type = array.Type();
  const bool text = type == kVarString || type == kVarWideString;
  if (text != value.IsString() || (!text && !value.IsNumber())) {
    SetError(44, std::string(VariantTypeName(value.type)) + "->" + (text ? "String" : "Real"));
    return -1;
  }
  if (text) {
    const std::vector<std::u16string>& texts = array.Texts();
    int flags = services_.CompareMode() & 3;
    for (size_t i = 0; i < texts.size(); ++i)
      if (services_.CompareWide(texts[i], value.text, flags) == 0) return static_cast<double>(i);
    return -1;
  }
  if (type == kVarRecordList) {
    const std::vector<int32_t>& records = array.Records();
    for (size_t i = 0; i < records.size(); ++i)
      if (records[i] == value.number) return static_cast<double>(i);
    return -1;
  }
  if (type == kVarBitSet) {
    const std::vector<uint8_t>& bits = array.Bytes();
    double n = value.number;
    // In a bit set the value is a bit index, returned itself when that bit is set: 10 tests bit 2
    // of byte 1. Negative, fractional or out-of-range indexes give -1.
    if (n < 0 || n != std::floor(n) || n >= static_cast<double>(bits.size()) * 8) return -1;
    size_t i = static_cast<size_t>(n);
    return ((bits[i / 8] >> (i % 8)) & 1) != 0 ? n : -1;
  }
  const std::vector<uint8_t>& bytes = array.Bytes();
  const size_t size = static_cast<size_t>(array.ElementSize());
  // Only whole elements are compared; an element size of 0 gives -1 at once.
  for (size_t i = 0; size > 0 && (i + 1) * size <= bytes.size(); ++i) {
    const uint8_t* e = bytes.data() + i * size;
    double element;
    if (size == 8) {
      std::memcpy(&element, e, 8);
    } else if (size == 2) {
      int16_t x;
      std::memcpy(&x, e, 2);
      element = x;
    } else {
      int32_t x;
      std::memcpy(&x, e, 4);
      element = x;
    }
    if (element == value.number) return static_cast<double>(i);
  }
  return -1;
}

// Advances every aggregate variable by one step. Such a variable is a defined float variable whose
// name holds the aggregate kind in byte 0, its level in byte 1 and its compiled expression after
// them. Levels below 32 take part only when their bit is set in level_mask; higher levels always
// do. accumulating_ makes a call during a running pass return at once, so an expression that
// reaches this method again cannot nest a pass.
void TVdbCoreSolver::AccumulateAggregates(uint32_t level_mask, uint64_t table_mask) {
  if (accumulating_) return;
  accumulating_ = true;
  TVdbVariables& vars = services_.Variables();
  for (int i = 1; i <= vars.Count(); ++i) {
    if ((vars.Flags(i) & kVarDefined) == 0) continue;
    auto* agg = dynamic_cast<TVdbDefVariable*>(vars.Variable(i));
    if (agg == nullptr || agg->Name().size() < 2) continue;
    uint8_t kind = static_cast<uint8_t>(agg->Name()[0]);
    uint8_t level = static_cast<uint8_t>(agg->Name()[1]);
    if (kind < kCSum || kind > kCZCount || agg->Type() != kVarFloat) continue;
    if (level < 32 && (level_mask & (1u << level)) == 0) continue;
    std::string arg = agg->Name().substr(2);
    if (table_mask != 0) {
      // Only aggregates over the given tables (or over none).
      uint64_t uses = 0;
      // Walks the compiled items with ItemLength and collects the table of each field item and of
      // each 3-byte path entry, whose first byte is the table number; an aggregate using no table
      // always takes part.
      const uint8_t* c = reinterpret_cast<const uint8_t*>(arg.data());
      uint8_t prev = 0;
      for (size_t p = 0; p < arg.size();) {
        size_t n = ItemLength(c, arg.size(), p, prev);
        if (n == 0) break;
        if (c[p] == kCField) uses |= uint64_t{1} << c[p + 1];
        if (c[p] == kCPath)
          for (size_t k = 0; k < c[p + 1]; ++k) uses |= uint64_t{1} << c[p + 2 + 3 * k];
        prev = c[p];
        p += n;
      }
      if (uses != 0 && (uses & table_mask) == 0) continue;
    }
    // Count and ZCount add one without evaluating the expression.
    if (kind == kCCount || kind == kCZCount) {
      agg->number += 1;
      agg->has_value = true;
      continue;
    }
    TVdbVariant x;
    // A failed evaluation or a non-numeric value leaves the aggregate unchanged for this step.
    if (EvaluateValue(arg, kModeTest, x) != 0 || !x.IsNumber()) continue;
    switch (kind) {
      case kCSum:
      case kCZSum:
        agg->number += x.number;
        break;
      case kCMax:
        // has_value is false until a value is taken, so the first value sets Max and Min.
        if (!agg->has_value || x.number > agg->number) agg->number = x.number;
        break;
      case kCMin:
        if (!agg->has_value || x.number < agg->number) agg->number = x.number;
        break;
      case kCAvg:
        // Avg keeps a running total and count, so its number is the mean so far: values 2 and 5
        // give 3.5.
        agg->total += x.number;
        agg->count += 1;
        agg->number = agg->total / agg->count;
        break;
      default:
        break;
    }
    agg->has_value = true;
  }
  accumulating_ = false;
}

// Clears aggregate variables back to no value. Level 0 reaches every level and any other level
// only aggregates of that level; with level 0 and zero_all only ZSum and ZCount are cleared.
void TVdbCoreSolver::ResetAggregates(uint8_t level, bool zero_all, uint32_t table_mask_low,
                                     uint32_t table_mask_high) {
  (void)table_mask_low;
  (void)table_mask_high;
  TVdbVariables& vars = services_.Variables();
  for (int i = 1; i <= vars.Count(); ++i) {
    if ((vars.Flags(i) & kVarDefined) == 0) continue;
    auto* agg = dynamic_cast<TVdbDefVariable*>(vars.Variable(i));
    if (agg == nullptr || agg->Name().size() < 2 || agg->Type() != kVarFloat) continue;
    uint8_t kind = static_cast<uint8_t>(agg->Name()[0]);
    uint8_t agg_level = static_cast<uint8_t>(agg->Name()[1]);
    if (kind < kCSum || kind > kCZCount) continue;
    if (level != 0 && agg_level != level) continue;
    if (level == 0 && zero_all && kind != kCZSum && kind != kCZCount) continue;
    agg->number = 0;
    agg->has_value = false;
    agg->total = 0;
    agg->count = 0;
  }
}

}  // namespace vdb
