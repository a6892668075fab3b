// Statements to command trees, and the exact syntax errors.
#include "engine/sql/sql_parser.h"

#include <gtest/gtest.h>

#include "engine/sql/sql_test_util.h"

namespace vdb {
namespace {

using sqltest::FakeSchema;
using sqltest::ParseError;
using sqltest::ParseOne;
using sqltest::U8;

// Collects the translated WHERE condition. A nonzero status from TranslateWhere is recorded as a
// failure, but out is still returned, so the caller's comparison reports the wrong text as well.
std::u16string Where(TVdbSqlSelectCommand& s) {
  std::u16string out;
  EXPECT_EQ(s.TranslateWhere(out), 0);
  return out;
}

TEST(SqlParser, TheApplicationsFixedQueries) {
  FakeSchema schema;
  {
    auto s = ParseOne<TVdbSqlSelectCommand>(
        &schema,
        u"select distinct Title from ToDoEvents where typedo <> 2 and status < 2 group by Title");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->distinct);
    ASSERT_EQ(s->items.size(), 1u);
    // A plain column item translates to its name with the "$" prefix.
    EXPECT_EQ(s->items[0]->Text(), u"$Title");
    // Every item has an entry in aliases, even without AS; an unaliased item has an empty entry,
    // so the two vectors keep the same length.
    EXPECT_EQ(s->aliases, std::vector<std::u16string>{u""});
    EXPECT_EQ(s->table_name, u"ToDoEvents");
    EXPECT_EQ(Where(*s), u"$typedo <> 2 AND $status < 2");
    ASSERT_EQ(s->group_by.size(), 1u);
    // Grouping entries keep the bare column name as written, without the "$" prefix.
    EXPECT_EQ(s->group_by[0].column, u"Title");
    EXPECT_TRUE(s->order_by.empty());
  }
  {
    // The view query as designed, its lines joined by line breaks.
    auto s = ParseOne<TVdbSqlSelectCommand>(&schema, u"select * \r\nfrom ToDoEvents \r\n\r\n");
    ASSERT_NE(s, nullptr);
    // "select *" is represented by no items at all, and so by no aliases either.
    EXPECT_TRUE(s->items.empty());
    EXPECT_TRUE(s->aliases.empty());
    // Without a WHERE clause the condition pointer stays null.
    EXPECT_EQ(s->where, nullptr);
  }
  {
    // Note is a function of the expression language too, but not here.
    auto s = ParseOne<TVdbSqlSelectCommand>(
        &schema,
        u"select Title, Note, status, Reminderdate, RecordId \r\nfrom ToDoEvents \r\nwhere status "
        u"<> 2\r\nand typedo = 2");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->items.size(), 5u);
    // Note lands in the item list as an ordinary column reference, and Reminderdate beside it
    // likewise.
    EXPECT_EQ(s->items[1]->Text(), u"$Note");
    EXPECT_EQ(s->items[3]->Text(), u"$Reminderdate");
    EXPECT_EQ(Where(*s), u"$status <> 2 AND $typedo = 2");
  }
  {
    auto s = ParseOne<TVdbSqlSelectCommand>(
        &schema, u"select Category as Description\r\nfrom ToDoEvents\r\ngroup by Description");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->aliases, std::vector<std::u16string>{u"Description"});
    // The grouping entry keeps the alias name itself; it is not replaced by Category.
    EXPECT_EQ(s->group_by[0].column, u"Description");
    // The grouping name is the alias: its type is the aliased column's.
    EXPECT_EQ(s->ColumnType(u"Description"), ctString);
  }
  {
    auto s = ParseOne<TVdbSqlSelectCommand>(
        &schema, u"select * from ToDoEvents where status <> 2 order by Category, Title");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->order_by.size(), 2u);
    EXPECT_EQ(s->order_by[0].column, u"Category");
    // ORDER BY entries without DESC or ASC default to ascending.
    EXPECT_TRUE(s->order_by[0].ascending);
    EXPECT_EQ(s->order_by[1].column, u"Title");
    EXPECT_TRUE(s->order_by[1].ascending);
  }
}

