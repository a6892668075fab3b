// vdbsql: an interactive SQL shell over a VellixDB database, built on the
// engine's C interface (vellixdb.h) alone.
//
//   vdbsql [--create] [--csv] [--iso] [--password TEXT] [-c SQL] PATH
//
// Statements end with ";" and may span lines. On a terminal the lines are
// edited with libedit and kept in a history; otherwise they are read from
// standard input. Lines that start with "." (outside a statement) are the
// shell's own commands (.help lists them). Exit status: 0 when every
// statement and command succeeded, 1 when one failed, 2 for a wrong command
// line or a database that cannot be opened.
//
// Texts: the terminal speaks UTF-8; statements go to the engine as UTF-16,
// and the engine's 8-bit texts (Windows-1252) come back as UTF-8.
#include <editline/readline.h>
#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "vellixdb.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kMaxReadDepth = 16;

const char* const kUsage =
    "usage: vdbsql [--create] [--csv] [--iso] [--password TEXT] [-c SQL] PATH\n"
    "  PATH        a single-file database or a directory of table files\n"
    "  --create    make PATH a new, empty single-file database first\n"
    "  --csv       print results as CSV (RFC 4180) instead of aligned columns\n"
    "  --iso       print dates and timestamps as yyyy-mm-dd and yyyy-mm-dd hh:nn\n"
    "  --password TEXT, --password=TEXT\n"
    "              the password of the tables created with one\n"
    "  -c SQL      run SQL (statements ending with \";\", or dot commands) and exit\n"
    "  --help      print this text and exit\n"
    "  --version   print the version and exit\n"
    "Without -c, statements are read from the terminal (with line editing and\n"
    "history) or from standard input. Enter .help for the shell's commands.\n";

const char* const kHelp =
    "Statements end with \";\" and may span lines.\n"
    ".tables            list the tables\n"
    ".schema [TABLE]    the CREATE TABLE and CREATE INDEX statements that make\n"
    "                   the table (every table without TABLE)\n"
    ".indexes TABLE     the table's indexes and their keys\n"
    ".check             check the integrity of the database\n"
    ".read FILE         run the statements and commands of a file\n"
    ".mode table|csv    print results as aligned columns or as CSV\n"
    ".password          read the password of protected tables (not shown)\n"
    ".plan on|off       after each statement, how it reached its records\n"
    "EXPLAIN SELECT ...; the plan of a query instead of its rows\n"
    ".help              this text\n"
    ".quit              leave (so does end of input, Ctrl+D on a terminal)\n";

// The password of the tables created with one: the engine asks for it when
// a statement opens such a table.
std::string g_password;

int16_t GivePassword(int16_t, const char*, char* password, int32_t*) {
  if (g_password.empty()) return 1;
  std::snprintf(password, 41, "%s", g_password.c_str());
  return 0;
}

// A line from the terminal with its echo off; false without a terminal.
bool ReadHidden(const char* prompt, std::string& out) {
  const bool own = isatty(STDIN_FILENO) == 0;
  const int fd = own ? ::open("/dev/tty", O_RDWR | O_CLOEXEC) : STDIN_FILENO;
  if (fd < 0) return false;
  termios saved{};
  const bool terminal = ::tcgetattr(fd, &saved) == 0;
  if (terminal) {
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  std::fprintf(stderr, "%s", prompt);
  std::fflush(stderr);
  out.clear();
  char c = 0;
  bool read_any = false;
  while (::read(fd, &c, 1) == 1 && c != '\n') {
    out.push_back(c);
    read_any = true;
  }
  if (terminal) ::tcsetattr(fd, TCSAFLUSH, &saved);
  std::fprintf(stderr, "\n");
  if (own) ::close(fd);
  if (!out.empty() && out.back() == '\r') out.pop_back();
  return terminal && (read_any || c == '\n');
}

// Ctrl+C at the prompt: the line (and the statement begun) is dropped.
volatile sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) {
  g_interrupted = 1;
}

// --- Texts -----------------------------------------------------------------

// Unicode of the Windows-1252 bytes 0x80 .. 0x9F (the five it leaves
// undefined stand for the C1 controls of the same number).
const char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// An engine text (Windows-1252) as UTF-8.
std::string FromAnsi(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    AppendUtf8(out, b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char32_t{b});
  }
  return out;
}

// A wide engine text (UTF-16) as UTF-8.
std::string FromWide(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    AppendUtf8(out, c);
  }
  return out;
}

// UTF-8 as UTF-16. A byte that starts no valid sequence is taken as a
// Windows-1252 character, so that text in that code page also works.
std::u16string ToWide(const std::string& text) {
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    const size_t extra = b >= 0xC2 && b < 0xE0   ? 1
                         : b >= 0xE0 && b < 0xF0 ? 2
                         : b >= 0xF0 && b < 0xF5 ? 3
                                                 : 0;
    char32_t c = b & (extra == 1 ? 0x1F : extra == 2 ? 0x0F : 0x07);
    // The sequence's last byte must be in the text.
    bool valid = extra > 0 && i + extra < text.size();
    for (size_t k = 1; valid && k <= extra; ++k) {
      const auto n = static_cast<unsigned char>(text[i + k]);
      valid = (n & 0xC0) == 0x80;
      c = (c << 6) | (n & 0x3F);
    }
    const char32_t lowest = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
    if (!valid || c < lowest || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
      out.push_back(b < 0xA0 ? kCp1252High[b - 0x80] : char16_t{b});
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    i += extra + 1;
  }
  return out;
}

