/*
 * Maps identifiers to reserved-word tokens and maps any token code back to the text error messages
 * show. ReservedWord upper-cases an ASCII word into a fixed buffer and binary-searches kWords,
 * which is sorted by spelling. TokenName names symbols and token classes, and the three shared
 * codes tkAsc, tkDesc and tkNull, in a switch. It falls back to a linear scan of the same table
 * for the remaining reserved words. Both functions read kWords only, so adding a word means
 * keeping the table sorted and, if it is longer than ten letters, raising kLongestWord.
 */
#include "engine/sql/sql_token.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace vdb {
namespace {

// One reserved spelling and its token; several spellings may share one token, as ASC and ASCENDING
// do.
struct Word {
  const char* text;
  TSqlToken token;
};

// Sorted by text for the binary search.
constexpr Word kWords[] = {
    {"ADD", tkAdd},
    {"ALTER", tkAlter},
    {"AND", tkAnd},
    {"AS", tkAs},
    {"ASC", tkAsc},
    {"ASCENDING", tkAsc},
    {"BETWEEN", tkBetween},
    {"BY", tkBy},
    {"COLUMN", tkColumn},
    {"CONTAINING", tkContaining},
    {"CREATE", tkCreate},
    {"DAT", tkDat},
    {"DELETE", tkDelete},
    {"DESC", tkDesc},
    {"DESCENDING", tkDesc},
    {"DISTINCT", tkDistinct},
    {"DROP", tkDrop},
    {"FALSE", tkFalse},
    {"FOR", tkFor},
    {"FROM", tkFrom},
    {"FULL", tkFull},
    {"GROUP", tkGroup},
    {"HAS", tkHas},
    {"HAVING", tkHaving},
    {"IN", tkIn},
    {"INDEX", tkIndex},
    {"INNER", tkInner},
    {"INSERT", tkInsert},
    {"INTO", tkInto},
    {"IS", tkIs},
    {"JOIN", tkJoin},
    {"KEY", tkKey},
    {"LANGUAGE", tkLanguage},
    {"LEFT", tkLeft},
    {"LIKE", tkLike},
    {"MODIFY", tkModify},
    {"NOT", tkNot},
    {"NULL", tkNull},
    {"NUMERIC", tkNull},
    {"ON", tkOn},
    {"OR", tkOr},
    {"ORDER", tkOrder},
    {"OUTER", tkOuter},
    {"PASSWORD", tkPassword},
    {"PRECISION", tkPrecision},
    {"RENAME", tkRename},
    {"RIGHT", tkRight},
    {"SELECT", tkSelect},
    {"SET", tkSet},
    {"TABLE", tkTable},
    {"TO", tkTo},
    {"TRUE", tkTrue},
    {"UNIQUE", tkUnique},
    {"UPDATE", tkUpdate},
    {"VALUES", tkValues},
    {"WHERE", tkWhere},
};

// Length of the longest entries, CONTAINING and DESCENDING; it sizes the uppercase buffer and
// rejects longer words without a search.
constexpr size_t kLongestWord = 10;

}  // namespace

TSqlToken ReservedWord(std::u16string_view word) {
  // Empty words and words longer than any entry are identifiers at once; this check also keeps
  // every write below within the kLongestWord letters of upper, whose extra zeroed slot is never
  // read.
  if (word.empty() || word.size() > kLongestWord) return tkIdentifier;
  char upper[kLongestWord + 1] = {};
  for (size_t i = 0; i < word.size(); ++i) {
    char16_t c = word[i];
    // Only ASCII letters are folded, by subtracting 32 ('a' is 97, 'A' is 65). A digit, underscore
    // or non-ASCII unit makes the whole word an identifier, so "Title2" is never reserved.
    if (c >= 'a' && c <= 'z') c = static_cast<char16_t>(c - 32);
    if (c < 'A' || c > 'Z') return tkIdentifier;
    upper[i] = static_cast<char>(c);
  }
  const std::string_view key(upper, word.size());
  // The comparison is byte order of string_view, which is the order the table is sorted in; a
  // prefix sorts first, so "ASC" precedes "ASCENDING".
  auto it = std::lower_bound(std::begin(kWords), std::end(kWords), key,
                             [](const Word& w, std::string_view k) { return w.text < k; });
  // lower_bound lands on the first entry not below the key, so equality must be checked: "ASCX"
  // lands on BETWEEN and stays an identifier.
  if (it != std::end(kWords) && it->text == key) return it->token;
  return tkIdentifier;
}

const char* TokenName(uint8_t token) {
  switch (token) {
    case tkAsc:
      return "ASC";
    case tkDesc:
      return "DESC";
    case tkNull:
      return "NULL";
    case tkStar:
      return "*";
    case tkComma:
      return ",";
    case tkDataType:
      return "<data type>";
    case tkSlash:
      return "/";
    case tkDot:
      return ".";
    case tkEnd:
      return "<end of statement>";
    case tkEqual:
      return "=";
    case tkGreaterEqual:
      return ">=";
    case tkLessEqual:
      return "<=";
    case tkBang:
      return "!";
    case tkGreater:
      return ">";
    case tkIdentifier:
      return "<identifier>";
    case tkOpen:
      return "(";
    case tkLess:
      return "<";
    case tkMinus:
      return "-";
    case tkNotEqual:
      return "<>";
    case tkNumber:
      return "<number>";
    case tkParameter:
      return "<parameter>";
    case tkPlus:
      return "+";
    case tkDollarName:
      return "<column or table name>";
    case tkClose:
      return ")";
    case tkSemicolon:
      return ";";
    case tkString:
      return "<string>";
    default:
      break;
  }
  // Reserved words outside the switch are named by their first table entry, e.g. tkSet gives
  // "SET"; the shared codes never reach this scan.
  for (const Word& w : kWords)
    if (w.token == token) return w.text;
  // Reached by a code with no case and no entry, such as 59, which the enumeration leaves unused.
  return "?";
}

}  // namespace vdb