TEST(SqlParser, SelectClauses) {
  FakeSchema schema;
  // Mixes table aliases with and without AS, two CONTAINING clauses after the condition separated
  // by a comma, HAVING on an item alias, and a last sort entry written as "N DESC ASC".
  auto s = ParseOne<TVdbSqlSelectCommand>(
      &schema,
      u"SELECT t.Title AS Name, COUNT(*) AS N FROM ToDoEvents AS t, Categories c "
      u"WHERE t.Category = c.Name CONTAINING 'milk' IN t.Note, CONTAINING 'x' IN Title "
      u"GROUP BY t.Title HAVING N > 1 ORDER BY Name DESC, t.Title ASC, N DESC ASC");
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(s->distinct);
  EXPECT_EQ(s->aliases, (std::vector<std::u16string>{u"Name", u"N"}));
  ASSERT_EQ(s->from.size(), 2u);
  EXPECT_EQ(s->from[0]->table, u"ToDoEvents");
  EXPECT_EQ(s->from[0]->alias, u"t");
  EXPECT_EQ(s->from[1]->alias, u"c");
  // The CONTAINING clauses are collected in full_text rather than in where; the WHERE translation
  // below holds only the equality. Before Prepare their columns keep the qualifier as written,
  // such as "t.Note".
  ASSERT_EQ(s->full_text.size(), 2u);
  EXPECT_EQ(s->full_text[0].text, u"milk");
  EXPECT_EQ(s->full_text[0].column, u"t.Note");
  EXPECT_EQ(s->full_text[1].column, u"Title");
  ASSERT_NE(s->having, nullptr);
  ASSERT_EQ(s->order_by.size(), 3u);
  EXPECT_FALSE(s->order_by[0].ascending);
  EXPECT_TRUE(s->order_by[1].ascending);
  // The entry written "N DESC ASC" is expected to end up descending.
  EXPECT_FALSE(s->order_by[2].ascending);
  // TableList quotes each table name, comma-separated, in FROM order, using table names rather
  // than aliases.
  EXPECT_EQ(s->TableList(), u"\"ToDoEvents\",\"Categories\"");
  // Aliases of tables are resolved before the types: every qualified
  // column then names its table.
  ASSERT_EQ(s->Prepare(), 0);
  std::u16string item;
  // TranslateItem overwrites its output string, so reusing item for the second call yields only
  // that item's text.
  ASSERT_EQ(s->TranslateItem(0, item), 0);
  EXPECT_EQ(item, u"$ToDoEvents.Title");
  ASSERT_EQ(s->TranslateItem(1, item), 0);
  // COUNT(*) translates as COUNT(0).
  EXPECT_EQ(item, u"COUNT(0)");
  EXPECT_EQ(Where(*s), u"$ToDoEvents.Category = $Categories.Name");
  EXPECT_EQ(s->group_by[0].column, u"ToDoEvents.Title");
  EXPECT_EQ(s->order_by[1].column, u"ToDoEvents.Title");
  EXPECT_EQ(s->order_by[0].column, u"Name");
  EXPECT_EQ(s->ResolveAlias(u"c.Kind"), u"Categories.Kind");
  // An unqualified name passes through ResolveAlias unchanged.
  EXPECT_EQ(s->ResolveAlias(u"Kind"), u"Kind");
  EXPECT_EQ(ReferencedTables(*s->where),
            (std::vector<std::u16string>{u"Categories", u"ToDoEvents"}));
}