// Columns a UTF-8 text takes on a terminal: East Asian wide characters two,
// combining marks and other zero-width characters none, as the C library's
// Unicode tables say; an emoji sequence (skin tone modifiers, emoji joined by
// U+200D) takes the columns of its first emoji, as terminals draw it. A byte
// that starts no valid sequence takes one column.
size_t Width(const std::string& text) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  const locale_t previous = utf8 != locale_t{} ? uselocale(utf8) : locale_t{};
  size_t columns = 0;
  bool joined = false;      // the character before was U+200D
  bool after_wide = false;  // the last drawn character took two columns
  const std::u16string wide = ToWide(text);
  for (size_t i = 0; i < wide.size(); ++i) {
    char32_t c = wide[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      ++i;
    }
    if (c == 0x200D) {
      joined = after_wide;
      continue;
    }
    const bool modifier = c >= 0x1F3FB && c <= 0x1F3FF;
    if ((joined || modifier) && after_wide) {
      joined = false;
      continue;
    }
    joined = false;
    int w = 1;
    if (utf8 != locale_t{}) w = ::wcwidth(static_cast<wchar_t>(c));
    if (w < 0) w = 1;  // a control character shows as something
    if (w > 0) after_wide = w == 2;
    columns += static_cast<size_t>(w);
  }
  if (utf8 != locale_t{}) uselocale(previous);
  return columns;
}

// Line breaks as this system writes them: memos and messages keep CR LF.
std::string UnixLines(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    out.push_back(s[i]);
  }
  return out;
}

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  const size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::vector<std::string> Split(const std::string& s, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// A text in SQL quotes: apostrophes unless it holds one, then double quotes
// (inside which the other quote doubles).
std::string Quoted(const std::string& text) {
  const char q = text.find('\'') == std::string::npos ? '\'' : '"';
  std::string out(1, q);
  for (const char c : text) {
    out.push_back(c);
    if (c == q) out.push_back(c);
  }
  out.push_back(q);
  return out;
}

// --- Statements in the input -----------------------------------------------

// One statement of a source text: its text without the ending ";" and where
// it starts (row and column from 1).
struct Piece {
  std::string text;
  int row = 1;
  int column = 1;
};

// Whether a text holds more than blanks and comments.
bool HasStatement(const std::string& text);

// Cuts source text into statements at the ";" that stand outside quotes and
// comments ("//" to the end of the line, "/*" to "*/"), keeping where each
// starts.
class Splitter {
 public:
  // The row of the next line added.
  void StartRow(int row) {
    row_ = row;
    column_ = 1;
  }
  // Adds a line (without its line break).
  void Add(const std::string& line) {
    for (const char c : line) Step(c);
    Step('\n');
  }
  // Complete statements found so far.
  std::vector<Piece> Take() { return std::move(done_); }
  // Whether a statement is begun and not yet ended.
  bool Pending() const { return HasStatement(buffer_); }
  // The begun statement, at the end of the input.
  Piece Rest() {
    Piece p{buffer_, start_row_, start_column_};
    Reset();
    return p;
  }
  // Forgets what was begun (comments only, say).
  void Reset() {
    buffer_.clear();
    state_ = State::kText;
  }

 private:
  void Step(char c) {
    const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    if (buffer_.empty() && blank) {
      // Blanks before a statement belong to none.
      Advance(c);
      return;
    }
    if (buffer_.empty()) {
      start_row_ = row_;
      start_column_ = column_;
    }
    const char prev = buffer_.empty() ? '\0' : buffer_.back();
    buffer_.push_back(c);
    switch (state_) {
      case State::kText:
        if (c == '\'' || c == '"') {
          quote_ = c;
          state_ = State::kQuoted;
        } else if (c == '/' && prev == '/') {
          state_ = State::kLineComment;
        } else if (c == '*' && prev == '/') {
          state_ = State::kBlockComment;
          star_ = false;
          Advance(c);
          return;
        } else if (c == ';') {
          buffer_.pop_back();
          if (HasStatement(buffer_)) done_.push_back({buffer_, start_row_, start_column_});
          buffer_.clear();
        }
        break;
      case State::kQuoted:
        // A doubled quote is one quote inside the text: the state flips
        // out and straight back in.
        if (c == quote_) state_ = State::kText;
        break;
      case State::kLineComment:
        if (c == '\n') state_ = State::kText;
        break;
      case State::kBlockComment:
        if (c == '/' && star_) state_ = State::kText;
        star_ = c == '*';
        break;
    }
    Advance(c);
  }
  // Columns count as the engine counts them: UTF-16 units.
  void Advance(char c) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '\n') {
      ++row_;
      column_ = 1;
    } else if ((b & 0xC0) != 0x80) {
      column_ += b >= 0xF0 ? 2 : 1;
    }
  }

  enum class State { kText, kQuoted, kLineComment, kBlockComment };
  State state_ = State::kText;
  char quote_ = 0;
  bool star_ = false;
  std::string buffer_;
  int row_ = 1;
  int column_ = 1;
  int start_row_ = 1;
  int start_column_ = 1;
  std::vector<Piece> done_;
};

// The first word of a statement (after blanks, comments and brackets).
std::string FirstWord(const std::string& text) {
  size_t i = 0;
  for (;;) {
    while (i < text.size() && (std::isspace(static_cast<unsigned char>(text[i])) || text[i] == '('))
      ++i;
    if (text.compare(i, 2, "//") == 0) {
      i = text.find('\n', i);
      if (i == std::string::npos) return {};
    } else if (text.compare(i, 2, "/*") == 0) {
      i = text.find("*/", i + 2);
      if (i == std::string::npos) return {};
      i += 2;
    } else {
      break;
    }
  }
  size_t j = i;
  while (j < text.size() && std::isalpha(static_cast<unsigned char>(text[j]))) ++j;
  return Upper(text.substr(i, j - i));
}

bool HasStatement(const std::string& text) {
  size_t i = 0;
  for (;;) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i >= text.size()) return false;
    if (text.compare(i, 2, "//") == 0) {
      i = text.find('\n', i);
      if (i == std::string::npos) return false;
    } else if (text.compare(i, 2, "/*") == 0) {
      i = text.find("*/", i + 2);
      if (i == std::string::npos) return false;
      i += 2;
    } else {
      return true;
    }
  }
}

// --- Results ---------------------------------------------------------------

enum class Mode { kTable, kCsv };

// Characters of a blob's hex text the table shows: "0x" and 32 bytes.
constexpr size_t kBlobShown = 2 + 2 * 32;

struct Column {
  std::string name;
  int16_t type = 0;
};

