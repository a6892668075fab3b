// Feeds the fuzzer's bytes to VellixSQL. The first byte chooses the dialect
// (bit 0), locale mode (bit 1), whether a parameter value follows up to a
// 0 byte (bit 2) and the regional formats (bit 3: "," and month/day/year);
// the rest is the statement text.
//
// Every command is prepared and every part translated, and the coder of
// the expression language must read each translation without a lexical
// fault (an open quote or bracket, an unknown character, a malformed
// number or date): whatever the statement, its translation is well-formed.
// A parameter value is set on fixed statements and must land as exactly one
// constant: it compiles to one operand and evaluates to itself.
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/expr/code.h"
#include "engine/sql/sql_parser.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_tables.h"

namespace {

using vdb::TVdbSqlCommand;
using vdb::TVdbSqlSelectCommand;
using vdb::TVdbVariant;

// The fixture's tables as the statements see them.
class FixtureSchema : public vdb::TVdbSqlSchema {
 public:
  explicit FixtureSchema(vdb::fuzz::TLanguageFixture& f) {
    for (vdb::TVdbMemoryTable* t : {&f.tasks, &f.categories}) {
      names_.push_back(t->TableName());
      columns_.emplace_back();
      for (int c = 1; c <= t->ColumnCount(); ++c) columns_.back().push_back(*t->Column(c));
    }
  }
  const std::vector<vdb::TVdbColumnDesc>* TableColumns(const std::u16string& table) override {
    for (size_t i = 0; i < names_.size(); ++i)
      if (vdb::SameName(names_[i], vdb::WithoutDatExtension(table))) return &columns_[i];
    return nullptr;
  }