TEST(SqlParser, TheEnginesFilterAsACondition) {
  // The engine rewrites a cursor's filter as a statement of this form and
  // takes its condition back.
  FakeSchema schema;
  // Items written with the "$" prefix and double-quoted aliases, including the qualified form
  // Categories.$Name, are accepted.
  auto s = ParseOne<TVdbSqlSelectCommand>(
      &schema,
      u"SELECT $Title AS \"Title\",$status AS \"status\",Categories.$Name AS \"Name\" FROM "
      u"ToDoEvents, Categories WHERE status < 2 and Priority <= 3 and $Note has 'x'");
  ASSERT_NE(s, nullptr);
  // Quoted aliases are stored without their quotes.
  EXPECT_EQ(s->aliases, (std::vector<std::u16string>{u"Title", u"status", u"Name"}));
  // "Categories.$Name" translates to the same form as "Categories.Name" would after resolution:
  // "$Categories.Name".
  EXPECT_EQ(s->items[2]->Text(), u"$Categories.Name");
  // "has" is upper-cased, and the string 'x' is rendered with double quotes.
  EXPECT_EQ(Where(*s), u"$status < 2 AND $Priority <= 3 AND $Note HAS \"x\"");
}

TEST(SqlParser, Joins) {
  FakeSchema schema;
  // Covers a parenthesized left outer join, ON conditions with and without parentheses, inner,
  // right and full joins, and a bare JOIN.
  auto s = ParseOne<TVdbSqlSelectCommand>(
      &schema,
      u"select * from (ToDoEvents t left outer join Categories c on (t.Category = c.Name)) "
      u"inner join Settings on Settings.RecordId = t.Subref "
      u"right join Categories d on d.Name=t.Title full join Settings s on (s.RecordId = t.Ref) "
      u"join Categories on ToDoEvents.Title = Categories.Name");
  ASSERT_NE(s, nullptr);
  // The whole join chain is a single FROM entry, not five.
  ASSERT_EQ(s->from.size(), 1u);
  // Joins nest to the left: the last join is the outermost.
  std::vector<uint8_t> kinds;
  // Given that the last join is outermost, the visit order matching the text order means
  // ForEachJoin starts at the innermost join. A bare JOIN is recorded as kSqlInnerJoin.
  s->from[0]->ForEachJoin([&](TVdbSqlTableReference& j) { kinds.push_back(j.join_kind); });
  EXPECT_EQ(kinds, (std::vector<uint8_t>{kSqlLeftJoin, kSqlInnerJoin, kSqlRightJoin, kSqlFullJoin,
                                         kSqlInnerJoin}));
  // Each occurrence of a table in the chain is listed, so Categories and Settings repeat.
  EXPECT_EQ(s->TableList(),
            u"\"ToDoEvents\",\"Categories\",\"Settings\",\"Categories\",\"Settings\","
            u"\"Categories\"");
  // table_name is the first table of the chain.
  EXPECT_EQ(s->table_name, u"ToDoEvents");
  ASSERT_EQ(s->Prepare(), 0);
  std::vector<std::u16string> ons;
  s->from[0]->ForEachJoin([&](TVdbSqlTableReference& j) {
    std::u16string on;
    EXPECT_EQ(s->TranslateOn(j, on), 0);
    ons.push_back(on);
  });
  // After Prepare every alias (t, c, d, s) resolves to its table name. Parentheses around an ON
  // condition are not kept, as the first and fourth translations show.
  EXPECT_EQ(ons, (std::vector<std::u16string>{
                     u"$ToDoEvents.Category = $Categories.Name",
                     u"$Settings.RecordId = $ToDoEvents.Subref",
                     u"$Categories.Name = $ToDoEvents.Title",
                     u"$Settings.RecordId = $ToDoEvents.Ref",
                     u"$ToDoEvents.Title = $Categories.Name",
                 }));
}