// Dates and timestamps in ISO 8601's forms ("yyyy-mm-dd", "yyyy-mm-dd
// hh:nn:ss.zzz") instead of the engine's ("dd.mm.yyyy", with "_" before a
// time): --iso.
bool g_iso = false;

std::string IsoForm(const std::string& text) {
  const bool date = text.size() >= 10 && text[2] == '.' && text[5] == '.' &&
                    std::all_of(text.begin(), text.begin() + 10,
                                [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
  if (!date) return text;
  std::string out = text.substr(6, 4) + "-" + text.substr(3, 2) + "-" + text.substr(0, 2);
  if (text.size() > 11 && (text[10] == '_' || text[10] == ' ')) out += " " + text.substr(11);
  return out;
}

// The columns of a cursor and the text of each value of its current row:
// NULL as std::nullopt-like empty flag.
class RowReader {
 public:
  explicit RowReader(int16_t cursor) : cursor_(cursor) {
    const int16_t count = EngGetColumnCount(cursor);
    for (int16_t i = 1; i <= count; ++i) {
      VdbFieldInfo info{};
      EngGetColumnInfo(cursor, i, &info);
      columns_.push_back({FromAnsi(info.name), EngGetColumnType(cursor, i)});
      raw_names_.push_back(info.name);
    }
    const int32_t size = EngGetRecordBufferSize(cursor);
    row_.assign(static_cast<size_t>(std::max(size, 0)) + 8, 0);
  }

  const std::vector<Column>& columns() const { return columns_; }

  // Reads the current row; false when it cannot be read.
  bool Read(std::vector<std::string>& values, std::vector<bool>& nulls) {
    values.assign(columns_.size(), std::string());
    nulls.assign(columns_.size(), false);
    if (EngGetRecord(cursor_, row_.data()) < 0) return false;
    for (size_t i = 0; i < columns_.size(); ++i) {
      bool is_null = false;
      values[i] = Value(static_cast<int16_t>(i + 1), columns_[i].type, is_null);
      nulls[i] = is_null;
      if (g_iso && (columns_[i].type == VDB_TYPE_DATE || columns_[i].type == VDB_TYPE_DATETIME ||
                    columns_[i].type == VDB_TYPE_COMPUTED)) {
        values[i] = IsoForm(values[i]);
      }
    }
    return true;
  }

 private:
  std::string Value(int16_t column, int16_t type, bool& is_null) {
    int16_t null_flag = 0;
    switch (type) {
      case VDB_TYPE_AUTOINC:
      case VDB_TYPE_LINK: {
        int32_t v = 0;
        if (EngGetColumnValue(cursor_, row_.data(), 0, column, VDB_VALUE_INT32, &v, sizeof v,
                              &null_flag) < 0) {
          break;
        }
        // A link to no record is none.
        is_null = null_flag != 0 || (type == VDB_TYPE_LINK && v == 0);
        return is_null ? std::string() : std::to_string(v);
      }
      case VDB_TYPE_MEMO:
      case VDB_TYPE_WIDEMEMO: {
        int32_t ref = 0;
        EngGetColumnValue(cursor_, row_.data(), 0, column, VDB_VALUE_INT32, &ref, sizeof ref,
                          &null_flag);
        is_null = ref == 0;
        if (is_null) return {};
        if (type == VDB_TYPE_WIDEMEMO)
          return WideLongText(raw_names_[static_cast<size_t>(column - 1)]);
        return LongText(raw_names_[static_cast<size_t>(column - 1)]);
      }
      case VDB_TYPE_BLOB: {
        int32_t ref = 0;
        EngGetColumnValue(cursor_, row_.data(), 0, column, VDB_VALUE_INT32, &ref, sizeof ref,
                          &null_flag);
        is_null = ref == 0;
        if (is_null) return {};
        return BlobHex(raw_names_[static_cast<size_t>(column - 1)]);
      }
      case VDB_TYPE_WIDESTRING: {
        if (EngGetColumnValue(cursor_, row_.data(), 0, column, VDB_VALUE_WIDE_TEXT, wide_.data(),
                              static_cast<int32_t>(wide_.size() * 2), &null_flag) < 0) {
          break;
        }
        std::u16string text;
        for (size_t i = 0; i < wide_.size() && wide_[i] != 0; ++i) text.push_back(wide_[i]);
        is_null = text.empty() && null_flag != 0;
        return FromWide(text);
      }
      case VDB_TYPE_RELATION:
        is_null = true;
        return {};
      default:
        break;
    }
    // A computed column of wide text gives it as wide text.
    if (type == VDB_TYPE_COMPUTED &&
        EngGetColumnValue(cursor_, row_.data(), 0, column, VDB_VALUE_WIDE_TEXT, wide_.data(),
                          static_cast<int32_t>(wide_.size() * 2), &null_flag) == 0) {
      is_null = null_flag != 0;
      std::u16string text;
      for (size_t i = 0; i < wide_.size() && wide_[i] != 0; ++i) text.push_back(wide_[i]);
      return is_null ? std::string() : FromWide(text);
    }
    if (EngGetColumnValue(cursor_, row_.data(), 0, column, VDB_VALUE_TEXT, text_.data(),
                          static_cast<int32_t>(text_.size()), &null_flag) == 0) {
      // A null boolean or number still has a text ("False", "0"): the
      // flag decides.
      is_null = null_flag != 0;
      return is_null ? std::string() : FromAnsi(text_.data());
    }
    // A computed column of a kind without a text form: a number.
    int64_t whole = 0;
    if (EngGetColumnValue(cursor_, row_.data(), 0, column, VDB_VALUE_INT64, &whole, sizeof whole,
                          &null_flag) == 0) {
      is_null = null_flag != 0;
      return is_null ? std::string() : std::to_string(whole);
    }
    double real = 0;
    if (EngGetColumnValue(cursor_, row_.data(), 0, column, VDB_VALUE_FLOAT, &real, sizeof real,
                          &null_flag) == 0) {
      is_null = null_flag != 0;
      // The fewest digits that read back as the same number, as the
      // library writes the text of a float column.
      char text[64];
      const bool plain = std::fabs(real) < 1e21 && (real == 0 || std::fabs(real) >= 1e-7);
      const auto r =
          std::to_chars(text, text + sizeof text, real,
                        plain ? std::chars_format::fixed : std::chars_format::scientific);
      return is_null || r.ec != std::errc() ? std::string() : std::string(text, r.ptr);
    }
    is_null = true;
    return {};
  }

  // The content of a wide memo column of the current row: its UTF-16 bytes
  // read in chunks by the column's name.
  std::string WideLongText(const std::string& name) {
    if (EngReadMemoBegin(cursor_, name.c_str()) < 0) return {};
    std::string bytes;
    char chunk[4096];
    for (int32_t n; (n = EngReadMemoChunk(cursor_, chunk, sizeof chunk)) > 0;)
      bytes.append(chunk, n);
    EngReadMemoEnd(cursor_);
    std::u16string text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
      text[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                      static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    return UnixLines(FromWide(text));
  }

  // The content of a memo column of the current row, read by its name.
  std::string LongText(const std::string& name) {
    // The buffer grows until the whole text fits.
    for (;;) {
      if (EngGetValueText(cursor_, name.c_str(), memo_.data(), static_cast<int32_t>(memo_.size())) <
          0) {
        return {};
      }
      const size_t length = std::strlen(memo_.data());
      if (length + 1 < memo_.size() || memo_.size() >= (size_t{1} << 30)) break;
      memo_.assign(memo_.size() * 4, 0);
    }
    return UnixLines(FromAnsi(memo_.data()));
  }

  // The bytes of a blob column of the current row as "0x" and two hex
  // digits a byte, read in chunks by the column's name.
  std::string BlobHex(const std::string& name) {
    const int32_t length = EngReadBlobBegin(cursor_, name.c_str());
    if (length < 0) return "(unreadable: " + std::to_string(length) + ")";
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex = "0x";
    hex.reserve(2 + 2 * static_cast<size_t>(length));
    unsigned char chunk[4096];
    for (int32_t n; (n = EngReadBlobChunk(cursor_, chunk, sizeof chunk)) > 0;) {
      for (int32_t i = 0; i < n; ++i) {
        hex.push_back(kDigits[chunk[i] >> 4]);
        hex.push_back(kDigits[chunk[i] & 0x0F]);
      }
    }
    EngReadBlobEnd(cursor_);
    return hex;
  }

  int16_t cursor_;
  std::vector<Column> columns_;
  std::vector<std::string> raw_names_;
  std::vector<uint8_t> row_;
  std::vector<char> text_ = std::vector<char>(4096);
  std::vector<VdbWideChar> wide_ = std::vector<VdbWideChar>(32768);
  std::vector<char> memo_ = std::vector<char>(1 << 16);
};

bool IsNumberType(int16_t type) {
  switch (type) {
    case VDB_TYPE_SMALLINT:
    case VDB_TYPE_FLOAT:
    case VDB_TYPE_BYTE:
    case VDB_TYPE_AUTOINC:
    case VDB_TYPE_LINK:
    case VDB_TYPE_INTEGER:
    case VDB_TYPE_LARGEINT:
      return true;
    default:
      return false;
  }
}

bool LooksNumeric(const std::string& s) {
  if (s.empty()) return true;
  char* end = nullptr;
  std::strtod(s.c_str(), &end);
  return end != nullptr && *end == '\0';
}

// A value on one line of the table: line breaks and tabs shown as escapes.
std::string OneLine(const std::string& s) {
  std::string out;
  for (const char c : s) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string CsvField(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string out = "\"";
  for (const char c : s) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  return out + "\"";
}

void PrintCsvRow(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += ",";
    line += CsvField(fields[i]);
  }
  line += "\r\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
}

// Rows as aligned columns under a header, numbers to the right.
void PrintTable(const std::vector<std::string>& header, const std::vector<bool>& right,
                const std::vector<std::vector<std::string>>& rows) {
  std::vector<size_t> width(header.size());
  for (size_t i = 0; i < header.size(); ++i) width[i] = Width(header[i]);
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], Width(row[i]));
  }
  auto line = [&](const std::vector<std::string>& cells, bool align) {
    std::string out;
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) out += " | ";
      const std::string pad(width[i] - Width(cells[i]), ' ');
      const bool last = i + 1 == cells.size();
      if (align && right[i]) {
        out += pad + cells[i];
      } else {
        out += cells[i];
        if (!last) out += pad;
      }
    }
    out.erase(out.find_last_not_of(' ') + 1);
    std::printf("%s\n", out.c_str());
  };
  line(header, false);
  std::string rule;
  for (size_t i = 0; i < width.size(); ++i) {
    if (i > 0) rule += "-+-";
    rule += std::string(width[i], '-');
  }
  std::printf("%s\n", rule.c_str());
  for (const auto& row : rows) line(row, true);
  std::printf("(%zu row%s)\n", rows.size(), rows.size() == 1 ? "" : "s");
}

