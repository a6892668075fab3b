// Code back to readable text, for error messages and for showing stored
// conditions.
#include <cmath>
#include <cstdio>

#include "engine/expr/code.h"
#include "engine/expr/coder.h"
#include "engine/expr/keywords.h"
#include "engine/session/variables.h"

namespace vdb {
namespace {

// Written in place of any name, keyword or code item that cannot be resolved or read.
constexpr char16_t kPlaceholder[] = u"<?>";

// Whole numbers below 1e15 are printed without decimals, so 2 gives "2". Any other value gets 15
// significant digits, so 1.5 gives "1.5".
std::u16string NumberText(double d) {
  char buf[64];
  if (d == std::floor(d) && std::fabs(d) < 1e15) {
    std::snprintf(buf, sizeof buf, "%.0f", d);
  } else {
    std::snprintf(buf, sizeof buf, "%.15g", d);
  }
  std::u16string out;
  for (const char* p = buf; *p != 0; ++p) out.push_back(static_cast<char16_t>(*p));
  return out;
}

std::u16string Ansi(const char* text) {
  return text == nullptr ? kPlaceholder : WidenAnsi(text);
}

}  // namespace

// Walks the code one item at a time, using ItemLength to find where each item ends. The previous
// item's byte is passed along, because an item's length and meaning can depend on it. Both stop_at
// and stop_text_position are counted in their own units: code bytes for one and UTF-16 text units
// for the other.
std::u16string TVdbCoreCoder::Decompile(const std::string& code_text, size_t start, size_t stop_at,
                                        size_t* stop_text_position) {
  const uint8_t* code = reinterpret_cast<const uint8_t*>(code_text.data());
  size_t size = code_text.size();
  std::u16string out;
  TVdbTableCatalog* cat = services_.Tables();
  auto table_name = [cat](int t) -> std::u16string {
    TVdbTableSource* src = cat ? cat->Table(t) : nullptr;
    return src ? src->TableName() : std::u16string(kPlaceholder);
  };
  auto column_name = [cat](int t, int f) -> std::u16string {
    TVdbTableSource* src = cat ? cat->Table(t) : nullptr;
    const TVdbColumnDesc* d = src ? src->Column(f) : nullptr;
    return d ? d->name : std::u16string(kPlaceholder);
  };
  size_t pos = start;
  uint8_t prev = 0;
  bool stopped = false;
  while (pos < size) {
    // Items are skipped whole, so a stop_at that falls inside an item is reported at the start of
    // the next item.
    if (!stopped && pos >= stop_at) {
      stopped = true;
      if (stop_text_position != nullptr) *stop_text_position = out.size();
    }
    uint8_t c = code[pos];
    size_t n = ItemLength(code, size, pos, prev);
    // An item that cannot be read ends the text with the placeholder instead of guessing where the
    // next item starts.
    if (n == 0) {
      out += kPlaceholder;
      break;
    }
    const uint8_t* op = code + pos + 1;
    switch (c) {
      case kCAnd:
        out += u", ";
        break;
      case kCNull:
        out += u"NULL";
        break;
      case kCReal:
        out += NumberText(ReadF64(op));
        break;
      case kCWord:
        out += NumberText(ReadU16(op));
        break;
      case kCByte:
        out += NumberText(op[0]);
        break;
      // Stored as a 16-bit length followed by UTF-16 units. Quotes inside the string are written
      // as they are.
      case kCString: {
        out.push_back('"');
        size_t len = ReadU16(op);
        for (size_t k = 0; k < len; ++k)
          out.push_back(static_cast<char16_t>(ReadU16(op + 2 + 2 * k)));
        out.push_back('"');
        break;
      }
      case kCTable:
        out += table_name(op[0]);
        break;
      case kCField:
        out += u"$" + table_name(op[0]) + u"." + column_name(op[0], ReadU16(op + 1));
        break;
      // op[0] holds the number of steps. Each step takes three bytes, a table byte and then a
      // 16-bit column, and the first step's table gives the leading name.
      case kCPath: {
        out += u"$" + table_name(op[1]);
        for (size_t k = 0; k < op[0]; ++k)
          out += u"." + column_name(op[1 + 3 * k], ReadU16(op + 2 + 3 * k));
        break;
      }
      case kCLess:
        out += u" < ";
        break;
      case kCLessEq:
        out += u" <= ";
        break;
      case kCEqual:
        out += u" = ";
        break;
      case kCNotEqual:
        out += u" <> ";
        break;
      case kCGreaterEq:
        out += u" >= ";
        break;
      case kCGreater:
        out += u" > ";
        break;
      case kCAssign:
        out += u" := ";
        break;
      case kCBracket:
        if (prev == kCIn) {
          out += u"[" + Decompile(code_text.substr(pos + 5, ReadU32(op))) + u"]";
        } else {
          out += u"[";
        }
        break;
      case kCVariable:
      case kCObjectVar:
      case kCArrayElement: {
        TVdbVariable* v = services_.Variables().Variable(ReadU16(op));
        if (v == nullptr) {
          out += kPlaceholder;
        } else if (!v->Name().empty() && static_cast<uint8_t>(v->Name()[0]) >= kCSum &&
                   static_cast<uint8_t>(v->Name()[0]) <= kCZCount && v->Name().size() >= 2) {
          const std::string& name = v->Name();
          out += Ansi(KeywordName(0, static_cast<uint8_t>(name[0])));
          if (name[1] != 0) out += u"[" + NumberText(static_cast<uint8_t>(name[1])) + u"]";
          out += u"(" + Decompile(name.substr(2)) + u")";
        } else {
          out += WidenAnsi(v->Name());
        }
        break;
      }
      case kCChoice:
        out += u"XVAL ";
        break;
      case kCSuffixS:
        out += u"S";
        break;
      case kCAlignLeft:
        out += u"L ";
        break;
      case kCAlignRight:
        out += u"R ";
        break;
      case kCProcedure: {
        uint16_t number = ReadU16(op);
        // Procedure number 0 is written as "Default". Any other number is looked up in the
        // procedure name list.
        const std::string* name =
            number == 0 ? nullptr
                        : services_.Variables().RegisteredName(kNameListProcedures, number);
        out += number == 0 ? u"Default " : (name != nullptr ? WidenAnsi(*name) : kPlaceholder);
        break;
      }
      case kCIdent:
        out += u"@" + NumberText(ReadU16(op));
        break;
      default:
        // Bytes 200 to 209 are keyword groups, and the keyword's code is in the next byte.
        if (c >= 200 && c <= 209) {
          out += Ansi(KeywordName(c, op[0])) + u" ";
        } else if (IsSelection(c)) {
          out += Ansi(KeywordName(0, c)) + u"(";
          size_t len = ReadU16(op + 8);
          for (size_t k = 0; k < len; ++k)
            out.push_back(static_cast<char16_t>(ReadU16(op + 10 + 2 * k)));
          out += u")";
        } else if (IsComparison(c) || c == kCNot || c == kCOr || c == kCMod || c == kCDiv ||
                   c == kCAlles) {
          out += u" ";
          out += Ansi(KeywordName(0, c)) + u" ";
        } else if (c < 128) {
          out.push_back(static_cast<char16_t>(c));
        } else {
          out += kPlaceholder;
        }
    }
    prev = c;
    pos += n;
  }
  // If stop_at was never reached, the reported position is the end of the text.
  if (!stopped && stop_text_position != nullptr) *stop_text_position = out.size();
  return out;
}

void TVdbCoreCoder::ReportError(int16_t error, const std::string& code, const std::string& argument,
                                size_t code_position) {
  size_t text_position = 0;
  std::u16string text = Decompile(code, 0, code_position, &text_position);
  services_.SetObjectName(argument);
  services_.ReportErrorAt(error, text, static_cast<int>(text_position + 1));
}

void TVdbCoreCoder::ReportErrorOnce(int16_t error, const std::string& code,
                                    const std::string& argument, size_t code_position) {
  // Once an error is stored, later errors are dropped, so the first failure is the one that stays
  // reported.
  if (services_.LastError() != 0) return;
  ReportError(error, code, argument, code_position);
}

}  // namespace vdb