TEST(SqlParser, ModifyingStatements) {
  FakeSchema schema;
  {
    auto i = ParseOne<TVdbSqlInsertCommand>(
        &schema, u"insert into ToDoEvents (ToDoEvents.Title, status) values ('New', 1 + 1)");
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->table_name, u"ToDoEvents");
    // A qualified column in the INSERT list is stored without its table prefix.
    EXPECT_EQ(i->columns, (std::vector<std::u16string>{u"Title", u"status"}));
    // "1 + 1" counts as one value: each comma-separated expression is one entry.
    ASSERT_EQ(i->values.size(), 2u);
    // The VALUES form leaves select null; the INSERT ... SELECT form below fills it instead.
    EXPECT_EQ(i->select, nullptr);
  }
  {
    // Fewer values than columns are accepted.
    auto i = ParseOne<TVdbSqlInsertCommand>(&schema,
                                            u"insert into ToDoEvents (Title, status) values (1)");
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->values.size(), 1u);
  }
  {
    // A quoted string is accepted as a table name, such as a file name.
    auto i = ParseOne<TVdbSqlInsertCommand>(
        &schema, u"insert into 'Archive.dat' select * from ToDoEvents where status = 2");
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->table_name, u"Archive.dat");
    ASSERT_NE(i->select, nullptr);
    // The target table comes first in TableList, then the tables of the embedded SELECT.
    EXPECT_EQ(i->TableList(), u"\"Archive.dat\",\"ToDoEvents\"");
  }
  {
    auto u = ParseOne<TVdbSqlUpdateCommand>(
        &schema,
        u"update ToDoEvents set status = 2, CompleteDate = '05.03.2004' where RecordId = 7");
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->columns, (std::vector<std::u16string>{u"status", u"CompleteDate"}));
    ASSERT_EQ(u->Prepare(), 0);
    std::u16string v;
    ASSERT_EQ(u->TranslateValue(1, v), 0);
    // A new value takes the column's type.
    EXPECT_EQ(v, u"05.03.2004");
    // TranslateWhere replaces the content of v: it held "05.03.2004" and afterwards holds only the
    // condition.
    ASSERT_EQ(u->TranslateWhere(v), 0);
    EXPECT_EQ(v, u"$RecordId = 7");
  }
  {
    auto d = ParseOne<TVdbSqlDeleteCommand>(&schema, u"delete from ToDoEvents");
    ASSERT_NE(d, nullptr);
    // DELETE without WHERE leaves where null, so the command covers every row.
    EXPECT_EQ(d->where, nullptr);
    EXPECT_EQ(d->TableList(), u"\"ToDoEvents\"");
  }
}

