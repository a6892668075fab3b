#include "engine/session/text_compare.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <type_traits>

#include "engine/util/unicode_case.h"

namespace vdb {
namespace {

constexpr std::array<uint8_t, 256> BuildBaseTable() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
  auto range = [&t](int from, int to, char base) {
    for (int i = from; i <= to; ++i) t[i] = static_cast<uint8_t>(base);
  };
  range(138, 138, 'S');
  range(140, 140, 'O');
  range(154, 154, 's');
  range(156, 156, 'o');
  range(159, 159, 'Y');
  range(192, 198, 'A');
  range(199, 199, 'C');
  range(200, 203, 'E');
  range(204, 207, 'I');
  range(208, 208, 'D');
  range(209, 209, 'N');
  range(210, 214, 'O');
  range(216, 216, 'O');
  range(217, 220, 'U');
  range(221, 221, 'Y');
  range(223, 223, 's');
  range(224, 230, 'a');
  range(231, 231, 'c');
  range(232, 235, 'e');
  range(236, 239, 'i');
  range(240, 240, 'd');
  range(241, 241, 'n');
  range(242, 246, 'o');
  range(248, 248, 'o');
  range(249, 252, 'u');
  range(253, 253, 'y');
  range(255, 255, 'y');
  return t;
}

constexpr std::array<uint8_t, 256> kBase = BuildBaseTable();

constexpr unsigned kSharpS = 223;

// The characters Windows-1252 keeps in 128..159, by code point, with their
// 8-bit codes.
struct AnsiHigh {
  char16_t code_point;
  uint8_t ansi;
};
constexpr AnsiHigh kAnsiHigh[] = {
    {0x0152, 140}, {0x0153, 156}, {0x0160, 138}, {0x0161, 154}, {0x0178, 159}, {0x017D, 142},
    {0x017E, 158}, {0x0192, 131}, {0x02C6, 136}, {0x02DC, 152}, {0x2013, 150}, {0x2014, 151},
    {0x2018, 145}, {0x2019, 146}, {0x201A, 130}, {0x201C, 147}, {0x201D, 148}, {0x201E, 132},
    {0x2020, 134}, {0x2021, 135}, {0x2022, 149}, {0x2026, 133}, {0x2030, 137}, {0x2039, 139},
    {0x203A, 155}, {0x20AC, 128}, {0x2122, 153},
};

// Where a character of wide text stands in the order: a character that
// Windows-1252 holds at its 8-bit code, so that wide text orders exactly as
// the same 8-bit text does (an upgraded table keeps its order); every other
// character after all of them, by its code point. Case-insensitive, a
// character that 1252 does not hold compares by its simple case folding.
unsigned WideOrderUnit(char32_t c, bool fold) {
  for (int round = 0; round < 2; ++round) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
    if (c >= 0x0152 && c <= 0x2122) {
      const AnsiHigh* end = std::end(kAnsiHigh);
      const AnsiHigh* at = std::lower_bound(
          std::begin(kAnsiHigh), end, c,
          [](const AnsiHigh& h, char32_t v) { return static_cast<char32_t>(h.code_point) < v; });
      if (at != end && at->code_point == c) return at->ansi;
    }
    // The five codes 1252 leaves undefined keep their place; the other C1
    // controls are not 1252 characters.
    if (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) return c;
    if (!fold) break;
    const char32_t folded = FoldCase(c);
    if (folded == c) break;
    c = folded;
  }
  return static_cast<unsigned>(c) + 0x100;
}

// Walks one text, one character at a time: an 8-bit text byte by byte, a
// UTF-16 text by characters (a surrogate pair is one). A "ß" that had to be
// mapped leaves a second "s" pending.
template <typename Unit>
struct Reader {
  const Unit* p;
  size_t n;
  bool fold = false;
  size_t i = 0;
  size_t chars = 0;  // characters read so far
  bool pending_s = false;
  size_t accent = 0;  // 1-based character position of the last mapped accented character

