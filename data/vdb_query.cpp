/*
 * Runs VellixSQL statements through the engine's statement calls and keeps the query's parameter
 * list in step with its text. Changing the SQL closes and unprepares the query, then SqlChanged
 * rescans the names with ParamNames. Prepare creates and prepares an engine statement on the
 * database's session. OpenCursor and ExecSQL prepare on demand, convert each parameter to text
 * with ParamText, execute, and unprepare again when they did the preparing; OpenCursor first
 * copies master fields into unbound parameters. statement_ and statement_session_ are the shared
 * state, and a statement is freed only while its session is still the database's.
 */
#include "data/vdb_query.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "data/code_page.h"
#include "data/date_time.h"
#include "data/errors.h"
#include "data/vdb_database.h"
#include "engine/api/vellixdb.h"

namespace vdb::data {

namespace {

// Lengths must match first; then each byte is compared after std::tolower, so "Prio" matches
// "prio".
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Bytes of 0x80 and above count as name characters, so a UTF-8 letter inside a parameter name does
// not end it.
bool NameChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '_' || u >= 0x80;
}

// Converts to UTF-16 for the engine, raising EDatabaseError that names `what` when the text is not
// valid UTF-8.
std::u16string WideOf(std::string_view text, const std::string& what) {
  std::optional<std::u16string> w = Utf8ToUtf16(text);
  if (!w) throw EDatabaseError(Format("%s is not valid UTF-8 text", {what}));
  return *w;
}

// The returned pointer is only good while `text` lives and is unchanged.
const VdbWideChar* Wide(const std::u16string& text) {
  return reinterpret_cast<const VdbWideChar*>(text.c_str());
}

// Zero-padded to two digits: 5 becomes "05".
std::string TwoDigits(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

}  // namespace

// ---------------------------------------------------------------------------
// Parameters
// ---------------------------------------------------------------------------

TParam* TParams::FindParam(std::string_view name) {
  // Linear scan; the first case-insensitive match wins.
  for (TParam& p : params_) {
    if (SameName(p.Name, name)) return &p;
  }
  return nullptr;
}

TParam& TParams::ParamByName(std::string_view name) {
  TParam* p = FindParam(name);
  if (p == nullptr) throw EDatabaseError(Format("Parameter '%s' not found", {std::string(name)}));
  return *p;
}

std::vector<std::string> TVdbQuery::ParamNames(std::string_view sql) {
  std::vector<std::string> names;
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {
      // A quoted text or name: a colon in it names nothing.
      const size_t end = sql.find(c, i + 1);
      // An unclosed quote swallows the rest of the text.
      i = end == std::string_view::npos ? sql.size() : end + 1;
      continue;
    }
    // A "--" comment runs to the end of its line, so ":comment" after it names no parameter.
    if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      const size_t end = sql.find('\n', i);
      i = end == std::string_view::npos ? sql.size() : end + 1;
      continue;
    }
    // A doubled colon, as in "f::g", is skipped whole so neither colon starts a name.
    if (c == ':' && i + 1 < sql.size() && sql[i + 1] == ':') {
      i += 2;
      continue;
    }
    // A colon starts a name only when the character before it is not a name character: "x:y" names
    // nothing, while "= :b" names "b".
    if (c == ':' && i + 1 < sql.size() && NameChar(sql[i + 1]) &&
        (i == 0 || !NameChar(sql[i - 1]))) {
      size_t end = i + 1;
      while (end < sql.size() && NameChar(sql[end])) ++end;
      std::string name(sql.substr(i + 1, end - i - 1));
      bool known = false;
      // A name already seen in any case is dropped: ":A" followed by ":a" keeps only "A".
      for (const std::string& n : names) known = known || SameName(n, name);
      if (!known) names.push_back(std::move(name));
      i = end;
      continue;
    }
    ++i;
  }
  return names;
}

