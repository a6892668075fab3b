/*
 * Maps data type words to their type codes and builds the DDL command objects. Each constructor
 * only passes its command kind to TVdbSqlDdlCommand together with the schema, error sink and
 * literal rules.
 */
#include "engine/sql/sql_ddl.h"

namespace vdb {
namespace {

struct TypeWord {
  const char16_t* text;
  uint8_t code;
};

// Several words share a code: DECIMAL, DOUBLE, FLOAT and REAL all give kSqlFloat.
constexpr TypeWord kTypeWords[] = {
    {u"INTEGER", kSqlInteger},
    {u"SMALLINT", kSqlSmallInt},
    {u"BYTE", kSqlByte},
    {u"DECIMAL", kSqlFloat},
    {u"DOUBLE", kSqlFloat},
    {u"FLOAT", kSqlFloat},
    {u"REAL", kSqlFloat},
    {u"CHAR", kSqlChar},
    {u"VARCHAR", kSqlVarChar},
    {u"TIME", kSqlTime},
    {u"DATE", kSqlDate},
    {u"TIMESTAMP", kSqlTimestamp},
    {u"BOOLEAN", kSqlBoolean},
    {u"AUTOINC", kSqlAutoInc},
    {u"LONGVARCHAR", kSqlLongVarChar},
    {u"LONGVARBINARY", kSqlLongVarBinary},
    {u"WCHAR", kSqlWChar},
    {u"VARWCHAR", kSqlVarWChar},
    {u"LONGVARWCHAR", kSqlLongVarWChar},
    // The names other SQL dialects give wide text, so that their table
    // definitions run unchanged.
    {u"NCHAR", kSqlWChar},
    {u"NVARCHAR", kSqlVarWChar},
    {u"NLONGVARCHAR", kSqlLongVarWChar},
    {u"NTEXT", kSqlLongVarWChar},
    {u"BIGINT", kSqlBigInt},
    {u"LINK", kSqlLink},
    {u"RELATION", kSqlRelation},
    {u"ENUM", kSqlEnum},
    {u"GUID", kSqlGuid},
};

}  // namespace

// Compares the word with each entry character by character, folding only ASCII lower-case letters,
// and returns the first entry that matches over its full length. Example: "nvarchar" folds to
// "NVARCHAR" and gives kSqlVarWChar. "INT" runs out while "INTEGER" still has characters, so it
// gives 0, as an empty word does.
uint8_t DataTypeCode(std::u16string_view word) {
  for (const TypeWord& w : kTypeWords) {
    size_t i = 0;
    for (; i < word.size() && w.text[i] != 0; ++i) {
      char16_t c = word[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char16_t>(c - 32);
      if (c != w.text[i]) break;
    }
    if (i == word.size() && w.text[i] == 0) return w.code;
  }
  return 0;
}

TVdbSqlCreateTableCommand::TVdbSqlCreateTableCommand(TVdbSqlSchema* schema, TVdbErrorSink* errors,
                                                     const TSqlLiteralRules& rules)
    : TVdbSqlDdlCommand(TSqlCommandKind::kCreateTable, schema, errors, rules) {}

TVdbSqlAlterTableCommand::TVdbSqlAlterTableCommand(TVdbSqlSchema* schema, TVdbErrorSink* errors,
                                                   const TSqlLiteralRules& rules)
    : TVdbSqlDdlCommand(TSqlCommandKind::kAlterTable, schema, errors, rules) {}

TVdbSqlCreateIndexCommand::TVdbSqlCreateIndexCommand(TVdbSqlSchema* schema, TVdbErrorSink* errors,
                                                     const TSqlLiteralRules& rules)
    : TVdbSqlDdlCommand(TSqlCommandKind::kCreateIndex, schema, errors, rules) {}

TVdbSqlDropCommand::TVdbSqlDropCommand(TVdbSqlSchema* schema, TVdbErrorSink* errors,
                                       const TSqlLiteralRules& rules)
    : TVdbSqlDdlCommand(TSqlCommandKind::kDrop, schema, errors, rules) {}

}  // namespace vdb
