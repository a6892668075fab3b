/*
 * Turns the bytes of an iCalendar file into a tree of components, and writes components back out.
 * Unfold checks each physical line for UTF-8 and stray bytes, joins continuation lines and numbers
 * them. Parse splits each logical line into name, parameters and value. ReadCalendars keeps a
 * stack of open components: BEGIN pushes one, END pops it into its parent or the result list, and
 * the first fault throws an IcsError naming its line. Text and FoldedText go the other way, and
 * the TEXT helpers resolve or add the backslash escapes in values.
 */
#include "app/exchange/ics_reader.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>

namespace plenara::ics {

namespace {

// Components nest a few levels deep (a calendar, an item, an alarm, a time
// zone's rules); a file that goes deeper is no calendar.
constexpr size_t kMaxDepth = 8;

std::string Upper(std::string_view s) {
  std::string out(s);
  // Each byte is cast to unsigned char before toupper, so bytes above 0x7F are never passed as
  // negative values.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Names are letters, digits and "-"; an "_" is read too, so that a
// misspelt property (PERCENT_COMPLETE) can be passed over rather than
// refuse the file.
bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
}

// Wraps text in double quotes for messages and shows at most `limit` characters. A character is
// counted at each byte that is not a UTF-8 continuation byte; when the 41st one begins (with the
// default limit), "..." takes its place and the rest is dropped.
std::string Quoted(std::string_view text, size_t limit = 40) {
  std::string shown;
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Cut at a character's start, never inside its UTF-8 bytes.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && ++chars > limit) {
      shown += "...";
      break;
    }
    shown += text[i];
  }
  return "\"" + shown + "\"";
}