// --- The shell -------------------------------------------------------------

class Shell {
 public:
  Shell(std::string path, Mode mode) : path_(std::move(path)), mode_(mode) {}
  ~Shell() { Close(); }

  // 0, or the exit status of a database that cannot be opened.
  int Open(bool create) {
    if (create) {
      const int16_t r = EngCreateDatabase(path_.c_str());
      if (r < 0) {
        std::fprintf(stderr, "vdbsql: cannot create %s: %s\n", path_.c_str(), ErrorText(r).c_str());
        return kExitUsage;
      }
    }
    session_ = EngCreateSession();
    if (session_ <= 0) {
      std::fprintf(stderr, "vdbsql: %s\n", ErrorText(session_).c_str());
      return kExitUsage;
    }
    if (!OpenDatabase()) return kExitUsage;
    return 0;
  }

  bool Failed() const { return failed_; }
  bool Quit() const { return quit_; }

  // Runs a whole text (a file, standard input, -c): statements and dot
  // commands. `name` is the file's for messages, empty otherwise.
  void RunText(const std::string& text, const std::string& name) {
    Source source{name, Split(text, '\n')};
    Splitter splitter;
    for (size_t i = 0; i < source.lines.size() && !quit_; ++i) {
      std::string line = source.lines[i];
      if (!line.empty() && line.back() == '\r') line.pop_back();
      splitter.StartRow(static_cast<int>(i) + 1);
      if (!splitter.Pending() && Trim(line).rfind('.', 0) == 0) {
        Command(Trim(line));
        continue;
      }
      splitter.Add(line);
      for (const Piece& p : splitter.Take()) {
        Run(p, source);
        if (quit_) break;
      }
    }
    if (splitter.Pending() && !quit_) Run(splitter.Rest(), source);
  }