TEST(SqlParser, DefinitionStatements) {
  // No schema is passed, because definition statements look nothing up. The column list exercises
  // every data type together with the AUTOINC, ENUM, LINK and RELATION arguments.
  auto c = ParseOne<TVdbSqlCreateTableCommand>(
      nullptr,
      u"create table ToDoEvents key 4711 language 'de' password 'secret' ("
      u"RecordId autoinc('$Title:50', 10) unique, Title varchar(50) not null, Note "
      u"longvarchar, Amount decimal precision(2), Rate real precision, Kind enum('a' 'b', 'c'), "
      u"Owner link('Users'), Tags relation('Tags.rel'), Counter autoinc, Due date, At time, "
      u"Stamp timestamp, Id guid, Flag boolean, Big bigint, N integer, S smallint, B byte, "
      u"W wchar(3), VW varwchar(4), LW longvarwchar, LB longvarbinary, C char(1), "
      u"NC nchar(2), NV NVarChar(5), NL nlongvarchar, NT ntext)");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->table_name, u"ToDoEvents");
  EXPECT_EQ(c->key, 4711);
  EXPECT_EQ(c->language, u"de");
  EXPECT_EQ(c->password, u"secret");
  ASSERT_EQ(c->columns.size(), 27u);
  const auto& id = c->columns[0];
  EXPECT_EQ(id.type, kSqlAutoInc);
  EXPECT_EQ(id.text, u"$Title:50");
  EXPECT_EQ(id.number, 10);
  EXPECT_TRUE(id.nullable);  // UNIQUE
  EXPECT_EQ(c->columns[1].type, kSqlVarChar);
  EXPECT_EQ(c->columns[1].size, 50);
  EXPECT_FALSE(c->columns[1].nullable);
  EXPECT_TRUE(c->columns[2].nullable);
  // DECIMAL maps to kSqlFloat, with the PRECISION argument kept in number (2).
  EXPECT_EQ(c->columns[3].type, kSqlFloat);
  EXPECT_EQ(c->columns[3].number, 2);
  // REAL PRECISION without a parenthesized argument gets number 4.
  EXPECT_EQ(c->columns[4].number, 4);
  // "enum('a' 'b', 'c')" yields "a,b,c": strings separated only by a space count as separate
  // values, just like comma-separated ones.
  EXPECT_EQ(c->columns[5].text, u"a,b,c");
  EXPECT_EQ(c->columns[6].text, u"Users");
  EXPECT_EQ(c->columns[7].type, kSqlRelation);
  // A bare AUTOINC gets number 1 and is not nullable, unlike the first column, which carries a
  // pattern, a number and UNIQUE.
  EXPECT_EQ(c->columns[8].number, 1);
  EXPECT_FALSE(c->columns[8].nullable);
  // One expected type per column, 27 in all. NCHAR, NVARCHAR, NLONGVARCHAR and NTEXT map onto the
  // wide-character types.
  const uint8_t types[] = {kSqlAutoInc,      kSqlVarChar,       kSqlLongVarChar, kSqlFloat,
                           kSqlFloat,        kSqlEnum,          kSqlLink,        kSqlRelation,
                           kSqlAutoInc,      kSqlDate,          kSqlTime,        kSqlTimestamp,
                           kSqlGuid,         kSqlBoolean,       kSqlBigInt,      kSqlInteger,
                           kSqlSmallInt,     kSqlByte,          kSqlWChar,       kSqlVarWChar,
                           kSqlLongVarWChar, kSqlLongVarBinary, kSqlChar,        kSqlWChar,
                           kSqlVarWChar,     kSqlLongVarWChar,  kSqlLongVarWChar};
  for (size_t k = 0; k < c->columns.size(); ++k) EXPECT_EQ(c->columns[k].type, types[k]) << k;
  // The mixed-case NVarChar(5) keeps its size of 5.
  EXPECT_EQ(c->columns[24].size, 5);

  // COLUMN after ADD, DROP, MODIFY and RENAME is optional, as "drop Y" and "add W date" show.
  auto a = ParseOne<TVdbSqlAlterTableCommand>(
      nullptr,
      u"alter table T add column X integer, drop Y, modify column Z char(5) not null, rename "
      u"column A to B, add W date");
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->alterations.size(), 5u);
  // ADD leaves old_name empty. DROP sets only old_name. MODIFY sets both. RENAME carries the new
  // name in a definition whose type is 0.
  EXPECT_EQ(a->alterations[0].kind, TVdbSqlAlteration::Kind::kAdd);
  EXPECT_TRUE(a->alterations[0].old_name.empty());
  EXPECT_EQ(a->alterations[0].definition->name, u"X");
  EXPECT_EQ(a->alterations[1].old_name, u"Y");
  EXPECT_EQ(a->alterations[1].definition, nullptr);
  EXPECT_EQ(a->alterations[2].old_name, u"Z");
  EXPECT_EQ(a->alterations[2].definition->size, 5);
  EXPECT_EQ(a->alterations[3].old_name, u"A");
  EXPECT_EQ(a->alterations[3].definition->name, u"B");
  EXPECT_EQ(a->alterations[3].definition->type, 0);

  auto ix = ParseOne<TVdbSqlCreateIndexCommand>(
      nullptr, u"create unique index ByDue on ToDoEvents (DoDate desc Title, T.Priority)");
  ASSERT_NE(ix, nullptr);
  EXPECT_TRUE(ix->unique);
  EXPECT_EQ(ix->index_name, u"ByDue");
  ASSERT_EQ(ix->columns.size(), 3u);
  EXPECT_FALSE(ix->columns[0].ascending);
  EXPECT_EQ(ix->columns[2].column, u"T.Priority");

  // The SQL text holds single backslashes, and the quoted path is stored unchanged as the table
  // name.
  auto dt = ParseOne<TVdbSqlDropCommand>(nullptr, u"drop table 'C:\\data\\Old.dat'");
  ASSERT_NE(dt, nullptr);
  EXPECT_EQ(dt->table_name, u"C:\\data\\Old.dat");
  EXPECT_TRUE(dt->index_name.empty());
  // DROP INDEX splits "table.index" at the dot into the two names.
  auto di = ParseOne<TVdbSqlDropCommand>(nullptr, u"DROP INDEX ToDoEvents.ByDue");
  ASSERT_NE(di, nullptr);
  EXPECT_EQ(di->table_name, u"ToDoEvents");
  EXPECT_EQ(di->index_name, u"ByDue");
  // Definitions have nothing to resolve.
  EXPECT_EQ(di->Prepare(), 0);
  EXPECT_TRUE(di->prepared());
}

