// TVdbQueryExecutionPlan: how a SELECT finds its rows.
//
// The plan is a tree of nested loops over the session's tables (see
// query_nodes.h) built from the FROM list: a plain table pushes a relation
// node, a join joins the two topmost nodes on its ON columns, a comma makes
// a cross product of them. Equalities between two tables' columns that the
// WHERE condition requires of every row turn cross products into joins;
// what remains of WHERE is the plan's condition, tested on every
// combination of records the loops reach. A failed test moves on the
// deepest table the condition looked at, not the innermost loop.
//
// A result set runs a clone of the plan (TVdbQueryPlan). Building answers
// 0 or -46 with the engine error recorded.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/cursor/query_plan.h"
#include "engine/sql/exec/query_nodes.h"

namespace vdb {

class TVdbSession;

class TVdbQueryExecutionPlan : public TVdbQueryPlan {
 public:
  explicit TVdbQueryExecutionPlan(TVdbSession& session);
  ~TVdbQueryExecutionPlan() override;

  // Building, in FROM order.
  void PushRelation(int table);
  // A cross product of the two topmost nodes.
  int16_t PushCrossProduct();
  // A join of the two topmost nodes on a = b (either side may name either
  // table): 0, or -46 with error 146 naming `text` when the columns do not
  // lie one on each side.
  int16_t PushJoin(uint8_t kind, TVdbJoinColumn a, TVdbJoinColumn b, const std::string& text);
  // Makes the remaining node the root: 0, or -46 when an index cannot be
  // opened.
  int16_t Finish();
  // A WHERE factor a = b over two tables: turns the cross product that
  // covers them into an inner join; false when no cross product does (or
  // the inner table is looked up already).
  bool LiftJoin(TVdbJoinColumn a, TVdbJoinColumn b);

  // The condition every row must pass (compiled code; empty: none).
  void SetCondition(std::string code);
  const std::string& Condition() const { return condition_; }
  // Lets each table the loops scan whole take an index and key range the
  // condition allows (the session's current relation must be one of the
  // plan's tables, the condition compiled for it).
  void ChooseRanges();

  // TVdbQueryPlan.
  std::vector<int> TableOrder() const override { return order_; }
  int16_t First() override;
  int16_t Next() override;
  std::unique_ptr<TVdbQueryPlan> Clone() const override;

  uint64_t TableMask() const;
  TVdbQueryExecNode* Root() const { return root_.get(); }
  // How the loops reach the records, a line per join and table, and whether
  // a condition is tested on every combination.
  void Describe(std::vector<std::string>& lines) const;

 private:
  int16_t Settle(int16_t step);
  // The relations' orders, ranges and records as they were before a run.
  void SaveStates();
  void RestoreStates();
  void InstallPretest();

  TVdbSession& session_;
  std::unique_ptr<TVdbQueryExecNode> root_;
  std::vector<std::unique_ptr<TVdbQueryExecNode>> stack_;
  std::string condition_;
  std::vector<int> order_;
  std::vector<uint8_t> order_bytes_;
  // A failed test may skip the inner loops (not while right rows without
  // partner are being collected: each must be seen to be partnered).
  bool skip_deepest_ = true;
  int failed_at_ = -1;
  struct Saved;
  std::vector<Saved> saved_;
};

}  // namespace vdb