// Every value reaches the engine as text plus a type code chosen from the variant's kind.
std::pair<std::string, int16_t> TVdbQuery::ParamText(const TParam& param) {
  const TVariant& v = param.Value;
  switch (v.kind()) {
    case TVariant::Kind::Null:
      return {"", VDB_PARAM_NULL};
    case TVariant::Kind::Integer: {
      const int64_t n = v.AsInteger();
      // Integers that fit 32 bits get the integer code: -42 goes as integer, 5000000000 as large
      // int.
      const bool small = n >= INT32_MIN && n <= INT32_MAX;
      return {std::to_string(n), small ? int16_t{VDB_PARAM_INTEGER} : int16_t{VDB_PARAM_LARGEINT}};
    }
    case TVariant::Kind::Float:
      return {PlainDecimal(v.AsFloat()), VDB_PARAM_FLOAT};
    case TVariant::Kind::Boolean:
      return {v.AsBoolean() ? "true" : "false", VDB_PARAM_BOOLEAN};
    case TVariant::Kind::String:
      // A string flagged Blob carries raw bytes and gets the blob code; any other string goes as a
      // wide string.
      return {v.AsString(), param.Blob ? int16_t{VDB_PARAM_BLOB} : int16_t{VDB_PARAM_WIDESTRING}};
    case TVariant::Kind::DateTime: {
      const TDateTime t = v.AsDateTime();
      int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
      DecodeDate(t, year, month, day);
      DecodeTime(t, hour, minute, second, ms);
      // A zero date part with a time goes as "HH:MM" only, dropping seconds. A value with no time
      // goes as padded "DD.MM.YYYY". Anything else goes as day.month.year_HH:MM:SS.mmm with
      // unpadded day and month, e.g. "5.3.2004_14:30:00.000".
      const bool no_time = hour == 0 && minute == 0 && second == 0 && ms == 0;
      if (DatePart(t) == 0 && !no_time) {
        return {TwoDigits(hour) + ":" + TwoDigits(minute), VDB_PARAM_TIME};
      }
      if (no_time) {
        return {TwoDigits(day) + "." + TwoDigits(month) + "." + std::to_string(year),
                VDB_PARAM_DATE};
      }
      char buf[64];
      std::snprintf(buf, sizeof buf, "%d.%d.%d_%02d:%02d:%02d.%03d", day, month, year, hour, minute,
                    second, ms);
      return {buf, VDB_PARAM_DATETIME};
    }
  }
  // Reached only for a kind the switch does not list.
  throw EDatabaseError("Unknown SQL parameter type.");
}

// ---------------------------------------------------------------------------
// The query
// ---------------------------------------------------------------------------

TVdbQuery::TVdbQuery(TComponent* owner, std::string name) : TVdbDataSet(owner, std::move(name)) {}

TVdbQuery::~TVdbQuery() {
  StopFollowingMaster();
  try {
    Close();
    UnPrepare();
  } catch (...) {
    // Nothing can be reported from a destructor.
  }
}

std::string TVdbQuery::SQLText() const {
  std::string text;
  for (size_t i = 0; i < sql_.size(); ++i) {
    if (i > 0) text += "\n";
    text += sql_[i];
  }
  return text;
}

// Closing and unpreparing before the swap keeps an open cursor or prepared statement from
// outliving the text it came from; SqlChanged then rebuilds the parameters.
void TVdbQuery::SetSQL(std::vector<std::string> lines) {
  Close();
  UnPrepare();
  sql_ = std::move(lines);
  SqlChanged();
}

