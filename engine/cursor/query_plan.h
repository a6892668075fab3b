// TVdbQueryPlan: what a result set runs to find its rows.
//
// SQL execution builds a plan over one or more of the session's tables (its
// nested loops, joins and condition) and hands a copy of it to a result set,
// which runs it once from the first combination of records to the last and
// keeps, per combination, the record number of every table.
//
// After First or Next has answered 1, every table of the plan stands on the
// record of the combination: the relation's current record is its number
// and its record buffer holds it; a table that an outer join left without a
// record stands on record 0 with a blank buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace vdb {

class TVdbQueryPlan {
 public:
  virtual ~TVdbQueryPlan() = default;

  // The relation numbers of the plan's tables in the order its loops run;
  // the first is the main relation of the result. Not empty.
  virtual std::vector<int> TableOrder() const = 0;
  // The first (next) combination of records: 1 when positioned, 0 when
  // there is none (left), or a negative interface code with the engine
  // error recorded in the session.
  virtual int16_t First() = 0;
  virtual int16_t Next() = 0;
  // A copy that runs on its own.
  virtual std::unique_ptr<TVdbQueryPlan> Clone() const = 0;
};

}  // namespace vdb