// Length of the valid UTF-8 sequence at `s[i]`, or 0.
size_t Utf8Length(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t n = 0;
  uint32_t cp = 0;
  if ((c & 0xE0) == 0xC0) {
    n = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  // A lead byte whose sequence would run past the end is refused: "caf" followed by the lone byte
  // 0xE9 asks for three bytes when only one is left.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Each code point must use its shortest form, and surrogates and values above U+10FFFF are
  // refused. The pair C0 80, a two-byte form of 0, fails here because cp is 0, which is below
  // 0x80.
  const bool overlong = (n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// A line after unfolding, with the number of the physical line it starts on.
struct Logical {
  int line;
  std::string text;
};

// Splits at LF and drops one CR before it. Every physical line is counted, blank ones too, so the
// numbers match the file as an editor shows it; the BOM is removed first and does not count.
std::vector<Logical> Unfold(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  std::vector<Logical> out;
  int number = 0;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t eol = bytes.find('\n', at);
    if (eol == std::string_view::npos) eol = bytes.size();
    std::string_view line = bytes.substr(at, eol - at);
    at = eol + 1;
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    for (size_t i = 0; i < line.size();) {
      // A NUL, or a CR anywhere but just before the LF, means the file is not text. Every byte is
      // checked before the line is used, continuation lines included.
      if (line[i] == '\0' || line[i] == '\r') {
        throw IcsError(number, "The file holds binary data at line " + std::to_string(number) +
                                   ": it is not an iCalendar file.");
      }
      const size_t n = Utf8Length(line, i);
      if (n == 0) {
        throw IcsError(number, "Line " + std::to_string(number) +
                                   " is not UTF-8 text, which iCalendar files are.");
      }
      i += n;
    }
    if (line.empty()) continue;
    if (line.front() == ' ' || line.front() == '\t') {
      if (out.empty()) {
        throw IcsError(number, "Line " + std::to_string(number) +
                                   " continues a line that is not there: the file is not "
                                   "an iCalendar file.");
      }
      // Only the single leading space or tab is dropped, so "Buy milk, and " followed by " eggs"
      // joins to "Buy milk, and eggs".
      out.back().text.append(line.substr(1));
    } else {
      out.push_back({number, std::string(line)});
    }
  }
  return out;
}

// Returns nothing when the line is not of the form NAME[;PARAM=VALUE[,VALUE]...]:VALUE; the caller
// turns that into the error.
std::optional<ContentLine> Parse(const Logical& logical) {
  const std::string_view s = logical.text;
  ContentLine out;
  out.line = logical.line;
  size_t i = 0;
  while (i < s.size() && IsNameChar(s[i])) ++i;
  if (i == 0) return std::nullopt;
  out.name = Upper(s.substr(0, i));
  while (i < s.size() && s[i] == ';') {
    const size_t start = ++i;
    while (i < s.size() && IsNameChar(s[i])) ++i;
    // A parameter needs a name followed directly by "="; a line that ends inside its parameters,
    // with no ":", is refused here or below.
    if (i == start || i >= s.size() || s[i] != '=') return std::nullopt;
    std::pair<std::string, std::vector<std::string>> param{Upper(s.substr(start, i - start)), {}};
    do {
      ++i;
      // A quoted value runs to the next double quote and may hold ",", ";" and ":". Without a
      // closing quote the line is refused, as SUMMARY;LANGUAGE="en:A is in the test.
      if (i < s.size() && s[i] == '"') {
        const size_t close = s.find('"', i + 1);
        if (close == std::string_view::npos) return std::nullopt;
        param.second.emplace_back(s.substr(i + 1, close - i - 1));
        i = close + 1;
      } else {
        // An unquoted value stops at the first of these characters; an empty value, as in X=:v, is
        // kept as an empty string.
        const size_t stop = s.find_first_of("\",;:", i);
        if (stop == std::string_view::npos) return std::nullopt;
        param.second.emplace_back(s.substr(i, stop - i));
        i = stop;
      }
    } while (i < s.size() && s[i] == ',');
    out.params.push_back(std::move(param));
  }
  if (i >= s.size() || s[i] != ':') return std::nullopt;
  // Everything after the first colon outside quotes is the value, further colons included.
  out.value = std::string(s.substr(i + 1));
  return out;
}

std::string Kind(const IcsComponent& c) {
  if (c.name == "VTODO") return "the to-do";
  if (c.name == "VEVENT") return "the event";
  if (c.name == "VJOURNAL") return "the journal entry";
  if (c.name == "VALARM") return "the alarm";
  if (c.name == "VCALENDAR") return "the calendar";
  return "the " + c.name + " component";
}

}  // namespace

// Compares against the stored upper-case names exactly, so the caller must pass `wanted` in upper
// case.
const std::string* ContentLine::Param(std::string_view wanted) const {
  for (const auto& [name, values] : params) {
    if (name == wanted && !values.empty()) return &values.front();
  }
  return nullptr;
}

std::string ContentLine::Text() const {
  std::string out = name;
  for (const auto& [param, values] : params) {
    out += ";" + param + "=";
    for (size_t i = 0; i < values.size(); ++i) {
      if (i > 0) out += ',';
      // Values that hold a separator are quoted again, so that Parse reads the text back into the
      // same values.
      const bool quote = values[i].find_first_of(",;:") != std::string::npos;
      out += quote ? "\"" + values[i] + "\"" : values[i];
    }
  }
  return out + ":" + value;
}

std::string IcsComponent::Text() const {
  std::string out = "BEGIN:" + name + "\r\n";
  for (const ContentLine& p : properties) out += p.Text() + "\r\n";
  // All properties are written before any child, whatever their order in the file.
  for (const IcsComponent& c : children) out += c.Text();
  return out + "END:" + name + "\r\n";
}

namespace {

// The first physical line takes 75 octets and each continuation 74 after its leading space, so
// none is longer than 75. For example, a 160-byte ASCII line becomes pieces of 75, 74 and 11
// bytes.
void AppendFolded(std::string& out, std::string_view line) {
  size_t taken = 0;
  size_t room = 75;
  while (line.size() - taken > room) {
    size_t cut = taken + room;
    // Back to the start of a character.
    while (cut > taken && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    out.append(line.substr(taken, cut - taken));
    out += "\r\n ";
    taken = cut;
    room = 74;
  }
  out.append(line.substr(taken));
  out += "\r\n";
}

void AppendComponent(std::string& out, const IcsComponent& c) {
  AppendFolded(out, "BEGIN:" + c.name);
  for (const ContentLine& p : c.properties) AppendFolded(out, p.Text());
  for (const IcsComponent& child : c.children) AppendComponent(out, child);
  AppendFolded(out, "END:" + c.name);
}

}  // namespace

std::string FoldedText(const IcsComponent& component) {
  std::string out;
  AppendComponent(out, component);
  return out;
}

const ContentLine* IcsComponent::First(std::string_view wanted) const {
  for (const ContentLine& p : properties) {
    if (p.name == wanted) return &p;
  }
  return nullptr;
}

std::vector<const ContentLine*> IcsComponent::All(std::string_view wanted) const {
  std::vector<const ContentLine*> out;
  for (const ContentLine& p : properties) {
    if (p.name == wanted) out.push_back(&p);
  }
  return out;
}

std::string Describe(const IcsComponent& c) {
  std::string out = Kind(c);
  if (const ContentLine* summary = c.First("SUMMARY")) {
    out += " " + Quoted(UnescapeText(summary->value));
  }
  // The component's BEGIN line ends every description. The summary is unescaped before it is
  // quoted, so \, shows as a plain comma.
  return out + " (line " + std::to_string(c.begin_line) + ")";
}

std::string UnescapeText(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    // A backslash followed by any character yields that character (n and N yield a line break); a
    // backslash at the very end is kept as it is.
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char next = value[++i];
      out += next == 'n' || next == 'N' ? '\n' : next;
    } else {
      out += value[i];
    }
  }
  return out;
}

std::string EscapeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\\' || c == ';' || c == ',') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c != '\r') {
      out += c;
    }
  }
  return out;
}

