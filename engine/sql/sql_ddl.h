// CREATE TABLE, ALTER TABLE, CREATE INDEX, DROP TABLE and DROP INDEX.
//
// These hold what the statement says; they have no expressions, so
// preparing them only marks them prepared.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/sql_command.h"

namespace vdb {

// The type codes of the data type words.
enum : uint8_t {
  kSqlInteger = 1,
  kSqlSmallInt = 2,
  kSqlByte = 3,
  kSqlFloat = 4,  // DECIMAL, DOUBLE, FLOAT, REAL
  kSqlChar = 5,
  kSqlVarChar = 6,
  kSqlTime = 7,
  kSqlDate = 8,
  kSqlTimestamp = 9,
  kSqlBoolean = 10,
  kSqlAutoInc = 11,
  kSqlLongVarChar = 12,
  kSqlLongVarBinary = 13,
  kSqlWChar = 14,
  kSqlVarWChar = 15,
  kSqlLongVarWChar = 16,
  kSqlBigInt = 17,
  kSqlLink = 18,
  kSqlRelation = 19,
  kSqlEnum = 20,
  kSqlGuid = 21,
};

// The code of a data type word (any case), 0 when it is none.
uint8_t DataTypeCode(std::u16string_view word);

struct TVdbSqlColumnDefinition {
  std::u16string name;
  uint8_t type = 0;
  int32_t size = 0;    // character types
  int32_t number = 0;  // AUTOINC: the start value; DECIMAL and its kin: the precision
  // AUTOINC: the indication; LINK, RELATION: the linked table; ENUM: the
  // value names joined by ",".
  std::u16string text;
  // Without NOT NULL a column is nullable. For AUTOINC: UNIQUE was given.
  bool nullable = true;
};

struct TVdbSqlAlteration {
  enum class Kind : uint8_t { kAdd, kDrop, kModify, kRename };
  Kind kind = Kind::kAdd;
  std::u16string old_name;  // empty for ADD
  // None for DROP; for RENAME only the new name.
  std::unique_ptr<TVdbSqlColumnDefinition> definition;
};

class TVdbSqlDdlCommand : public TVdbSqlCommand {
 public:
  using TVdbSqlCommand::TVdbSqlCommand;

 protected:
  void ResolveTypes(TSqlPrepareContext&) override {}
  void ForEachFactor(const std::function<void(TSqlFactor&)>&) override {}
};

class TVdbSqlCreateTableCommand : public TVdbSqlDdlCommand {
 public:
  TVdbSqlCreateTableCommand(TVdbSqlSchema* schema, TVdbErrorSink* errors,
                            const TSqlLiteralRules& rules);

  int32_t key = 0;
  std::u16string password;
  std::u16string language;
  std::vector<TVdbSqlColumnDefinition> columns;
};

class TVdbSqlAlterTableCommand : public TVdbSqlDdlCommand {
 public:
  TVdbSqlAlterTableCommand(TVdbSqlSchema* schema, TVdbErrorSink* errors,
                           const TSqlLiteralRules& rules);

  std::vector<TVdbSqlAlteration> alterations;
};

class TVdbSqlCreateIndexCommand : public TVdbSqlDdlCommand {
 public:
  TVdbSqlCreateIndexCommand(TVdbSqlSchema* schema, TVdbErrorSink* errors,
                            const TSqlLiteralRules& rules);

  std::u16string index_name;
  bool unique = false;
  std::vector<TSqlSortSpecification> columns;
};

// DROP TABLE, or DROP INDEX when index_name is set.
class TVdbSqlDropCommand : public TVdbSqlDdlCommand {
 public:
  TVdbSqlDropCommand(TVdbSqlSchema* schema, TVdbErrorSink* errors, const TSqlLiteralRules& rules);

  std::u16string index_name;
};

}  // namespace vdb