  // Reads from the terminal with line editing and history.
  void Interactive() {
    const std::string history = HistoryFile();
    using_history();
    stifle_history(1000);
    if (!history.empty()) read_history(history.c_str());
    std::printf("vdbsql on %s. Statements end with \";\"; .help for more.\n", path_.c_str());
    Source source;
    Splitter splitter;
    struct sigaction interrupt = {};
    interrupt.sa_handler = OnInterrupt;
    sigemptyset(&interrupt.sa_mask);
    sigaction(SIGINT, &interrupt, nullptr);
    while (!quit_) {
      g_interrupted = 0;
      char* got = readline(splitter.Pending() ? "   ...> " : "vdbsql> ");
      if (got == nullptr) {
        std::printf("\n");
        if (g_interrupted == 0) break;
        source.lines.clear();
        splitter.Reset();
        continue;
      }
      std::string line = got;
      std::free(got);
      if (!Trim(line).empty()) add_history(line.c_str());
      if (!splitter.Pending()) {
        // Each statement counts its rows from its own first line.
        source.lines.clear();
        splitter.Reset();
        if (Trim(line).rfind('.', 0) == 0) {
          Command(Trim(line));
          continue;
        }
      }
      source.lines.push_back(line);
      splitter.StartRow(static_cast<int>(source.lines.size()));
      splitter.Add(line);
      for (const Piece& p : splitter.Take()) {
        Run(p, source);
        if (quit_) break;
      }
      if (!splitter.Pending()) {
        source.lines.clear();
        splitter.Reset();
      }
    }
    if (splitter.Pending() && !quit_) Run(splitter.Rest(), source);
    if (!history.empty()) write_history(history.c_str());
  }

 private:
  struct Source {
    std::string name;
    std::vector<std::string> lines;
  };

  bool OpenDatabase() {
    const int16_t r = EngOpenDatabase(session_, path_.c_str(), 0);
    if (r < 0) {
      std::fprintf(stderr, "vdbsql: cannot open %s: %s\n", path_.c_str(), Failure(r).c_str());
      return false;
    }
    // Other users of the database see who holds a lock.
    VdbSessionParams params;
    EngGetDefaultSessionParams(&params);
    const char* user = std::getenv("USER");
    std::snprintf(params.user_name, sizeof params.user_name, "%s",
                  user != nullptr && *user != '\0' ? user : "vdbsql");
    params.lock_paths[0] = '\0';
    EngSetSessionParams(session_, &params);
    EngSetPasswordCallback(session_, GivePassword);
    statement_ = EngCreateStatement(session_);
    return statement_ > 0;
  }

  void Close() {
    if (session_ <= 0) return;
    if (statement_ > 0) EngFreeStatement(statement_);
    statement_ = 0;
    EngCloseAll(session_);
    EngCloseFiles(session_);
    EngFreeSession(session_);
    session_ = 0;
  }

  std::string ErrorText(int16_t code) const {
    char text[256] = {};
    EngGetErrorText(code, text, sizeof text);
    return FromAnsi(text);
  }

  // The interface's text of a code and the engine's message behind it.
  std::string Failure(int32_t code) {
    uint16_t engine = 0;
    char message[1024] = {};
    EngGetLastError(session_, &engine, message, sizeof message);
    std::string text = ErrorText(static_cast<int16_t>(code));
    if (engine != 0 && message[0] != '\0') text += ": " + FromAnsi(message);
    return text;
  }

  void Error(const std::string& where, const std::string& text) {
    failed_ = true;
    std::fflush(stdout);
    std::fprintf(stderr, "Error%s: %s\n", where.empty() ? "" : (" in " + where).c_str(),
                 UnixLines(text).c_str());
  }

  // Runs one statement and prints its result or its error.
  void Run(const Piece& piece, const Source& source) {
    // Blanks before the statement keep the rows and columns the engine
    // reports those of the source.
    std::string text(static_cast<size_t>(piece.row - 1), '\n');
    text += std::string(static_cast<size_t>(piece.column - 1), ' ');
    text += piece.text;
    // EXPLAIN before a SELECT runs it for its plan; blanks keep the places.
    const bool explain = FirstWord(piece.text) == "EXPLAIN";
    if (explain) {
      std::string lower = text;
      for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      text.replace(lower.find("explain"), 7, 7, ' ');
      if (FirstWord(text) != "SELECT") {
        Error(source.name,
              "EXPLAIN shows the plan of a SELECT; .plan on shows how other statements ran");
        return;
      }
    }
    const std::u16string wide = ToWide(text);
    int32_t r = EngPrepare(statement_, reinterpret_cast<const VdbWideChar*>(wide.c_str()));
    if (r >= 0) r = EngExecute(statement_, 0);
    if (r < 0) {
      SqlError(static_cast<int16_t>(r), source);
      EngUnprepare(statement_);
      return;
    }
    const std::string word = FirstWord(text);
    const int16_t cursor = EngGetResultCursor(statement_);
    if (explain) {
      // The plan instead of the rows.
      if (cursor > 0) EngCloseCursor(cursor);
      PrintPlan();
    } else if (cursor > 0) {
      Print(cursor);
      EngCloseCursor(cursor);
    } else if (word == "INSERT" || word == "UPDATE" || word == "DELETE") {
      const char* done = word == "INSERT" ? "inserted" : word == "UPDATE" ? "updated" : "deleted";
      std::printf("%d row%s %s.\n", r, r == 1 ? "" : "s", done);
    }
    if (show_plan_ && !explain) PrintPlan();
    EngUnprepare(statement_);
    std::fflush(stdout);
  }