TEST(SqlParser, StatementLists) {
  FakeSchema schema;
  std::vector<std::unique_ptr<TVdbSqlCommand>> commands;
  // A trailing ";" after the last statement does not produce an extra empty command.
  EXPECT_EQ(
      ParseStatements(&schema, nullptr, u"delete from A; select * from B;", 0, false, commands),
      nullptr);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0]->kind(), TSqlCommandKind::kDelete);
  EXPECT_EQ(commands[1]->kind(), TSqlCommandKind::kSelect);
  // An empty text, or comments only, has no command.
  EXPECT_EQ(ParseStatements(&schema, nullptr, u" // nothing\n", 0, false, commands), nullptr);
  // commands still held the two earlier commands here, so ParseStatements replaces the contents of
  // out rather than appending.
  EXPECT_TRUE(commands.empty());
  // A failing later statement leaves nothing.
  std::unique_ptr<ESqlParser> e =
      ParseStatements(&schema, nullptr, u"delete from A;\ndelete B", 0, false, commands);
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(commands.empty());
  // Rows count from 1 after each line break. Column 8 is the "B" where FROM was expected ("delete"
  // plus a space is 7 characters), and line() holds only that row's text.
  EXPECT_EQ(e->row(), 2);
  EXPECT_EQ(e->column(), 8);
  EXPECT_EQ(e->line(), u"delete B");
  // One at a time, the parser hands out what it read before the error.
  TSqlParser p(&schema, nullptr, u"delete from A; delete from ; delete from C", 0, false);
  EXPECT_NE(p.Parse(), nullptr);
  // The second statement, "delete from ;", lacks its table name and fails.
  EXPECT_EQ(p.Parse(), nullptr);
  ASSERT_NE(p.error(), nullptr);
  // The third statement is valid, but after an error every further Parse answers nullptr.
  EXPECT_EQ(p.Parse(), nullptr);  // parsing stopped
}

