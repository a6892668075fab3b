#include "engine/session/text_compare.h"

#include <algorithm>
#include <array>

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

// Walks one text; a "ß" that had to be mapped leaves a second "s" pending.
template <typename Unit>
struct Reader {
  const Unit* p;
  size_t n;
  size_t i = 0;
  bool pending_s = false;
  size_t accent = 0;  // 1-based position of the last mapped accented character

  bool Done() const { return !pending_s && i >= n; }
  unsigned Raw() const {
    if (pending_s) return 's';
    return static_cast<unsigned>(static_cast<std::make_unsigned_t<Unit>>(p[i]));
  }
  void Advance() {
    if (pending_s)
      pending_s = false;
    else
      ++i;
  }
};

template <typename Unit>
unsigned MapUnit(Reader<Unit>& r, unsigned c, unsigned base_limit, int flags, bool& expands) {
  expands = false;
  if (c == '^') {
    c = ' ';
  } else if (c == kSharpS && !r.pending_s) {
    c = 's';
    expands = true;
  } else if (c >= 128 && c <= base_limit) {
    unsigned b = kBase[c];
    if (b != c) r.accent = r.i + 1;
    c = b;
  }
  if ((flags & kCompareCaseSensitive) == 0 && c < 0x10000)
    c = EngineUpper(static_cast<char16_t>(c));
  return c;
}

template <typename Unit>
int CompareUnits(const Unit* a, size_t la, const Unit* b, size_t lb, int flags,
                 unsigned base_limit) {
  if ((flags & kCompareWildcard) != 0) {
    bool star_a = la > 0 && a[la - 1] == '*';
    bool star_b = lb > 0 && b[lb - 1] == '*';
    if (star_a || star_b) {
      if (star_a) --la;
      if (star_b) --lb;
      la = lb = std::min(la, lb);
    }
  }
  Reader<Unit> ra{a, la};
  Reader<Unit> rb{b, lb};
  while (!ra.Done() && !rb.Done()) {
    unsigned ca = ra.Raw();
    unsigned cb = rb.Raw();
    if (ca == cb) {
      ra.Advance();
      rb.Advance();
      continue;
    }
    bool expand_a = false;
    bool expand_b = false;
    ca = MapUnit(ra, ca, base_limit, flags, expand_a);
    cb = MapUnit(rb, cb, base_limit, flags, expand_b);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (expand_a)
      ra.pending_s = true, ++ra.i;
    else
      ra.Advance();
    if (expand_b)
      rb.pending_s = true, ++rb.i;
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
  return CompareUnits(a, a_len, b, b_len, flags, 255);
}

int CompareTextUtf16(const char16_t* a, size_t a_len, const char16_t* b, size_t b_len, int flags) {
  return CompareUnits(a, a_len, b, b_len, flags, 254);
}

}  // namespace vdb
