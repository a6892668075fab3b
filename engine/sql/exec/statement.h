// TVdbStatement: one SQL text of a session, prepared once and executed any
// number of times.
//
// Preparing parses the text into its commands, opens the tables they name
// (reusing those the session has open; a table named twice in one FROM
// list is opened a second time under its name and a number) and prepares
// each command; a SELECT gets its execution plan. Parameters may change
// between executions. Executing runs the commands in order under the
// statement's table locks: a SELECT makes the statement's result cursor,
// INSERT, UPDATE and DELETE answer how many records they changed, CREATE,
// ALTER and DROP change the database's structure.
//
// A command that follows CREATE, ALTER or DROP in the same text is
// prepared when its turn to run comes, so that it sees what they made.
//
// Answers are the engine interface's codes, the engine error behind a
// failure recorded in the session: -59 for a syntax error (its row and
// column kept), -46 for a command that cannot be prepared or run, -7 and
// -44 for conditions that do not compile, -10 for an unknown column, -25
// for a record that cannot be written, -31 for a table or record another
// user holds, -47 for a table that cannot be locked, -60 when a result
// table cannot be made.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/sql/sql_command.h"
#include "engine/sql/sql_error.h"

namespace vdb {

class TVdbSession;
class TVdbQueryExecutionPlan;
class TVdbSqlSelectCommand;
class TVdbRelation;

class TVdbStatement {
 public:
  explicit TVdbStatement(TVdbSession& session);
  // Unprepares; a result cursor handed out stays the session's.
  ~TVdbStatement();
  TVdbStatement(const TVdbStatement&) = delete;
  TVdbStatement& operator=(const TVdbStatement&) = delete;

  // How the next text is read: dialect 0 (":name" parameters, either quote
  // delimits strings) or 1 ("?" parameters, double quotes delimit names),
  // and whether constants may take the user's regional forms.
  void SetDialect(uint8_t dialect) { dialect_ = dialect; }
  void SetLocale(bool locale) { locale_ = locale; }
  // The directory put before a table name that is not a full path ("" for
  // none: names are the database's).
  void SetDatabaseDirectory(const std::string& directory) { directory_ = directory; }

  // 0, -59 (syntax error: ErrorRow/ErrorColumn), -46 (a command cannot be
  // prepared) or -203.
  int16_t Prepare(const std::u16string& text);
  bool Prepared() const { return prepared_; }
  const std::u16string& Text() const { return text_; }
  // Closes the result cursor the statement still holds, forgets the
  // commands and closes the tables it opened that no cursor reads.
  void Unprepare();

  // Gives every parameter of that name its value (text in the form the
  // value type takes; byte_length -1: all of it) in every command: 0 or
  // the negated engine code of a value its places cannot take.
  int16_t SetParameter(std::u16string_view name, std::u16string_view value, int16_t type,
                       int32_t byte_length = -1);
  void ClearParameters();

  // Runs every command (preparing the text first when needed). live asks
  // for a result that is the table itself where the query allows. The sum
  // of the records the commands changed, or the first negative answer.
  int32_t Execute(bool live = false);
  // What the last execution changed (-1 after a failure).
  int32_t RowsAffected() const { return rows_affected_; }
  // How the last execution reached its records: a line per table (the
  // index it went through, or every record), join and sort.
  const std::vector<std::string>& PlanLines() const { return plan_lines_; }

  // The last SELECT's result, still the statement's; nullptr when none.
  TVdbCursor* ResultCursor() const { return result_.get(); }
  // Hands the result to the session (it closes it with CloseCursor) and
  // answers its cursor handle; 0 without a result, -2 when no cursor slot
  // is free (the result stays the statement's).
  int16_t HandOutResultCursor();

  // Where the last syntax error stands (0 when there was none).
  int32_t ErrorRow() const { return error_row_; }
  int32_t ErrorColumn() const { return error_column_; }
  const ESqlParser* ParseError() const { return parse_error_.get(); }
  // The relations the statement's commands use.
  uint64_t TableMask() const { return table_mask_; }
  size_t CommandCount() const { return commands_.size(); }
  // The plan of a prepared SELECT (or INSERT's sub-select) by its place in
  // the text; nullptr for other commands.
  const TVdbQueryExecutionPlan* PlanOf(size_t command) const;

 private:
  struct Command;
  class Locks;

  int16_t PrepareCommand(Command& c);
  // The command's tables are the openings it was prepared for; else error
  // 88 is recorded.
  bool TablesStillOpen(const Command& c);
  int16_t OpenTables(Command& c);
  int16_t TableNumber(const std::u16string& name);
  int16_t NameSecondOpenings(TVdbSqlSelectCommand& select);
  int16_t BuildPlan(Command& c, TVdbSqlSelectCommand& select);

  int32_t Run(Command& c, bool live, Locks& locks);
  // A SELECT into `out`: a live browser, a result set, or a browser on a
  // temporary table of grouped rows.
  int16_t RunSelect(Command& c, TVdbSqlSelectCommand& select, bool live,
                    std::unique_ptr<TVdbCursor>& out);
  int16_t RunGrouped(Command& c, TVdbSqlSelectCommand& select, const std::string& items,
                     const std::string& names, const std::u16string& where,
                     const std::string& grouping, std::unique_ptr<TVdbCursor>& out);
  int32_t RunInsert(Command& c);
  int32_t RunUpdate(Command& c);
  int32_t RunDelete(Command& c);
  int32_t RunCreateTable(Command& c);
  int32_t RunCreateIndex(Command& c);
  int32_t RunAlterTable(Command& c, Locks& locks);
  int32_t RunDrop(Command& c, Locks& locks);
  // The WHERE text of a SELECT without the factors its plan joins on.
  int16_t ResidualWhere(Command& c, TVdbSqlSelectCommand& select, std::u16string& out);
  // Compiles a condition for the relation `table` (the other tables of
  // `tables` may be named too) and checks it: 0 or `failure` with the error
  // recorded.
  int16_t CompileCondition(const std::u16string& text, int table, uint64_t tables, int16_t failure,
                           std::string& code);
  // The records of a relation a compiled condition holds for (all without
  // one), in record-number order, through the index it allows.
  int16_t Matching(TVdbRelation& r, const std::string& code, std::vector<int32_t>& out);
  void DropResult() { CloseOwnCursor(result_); }
  // Closes a cursor of the statement's (one on a temporary table through
  // the session, so that the table's files go with it).
  void CloseOwnCursor(std::unique_ptr<TVdbCursor>& cursor);

  TVdbSession& session_;
  uint8_t dialect_ = 0;
  bool locale_ = false;
  std::string directory_;
  std::u16string text_;
  std::vector<std::unique_ptr<Command>> commands_;
  // Tables the statement opened (relation number, opening), closed when it
  // is unprepared unless a cursor still reads them.
  std::vector<std::pair<int, uint64_t>> opened_;
  bool prepared_ = false;
  bool executed_ = false;
  std::unique_ptr<TVdbCursor> result_;
  std::unique_ptr<ESqlParser> parse_error_;
  int32_t error_row_ = 0;
  int32_t error_column_ = 0;
  uint64_t table_mask_ = 0;
  int32_t rows_affected_ = 0;
  std::vector<std::string> plan_lines_;
};

}  // namespace vdb