  void PrintPlan() {
    std::vector<char> plan(1024, 0);
    int32_t n = EngGetStatementPlan(statement_, plan.data(), static_cast<int32_t>(plan.size()));
    if (n >= static_cast<int32_t>(plan.size())) {
      plan.assign(static_cast<size_t>(n) + 1, 0);
      n = EngGetStatementPlan(statement_, plan.data(), static_cast<int32_t>(plan.size()));
    }
    if (n <= 0) return;
    for (const std::string& line : Split(plan.data(), '\n')) {
      std::printf("plan: %s\n", FromAnsi(line).c_str());
    }
  }

  void SqlError(int16_t code, const Source& source) {
    int16_t row = 0;
    int16_t column = 0;
    if (code == VDB_SQL_SYNTAX) EngGetErrorPosition(statement_, &row, &column);
    uint16_t engine = 0;
    char message[1024] = {};
    EngGetLastError(session_, &engine, message, sizeof message);
    std::string text;
    if (code == VDB_SQL_SYNTAX) {
      // The engine's message names the row and column; the interface's
      // text does when the engine gave none.
      if (message[0] != '\0') {
        text = FromAnsi(message);
      } else {
        char formatted[300];
        std::snprintf(formatted, sizeof formatted,
                      "The SQL command has an error at row %d, column %d", row, column);
        text = formatted;
      }
    } else {
      text = ErrorText(code);
      if (engine != 0 && message[0] != '\0') text += ": " + FromAnsi(message);
    }
    Error(source.name, text);
    if (row >= 1 && static_cast<size_t>(row) <= source.lines.size() && column >= 1) {
      // The line and a mark under the place.
      std::string line = source.lines[static_cast<size_t>(row - 1)];
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::string mark;
      int at = 1;
      for (size_t i = 0; i < line.size() && at < column; ++i) {
        const auto b = static_cast<unsigned char>(line[i]);
        if ((b & 0xC0) == 0x80) continue;
        mark.push_back(line[i] == '\t' ? '\t' : ' ');
        at += b >= 0xF0 ? 2 : 1;  // the engine counts UTF-16 units
      }
      std::fprintf(stderr, "  %s\n  %s^\n", line.c_str(), mark.c_str());
    }
  }

  void Print(int16_t cursor) {
    RowReader reader(cursor);
    std::vector<std::string> header;
    for (const Column& c : reader.columns()) header.push_back(c.name);
    std::vector<std::string> values;
    std::vector<bool> nulls;
    if (mode_ == Mode::kCsv) {
      PrintCsvRow(header);
      for (int32_t at = EngFirst(cursor); at >= 0; at = EngSkip(cursor, 1)) {
        if (!reader.Read(values, nulls)) break;
        PrintCsvRow(values);
      }
      return;
    }
    std::vector<std::vector<std::string>> rows;
    std::vector<bool> right(header.size(), true);
    for (int32_t at = EngFirst(cursor); at >= 0; at = EngSkip(cursor, 1)) {
      if (!reader.Read(values, nulls)) break;
      for (size_t i = 0; i < values.size(); ++i) {
        // A long blob is cut in the table; CSV has it whole.
        if (reader.columns()[i].type == VDB_TYPE_BLOB && values[i].size() > kBlobShown) {
          values[i] = values[i].substr(0, kBlobShown) + "...";
        }
        values[i] = OneLine(values[i]);
      }
      rows.push_back(values);
    }
    for (size_t i = 0; i < header.size(); ++i) {
      const int16_t type = reader.columns()[i].type;
      if (IsNumberType(type)) continue;
      bool numeric = type == VDB_TYPE_COMPUTED;
      for (const auto& row : rows) numeric = numeric && LooksNumeric(row[i]);
      right[i] = numeric;
    }
    PrintTable(header, right, rows);
  }

  // --- Dot commands ---

  void Command(const std::string& line) {
    std::istringstream in(line);
    std::string name;
    in >> name;
    std::vector<std::string> args;
    for (std::string a; in >> a;) args.push_back(a);
    if (name == ".quit" || name == ".exit") {
      quit_ = true;
    } else if (name == ".help") {
      std::printf("%s", kHelp);
    } else if (name == ".tables" && args.empty()) {
      for (const std::string& t : Tables()) std::printf("%s\n", t.c_str());
    } else if (name == ".schema" && args.size() <= 1) {
      if (args.empty()) {
        for (const std::string& t : Tables()) {
          if (t.size() < 4 || t.compare(t.size() - 4, 4, ".rel") != 0) Schema(t);
        }
      } else {
        Schema(args[0]);
      }
    } else if (name == ".indexes" && args.size() == 1) {
      Indexes(args[0]);
    } else if (name == ".check" && args.empty()) {
      Check();
    } else if (name == ".read" && args.size() == 1) {
      Read(args[0]);
    } else if (name == ".mode" && args.size() == 1 && (args[0] == "table" || args[0] == "csv")) {
      mode_ = args[0] == "csv" ? Mode::kCsv : Mode::kTable;
    } else if (name == ".plan" && args.size() == 1 && (args[0] == "on" || args[0] == "off")) {
      show_plan_ = args[0] == "on";
    } else if (name == ".password" && args.empty()) {
      std::string password;
      if (!ReadHidden("Password: ", password)) {
        Error("", "no terminal to read the password from (use --password)");
      } else {
        g_password = password;
      }
    } else {
      Error("", "unknown or malformed command \"" + line + "\" (.help lists the commands)");
    }
    std::fflush(stdout);
  }

  std::vector<std::string> Tables() {
    std::vector<char> names(4096, 0);
    int32_t n = EngGetTableNames(session_, names.data(), static_cast<int32_t>(names.size()));
    if (n >= static_cast<int32_t>(names.size())) {
      names.assign(static_cast<size_t>(n) + 1, 0);
      n = EngGetTableNames(session_, names.data(), static_cast<int32_t>(names.size()));
    }
    if (n < 0) {
      Error("", Failure(n));
      return {};
    }
    return n == 0 ? std::vector<std::string>() : Split(names.data(), ',');
  }