void TVdbQuery::SetSQLText(std::string_view text) {
  std::vector<std::string> lines;
  // Empty text gives no lines at all, not one empty line.
  if (!text.empty()) {
    size_t start = 0;
    while (true) {
      const size_t end = text.find('\n', start);
      // Each line break ends a line and a trailing '\r' is dropped, so "a\r\nb" gives {"a", "b"};
      // a trailing break yields a final empty line.
      std::string line(text.substr(start, end == std::string_view::npos ? end : end - start));
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(std::move(line));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }
  SetSQL(std::move(lines));
}

void TVdbQuery::SqlChanged() {
  // With ParamCheck off the list is left untouched, which ExecuteProvider relies on when it
  // restores the old SQL.
  if (!ParamCheck) return;
  std::vector<TParam> next;
  for (std::string& name : ParamNames(SQLText())) {
    TParam* old = params_.FindParam(name);
    if (old != nullptr) {
      // An existing parameter keeps its value and its Blob and Bound flags but takes the spelling
      // used in the new text; names no longer present are dropped.
      next.push_back(*old);
      next.back().Name = name;
    } else {
      next.push_back(TParam{name, TVariant(), false, false});
    }
  }
  params_.Items() = std::move(next);
}

void TVdbQuery::SetDataSource(TDataSource* source) {
  if (source == data_source_) return;
  // Walks the chain of queries behind the new source; if any link leads back to this query, the
  // assignment is refused before anything changes.
  for (TDataSource* s = source; s != nullptr;) {
    TDataSet* d = s->DataSet();
    if (d == this) {
      throw EDatabaseError(Format(
          "DataSource property of query %s refers to a data source that is itself linked to %s",
          {Name(), Name()}));
    }
    auto* q = dynamic_cast<TVdbQuery*>(d);
    // Only TVdbQuery masters are followed further; any other dataset ends the walk.
    s = q != nullptr ? q->data_source_ : nullptr;
  }
  StopFollowingMaster();
  data_source_ = source;
}

// Passes as soon as one line holds a character other than space, tab, CR or LF; no lines, or only
// blank ones, raise.
void TVdbQuery::CheckText() const {
  for (const std::string& line : sql_) {
    if (line.find_first_not_of(" \t\r\n") != std::string::npos) return;
  }
  throw EDatabaseError("The SQL statement contains no text");
}

void TVdbQuery::SetPrepared(bool on) {
  if (on) {
    Prepare();
  } else {
    UnPrepare();
  }
}

void TVdbQuery::Prepare() {
  // Preparing again frees the old statement first.
  if (Prepared()) UnPrepare();
  CheckText();
  TVdbDatabase& db = FindDatabase();
  const int16_t session = db.SessionHandle();
  const int16_t statement = EngCreateStatement(session);
  // A non-positive handle means failure, and statement_ is still 0 when it raises.
  if (statement <= 0) RaiseEngineError(session, statement, "Preparing SQL statement");
  statement_ = statement;
  statement_session_ = session;
  const std::u16string text = WideOf(SQLText(), "The SQL statement");
  const int16_t r = EngPrepare(statement_, Wide(text));
  // Syntax errors get the row-and-column message, and RaiseSqlError unprepares by itself.
  if (r == VDB_SQL_SYNTAX) RaiseSqlError(r);
  if (r < 0) {
    // Any other failure unprepares here before the error propagates.
    try {
      RaiseEngineError(session, r, "Preparing SQL statement");
    } catch (...) {
      UnPrepare();
      throw;
    }
  }
}

void TVdbQuery::UnPrepare() {
  // A handle of 0 or less means nothing is prepared, so a repeated call does nothing.
  if (statement_ <= 0) return;
  const int16_t statement = statement_;
  // Cleared before the engine calls, so Prepared() is false from here on.
  statement_ = 0;
  prepared_for_open_ = false;
  // A statement of a session since freed went with it.
  if (database_session() == statement_session_ && statement_session_ > 0) {
    EngUnprepare(statement);
    EngFreeStatement(statement);
  }
  statement_session_ = 0;
}

// Uses the linked database object, else the one found under DatabaseName.
int16_t TVdbQuery::database_session() const {
  TVdbDatabase* db = Database();
  if (db == nullptr) db = TVdbDatabase::Find(DatabaseName());
  return db != nullptr ? db->SessionHandle() : int16_t{0};
}

void TVdbQuery::RaiseSqlError(int16_t code) {
  int16_t row = 0;
  int16_t column = 0;
  EngGetErrorPosition(statement_, &row, &column);
  uint16_t engine_code = 0;
  char info[512] = {};
  EngGetLastError(statement_session_, &engine_code, info, sizeof info);
  char pattern[256] = {};
  EngGetErrorText(code, pattern, sizeof pattern);
  std::string message = AnsiToUtf8(pattern);
  // Fills the first "%d" with the row and the next with the column: with row 3 and column 6, "row
  // %d, column %d" reads "row 3, column 6".
  for (int value : {static_cast<int>(row), static_cast<int>(column)}) {
    const size_t at = message.find("%d");
    if (at != std::string::npos) message.replace(at, 2, std::to_string(value));
  }
  // The part of the SQL from the error to the end of its line.
  std::string part;
  if (row >= 1 && static_cast<size_t>(row) <= sql_.size()) {
    const std::string& line = sql_[static_cast<size_t>(row - 1)];
    // Columns count characters: find the byte where the column begins.
    size_t byte = 0;
    // Each step moves one byte and then past UTF-8 continuation bytes; in "wher status = 1",
    // column 6 lands on byte 5, giving "status = 1".
    for (int c = 1; c < column && byte < line.size(); ++c) {
      ++byte;
      while (byte < line.size() && (static_cast<unsigned char>(line[byte]) & 0xC0) == 0x80) ++byte;
    }
    part = line.substr(byte);
    while (!part.empty() && (part.back() == ' ' || part.back() == '\t')) part.pop_back();
  }
  // The message, then the SQL part on its own line, then the engine's detail, ending in a period.
  message += ":\n" + part + "\n" + AnsiToUtf8(info) + ".";
  // Unprepared before throwing, so a statement with a syntax error does not stay prepared.
  UnPrepare();
  throw EVellixSQLError(message, row, column, code);
}

// Only an active master is read; Bound parameters keep their values, and a name with no matching
// master field leaves its value as it was.
void TVdbQuery::BindFromMaster() {
  if (data_source_ == nullptr || data_source_->DataSet() == nullptr) return;
  TDataSet* master = data_source_->DataSet();
  if (!master->Active()) return;
  for (TParam& p : params_.Items()) {
    if (p.Bound) continue;
    TField* f = master->FindField(p.Name);
    if (f != nullptr) p.Value = f->Value();
  }
}

void TVdbQuery::SetParams() {
  // Engine-side parameters are cleared, then every parameter is set again, so none carries over
  // from an earlier run.
  EngClearParams(statement_);
  for (const TParam& p : params_.Items()) {
    const auto [text, type] = ParamText(p);
    const std::u16string name = WideOf(p.Name, "A parameter's name");
    int16_t r = 0;
    if (type == VDB_PARAM_BLOB) {
      // The bytes as they are; the engine takes them by their length.
      std::u16string room((text.size() + 1) / 2 + 1, u'\0');
      std::memcpy(room.data(), text.data(), text.size());
      r = EngSetParam(statement_, Wide(name), Wide(room), type, static_cast<int32_t>(text.size()));
    } else {
      // Other values go as UTF-16 with their length given in bytes, two per code unit.
      const std::u16string value = WideOf(text, "A parameter's value");
      r = EngSetParam(statement_, Wide(name), Wide(value), type,
                      static_cast<int32_t>(value.size() * 2));
    }
    if (r < 0) {
      throw EVellixDBError(Format("Invalid value for parameter \"%s\": %s", {p.Name, text}), r);
    }
  }
}

int16_t TVdbQuery::OpenCursor() {
  CheckText();
  // A statement prepared on a session the database no longer uses is dropped and prepared again.
  if (Prepared() && statement_session_ != Database()->SessionHandle()) UnPrepare();
  const bool was_prepared = Prepared();
  if (!was_prepared) Prepare();
  int16_t cursor = 0;
  try {
    BindFromMaster();
    SetParams();
    const int32_t r = EngExecute(statement_, RequestLive ? int16_t{VDB_EXECUTE_LIVE} : int16_t{0});
    if (r < 0) {
      rows_affected_ = -1;
      if (r == VDB_SQL_SYNTAX) RaiseSqlError(static_cast<int16_t>(r));
      RaiseEngineError(statement_session_, r, "Opening VellixDB query");
    }
    rows_affected_ = r;
    cursor = EngGetResultCursor(statement_);
    if (cursor < 0) RaiseEngineError(statement_session_, cursor, "Opening VellixDB query");
    // A cursor of 0 means the statement produced no rows to show, as an UPDATE does.
    if (cursor == 0) {
      throw EDatabaseError(Format("The statement returned no result set: %s", {SQLText()}));
    }
  } catch (...) {
    // Unprepares only what this call prepared; a query the caller prepared stays prepared.
    if (!was_prepared) UnPrepare();
    throw;
  }
  if (!was_prepared) UnPrepare();
  // The query follows its master from now on.
  if (data_source_ != nullptr && data_source_->DataSet() != nullptr) {
    FollowMaster(data_source_->DataSet());
  }
  return cursor;
}

void TVdbQuery::ExecSQL() {
  // The query must be closed; ExecSQL never leaves a cursor open.
  CheckInactive();
  CheckText();
  TVdbDatabase& db = FindDatabase();
  if (Prepared() && statement_session_ != db.SessionHandle()) UnPrepare();
  const bool was_prepared = Prepared();
  if (!was_prepared) Prepare();
  try {
    SetParams();
    const int32_t r = EngExecute(statement_, 0);
    if (r < 0) {
      rows_affected_ = -1;
      RaiseEngineError(statement_session_, r, "Executing SQL statement");
    }
    rows_affected_ = r;
    // A SELECT run this way leaves its result behind: nobody reads it.
    const int16_t cursor = EngGetResultCursor(statement_);
    if (cursor > 0) EngCloseCursor(cursor);
  } catch (...) {
    if (!was_prepared) UnPrepare();
    throw;
  }
  if (!was_prepared) UnPrepare();
}

int32_t TVdbQuery::ExecuteProvider(std::string_view sql, const std::vector<TParam>& params) {
  // "?" from left to right becomes ":P0", ":P1", ...
  std::string text;
  int n = 0;
  char quote = 0;
  for (char c : sql) {
    // Inside quotes every character, "?" included, is copied until the same quote closes it.
    if (quote != 0) {
      if (c == quote) quote = 0;
      text += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      text += c;
    } else if (c == '?') {
      text += ":P" + std::to_string(n++);
    } else {
      text += c;
    }
  }
  const std::vector<std::string> saved_sql = sql_;
  const std::vector<TParam> saved_params = params_.Items();
  const bool was_active = Active();
  const bool saved_check = ParamCheck;
  // ParamCheck is off while the old text goes back, so SqlChanged leaves the list alone and the
  // saved parameters can be put back exactly.
  auto restore = [&] {
    ParamCheck = false;
    SetSQL(saved_sql);
    ParamCheck = saved_check;
    params_.Items() = saved_params;
    if (was_active) Open();
  };
  try {
    SetSQLText(text);
    // Values beyond the number of "?" marks are ignored; marks without a value keep Null, unbound
    // parameters.
    for (int i = 0; i < n && i < static_cast<int>(params.size()); ++i) {
      TParam& p = params_.ParamByName("P" + std::to_string(i));
      p.Value = params[static_cast<size_t>(i)].Value;
      p.Blob = params[static_cast<size_t>(i)].Blob;
      p.Bound = true;
    }
    ExecSQL();
  } catch (...) {
    restore();
    throw;
  }
  // Read before restore, which runs SetSQL and may open the query again.
  const int32_t affected = rows_affected_;
  restore();
  return affected;
}

std::string TVdbQuery::ResultTableName() const {
  // No open cursor and an engine failure both give an empty name.
  if (CursorHandle() <= 0) return "";
  char name[512] = {};
  if (EngGetCursorTableName(CursorHandle(), name, sizeof name, 0) < 0) return "";
  return AnsiToUtf8(name);
}

}  // namespace vdb::data