 private:
  std::vector<std::u16string> names_;
  std::vector<std::vector<vdb::TVdbColumnDesc>> columns_;
};

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

// Compiles a translation; a lexical fault in it is a fault of the SQL layer.
std::string Compile(vdb::fuzz::TLanguageFixture& f, const std::u16string& text) {
  vdb::TVdbTranslation t;
  const int16_t r = f.coder().Translate(0, 1, text, t);
  Require(r != -45 && r != -46 && r != -56 && r != -137 && r != -140);
  return r == 0 ? t.code : std::string();
}

void Evaluate(vdb::fuzz::TLanguageFixture& f, const std::string& code) {
  if (code.empty()) return;
  for (int32_t r = 1; r <= f.tasks.RecordCount(); ++r) {
    f.tasks.GoRecord(r);
    f.solver().EvaluateCondition(code, vdb::kModeTest);
  }
}

void TranslateAll(vdb::fuzz::TLanguageFixture& f, TVdbSqlCommand& c) {
  std::u16string out;
  if (auto* s = dynamic_cast<TVdbSqlSelectCommand*>(&c)) {
    for (size_t k = 0; k < s->items.size(); ++k) {
      if (s->TranslateItem(k, out) == 0) Compile(f, out);
    }
    if (s->TranslateWhere(out) == 0 && !out.empty()) Evaluate(f, Compile(f, out));
    if (s->TranslateHaving(out) == 0 && !out.empty()) Compile(f, out);
    for (auto& ref : s->from) {
      ref->ForEachJoin([&](vdb::TVdbSqlTableReference& j) {
        if (s->TranslateOn(j, out) == 0) Compile(f, out);
      });
    }
    for (const auto& w : {s->where.get(), s->having.get()}) {
      if (w != nullptr) vdb::ReferencedTables(*w);
    }
  } else if (auto* u = dynamic_cast<vdb::TVdbSqlUpdateCommand*>(&c)) {
    for (size_t k = 0; k < u->values.size(); ++k) {
      if (u->TranslateValue(k, out) == 0) Compile(f, out);
    }
    if (u->TranslateWhere(out) == 0 && !out.empty()) Evaluate(f, Compile(f, out));
  } else if (auto* i = dynamic_cast<vdb::TVdbSqlInsertCommand*>(&c)) {
    for (size_t k = 0; k < i->values.size(); ++k) {
      if (i->TranslateValue(k, out) == 0) Compile(f, out);
    }
    if (i->select) TranslateAll(f, *i->select);
  } else if (auto* d = dynamic_cast<vdb::TVdbSqlDeleteCommand*>(&c)) {
    if (d->TranslateWhere(out) == 0 && !out.empty()) Evaluate(f, Compile(f, out));
  }
}

std::unique_ptr<TVdbSqlCommand> ParseOne(FixtureSchema& schema, vdb::TVdbErrorSink& sink,
                                         const std::u16string& text) {
  std::vector<std::unique_ptr<TVdbSqlCommand>> commands;
  if (vdb::ParseStatements(&schema, &sink, text, 0, false, commands) != nullptr ||
      commands.size() != 1)
    __builtin_trap();
  return std::move(commands[0]);
}

// The value, set on a comparison with each kind of column, is one operand;
// on its own it evaluates to itself (a text type) or to a number or null.
void CheckParameter(vdb::fuzz::TLanguageFixture& f, FixtureSchema& schema, vdb::TVdbErrorSink& sink,
                    const std::u16string& value) {
  static const char16_t* const kColumns[] = {u"Title",  u"status", u"DueDate", u"Start", u"Stamp",
                                             u"Amount", u"Done",   u"Kind",    u"Note",  u"Big"};
  static const int16_t kTypes[] = {vdb::ctWideString, vdb::ctString,     vdb::ctInteger,
                                   vdb::ctFloat,      vdb::ctDate,       vdb::ctTime,
                                   vdb::ctDateTime,   vdb::ctBoolean,    vdb::ctLargeInt,
                                   vdb::ctBlob,       vdb::kSqlTypeNull, 99};
  std::unique_ptr<TVdbSqlCommand> item = ParseOne(schema, sink, u"select :p from ToDoEvents");
  auto& select = static_cast<TVdbSqlSelectCommand&>(*item);
  for (int16_t type : kTypes) {
    if (select.SetParameter(u"p", value, -1, type) != 0) continue;
    std::u16string text;
    Require(select.TranslateItem(0, text) == 0);
    const std::string code = Compile(f, text);
    if (code.empty()) continue;  // a text too long for one constant
    TVdbVariant v;
    if (f.solver().EvaluateValue(code, vdb::kModeTest, v) != 0) continue;
    if (vdb::IsStringLikeType(type) || type == 99)
      Require(v.IsString() && v.text == value);
    else
      Require(v.IsNumber() || v.type == vdb::vtNull);
  }
  for (const char16_t* column : kColumns) {
    for (const char16_t* op : {u" = :p", u" like :p", u" in (:p, :p)", u" between :p and :p"}) {
      std::unique_ptr<TVdbSqlCommand> c =
          ParseOne(schema, sink, u"select * from ToDoEvents where " + std::u16string(column) + op);
      auto& s = static_cast<TVdbSqlSelectCommand&>(*c);
      Require(s.Prepare() == 0);
      // The column decides the type of a compared value; its own type
      // counts only where no column does (LIKE on a number).
      for (int16_t type : {vdb::ctWideString, vdb::ctInteger}) {
        if (s.SetParameter(u"p", value, -1, type) != 0) continue;
        std::u16string where;
        Require(s.TranslateWhere(where) == 0);
        const std::string code = Compile(f, where);
        if (code.empty() || op[1] != '=') {
          Evaluate(f, code);
          continue;
        }
        // The column, "=", and one operand to the end.
        const auto* p = reinterpret_cast<const uint8_t*>(code.data());
        const size_t first = vdb::ItemLength(p, code.size(), 0, 0);
        Require(first > 0 && first < code.size() && p[first] == vdb::kCEqual);
        Require(vdb::SkipOperand(p, code.size(), first + 1, true) == code.size());
        Evaluate(f, code);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vdb::fuzz::InstallQuietEnv();
  if (size == 0 || size > 4096) return 0;
  vdb::fuzz::TInput in(data, size);
  const uint8_t flags = in.Byte();
  const std::u16string value = (flags & 4) ? vdb::fuzz::Widen(in.Line()) : std::u16string();
  const std::u16string text = vdb::fuzz::Widen(in.Rest());
  vdb::fuzz::TLanguageFixture f;
  f.solver().SetCurrentTable(1);
  FixtureSchema schema(f);
  vdb::fuzz::TNullSink sink;
  vdb::TVdbSqlRegional regional;
  if (flags & 8) regional = {u',', vdb::TSqlDateOrder::kMonthDayYear, u'/'};

  std::vector<std::unique_ptr<TVdbSqlCommand>> commands;
  std::unique_ptr<vdb::ESqlParser> error = vdb::ParseStatements(
      &schema, &sink, text, static_cast<uint8_t>(flags & 1), (flags & 2) != 0, commands, &regional);
  if (error) {
    Require(commands.empty() && !error->message().empty());
    Require(error->row() >= 1 && error->column() >= 1);
    Require(error->start() <= error->end() && error->end() <= text.size());
  }
  for (auto& c : commands) {
    c->TableList();
    c->SetParameter(u"p", value, -1, vdb::ctWideString);
    c->SetParameter(u"1", value, -1, vdb::ctDate);
    c->SetParameter(u"2", value, -1, vdb::ctInteger);
    if (c->Prepare() != 0) continue;
    TranslateAll(f, *c);
    c->ColumnType(u"Title");
    c->ClearParameters();
    TranslateAll(f, *c);
  }
  if (flags & 4) CheckParameter(f, schema, sink, value);
  return 0;
}
