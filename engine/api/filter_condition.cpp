#include "engine/api/filter_condition.h"

#include <algorithm>
#include <memory>

#include "engine/sql/sql_condition.h"
#include "engine/sql/sql_lexer.h"
#include "engine/sql/sql_parser.h"
#include "engine/sql/sql_select.h"
#include "engine/util/wide_string.h"

namespace vdb {

namespace {

// Filters are read in the dialect the components write them in: strings in
// either quote, no regional forms.
constexpr uint8_t kDialect = 0;

class TFilterSchema : public TVdbSqlSchema {
 public:
  explicit TFilterSchema(const std::vector<TFilterTable>& tables) : tables_(tables) {}

  const std::vector<TVdbColumnDesc>* TableColumns(const std::u16string& table) override {
    for (const TFilterTable& t : tables_) {
      if (SameName(WithoutDatExtension(t.name), WithoutDatExtension(table))) return &t.columns;
    }
    return nullptr;
  }

 private:
  const std::vector<TFilterTable>& tables_;
};

class TFirstError : public TVdbErrorSink {
 public:
  void ReportError(int16_t code, const std::string& argument) override {
    if (code_ != 0) return;
    code_ = code;
    argument_ = argument;
  }
  int16_t code() const { return code_; }
  const std::string& argument() const { return argument_; }

 private:
  int16_t code_ = 0;
  std::string argument_;
};

// A name as an SQL string constant, which a FROM list takes as a table name
// whatever characters it holds.
std::u16string Quoted(const std::u16string& name) {
  std::u16string s = u"'";
  for (char16_t ch : name) {
    s += ch;
    if (ch == u'\'') s += ch;
  }
  return s + u"'";
}

// The place in the condition of an offset into the statement text.
int PositionIn(size_t offset, size_t prefix) {
  return static_cast<int>(std::min<size_t>(offset > prefix ? offset - prefix : 0, INT32_MAX - 1)) +
         1;
}

int16_t Fail(TFilterError& error, int16_t code, std::string argument, int position) {
  error.code = code;
  error.argument = std::move(argument);
  error.position = position;
  return static_cast<int16_t>(-code);
}

// What the parser takes after a WHERE condition; a filter is the condition
// alone, so any of these ends it too early.
bool FollowsCondition(uint8_t code) {
  return code == tkSemicolon || code == tkContaining || code == tkGroup || code == tkHaving ||
         code == tkOrder;
}

// The factor a preparing error names: a column name that cannot be written
// in the language, or the first constant whose text its type refuses.
size_t OffsetOfPrepareError(TVdbSqlSelectCommand& select, int16_t code,
                            const std::u16string& argument) {
  const TSqlFactor* found = nullptr;
  if (code == kSqlErrUnknownIdentifier) {
    ForEachFactor(*select.where, [&](TSqlFactor& f) {
      if (found == nullptr && f.kind == TSqlFactor::Kind::kColumn && f.ColumnName() == argument)
        found = &f;
    });
  }
  if (found == nullptr) {
    ForEachFactor(*select.where, [&](TSqlFactor& f) {
      if (found == nullptr && f.kind == TSqlFactor::Kind::kConstant &&
          f.MakeLiteral(select.rules()) != 0)
        found = &f;
    });
  }
  return found != nullptr ? found->offset : 0;
}

}  // namespace

int16_t TranslateFilterCondition(const std::u16string& condition,
                                 const std::vector<TFilterTable>& tables, std::u16string& out,
                                 TFilterError& error) {
  out.clear();
  error = {};
  std::u16string text = u"SELECT * FROM ";
  for (size_t i = 0; i < tables.size(); ++i) {
    if (i > 0) text += u", ";
    text += Quoted(tables[i].name);
  }
  text += u" WHERE ";
  const size_t prefix = text.size();
  text += condition;

  TFilterSchema schema(tables);
  TFirstError sink;
  TSqlParser parser(&schema, &sink, text, kDialect, false);
  std::unique_ptr<TVdbSqlCommand> command = parser.Parse();
  if (const ESqlParser* e = parser.error()) {
    return Fail(error, e->code(), e->argument(), PositionIn(e->start(), prefix));
  }
  TSqlLexer lexer(condition, kDialect, false, u'.');
  for (TSqlTokenValue token; lexer.Next(token) && token.code != tkEnd;) {
    if (FollowsCondition(token.code)) {
      return Fail(error, kSqlErrUnexpectedToken, "<end of statement>",
                  PositionIn(prefix + token.start, prefix));
    }
  }
  auto* select = dynamic_cast<TVdbSqlSelectCommand*>(command.get());
  if (select == nullptr || select->where == nullptr) {
    return Fail(error, kSqlErrUnexpectedToken, "<identifier>", 1);
  }
  // A filter has no values to bind; a parameter would silently test null.
  const TSqlFactor* parameter = nullptr;
  ForEachFactor(*select->where, [&](TSqlFactor& f) {
    if (parameter == nullptr && f.kind == TSqlFactor::Kind::kParameter) parameter = &f;
  });
  if (parameter != nullptr) {
    return Fail(error, kSqlErrUnknownIdentifier, ":" + Utf16ToUtf8(parameter->name),
                PositionIn(parameter->offset, prefix));
  }
  if (const int16_t r = select->TranslateWhere(out); r < 0) {
    out.clear();
    const std::u16string argument = Utf8ToUtf16(sink.argument());
    const int16_t code = sink.code() != 0 ? sink.code() : static_cast<int16_t>(-r);
    return Fail(error, code, sink.argument(),
                PositionIn(OffsetOfPrepareError(*select, code, argument), prefix));
  }
  return 0;
}

}  // namespace vdb