TEST(SqlParser, SyntaxErrors) {
  struct Case {
    const char16_t* text;
    const char* message;
    int16_t code;
    const char16_t* found;  // the offending text's place in the statement
  };
  // Code 56 messages read "X expected at row r, column c" followed by a CRLF and the token found;
  // codes 46, 50, 58 and 150 use "SQL syntax error at row r, column c:" with a description.
  // Columns count from 1. At the end of the text the column is one past the last character
  // ("select * from" has 13 characters, giving column 14) and the found text is empty.
  const Case cases[] = {
      {u"selec * from T", "\"SELECT\" expected at row 1, column 1.\r\n\"selec\" found", 56,
       u"selec"},
      {u";", "\"SELECT\" expected at row 1, column 1.\r\n\";\" found", 56, u";"},
      {u"select * from", "SQL syntax error at row 1, column 14: Table name expected", 58, u""},
      {u"select * from T where",
       "\"<identifier>\" expected at row 1, column 22.\r\n\"<end of statement>\" found", 56, u""},
      // A bare expression is no condition.
      {u"select * from T where a",
       "\"=\" expected at row 1, column 24.\r\n\"<end of statement>\" found", 56, u""},
      {u"select * from T where (a > 1 and b)", "\"=\" expected at row 1, column 35.\r\n\")\" found",
       56, u")"},
      {u"select * from T where (NOT a) > 1", "\"=\" expected at row 1, column 29.\r\n\")\" found",
       56, u")"},
      {u"select * from T where a not b", "\"=\" expected at row 1, column 29.\r\n\"b\" found", 56,
       u"b"},
      {u"select * from T where a = 1 b",
       "\"<end of statement>\" expected at row 1, column 29.\r\n\"b\" found", 56, u"b"},
      // An alias needs AS.
      {u"select a b from T", "\"FROM\" expected at row 1, column 10.\r\n\"b\" found", 56, u"b"},
      {u"select extract(decade from d) from T",
       "SQL syntax error at row 1, column 16: Unknown identifier: decade", 50, u"decade"},
      {u"select substring(a from 1 to 2) from T",
       "\"FROM\" expected at row 1, column 27.\r\n\"to\" found", 56, u"to"},
      {u"select substring(a, 1) from T", "\"FROM\" expected at row 1, column 19.\r\n\",\" found",
       56, u","},
      {u"select trim(a) from T", "\"FROM\" expected at row 1, column 13.\r\n\"a\" found", 56, u"a"},
      {u"select cast(a as integer) from T",
       "SQL syntax error at row 1, column 8: Unknown identifier: cast", 50, u"cast"},
      {u"select GetEnv('HOME') from T",
       "SQL syntax error at row 1, column 8: Unknown identifier: GetEnv", 50, u"GetEnv"},
      {u"select LeftStr(Title) from T", "\",\" expected at row 1, column 21.\r\n\")\" found", 56,
       u")"},
      {u"select LeftStr(Title, 1, 2) from T", "\")\" expected at row 1, column 24.\r\n\",\" found",
       56, u","},
      {u"select * from A join B on A.x < B.y", "\"=\" expected at row 1, column 31.\r\n\"<\" found",
       56, u"<"},
      {u"select * from A join B on (A.x = B.y and A.z = B.z)",
       "\"=\" expected at row 1, column 27.\r\n\"(\" found", 56, u"("},
      {u"select * from A join B on not A.x = B.y",
       "\"=\" expected at row 1, column 27.\r\n\"not\" found", 56, u"not"},
      {u"select * from A join (B join C on B.x = C.y) on A.x = B.x",
       "SQL syntax error at row 1, column 25: Table name expected", 58, u"join"},
      {u"select * from A join B",
       "\"ON\" expected at row 1, column 23.\r\n\"<end of statement>\" found", 56, u""},
      {u"create table T (a float)", "\"PRECISION\" expected at row 1, column 24.\r\n\")\" found",
       56, u")"},
      {u"create table T (a money)",
       "\"<data type>\" expected at row 1, column 19.\r\n\"money\" found", 56, u"money"},
      {u"create table T (a char)", "\"(\" expected at row 1, column 23.\r\n\")\" found", 56, u")"},
      {u"create table T key 1.5 (a date)",
       "SQL syntax error at row 1, column 20: \"1.5\" is not a valid number", 46, u"1.5"},
      {u"create view V", "\"TABLE\" expected at row 1, column 8.\r\n\"view\" found", 56, u"view"},
      {u"insert into T (a, b) values (1, 2, 3)",
       "SQL syntax error at row 1, column 36: Too many values in list", 150, u"3"},
      {u"insert into T set a = 1", "\"VALUES\" expected at row 1, column 15.\r\n\"set\" found", 56,
       u"set"},
      {u"update T a = 1", "\"SET\" expected at row 1, column 10.\r\n\"a\" found", 56, u"a"},
      {u"drop T", "\"TABLE\" expected at row 1, column 6.\r\n\"T\" found", 56, u"T"},
      {u"drop index T", "\".\" expected at row 1, column 13.\r\n\"<end of statement>\" found", 56,
       u""},
      {u"alter table T change a b", "\"ADD\" expected at row 1, column 15.\r\n\"change\" found", 56,
       u"change"},
      {u"select * from T order by 1 2",
       "\"<end of statement>\" expected at row 1, column 28.\r\n\"2\" found", 56, u"2"},
      {u"select * from T where a in 1", "\"(\" expected at row 1, column 28.\r\n\"1\" found", 56,
       u"1"},
      {u"select * from T where a between 1 or 2",
       "\"AND\" expected at row 1, column 35.\r\n\"or\" found", 56, u"or"},
      {u"select * from T where a is 1", "\"NULL\" expected at row 1, column 28.\r\n\"1\" found", 56,
       u"1"},
      {u"select * from T where a = - - 1",
       "\"<identifier>\" expected at row 1, column 29.\r\n\"-\" found", 56, u"-"},
      {u"select\n  *\n  from T\n  where x = 'unfinished",
       "\"'\" expected at row 4, column 24.\r\n\"<end of statement>\" found", 56, u""},
  };
  for (const Case& c : cases) {
    // The error alone is examined; ParseError answers the first failure of the text.
    std::unique_ptr<ESqlParser> e = ParseError(c.text);
    ASSERT_NE(e, nullptr) << U8(c.text);
    EXPECT_EQ(e->message(), c.message) << U8(c.text);
    EXPECT_EQ(e->code(), c.code) << U8(c.text);
    const std::u16string text = c.text;
    // start and end are offsets into the statement text, end exclusive, marking the offending
    // token.
    EXPECT_EQ(text.substr(e->start(), e->end() - e->start()), c.found) << U8(c.text);
    // Exactly the code 56 errors are expected to be EVdbSqlUnexpectedToken instances.
    EXPECT_EQ(dynamic_cast<EVdbSqlUnexpectedToken*>(e.get()) != nullptr, c.code == 56)
        << U8(c.text);
  }
}

