/*
 * Turns SQL text into command objects by recursive descent. A TSqlLexer supplies tokens, the
 * current one is kept in token_, and PeekCode looks one token further without consuming it. Each
 * grammar rule reads token_ and moves on through Advance, Accept or Expect. Any error is thrown as
 * a Failure that carries the error object, and Parse catches it and stores it, so every later call
 * returns null. Each Parse call reads one statement, and ParseStatements calls it until it returns
 * null. depth_ and joins_ limit the nesting of parentheses and joins, and both are reset for each
 * statement.
 */
#include "engine/sql/sql_parser.h"

#include <algorithm>

#include "engine/expr/coder.h"
#include "engine/expr/keywords.h"
#include "engine/session/table_source.h"
#include "engine/util/wide_string.h"

namespace vdb {
namespace {

// Regional forms are copied only when locale is on: the given ones, or the user's when none are
// given. Otherwise the rules keep a default-constructed regional value, and its decimal separator
// is still passed to the lexer.
TSqlLiteralRules MakeRules(bool locale, const TVdbSqlRegional* regional) {
  TSqlLiteralRules rules;
  rules.locale = locale;
  if (locale) rules.regional = regional != nullptr ? *regional : UserRegionalFormats();
  return rules;
}

// The type a number constant has by its form: with "_" a timestamp, with
// two "." a date, with ":" a time, else a number.
int16_t NumberType(const std::u16string& text) {
  // Examples: '24.12.2006' has two dots, so it is a date. '1.5' has one dot, so it is Float, and
  // so is a whole number such as '42'. '24.12.2006_10:00:00.000' returns DateTime at the '_'
  // before its dots are counted.
  size_t dots = 0;
  bool colon = false;
  for (char16_t c : text) {
    if (c == '_') return ctDateTime;
    dots += c == '.';
    colon |= c == ':';
  }
  if (dots == 2) return ctDate;
  if (colon) return ctTime;
  return ctFloat;
}

// A found token is shown with at most this many characters.
constexpr size_t kMaxFoundText = 255;

}  // namespace

// Counts one level of nesting for as long as it lives.
class TSqlParser::Nesting {
 public:
  // The counter is raised first so that it includes this level. On overflow the increase is undone
  // before Syntax throws, because a destructor never runs for an object whose constructor threw.
  explicit Nesting(TSqlParser& p) : p_(p) {
    if (++p_.depth_ > kMaxSqlNesting) {
      --p_.depth_;
      p_.Syntax(kSqlErrTooComplex, u"");
    }
  }
  ~Nesting() { --p_.depth_; }
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;

