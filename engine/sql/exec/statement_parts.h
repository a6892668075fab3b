// What the parts of a statement's execution share: the prepared form of a
// command, the statement's table locks, and the codes they answer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/cursor/column.h"
#include "engine/sql/exec/query_plan.h"
#include "engine/sql/exec/statement.h"
#include "engine/sql/sql_command.h"
#include "engine/sql/sql_ddl.h"

namespace vdb {

// Engine errors.
inline constexpr int16_t kErrReadIndex = 12;
inline constexpr int16_t kErrNotFound = 37;
inline constexpr int16_t kErrTypeMismatch = 44;
inline constexpr int16_t kErrTableNotOpen = 88;
inline constexpr int16_t kErrUnknownIdentifier = 50;
inline constexpr int16_t kErrIndexNotFound = 6;
inline constexpr int16_t kErrBusy = 103;
inline constexpr int16_t kErrEditedElsewhere = 105;
inline constexpr int16_t kErrStructure = 117;
inline constexpr int16_t kErrSqlQuery = 122;
inline constexpr int16_t kErrInvalidValue = 148;
inline constexpr int16_t kErrAutoIncModified = 157;

// Interface answers.
inline constexpr int16_t kResultInvalidExpression = -7;
inline constexpr int16_t kResultUnknownColumn = -10;
inline constexpr int16_t kResultRestructure = -21;
inline constexpr int16_t kResultWriteFailed = -25;
inline constexpr int16_t kResultLocked = -31;
inline constexpr int16_t kResultBadCondition = -44;
inline constexpr int16_t kResultCommandFailed = -46;
inline constexpr int16_t kResultTableLocked = -47;
inline constexpr int16_t kResultSyntax = -59;
inline constexpr int16_t kResultCannotExecute = -60;
inline constexpr int16_t kResultEngine = -100;
inline constexpr int16_t kResultUnspecified = -203;

struct TVdbStatement::Command {
  std::unique_ptr<TVdbSqlCommand> sql;
  bool prepared = false;
  // Relation numbers of the tables the command names, in its order, and
  // the openings they were when the command was prepared.
  std::vector<int> tables;
  std::vector<uint64_t> openings;
  // The plan of a SELECT or of an INSERT's sub-select.
  std::unique_ptr<TVdbQueryExecutionPlan> plan;
  // WHERE factors (of a WHERE that is one AND-list) the plan joins on.
  std::vector<bool> lifted;
};

// The statement's table locks: shared for tables only read, the write lock
// for tables written, held until the execution ends.
class TVdbStatement::Locks {
 public:
  explicit Locks(TVdbSession& session) : session_(session) {}
  ~Locks() { Release(); }
  Locks(const Locks&) = delete;
  Locks& operator=(const Locks&) = delete;

  // 0, or -47 with error 103 recorded (nothing more is then held).
  int16_t Shared(uint64_t set);
  int16_t Write(int number);
  // Gives up the locks on one table (before it is dropped or rebuilt).
  void ReleaseTable(int number);
  void Release();

 private:
  TVdbSession& session_;
  std::vector<std::pair<int, uint64_t>> shared_;  // relation number, opening
  std::vector<std::pair<int, uint64_t>> write_;
};

// The column description a column definition of CREATE or ALTER TABLE
// stands for.
TVdbFieldInfo ColumnInfoOf(const TVdbSqlColumnDefinition& d);
// False, with error 45 naming the character reported, when a text a table's
// structure keeps in 8 bits (a name, an indication, value names, a password)
// holds a character Windows-1252 cannot: it is refused, never kept as "?".
bool StructureTextStorable(TVdbServices& services, const std::u16string& text);
bool DefinitionStorable(TVdbServices& services, const TVdbSqlColumnDefinition& d);

// Commands that change the database's structure.
inline bool IsStructural(TSqlCommandKind kind) {
  return kind == TSqlCommandKind::kCreateTable || kind == TSqlCommandKind::kAlterTable ||
         kind == TSqlCommandKind::kCreateIndex || kind == TSqlCommandKind::kDrop;
}

// Errors of a condition's form rather than of a record's values.
bool IsConditionFormError(int16_t code);

inline uint64_t TableBit(int number) {
  return number >= 1 && number <= 63 ? uint64_t{1} << number : 0;
}

}  // namespace vdb