  // An open table for a question about it: the session's own opening when
  // it has one, else one of its own (closed again by Done).
  struct TableUse {
    int16_t relation = 0;
    bool own = false;
  };
  TableUse Use(const std::string& table) {
    TableUse use;
    use.relation = EngFindTable(session_, table.c_str());
    if (use.relation > 0) return use;
    use.relation = EngOpenTable(session_, table.c_str(), "", 0, VDB_RIGHT_READ, 0);
    use.own = use.relation > 0;
    if (use.relation <= 0) Error("", "table " + table + ": " + Failure(use.relation));
    return use;
  }
  void Done(const TableUse& use) {
    if (use.own) EngCloseTable(use.relation);
  }

  struct IndexInfo {
    std::string name;
    std::string key;
    bool unique = false;
  };
  std::vector<IndexInfo> IndexesOf(int16_t relation) {
    std::vector<char> names(8192, 0);
    EngGetIndexNames(relation, names.data(), static_cast<int32_t>(names.size()));
    std::vector<IndexInfo> out;
    for (const std::string& n : Split(names.data(), ',')) {
      if (Trim(n).empty()) continue;
      IndexInfo info;
      info.name = Trim(n);
      char key[1024] = {};
      const int16_t r = EngGetIndexDefinition(relation, info.name.c_str(), key, sizeof key, 2, 0);
      if (r < 0) {
        Error("", "index " + info.name + ": " + Failure(r));
        continue;
      }
      info.key = key;
      info.unique = r == 1;
      out.push_back(info);
    }
    return out;
  }

  void Indexes(const std::string& table) {
    const TableUse use = Use(table);
    if (use.relation <= 0) return;
    std::vector<std::vector<std::string>> rows;
    for (const IndexInfo& i : IndexesOf(use.relation)) {
      rows.push_back({FromAnsi(i.name), FromAnsi(i.key), i.unique ? "yes" : "no"});
    }
    Done(use);
    PrintTable({"Index", "Key", "Unique"}, {false, false, false}, rows);
  }

  // Texts, memos, blobs and links tell null by their value (empty, none),
  // not by a flag of their own: NOT NULL makes no difference to them.
  static bool HasNullFlag(uint16_t type) {
    switch (type) {
      case VDB_TYPE_CHAR:
      case VDB_TYPE_STRING:
      case VDB_TYPE_MEMO:
      case VDB_TYPE_AUTOINC:
      case VDB_TYPE_LINK:
      case VDB_TYPE_BLOB:
      case VDB_TYPE_RELATION:
      case VDB_TYPE_WIDESTRING:
      case VDB_TYPE_WIDEMEMO:
        return false;
      default:
        return true;
    }
  }

  static std::string TypeText(const VdbFieldInfo& f) {
    const std::string size = std::to_string(f.size);
    switch (f.type) {
      case VDB_TYPE_CHAR:
      case VDB_TYPE_STRING:
        return "VARCHAR(" + size + ")";
      case VDB_TYPE_SMALLINT:
        return "SMALLINT";
      case VDB_TYPE_FLOAT:
        return "FLOAT PRECISION(" + size + ")";
      case VDB_TYPE_BYTE:
        return "BYTE";
      case VDB_TYPE_BOOLEAN:
        return "BOOLEAN";
      case VDB_TYPE_DATE:
        return "DATE";
      case VDB_TYPE_MEMO:
        return "LONGVARCHAR";
      case VDB_TYPE_ENUM: {
        std::string list;
        for (const std::string& v : Split(f.details, ',')) {
          if (!list.empty()) list += ", ";
          list += Quoted(v);
        }
        return "ENUM(" + list + ")";
      }
      case VDB_TYPE_AUTOINC:
        return "AUTOINC(" + Quoted(f.details) + ")" +
               ((f.flags & VDB_FIELD_NULLABLE) != 0 ? " UNIQUE" : "");
      case VDB_TYPE_LINK:
        return "LINK(" + Quoted(f.details) + ")";
      case VDB_TYPE_BLOB:
        return "LONGVARBINARY";
      case VDB_TYPE_RELATION:
        return "RELATION(" + Quoted(f.details) + ")";
      case VDB_TYPE_TIME:
        return "TIME";
      case VDB_TYPE_INTEGER:
        return "INTEGER";
      case VDB_TYPE_DATETIME:
        return "TIMESTAMP";
      case VDB_TYPE_WIDESTRING:
        return "VARWCHAR(" + size + ")";
      case VDB_TYPE_WIDEMEMO:
        return "LONGVARWCHAR";
      case VDB_TYPE_LARGEINT:
        return "BIGINT";
      case VDB_TYPE_GUID:
        return "GUID";
      default:
        return "UNKNOWN";
    }
  }