 private:
  TSqlParser& p_;
};

TSqlParser::TSqlParser(TVdbSqlSchema* schema, TVdbErrorSink* errors, std::u16string text,
                       uint8_t dialect, bool locale, const TVdbSqlRegional* regional)
    : schema_(schema),
      errors_(errors),
      text_(std::move(text)),
      rules_(MakeRules(locale, regional)),
      lexer_(text_, dialect, locale, rules_.regional.decimal_separator) {}

TSqlParser::~TSqlParser() = default;

// --- Tokens -------------------------------------------------------------------

void TSqlParser::Advance() {
  // A lexer failure becomes a Failure that holds the lexer's error and unwinds to Parse.
  if (!lexer_.Next(token_)) throw Failure{lexer_.TakeError()};
}

// Saves the lexer position, reads one token into peek_ and restores the position, so token_ and
// the lexer are left unchanged. The result is tkEnd when the next token cannot be read.
uint8_t TSqlParser::PeekCode() {
  const TSqlLexer::Mark mark = lexer_.Save();
  uint8_t code = tkEnd;
  // A lexical error ahead is met again, and reported, when it is reached.
  if (lexer_.Next(peek_)) code = peek_.code;
  lexer_.TakeError();
  lexer_.Restore(mark);
  return code;
}

bool TSqlParser::Accept(uint8_t code) {
  if (token_.code != code) return false;
  Advance();
  return true;
}

void TSqlParser::Expect(uint8_t code) {
  if (token_.code != code) Unexpected(code);
  Advance();
}

// A start at or past the end of the text gives the name of tkEnd. Otherwise the slice is cut at
// the text's end and after kMaxFoundText characters, then converted to UTF-8. Example: start 10
// and end 400 give characters 10 to 264.
std::string TSqlParser::Found(size_t start, size_t end) const {
  if (start >= text_.size()) return TokenName(tkEnd);
  end = std::min({end, text_.size(), start + kMaxFoundText});
  return Utf16ToUtf8(std::u16string_view(text_).substr(start, end - start));
}

void TSqlParser::Unexpected(uint8_t expected) {
  UnexpectedAt(TokenName(expected), token_.start, token_.end);
}

void TSqlParser::UnexpectedAt(const char* expected, size_t start, size_t end) {
  throw Failure{
      std::make_unique<EVdbSqlUnexpectedToken>(text_, start, end, expected, Found(start, end))};
}

// The error is placed at the current token's span, whatever rule was being read.
void TSqlParser::Syntax(int16_t code, const std::u16string& argument) {
  throw Failure{
      std::make_unique<ESqlParser>(text_, token_.start, token_.end, code, Utf16ToUtf8(argument))};
}

// --- Statements ---------------------------------------------------------------

std::unique_ptr<TVdbSqlCommand> TSqlParser::Parse() {
  // Once an error is stored, every call returns null, which ends the caller's loop.
  if (error_) return nullptr;
  try {
    // The length check and the first token read happen only on the first call. Text longer than
    // kMaxSqlText is refused, and the error is placed at that limit.
    if (!started_) {
      started_ = true;
      if (text_.size() > kMaxSqlText) {
        throw Failure{
            std::make_unique<ESqlParser>(text_, kMaxSqlText, kMaxSqlText, kSqlErrTooComplex, "")};
      }
      Advance();
    }
    // Reaching the end of the text, also after a trailing semicolon, returns null without an
    // error.
    if (token_.code == tkEnd) return nullptr;
    depth_ = 0;
    joins_ = 0;
    std::unique_ptr<TVdbSqlCommand> command = Statement();
    // A statement must be followed by a semicolon or by the end of the text; any other token is
    // reported as expecting the end.
    if (!Accept(tkSemicolon) && token_.code != tkEnd) Unexpected(tkEnd);
    return command;
  } catch (Failure& f) {
    error_ = std::move(f.error);
    return nullptr;
  }
}

// Any other first token is reported as expecting SELECT. Unexpected throws, so control never
// leaves the switch without returning.
std::unique_ptr<TVdbSqlCommand> TSqlParser::Statement() {
  switch (token_.code) {
    case tkAlter:
      return AlterTable();
    case tkCreate:
      return Create();
    case tkDelete:
      return Delete();
    case tkDrop:
      return Drop();
    case tkInsert:
      return Insert();
    case tkSelect:
      return Select();
    case tkUpdate:
      return Update();
    default:
      Unexpected(tkSelect);
  }
}

// 'SELECT *' leaves items empty. aliases stays parallel to items and holds an empty string where
// no AS was given.
std::unique_ptr<TVdbSqlSelectCommand> TSqlParser::Select() {
  auto cmd = std::make_unique<TVdbSqlSelectCommand>(schema_, errors_, rules_);
  Expect(tkSelect);
  cmd->distinct = Accept(tkDistinct);
  if (!Accept(tkStar)) {
    do {
      cmd->items.push_back(Expression());
      cmd->aliases.push_back(Accept(tkAs) ? Alias() : std::u16string());
    } while (Accept(tkComma));
  }
  Expect(tkFrom);
  do {
    cmd->from.push_back(TableReference(true));
  } while (Accept(tkComma));
  // table_name becomes the first table that ForEachTable visits in the first FROM item.
  cmd->from.front()->ForEachTable([&](TVdbSqlTableReference& t) {
    if (cmd->table_name.empty()) cmd->table_name = t.table;
  });
  if (Accept(tkWhere)) cmd->where = Condition(false);
  // Each CONTAINING 'text' IN column clause adds one full-text condition, and the comma between
  // such clauses is optional.
  while (Accept(tkContaining)) {
    TVdbSqlFullTextSearchCondition c;
    c.text = String();
    Expect(tkIn);
    c.column = Name();
    if (Accept(tkDot)) c.column += u"." + Name();
    cmd->full_text.push_back(std::move(c));
    Accept(tkComma);
  }
  if (Accept(tkGroup)) {
    Expect(tkBy);
    do {
      cmd->group_by.push_back(SortSpecification());
    } while (Accept(tkComma));
  }
  if (Accept(tkHaving)) cmd->having = Condition(false);
  if (Accept(tkOrder)) {
    Expect(tkBy);
    do {
      cmd->order_by.push_back(OrderSpecification());
    } while (Accept(tkComma));
  }
  return cmd;
}

std::unique_ptr<TVdbSqlCommand> TSqlParser::Insert() {
  auto cmd = std::make_unique<TVdbSqlInsertCommand>(schema_, errors_, rules_);
  Expect(tkInsert);
  Expect(tkInto);
  cmd->table_name = TableName();
  if (Accept(tkOpen)) {
    do {
      cmd->columns.push_back(ColumnOfTable());
    } while (Accept(tkComma));
    Expect(tkClose);
  }
  // With SELECT, the select supplies the rows, and no count check against the column list is made
  // here.
  if (token_.code == tkSelect) {
    cmd->select = Select();
    return cmd;
  }
  Expect(tkValues);
  Expect(tkOpen);
  do {
    // The check runs before each value is read, so the first value beyond the column count is
    // refused at that value's position. Without a column list, any number of values is accepted
    // here.
    if (!cmd->columns.empty() && cmd->values.size() == cmd->columns.size())
      Syntax(kSqlErrTooManyValues, u"");
    cmd->values.push_back(Expression());
  } while (Accept(tkComma));
  Expect(tkClose);
  return cmd;
}

std::unique_ptr<TVdbSqlCommand> TSqlParser::Update() {
  auto cmd = std::make_unique<TVdbSqlUpdateCommand>(schema_, errors_, rules_);
  Expect(tkUpdate);
  cmd->table_name = TableName();
  Expect(tkSet);
  do {
    // Only the column part of a table.column name is kept.
    cmd->columns.push_back(ColumnOfTable());
    Expect(tkEqual);
    cmd->values.push_back(Expression());
  } while (Accept(tkComma));
  if (Accept(tkWhere)) cmd->where = Condition(false);
  return cmd;
}

std::unique_ptr<TVdbSqlCommand> TSqlParser::Delete() {
  auto cmd = std::make_unique<TVdbSqlDeleteCommand>(schema_, errors_, rules_);
  Expect(tkDelete);
  Expect(tkFrom);
  cmd->table_name = TableName();
  if (Accept(tkWhere)) cmd->where = Condition(false);
  return cmd;
}

std::unique_ptr<TVdbSqlCommand> TSqlParser::Drop() {
  auto cmd = std::make_unique<TVdbSqlDropCommand>(schema_, errors_, rules_);
  Expect(tkDrop);
  if (Accept(tkTable)) {
    cmd->table_name = TableName();
    return cmd;
  }
  // DROP INDEX takes the table name, a dot, then the index name.
  if (!Accept(tkIndex)) Unexpected(tkTable);
  cmd->table_name = TableName();
  Expect(tkDot);
  cmd->index_name = IndexName();
  return cmd;
}

std::unique_ptr<TVdbSqlCommand> TSqlParser::Create() {
  Expect(tkCreate);
  // The only forms accepted are CREATE UNIQUE INDEX, CREATE INDEX and CREATE TABLE, and UNIQUE
  // must be followed by INDEX.
  if (Accept(tkUnique)) {
    Expect(tkIndex);
    return CreateIndex(true);
  }
  if (Accept(tkIndex)) return CreateIndex(false);
  if (token_.code != tkTable) Unexpected(tkTable);
  return CreateTable();
}

std::unique_ptr<TVdbSqlCommand> TSqlParser::CreateIndex(bool unique) {
  auto cmd = std::make_unique<TVdbSqlCreateIndexCommand>(schema_, errors_, rules_);
  cmd->unique = unique;
  cmd->index_name = IndexName();
  Expect(tkOn);
  cmd->table_name = TableName();
  Expect(tkOpen);
  cmd->columns.push_back(SortSpecification());
  // Commas between index columns are optional, and the list runs up to the closing parenthesis.
  while (token_.code != tkClose) {
    Accept(tkComma);
    cmd->columns.push_back(SortSpecification());
  }
  Expect(tkClose);
  return cmd;
}

std::unique_ptr<TVdbSqlCommand> TSqlParser::CreateTable() {
  auto cmd = std::make_unique<TVdbSqlCreateTableCommand>(schema_, errors_, rules_);
  Expect(tkTable);
  cmd->table_name = TableName();
  // KEY, LANGUAGE and PASSWORD may come in any order and may repeat; a later one overwrites an
  // earlier one.
  for (;;) {
    if (Accept(tkKey)) {
      cmd->key = Integer();
    } else if (Accept(tkLanguage)) {
      cmd->language = String();
    } else if (Accept(tkPassword)) {
      cmd->password = String();
    } else {
      break;
    }
  }
  Expect(tkOpen);
  do {
    cmd->columns.push_back(ColumnDefinition());
  } while (Accept(tkComma));
  Expect(tkClose);
  return cmd;
}

TVdbSqlColumnDefinition TSqlParser::ColumnDefinition() {
  TVdbSqlColumnDefinition def;
  def.name = Name();
  // A quoted identifier is never taken as a type name, and a DataTypeCode of 0 means the word is
  // not a type.
  const uint8_t type =
      token_.code == tkIdentifier && !token_.quoted ? DataTypeCode(token_.text) : 0;
  if (type == 0) Unexpected(tkDataType);
  def.type = type;
  Advance();
  switch (type) {
    // AutoInc takes an optional "(['text',] start)" in which the string and the number are each
    // optional, and the number defaults to 1. After this case, nullable holds whether UNIQUE
    // followed.
    case kSqlAutoInc:
      def.number = 1;
      def.nullable = false;
      if (Accept(tkOpen)) {
        if (token_.code == tkString) {
          def.text = String();
          Accept(tkComma);
        }
        if (token_.code == tkNumber) {
          // A start value that is not a whole number leaves the default.
          int64_t v = 0;
          // Only up to nine characters, all of them digits, are accepted, so the value is at most
          // 999999999 and fits int32. Example: '100' gives 100, while '1.5' or '1234567890' keeps
          // 1.
          bool whole = !token_.text.empty() && token_.text.size() <= 9;
          for (char16_t c : token_.text) {
            whole = whole && c >= '0' && c <= '9';
            v = v * 10 + (c - '0');
          }
          if (whole) def.number = static_cast<int32_t>(v);
          Advance();
        }
        Expect(tkClose);
      }
      def.nullable = Accept(tkUnique);
      break;
    case kSqlLink:
    case kSqlRelation:
      Expect(tkOpen);
      def.text = String();
      Expect(tkClose);
      break;
    case kSqlFloat:
      // FLOAT must be followed by PRECISION, and the number defaults to 4.
      Expect(tkPrecision);
      def.number = 4;
      if (Accept(tkOpen)) {
        def.number = Integer();
        Expect(tkClose);
      }
      break;
    case kSqlChar:
    case kSqlVarChar:
    case kSqlWChar:
    case kSqlVarWChar:
      Expect(tkOpen);
      def.size = Integer();
      Expect(tkClose);
      break;
    case kSqlEnum:
      Expect(tkOpen);
      def.text = String();
      // The names are joined with ',' in def.text, and commas in the source are optional: ENUM('a'
      // 'b', 'c') gives 'a,b,c'.
      while (token_.code != tkClose) {
        Accept(tkComma);
        def.text += u',';
        def.text += String();
      }
      Expect(tkClose);
      break;
    default:
      break;
  }
  if (Accept(tkNot)) {
    Expect(tkNull);
    // An AutoInc column's flag tells UNIQUE instead.
    if (type != kSqlAutoInc) def.nullable = false;
  }
  return def;
}

std::unique_ptr<TVdbSqlCommand> TSqlParser::AlterTable() {
  auto cmd = std::make_unique<TVdbSqlAlterTableCommand>(schema_, errors_, rules_);
  Expect(tkAlter);
  Expect(tkTable);
  cmd->table_name = TableName();
  // Each alteration is ADD, DROP, MODIFY or RENAME, optionally followed by the word COLUMN, and
  // alterations are separated by commas. MODIFY takes the old name from the definition's own name.
  // RENAME keeps only the new name, in an otherwise default definition.
  do {
    TVdbSqlAlteration a;
    switch (token_.code) {
      case tkAdd:
        Advance();
        Accept(tkColumn);
        a.kind = TVdbSqlAlteration::Kind::kAdd;
        a.definition = std::make_unique<TVdbSqlColumnDefinition>(ColumnDefinition());
        break;
      case tkDrop:
        Advance();
        Accept(tkColumn);
        a.kind = TVdbSqlAlteration::Kind::kDrop;
        a.old_name = Name();
        break;
      case tkModify:
        Advance();
        Accept(tkColumn);
        a.kind = TVdbSqlAlteration::Kind::kModify;
        a.definition = std::make_unique<TVdbSqlColumnDefinition>(ColumnDefinition());
        a.old_name = a.definition->name;
        break;
      case tkRename:
        Advance();
        Accept(tkColumn);
        a.kind = TVdbSqlAlteration::Kind::kRename;
        a.old_name = Name();
        Expect(tkTo);
        a.definition = std::make_unique<TVdbSqlColumnDefinition>();
        a.definition->name = Name();
        break;
      default:
        Unexpected(tkAdd);
    }
    cmd->alterations.push_back(std::move(a));
  } while (Accept(tkComma));
  return cmd;
}

// --- Pieces -------------------------------------------------------------------

std::u16string TSqlParser::Name() {
  if (token_.code != tkIdentifier && token_.code != tkDollarName) Unexpected(tkIdentifier);
  // The token text is moved out; Advance replaces the token straight away, so the moved-from text
  // is never read.
  std::u16string name = std::move(token_.text);
  Advance();
  return name;
}

std::u16string TSqlParser::TableName() {
  // Besides names, a string constant is accepted as a table name. Any other token gives the
  // table-name error rather than an unexpected-token error.
  if (token_.code != tkIdentifier && token_.code != tkDollarName && token_.code != tkString)
    Syntax(kSqlErrTableNameExpected, u"");
  std::u16string name = std::move(token_.text);
  Advance();
  return name;
}

std::u16string TSqlParser::IndexName() {
  if (token_.code != tkIdentifier && token_.code != tkDollarName && token_.code != tkString)
    Unexpected(tkIdentifier);
  std::u16string name = std::move(token_.text);
  Advance();
  return name;
}

std::u16string TSqlParser::Alias() {
  if (token_.code != tkIdentifier && token_.code != tkDollarName && token_.code != tkString)
    Unexpected(tkIdentifier);
  std::u16string alias = std::move(token_.text);
  Advance();
  // Every part after a dot must be a name, and 'a.b.c' is kept whole as a single alias.
  while (Accept(tkDot)) {
    alias += u'.';
    alias += Name();
  }
  return alias;
}

// name [ "." name ]: the part after the dot names the column.
std::u16string TSqlParser::ColumnOfTable() {
  std::u16string name = Name();
  if (Accept(tkDot)) name = Name();
  return name;
}

std::u16string TSqlParser::String() {
  if (token_.code != tkString) Unexpected(tkString);
  std::u16string s = std::move(token_.text);
  Advance();
  return s;
}

int32_t TSqlParser::Integer() {
  if (token_.code != tkNumber) Unexpected(tkNumber);
  int64_t v = 0;
  // Only digit strings of at most nine characters pass, so the value fits int32; any other text is
  // reported with the token's text.
  bool whole = token_.text.size() <= 9;
  for (char16_t c : token_.text) {
    whole = whole && c >= '0' && c <= '9';
    if (whole) v = v * 10 + (c - '0');
  }
  if (!whole) Syntax(kSqlErrInvalidNumber, token_.text);
  Advance();
  return static_cast<int32_t>(v);
}

TSqlSortSpecification TSqlParser::SortSpecification() {
  TSqlSortSpecification s;
  s.column = Name();
  if (Accept(tkDot)) {
    s.column += u'.';
    s.column += Name();
  }
  // DESC and ASC may both follow, and 'DESC ASC' stays descending.
  if (Accept(tkDesc)) s.ascending = false;
  Accept(tkAsc);
  return s;
}

TSqlSortSpecification TSqlParser::OrderSpecification() {
  TSqlSortSpecification s;
  // The number's text is copied before Expression consumes the token. A lone column becomes its
  // name, and an unsigned lone number becomes a result column position. Anything else stays an
  // expression. Example: 'ORDER BY 2' gives position 2, '-2' and '2 + 1' stay expressions, and
  // '1.5' is an error.
  const bool number = token_.code == tkNumber;
  const std::u16string number_text = number ? token_.text : std::u16string();
  std::unique_ptr<TVdbSqlExpression> e = Expression();
  const TSqlFactor* f = e->LoneColumn();
  const bool lone = e->terms.size() == 1 && e->terms[0].factors.size() == 1;
  if (f != nullptr) {
    s.column = f->table.empty() ? f->name : f->table + u"." + f->name;
  } else if (number && lone && e->terms[0].factors[0]->sign == 0) {
    // A whole number alone is a result column's number.
    int64_t v = 0;
    bool whole = !number_text.empty() && number_text.size() <= 9;
    for (char16_t c : number_text) {
      whole = whole && c >= '0' && c <= '9';
      if (whole) v = v * 10 + (c - '0');
    }
    if (!whole) Syntax(kSqlErrInvalidNumber, number_text);
    s.position = static_cast<int32_t>(v);
  } else {
    s.expression = std::move(e);
  }
  if (Accept(tkDesc)) s.ascending = false;
  Accept(tkAsc);
  return s;
}

bool TSqlParser::AtJoin() const {
  switch (token_.code) {
    case tkInner:
    case tkLeft:
    case tkRight:
    case tkFull:
    case tkJoin:
      return true;
    default:
      return false;
  }
}

// joins tells whether JOIN clauses may follow this reference. An alias may follow without AS when
// the next token can start one. Without an alias, the table name is also used as the alias.
std::unique_ptr<TVdbSqlTableReference> TSqlParser::TableReference(bool joins) {
  std::unique_ptr<TVdbSqlTableReference> ref;
  if (token_.code == tkOpen) {
    // A parenthesized reference counts one nesting level, and it may contain joins itself only
    // when joins is true.
    Nesting level(*this);
    Advance();
    ref = TableReference(joins);
    // The right side of a join cannot itself join.
    if (!joins && AtJoin()) Syntax(kSqlErrTableNameExpected, u"");
    Expect(tkClose);
  } else {
    ref = std::make_unique<TVdbSqlTableReference>();
    ref->table = TableName();
    const bool as = Accept(tkAs);
    if (as || token_.code == tkIdentifier || token_.code == tkDollarName || token_.code == tkString)
      ref->alias = Alias();
    else
      ref->alias = ref->table;
  }
  if (!joins) return ref;
  while (AtJoin()) {
    // joins_ counts every join in the statement, not only those in this chain.
    if (++joins_ > kMaxSqlNesting) Syntax(kSqlErrTooComplex, u"");
    uint8_t kind = kSqlInnerJoin;
    if (Accept(tkLeft)) {
      kind = kSqlLeftJoin;
      Accept(tkOuter);
    } else if (Accept(tkRight)) {
      kind = kSqlRightJoin;
      Accept(tkOuter);
    } else if (Accept(tkFull)) {
      kind = kSqlFullJoin;
      Accept(tkOuter);
    } else {
      Accept(tkInner);
    }
    Expect(tkJoin);
    auto join = std::make_unique<TVdbSqlTableReference>();
    join->join = true;
    join->join_kind = kind;
    join->left = std::move(ref);
    join->right = TableReference(false);
    Expect(tkOn);
    // ON takes one boolean factor, which must end up as a plain equality without NOT. 'ON (a.x =
    // b.y)' is unwrapped, 'ON (a = b AND c = d)' is reported at its '(' and 'ON NOT a = b' at its
    // NOT.
    std::unique_ptr<TSqlBooleanFactor> on = BooleanFactor(false);
    // One level of parentheses around a single factor is taken away.
    if (!on->negated && on->condition && on->condition->SingleFactor() != nullptr) {
      std::unique_ptr<TSqlBooleanFactor> inner = std::move(on->condition->terms[0].factors[0]);
      on = std::move(inner);
    }
    if (on->condition || on->op != TSqlOperator::kEqual)
      UnexpectedAt("=", on->op_start, on->op_end);
    if (on->negated) UnexpectedAt("=", on->not_start, on->not_end);
    join->on = std::move(on);
    ref = std::move(join);
  }
  return ref;
}

// --- Conditions ---------------------------------------------------------------

std::unique_ptr<TVdbSqlSearchCondition> TSqlParser::Condition(bool lenient) {
  auto c = std::make_unique<TVdbSqlSearchCondition>();
  do {
    TSqlBooleanTerm term;
    do {
      term.factors.push_back(BooleanFactor(lenient));
    } while (Accept(tkAnd));
    c->terms.push_back(std::move(term));
  } while (Accept(tkOr));
  return c;
}

// A "(" may open a condition or an expression: "(a > 1)" or "(a + 1) > 2".
// The parenthesized text is read as a condition that may hold a factor
// without predicate; when it is just that one expression, it continues as
// the left side of a predicate, and any other bare factor is the error it
// would have been.
std::unique_ptr<TSqlBooleanFactor> TSqlParser::BooleanFactor(bool lenient) {
  auto f = std::make_unique<TSqlBooleanFactor>();
  // The position of a leading NOT is kept for error reports. A second NOT just before the operator
  // toggles the flag in Predicate.
  if (token_.code == tkNot) {
    f->negated = true;
    f->not_start = token_.start;
    f->not_end = token_.end;
    Advance();
  }
  if (token_.code == tkOpen) {
    const size_t open_start = token_.start;
    const size_t open_end = token_.end;
    std::unique_ptr<TVdbSqlSearchCondition> inner;
    {
      Nesting level(*this);
      Advance();
      inner = Condition(true);
      Expect(tkClose);
    }
    // Example: in '(a + 1) * 3 > 2' the inside 'a + 1' has no operator. It becomes a parenthesized
    // expression factor, ExpressionFrom continues with '* 3', and Predicate reads '> 2'. '(NOT a)'
    // is not unwrapped because it is negated, so it fails in RefuseBareFactor.
    TSqlBooleanFactor* single = inner->SingleFactor();
    if (single != nullptr && !single->negated && !single->condition &&
        single->op == TSqlOperator::kNone) {
      auto factor = std::make_unique<TSqlFactor>();
      factor->kind = TSqlFactor::Kind::kExpression;
      factor->offset = open_start;
      factor->expression = std::move(single->left);
      f->left = ExpressionFrom(std::move(factor));
      Predicate(*f, lenient);
      return f;
    }
    // Anything else must be a real condition. A bare factor inside it, as in '(a AND b > 1)', is
    // reported at the token where its operator was expected.
    RefuseBareFactor(*inner);
    f->condition = std::move(inner);
    // For a parenthesized condition the operator span points at its '(', so errors raised later,
    // such as for a join's ON, are placed there.
    f->op_start = open_start;
    f->op_end = open_end;
    return f;
  }
  f->left = Expression();
  Predicate(*f, lenient);
  return f;
}

void TSqlParser::Predicate(TSqlBooleanFactor& f, bool lenient) {
  bool not_before = false;
  // Example: 'a NOT BETWEEN 1 AND 2' toggles negated and reads both bounds; BETWEEN consumes that
  // AND, so Condition never sees it. The operator span starts after any NOT.
  if (token_.code == tkNot) {
    not_before = true;
    f.negated = !f.negated;
    f.not_start = token_.start;
    f.not_end = token_.end;
    Advance();
  }
  f.op_start = token_.start;
  f.op_end = token_.end;
  switch (token_.code) {
    case tkIs:
      Advance();
      f.op = Accept(tkNot) ? TSqlOperator::kIsNotNull : TSqlOperator::kIsNull;
      // The span is widened to the NULL token, so it covers 'IS [NOT] NULL'.
      f.op_end = token_.end;
      Expect(tkNull);
      return;
    case tkIn: {
      Advance();
      f.op = TSqlOperator::kIn;
      // The value list counts one nesting level while it is read.
      Nesting level(*this);
      Expect(tkOpen);
      f.values = std::make_unique<TVdbSqlValueSet>();
      do {
        f.values->values.push_back(Expression());
      } while (Accept(tkComma));
      Expect(tkClose);
      return;
    }
    case tkBetween:
      Advance();
      f.op = TSqlOperator::kBetween;
      f.right = Expression();
      Expect(tkAnd);
      f.right2 = Expression();
      return;
    case tkEqual:
      f.op = TSqlOperator::kEqual;
      break;
    case tkNotEqual:
      f.op = TSqlOperator::kNotEqual;
      break;
    case tkLess:
      f.op = TSqlOperator::kLess;
      break;
    case tkGreater:
      f.op = TSqlOperator::kGreater;
      break;
    case tkLessEqual:
      f.op = TSqlOperator::kLessEqual;
      break;
    case tkGreaterEqual:
      f.op = TSqlOperator::kGreaterEqual;
      break;
    case tkLike:
      f.op = TSqlOperator::kLike;
      break;
    case tkHas:
      f.op = TSqlOperator::kHas;
      break;
    default:
      // A bare expression may stand inside parentheses only as long as it
      // turns out to be the parenthesized left side of a predicate.
      if (lenient && !not_before) return;
      Unexpected(tkEqual);
  }
  Advance();
  f.right = Expression();
}

// Only the top level is walked: each nested condition was already checked or unwrapped when its
// own parentheses closed.
void TSqlParser::RefuseBareFactor(const TVdbSqlSearchCondition& c) {
  for (const TSqlBooleanTerm& term : c.terms) {
    for (const auto& f : term.factors) {
      if (!f->condition && f->op == TSqlOperator::kNone)
        UnexpectedAt(TokenName(tkEqual), f->op_start, f->op_end);
    }
  }
}

// --- Expressions --------------------------------------------------------------

std::unique_ptr<TVdbSqlExpression> TSqlParser::Expression() {
  return ExpressionFrom(Factor());
}

// first may be a factor that was already read, as when BooleanFactor passes a parenthesized
// expression, and the arithmetic continues after it. '*' and '/' bind tighter, because TermRest
// gathers them inside each term. Terms are joined by '+' and '-', with operators[i] standing
// between terms i and i+1.
std::unique_ptr<TVdbSqlExpression> TSqlParser::ExpressionFrom(std::unique_ptr<TSqlFactor> first) {
  auto e = std::make_unique<TVdbSqlExpression>();
  e->offset = first->offset;
  e->terms.emplace_back();
  e->terms.back().factors.push_back(std::move(first));
  TermRest(e->terms.back());
  while (token_.code == tkPlus || token_.code == tkMinus) {
    e->operators.push_back(token_.code == tkPlus ? u'+' : u'-');
    Advance();
    TSqlTerm term;
    term.factors.push_back(Factor());
    TermRest(term);
    e->terms.push_back(std::move(term));
  }
  return e;
}

void TSqlParser::TermRest(TSqlTerm& term) {
  while (token_.code == tkStar || token_.code == tkSlash) {
    term.operators.push_back(token_.code == tkStar ? u'*' : u'/');
    Advance();
    term.factors.push_back(Factor());
  }
}

std::unique_ptr<TSqlFactor> TSqlParser::Factor() {
  auto f = std::make_unique<TSqlFactor>();
  f->offset = token_.start;
  // The sign is stored on the factor and applies to whatever follows it, as in '-(a + 1)'.
  if (token_.code == tkPlus || token_.code == tkMinus) {
    f->sign = token_.code == tkPlus ? u'+' : u'-';
    Advance();
  }
  switch (token_.code) {
    case tkOpen: {
      Nesting level(*this);
      Advance();
      f->kind = TSqlFactor::Kind::kExpression;
      f->expression = Expression();
      Expect(tkClose);
      break;
    }
    // A $-name is always a column, with an optional table qualifier.
    case tkDollarName:
      f->kind = TSqlFactor::Kind::kColumn;
      f->name = std::move(token_.text);
      Advance();
      if (Accept(tkDot)) {
        f->table = std::move(f->name);
        f->name = Name();
      }
      break;
    case tkString:
      f->kind = TSqlFactor::Kind::kConstant;
      f->own_type = ctString;
      f->text = std::move(token_.text);
      Advance();
      break;
    case tkTrue:
    case tkFalse:
      f->kind = TSqlFactor::Kind::kConstant;
      f->own_type = ctBoolean;
      // Boolean constants are always stored as upper-case text.
      f->text = token_.code == tkTrue ? u"TRUE" : u"FALSE";
      Advance();
      break;
    // NULL carries the null type code and no text.
    case tkNull:
      f->kind = TSqlFactor::Kind::kConstant;
      f->own_type = kSqlTypeNull;
      Advance();
      break;
    case tkNumber:
      f->kind = TSqlFactor::Kind::kConstant;
      f->own_type = NumberType(token_.text);
      f->text = std::move(token_.text);
      Advance();
      break;
    case tkParameter:
      f->kind = TSqlFactor::Kind::kParameter;
      f->name = std::move(token_.text);
      Advance();
      break;
    case tkIdentifier:
      NameFactor(*f);
      break;
    default:
      Unexpected(tkIdentifier);
  }
  // type starts as own_type for every kind of factor.
  f->type = f->own_type;
  return f;
}

// An identifier: a standard function, a function of the language, or a
// column. A function word not followed by "(" names a column (the task
// table has a column Note, which is also a function of the language); a
// function of the language without required arguments stands alone.
void TSqlParser::NameFactor(TSqlFactor& f) {
  // A quoted identifier always names a column. CAST is refused as an unknown identifier whatever
  // follows it.
  if (!token_.quoted) {
    const uint8_t standard = StandardFunctionCode(token_.text);
    if (standard == kSqlFnCast) Syntax(kSqlErrUnknownIdentifier, token_.text);
    // PeekCode lets the choice between function and column depend on the next token without
    // consuming it.
    const bool call = PeekCode() == tkOpen;
    if (standard != 0 && call) {
      StandardFunction(f, standard);
      return;
    }
    if (const TVdbKeyword* kw = FindKeyword(token_.text)) {
      const TVdbFunctionDesc* d = FindFunction(kw->group, kw->code);
      if (d != nullptr && d->kind == kKindFunction && d->signature != nullptr &&
          d->signature[0] != 'X' && (call || d->arg_count == 0)) {
        // A refused keyword is reported even where it would otherwise parse as a function.
        if (IsRefusedKeyword(kw->group, kw->code)) Syntax(kSqlErrUnknownIdentifier, token_.text);
        size_t possible = 0;
        for (const char* s = d->signature + 1; *s != 0; ++s) possible += *s != ' ';
        EasyFunction(f, kw->group, kw->code, d->arg_count, possible);
        return;
      }
    }
  }
  f.kind = TSqlFactor::Kind::kColumn;
  f.name = std::move(token_.text);
  Advance();
  if (Accept(tkDot)) {
    // "Table.dat.Column" cannot be written, but a quoted table name can
    // carry the extension.
    f.table.assign(WithoutDatExtension(f.name));
    f.name = Name();
  }
}

// Reads the standard SQL forms: EXTRACT(field FROM e), SUBSTRING(e FROM e [FOR e]), TRIM([kind]
// ['chars'] FROM e), COUNT(*) or COUNT(e), and f(e) for every other function.
void TSqlParser::StandardFunction(TSqlFactor& f, uint8_t code) {
  Nesting level(*this);
  Advance();
  Expect(tkOpen);
  auto fn = std::make_unique<TSqlStdFunction>();
  fn->code = code;
  switch (code) {
    case kSqlFnExtract: {
      const uint8_t field =
          token_.code == tkIdentifier && !token_.quoted ? ExtractFieldCode(token_.text) : 0;
      if (field == 0) {
        // The unknown field is shown with at most kMaxFoundText characters of the source.
        Syntax(kSqlErrUnknownIdentifier,
               std::u16string(std::u16string_view(text_).substr(
                   token_.start, std::min(token_.end - token_.start, kMaxFoundText))));
      }
      fn->subcode = field;
      Advance();
      Expect(tkFrom);
      fn->args.push_back(Expression());
      break;
    }
    case kSqlFnSubstring:
      fn->args.push_back(Expression());
      Expect(tkFrom);
      fn->args.push_back(Expression());
      // Without FOR the next token must be ')'; anything else is reported as expecting FROM.
      if (Accept(tkFor))
        fn->args.push_back(Expression());
      else if (token_.code != tkClose)
        Unexpected(tkFrom);
      break;
    case kSqlFnTrim: {
      // The kind defaults to both sides. FROM is always required, so a word that is not a trim
      // kind, as in 'TRIM(s)', fails at Expect.
      fn->subcode = kSqlTrimBoth;
      const uint8_t kind =
          token_.code == tkIdentifier && !token_.quoted ? TrimKindCode(token_.text) : 0;
      if (kind != 0) {
        fn->subcode = kind;
        Advance();
      }
      if (token_.code == tkString) fn->trim_chars = String();
      Expect(tkFrom);
      fn->args.push_back(Expression());
      break;
    }
    case kSqlFnCount:
      if (Accept(tkStar))
        fn->star = true;
      else
        fn->args.push_back(Expression());
      break;
    default:
      fn->args.push_back(Expression());
      break;
  }
  Expect(tkClose);
  f.kind = TSqlFactor::Kind::kFunction;
  f.function = std::move(fn);
}

// Without '(' the function has no arguments. With '(' it reads at least required arguments,
// separated by commas, and then more up to possible in total. An empty '()' passes only when none
// are required. Example: with required 1 and possible 3, 'f(a)' to 'f(a, b, c)' pass, 'f()' fails
// at ')' and 'f(a, b, c, d)' fails at the third comma.
void TSqlParser::EasyFunction(TSqlFactor& f, uint8_t group, uint8_t code, size_t required,
                              size_t possible) {
  Nesting level(*this);
  Advance();
  auto fn = std::make_unique<TSqlEasyFunction>();
  fn->group = group;
  fn->code = code;
  if (Accept(tkOpen)) {
    if (possible > 0 && (required > 0 || token_.code != tkClose)) {
      fn->args.push_back(Expression());
      while (fn->args.size() < required) {
        Expect(tkComma);
        fn->args.push_back(Expression());
      }
      while (fn->args.size() < possible && Accept(tkComma)) fn->args.push_back(Expression());
    }
    Expect(tkClose);
  }
  f.kind = TSqlFactor::Kind::kFunction;
  f.function = std::move(fn);
}

std::unique_ptr<ESqlParser> ParseStatements(TVdbSqlSchema* schema, TVdbErrorSink* errors,
                                            std::u16string text, uint8_t dialect, bool locale,
                                            std::vector<std::unique_ptr<TVdbSqlCommand>>& out,
                                            const TVdbSqlRegional* regional) {
  // out is cleared on entry and again on error, so it holds commands only when every statement
  // parsed. The result is null on success, else the stored error. Empty text gives no commands and
  // no error.
  out.clear();
  TSqlParser parser(schema, errors, std::move(text), dialect, locale, regional);
  while (std::unique_ptr<TVdbSqlCommand> command = parser.Parse())
    out.push_back(std::move(command));
  if (parser.error() == nullptr) return nullptr;
  out.clear();
  return parser.TakeError();
}

}  // namespace vdb
