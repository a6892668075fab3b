// TVdbQuery: the dataset over the result of a VellixSQL statement.
//
// Its SQL is lines of text; changing it closes and unprepares the query
// and (with ParamCheck) finds the parameters again: a name after a colon
// (":Day"), outside quoted texts, keeping the values of names that remain.
// Opening prepares the statement when it is not (and unprepares it again
// afterwards), passes the parameters, runs it, asking for an editable
// result with RequestLive, and shows the result's cursor; ExecSQL runs a
// statement that returns no rows. A syntax error raises EVellixSQLError
// with the row and column of the error and the part of the SQL there.
//
// With a DataSource, parameters not given a value take the master
// dataset's field of the same name, and the query opens again whenever the
// master moves.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/data_source.h"
#include "data/variant.h"
#include "data/vdb_dataset.h"

namespace vdb::data {

struct TParam {
  std::string Name;
  TVariant Value;
  // A text value that holds a blob's bytes.
  bool Blob = false;
  // Given a value (a master's field does not replace it).
  bool Bound = false;
  void SetValue(TVariant value) {
    Value = std::move(value);
    Bound = true;
  }
  void Clear() {
    Value = TVariant();
    Bound = false;
  }
};

class TParams {
 public:
  int Count() const { return static_cast<int>(params_.size()); }
  TParam& operator[](int index) { return params_.at(static_cast<size_t>(index)); }
  const TParam& operator[](int index) const { return params_.at(static_cast<size_t>(index)); }
  // Case-insensitive; nullptr when none.
  TParam* FindParam(std::string_view name);
  // EDatabaseError "Parameter 'X' not found" when none.
  TParam& ParamByName(std::string_view name);
  std::vector<TParam>& Items() { return params_; }
  const std::vector<TParam>& Items() const { return params_; }

 private:
  std::vector<TParam> params_;
};

class TVdbQuery : public TVdbDataSet {
 public:
  explicit TVdbQuery(TComponent* owner = nullptr, std::string name = "");
  ~TVdbQuery() override;

  // The lines of the statement.
  const std::vector<std::string>& SQL() const { return sql_; }
  void SetSQL(std::vector<std::string> lines);
  // The text split at its line breaks.
  void SetSQLText(std::string_view text);
  // The lines joined by line breaks.
  std::string SQLText() const;

  TDataSource* DataSource() const { return data_source_; }
  void SetDataSource(TDataSource* source);
  bool Local = true;
  bool RequestLive = true;
  // Kept for what stored queries say; a query's result can always be
  // walked both ways.
  bool UniDirectional = false;
  bool ParamCheck = true;
  TParams& Params() { return params_; }
  const TParams& Params() const { return params_; }
  TParam& ParamByName(std::string_view name) { return params_.ParamByName(name); }

  bool Prepared() const { return statement_ > 0; }
  void SetPrepared(bool on);
  void Prepare();
  void UnPrepare();
  // The records the last run changed (-1 when it failed).
  int32_t RowsAffected() const { return rows_affected_; }
  // Runs a statement that returns no rows (the query must be closed).
  void ExecSQL();
  // Runs `sql` with "?" for its parameters (given in order), keeping the
  // query's own SQL, parameters and open state: the records changed.
  int32_t ExecuteProvider(std::string_view sql, const std::vector<TParam>& params);
  // The table the result's rows come from ("" for a computed result).
  std::string ResultTableName() const;

  // The names of the parameters of an SQL text, in order, each once.
  static std::vector<std::string> ParamNames(std::string_view sql);
  // The text and type code a parameter's value is passed with.
  static std::pair<std::string, int16_t> ParamText(const TParam& param);

 protected:
  int16_t OpenCursor() override;

 private:
  void SqlChanged();
  // The session of the database the query names (0 when not connected).
  int16_t database_session() const;
  void CheckText() const;
  void SetParams();
  void BindFromMaster();
  [[noreturn]] void RaiseSqlError(int16_t code);

  std::vector<std::string> sql_;
  TDataSource* data_source_ = nullptr;
  TParams params_;
  int16_t statement_ = 0;
  int16_t statement_session_ = 0;
  // Prepared by Open alone: unprepared again at once.
  bool prepared_for_open_ = false;
  int32_t rows_affected_ = 0;
};

}  // namespace vdb::data