  void Schema(const std::string& table) {
    if (table.size() > 4 && table.compare(table.size() - 4, 4, ".rel") == 0) {
      std::printf(
          "// %s is the relation table of a RELATION column: it is made with that\n"
          "// column's table.\n",
          table.c_str());
      return;
    }
    const TableUse use = Use(table);
    if (use.relation <= 0) return;
    const int16_t cursor = EngOpenCursor(use.relation);
    if (cursor <= 0) {
      Error("", "table " + table + ": " + Failure(cursor));
      Done(use);
      return;
    }
    std::string text = "CREATE TABLE " + table + " (";
    std::vector<std::string> notes;
    const int16_t count = EngGetColumnCount(cursor);
    for (int16_t i = 1; i <= count; ++i) {
      VdbFieldInfo f{};
      EngGetColumnInfo(cursor, i, &f);
      text += i > 1 ? ",\n  " : "\n  ";
      text += FromAnsi(f.name) + " " + TypeText(f);
      if (HasNullFlag(f.type) && (f.flags & VDB_FIELD_NULLABLE) == 0) text += " NOT NULL";
      if ((f.flags & VDB_FIELD_CALCULATED) != 0) {
        notes.push_back(FromAnsi(f.name) + " is calculated as " + FromAnsi(f.expression) +
                        ", which SQL cannot state");
      } else if ((f.flags & VDB_FIELD_RANGE) != 0) {
        notes.push_back(FromAnsi(f.name) + " is limited to " + FromAnsi(f.expression) +
                        ", which SQL cannot state");
      }
    }
    EngCloseCursor(cursor);
    text += "\n);\n";
    for (const IndexInfo& i : IndexesOf(use.relation)) {
      std::string name = i.name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ind") == 0) {
        name.resize(name.size() - 4);
      }
      // A key of columns becomes a column list; an expression key has no
      // SQL form.
      std::string columns;
      bool plain = true;
      for (std::string part : Split(i.key, ',')) {
        part = Trim(part);
        const bool descending = !part.empty() && part[0] == '-';
        if (descending) part = Trim(part.substr(1));
        if (!part.empty() && part[0] == '$') part = part.substr(1);
        for (const char c : part) {
          plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '_' ||
                            static_cast<unsigned char>(c) >= 0x80);
        }
        if (part.empty()) plain = false;
        if (!columns.empty()) columns += ", ";
        columns += part + (descending ? " DESC" : "");
      }
      if (plain) {
        text += std::string("CREATE ") + (i.unique ? "UNIQUE " : "") + "INDEX " + FromAnsi(name) +
                " ON " + table + " (" + FromAnsi(columns) + ");\n";
      } else {
        notes.push_back("index " + FromAnsi(i.name) + " has the key " + FromAnsi(i.key) +
                        ", which SQL cannot state");
      }
    }
    Done(use);
    for (const std::string& n : notes) text += "// " + n + "\n";
    std::printf("%s", text.c_str());
  }

  void Check() {
    // The check reads the files: every change is written out first, by
    // closing the database, which is opened again afterwards.
    if (statement_ > 0) EngFreeStatement(statement_);
    statement_ = 0;
    EngCloseAll(session_);
    EngCloseFiles(session_);
    int faults = 0;
    const int16_t r = EngCheckDatabase(
        path_.c_str(),
        [](void* user, int16_t kind, const char* file, const char* position, const char* text) {
          if (kind == 1) ++*static_cast<int*>(user);
          std::string where = file;
          if (*position != 0) where += std::string(where.empty() ? "" : " ") + position;
          std::printf("%s: %s%s%s\n", kind == 1 ? "fault" : "note", where.c_str(),
                      where.empty() ? "" : ": ", text);
        },
        &faults);
    if (r == 0) std::printf("result: clean\n");
    if (r == 1) std::printf("result: damaged, %d fault%s\n", faults, faults == 1 ? "" : "s");
    if (r == 2) std::printf("result: cannot be read as a database\n");
    if (r != 0) {
      Error("", r == 1   ? "the database is damaged"
                : r == 2 ? "the database cannot be read"
                         : ErrorText(r));
    }
    if (!OpenDatabase()) {
      failed_ = true;
      quit_ = true;
    }
  }

  void Read(const std::string& file) {
    if (depth_ >= kMaxReadDepth) {
      Error("", ".read nested too deeply at " + file);
      return;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      Error("", "cannot read " + file + ": " + std::strerror(errno));
      return;
    }
    std::ostringstream text;
    text << in.rdbuf();
    ++depth_;
    RunText(text.str(), file);
    --depth_;
  }

  static std::string HistoryFile() {
    std::string dir;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
      dir = state;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
      dir = std::string(home) + "/.local/state";
    } else {
      return {};
    }
    // The state directory may not exist yet.
    std::string partial;
    for (const std::string& part : Split(dir, '/')) {
      if (part.empty()) continue;
      partial += "/" + part;
      mkdir(partial.c_str(), 0700);
    }
    return dir + "/vdbsql_history";
  }

  std::string path_;
  Mode mode_;
  int16_t session_ = 0;
  int16_t statement_ = 0;
  bool failed_ = false;
  bool quit_ = false;
  bool show_plan_ = false;
  int depth_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  std::string command;
  bool has_command = false;
  bool create = false;
  bool csv = false;
  bool only_paths = false;
  int paths = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (!only_paths && (a == "-h" || a == "--help")) {
      std::printf("%s", kUsage);
      return kExitOk;
    } else if (!only_paths && a == "--version") {
      std::printf("vdbsql %s\n", PLENARA_VERSION);
      return kExitOk;
    } else if (!only_paths && a == "--") {
      only_paths = true;
    } else if (!only_paths && a == "--create") {
      create = true;
    } else if (!only_paths && a == "--csv") {
      csv = true;
    } else if (!only_paths && a == "--iso") {
      g_iso = true;
    } else if (!only_paths && (a == "--password" || a.rfind("--password=", 0) == 0)) {
      if (a == "--password") {
        if (i + 1 >= argc) {
          std::fprintf(stderr, "vdbsql: --password needs the password\n%s", kUsage);
          return kExitUsage;
        }
        g_password = argv[++i];
      } else {
        g_password = a.substr(std::string("--password=").size());
      }
    } else if (!only_paths && a == "-c") {
      if (i + 1 >= argc || has_command) {
        std::fprintf(stderr, "vdbsql: -c needs one text of SQL\n%s", kUsage);
        return kExitUsage;
      }
      command = argv[++i];
      has_command = true;
    } else if (!only_paths && a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "vdbsql: unknown option %s\n%s", a.c_str(), kUsage);
      return kExitUsage;
    } else {
      path = a;
      ++paths;
    }
  }
  if (paths != 1 || path.empty()) {
    std::fprintf(stderr, "%s", kUsage);
    return kExitUsage;
  }
  Shell shell(path, csv ? Mode::kCsv : Mode::kTable);
  if (const int r = shell.Open(create); r != 0) return r;
  if (has_command) {
    shell.RunText(command, "");
  } else if (isatty(STDIN_FILENO)) {
    shell.Interactive();
  } else {
    std::ostringstream text;
    text << std::cin.rdbuf();
    shell.RunText(text.str(), "");
  }
  return shell.Failed() ? kExitFailed : kExitOk;
}