  bool Done() const { return !pending_s && i >= n; }
  size_t Units() const {
    if constexpr (sizeof(Unit) == 2) {
      if (!pending_s && p[i] >= 0xD800 && p[i] <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 &&
          p[i + 1] <= 0xDFFF)
        return 2;
    }
    return 1;
  }
  // The unit as stored, for the fast test of equal text.
  unsigned Stored() const {
    if (pending_s) return 's';
    return static_cast<unsigned>(static_cast<std::make_unsigned_t<Unit>>(p[i]));
  }
  unsigned Raw() const {
    if (pending_s) return 's';
    if constexpr (sizeof(Unit) == 1) {
      return static_cast<uint8_t>(p[i]);
    } else {
      const char32_t c = p[i];
      if (c < 0x80) return c;
      if (Units() == 2) {
        const char32_t pair = 0x10000 + ((c - 0xD800) << 10) + (p[i + 1] - 0xDC00);
        return WideOrderUnit(pair, fold);
      }
      return WideOrderUnit(c, fold);
    }
  }
  void Advance() {
    if (pending_s) {
      pending_s = false;
    } else {
      i += Units();
      ++chars;
    }
  }
  void ExpandSharpS() {
    ++i;
    ++chars;
    pending_s = true;
  }
};

template <typename Unit>
unsigned MapUnit(Reader<Unit>& r, unsigned c, int flags, bool& expands) {
  expands = false;
  if (c == '^') {
    c = ' ';
  } else if (c == kSharpS && !r.pending_s) {
    c = 's';
    expands = true;
  } else if (c >= 128 && c <= 255) {
    unsigned b = kBase[c];
    if (b != c) r.accent = r.chars + 1;
    c = b;
  }
  if ((flags & kCompareCaseSensitive) == 0 && c <= 0xFF) c = EngineUpper(static_cast<char16_t>(c));
  return c;
}

template <typename Unit>
int CompareUnits(const Unit* a, size_t la, const Unit* b, size_t lb, int flags) {
  if ((flags & kCompareWildcard) != 0) {
    bool star_a = la > 0 && a[la - 1] == '*';
    bool star_b = lb > 0 && b[lb - 1] == '*';
    if (star_a || star_b) {
      if (star_a) --la;
      if (star_b) --lb;
      // Each text is cut to the characters of the shorter one (a surrogate
      // pair is one character).
      if constexpr (sizeof(Unit) == 2) {
        const std::u16string_view va(a, la);
        const std::u16string_view vb(b, lb);
        const size_t chars = std::min(CharacterCount(va), CharacterCount(vb));
        la = CharacterOffset(va, chars);
        lb = CharacterOffset(vb, chars);
      } else {
        la = lb = std::min(la, lb);
      }
    }
  }
  const bool fold = (flags & kCompareCaseSensitive) == 0;
  Reader<Unit> ra{a, la, fold};
  Reader<Unit> rb{b, lb, fold};
  while (!ra.Done() && !rb.Done()) {
    if (ra.Stored() == rb.Stored() && ra.Stored() < 0x80) {
      ra.Advance();
      rb.Advance();
      continue;
    }
    unsigned ca = ra.Raw();
    unsigned cb = rb.Raw();
    if (ca == cb && ra.Units() == rb.Units() && ra.Stored() == rb.Stored()) {
      ra.Advance();
      rb.Advance();
      continue;
    }
    bool expand_a = false;
    bool expand_b = false;
    ca = MapUnit(ra, ca, flags, expand_a);
    cb = MapUnit(rb, cb, flags, expand_b);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (expand_a)
      ra.ExpandSharpS();
    else
      ra.Advance();
    if (expand_b)
      rb.ExpandSharpS();
    else
      rb.Advance();
  }
  if (ra.Done()) {
    if (!rb.Done()) return -1;
    if (ra.accent < rb.accent) return -1;
    if (ra.accent > rb.accent) return 1;
    return 0;
  }
  return 1;
}

}  // namespace

uint8_t BaseLetter1252(uint8_t c) {
  return kBase[c];
}

char16_t EngineUpper(char16_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<char16_t>(c - 32);
  if ((c >= 224 && c <= 246) || (c >= 248 && c <= 254)) return static_cast<char16_t>(c - 32);
  if (c == 255) return 159;
  return c;
}

char16_t EngineLower(char16_t c) {
  if (c >= 'A' && c <= 'Z') return static_cast<char16_t>(c + 32);
  if ((c >= 192 && c <= 214) || (c >= 216 && c <= 222)) return static_cast<char16_t>(c + 32);
  if (c == 159) return 255;
  return c;
}

std::u16string EngineUpper(const std::u16string& text) {
  std::u16string out(text);
  for (char16_t& c : out) c = EngineUpper(c);
  return out;
}

int CompareText1252(const char* a, size_t a_len, const char* b, size_t b_len, int flags) {
  return CompareUnits(a, a_len, b, b_len, flags);
}

int CompareTextUtf16(const char16_t* a, size_t a_len, const char16_t* b, size_t b_len, int flags) {
  return CompareUnits(a, a_len, b, b_len, flags);
}

}  // namespace vdb