TEST(SqlParser, ParenthesesOpenConditionsOrExpressions) {
  FakeSchema schema;
  struct Case {
    const char16_t* where;
    const char16_t* translation;
  };
  // A leading parenthesis may open either a condition or an expression; the parser tells them
  // apart by what follows the closing parenthesis. Parentheses are kept in the translation, and an
  // IN list is rendered in square brackets.
  const Case cases[] = {
      {u"(status > 1)", u"($status > 1)"},
      {u"(status + 1) * 2 > 3", u"($status + 1) * 2 > 3"},
      {u"((status)) = 1", u"(($status)) = 1"},
      {u"((status > 1) or (Priority = 2)) and not (status = 2)",
       u"(($status > 1) OR ($Priority = 2)) AND NOT ($status = 2)"},
      {u"(status) in (1, 2)", u"($status) IN [1, 2]"},
      {u"not (status) is null", u"NOT NOT ($status)"},
  };
  for (const Case& c : cases) {
    auto s = ParseOne<TVdbSqlSelectCommand>(
        &schema, u"select * from ToDoEvents where " + std::u16string(c.where));
    ASSERT_NE(s, nullptr) << U8(c.where);
    EXPECT_EQ(Where(*s), c.translation) << U8(c.where);
  }
}

TEST(SqlParser, Dialects) {
  FakeSchema schema;
  // Dialect 1: double quotes name columns, "?" parameters are numbered.
  auto s = ParseOne<TVdbSqlSelectCommand>(
      &schema,
      u"select \"Title\" from \"ToDoEvents\" where \"Note\" = ? and Title = 'it''s' "
      u"or status = ?",
      1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->from[0]->table, u"ToDoEvents");
  // In dialect 1 the "?" parameters are named "1", "2" and so on, in order of appearance.
  EXPECT_EQ(s->SetParameter(u"1", u"x", -1, ctWideString), 0);
  EXPECT_EQ(s->SetParameter(u"2", u"2", -1, ctInteger), 0);
  // The doubled quote in 'it''s' becomes one quote, and the string is rendered with double quotes
  // like other strings.
  EXPECT_EQ(Where(*s), u"$Note = \"x\" AND $Title = \"it's\" OR $status = 2");
  // Dialect 0: either quote delimits a string.
  auto t = ParseOne<TVdbSqlSelectCommand>(
      &schema, u"select * from ToDoEvents where Title = \"say \"\"hi\"\"\" or Title = :p");
  ASSERT_NE(t, nullptr);
  // The doubled double quotes yield say "hi", which is expected to be rendered with single quotes.
  // The named parameter :p, never set, translates as null.
  EXPECT_EQ(Where(*t), u"$Title = 'say \"hi\"' OR $Title = null");
}

}  // namespace
}  // namespace vdb