std::vector<std::string> SplitTextList(std::string_view value) {
  std::vector<std::string> out;
  size_t start = 0;
  // Running to size() inclusive closes the last item. An empty value therefore gives one empty
  // string, and ",," gives an empty item between its commas.
  for (size_t i = 0; i <= value.size(); ++i) {
    if (i < value.size() && value[i] == '\\') {
      // Steps over the escaped character, so "\," does not split; UnescapeText resolves the pair
      // afterwards.
      ++i;
    } else if (i == value.size() || value[i] == ',') {
      out.push_back(UnescapeText(value.substr(start, i - start)));
      start = i + 1;
    }
  }
  return out;
}

std::vector<IcsComponent> ReadCalendars(std::string_view bytes) {
  const std::vector<Logical> lines = Unfold(bytes);
  if (lines.empty()) throw IcsError(1, "The file is empty: it holds no calendar.");

  std::vector<IcsComponent> calendars;
  // The stack of components begun and not yet ended; open[0] is always a VCALENDAR, since any
  // other top-level BEGIN throws.
  std::vector<IcsComponent> open;
  for (const Logical& logical : lines) {
    const std::string at = "line " + std::to_string(logical.line);
    std::optional<ContentLine> parsed = Parse(logical);
    if (!parsed) {
      // Before anything has begun, a bad line means the whole file is of another kind (a CSV, for
      // one), and the message says so.
      if (calendars.empty() && open.empty()) {
        throw IcsError(logical.line, "The file is not an iCalendar file: it begins with " +
                                         Quoted(logical.text) + ".");
      }
      std::string where =
          open.empty() ? "" : " in " + Describe(open.size() > 1 ? open[1] : open[0]);
      throw IcsError(logical.line, "At " + at + where + ", " + Quoted(logical.text) +
                                       " is not an iCalendar line (NAME:VALUE).");
    }
    ContentLine& line = *parsed;
    if (line.name == "BEGIN") {
      const std::string name = Upper(line.value);
      // The name must be non-empty and made only of name characters.
      if (name.empty() || !std::all_of(name.begin(), name.end(), IsNameChar)) {
        throw IcsError(logical.line,
                       "At " + at + ", " + Quoted(logical.text) + " begins no component.");
      }
      if (open.empty() && name != "VCALENDAR") {
        throw IcsError(logical.line, calendars.empty()
                                         ? "The file is not an iCalendar file: it begins with " +
                                               Quoted(logical.text) + ", not BEGIN:VCALENDAR."
                                         : "At " + at + ", " + Quoted(logical.text) +
                                               " stands outside any calendar.");
      }
      // At the ninth nested BEGIN, open already holds eight components (the calendar and seven
      // inside it), so that BEGIN is refused.
      if (open.size() >= kMaxDepth) {
        throw IcsError(logical.line,
                       "At " + at + ", components nest deeper than any calendar's do.");
      }
      IcsComponent c;
      c.name = name;
      c.begin_line = logical.line;
      open.push_back(std::move(c));
    } else if (line.name == "END") {
      const std::string name = Upper(line.value);
      if (open.empty()) {
        throw IcsError(logical.line, "At " + at + ", " + Quoted(logical.text) + " closes nothing.");
      }
      // END compares its upper-cased value with the innermost open name, so end:vtodo closes
      // BEGIN:VTODO, while an empty END value never matches.
      if (name != open.back().name) {
        throw IcsError(logical.line, "At " + at + ", " + Quoted(logical.text) + " does not close " +
                                         Describe(open.back()) + ": the file is damaged or cut.");
      }
      IcsComponent done = std::move(open.back());
      open.pop_back();
      done.end_line = logical.line;
      // A closed VCALENDAR becomes a result; any other component joins its parent's children, in
      // file order.
      if (open.empty()) {
        calendars.push_back(std::move(done));
      } else {
        open.back().children.push_back(std::move(done));
      }
    } else {
      // A property with no open component: before the first calendar, the file is of another kind;
      // after one, it is a stray line.
      if (open.empty()) {
        if (calendars.empty()) {
          throw IcsError(logical.line, "The file is not an iCalendar file: it begins with " +
                                           Quoted(logical.text) + ", not BEGIN:VCALENDAR.");
        }
        throw IcsError(logical.line, "At " + at + ", " + Quoted(logical.text) +
                                         " stands after the end of the calendar.");
      }
      open.back().properties.push_back(std::move(line));
    }
  }
  // Reached only when every line was read. The error names the last logical line, and the item is
  // chosen as for a bad line.
  if (!open.empty()) {
    const int last = lines.back().line;
    const IcsComponent& inside = open.size() > 1 ? open[1] : open[0];
    throw IcsError(last, "The file ends at line " + std::to_string(last) + " inside " +
                             Describe(inside) + ": it is cut short.");
  }
  return calendars;
}

}  // namespace plenara::ics
