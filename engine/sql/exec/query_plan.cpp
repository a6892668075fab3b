/*
 * Builds a tree of nested-loop nodes from a stack that FROM pushes onto, makes its last node the
 * root, and then runs that tree one combination of records at a time. Building goes PushRelation,
 * PushCrossProduct or PushJoin, then Finish, which fixes the table order. LiftJoin and
 * ChooseRanges then refine the finished tree. A run starts with First, which saves each relation's
 * state, and goes on with Next. Settle tests the condition on each combination, and the saved
 * states are restored when a run ends or fails.
 */
#include "engine/sql/exec/query_plan.h"

#include <utility>

#include "engine/cursor/relation_state.h"
#include "engine/cursor/session.h"
#include "engine/expr/solver.h"
#include "engine/files/index/index_file.h"
#include "engine/table/index_keys.h"

namespace vdb {

namespace {

constexpr int16_t kErrInvalidJoin = 146;
constexpr int16_t kResultCommandFailed = -46;

}  // namespace

// One relation's state from before a run, together with the session's opening count for the table
// at that time.
struct TVdbQueryExecutionPlan::Saved {
  int table = 0;
  uint64_t opening = 0;
  std::unique_ptr<TVdbRelationState> state;
};

TVdbQueryExecutionPlan::TVdbQueryExecutionPlan(TVdbSession& session) : session_(session) {}

TVdbQueryExecutionPlan::~TVdbQueryExecutionPlan() {
  RestoreStates();
}

void TVdbQueryExecutionPlan::PushRelation(int table) {
  stack_.push_back(std::make_unique<TVdbQueryRelationNode>(session_, table));
}

int16_t TVdbQueryExecutionPlan::PushCrossProduct() {
  if (stack_.size() < 2) return kResultCommandFailed;
  // The top of the stack is the node pushed last, so it becomes the right side (the inner loop),
  // which keeps FROM order.
  auto right = std::move(stack_.back());
  stack_.pop_back();
  auto left = std::move(stack_.back());
  stack_.pop_back();
  stack_.push_back(
      std::make_unique<TVdbQueryOperatorNode>(std::move(left), std::move(right), kJoinCross));
  return 0;
}

int16_t TVdbQueryExecutionPlan::PushJoin(uint8_t kind, TVdbJoinColumn a, TVdbJoinColumn b,
                                         const std::string& text) {
  if (stack_.size() < 2) return kResultCommandFailed;
  auto right = std::move(stack_.back());
  stack_.pop_back();
  auto left = std::move(stack_.back());
  stack_.pop_back();
  auto node = std::make_unique<TVdbQueryOperatorNode>(std::move(left), std::move(right), kind);
  // The ON comparison may name the two tables in either order; the kind
  // keeps to the order of FROM.
  if (!node->SetJoin(kind, a, b) && !node->SetJoin(kind, b, a)) {
    session_.Services().ReportError(kErrInvalidJoin, text);
    return kResultCommandFailed;
  }
  stack_.push_back(std::move(node));
  return 0;
}

int16_t TVdbQueryExecutionPlan::Finish() {
  if (stack_.size() != 1) return kResultCommandFailed;
  root_ = std::move(stack_.back());
  stack_.clear();
  order_.clear();
  root_->CollectTableOrder(order_);
  // The solver takes the table order as bytes, one per table number.
  order_bytes_.assign(order_.begin(), order_.end());
  skip_deepest_ = !root_->HasRightOuter();
  return root_->OpenIndexes();
}

bool TVdbQueryExecutionPlan::LiftJoin(TVdbJoinColumn a, TVdbJoinColumn b) {
  // An equality within one table joins nothing and stays part of the condition.
  if (root_ == nullptr || a.table == b.table) return false;
  TVdbQueryOperatorNode* node = root_->CoveringNode(a.table, b.table);
  // Only a cross product is turned into a join; a node that already joins keeps its kind and
  // columns.
  if (node == nullptr || node->kind() != kJoinCross) return false;
  // SetJoin wants the outer column from the left side, so the pair is passed in whichever order
  // puts it there.
  if (node->left().ContainsTable(a.table)) return node->SetJoin(kJoinInner, a, b);
  return node->SetJoin(kJoinInner, b, a);
}

void TVdbQueryExecutionPlan::SetCondition(std::string code) {
  condition_ = std::move(code);
}

uint64_t TVdbQueryExecutionPlan::TableMask() const {
  uint64_t mask = 0;
  // One bit per table number; for example tables 1 and 3 give mask 10.
  for (int t : order_) mask |= uint64_t{1} << t;
  return mask;
}

void TVdbQueryExecutionPlan::ChooseRanges() {
  if (root_ == nullptr) return;
  for (int table : order_) {
    TVdbQueryRelationNode* node = root_->RelationNode(table);
    TVdbRelation* r = session_.Relation(table);
    // A linked node is looked up by key from its outer table, so it takes no range.
    if (node == nullptr || r == nullptr || node->linked()) continue;
    // Clears the last choice first, so a new condition never keeps a range picked for an earlier
    // one.
    node->SetRange(-1, std::nullopt, std::nullopt);
    node->SetPretest(nullptr);
    if (condition_.empty()) continue;
    // Choosing an index changes the relation's ranges and access; only the node keeps the choice,
    // and the relation goes back as it was.
    TVdbRelationState saved(*r);
    r->ClearRanges();
    r->SetAccess(0, kAccessByNumber);
    const int16_t slot = r->ChooseIndexForCondition(condition_);
    if (slot >= 0) node->SetRange(slot, r->RangeLow, r->RangeHigh);
    saved.Restore();
  }
  InstallPretest();
}

void TVdbQueryExecutionPlan::InstallPretest() {
  // Only a lone table's key tells what its record holds: in a join the
  // other tables' records are not yet those of the combination.
  if (order_.size() != 1 || condition_.empty()) return;
  TVdbQueryRelationNode* node = root_->RelationNode(order_.front());
  TVdbRelation* r = session_.Relation(order_.front());
  if (node == nullptr || r == nullptr || !node->index_scan()) return;
  TVdbServices* services = &session_.Services();
  std::string code = condition_;
  node->SetPretest(
      [services, code] { return SolverOf(*services).EvaluateCondition(code, kModePreTest); });
}

void TVdbQueryExecutionPlan::SaveStates() {
  // A second First during a run keeps the states saved before the first one.
  if (!saved_.empty()) return;
  for (int table : order_) {
    TVdbRelation* r = session_.Relation(table);
    if (r == nullptr) continue;
    Saved s;
    s.table = table;
    s.opening = session_.OpeningOf(table);
    s.state = std::make_unique<TVdbRelationState>(*r);
    saved_.push_back(std::move(s));
  }
}

void TVdbQueryExecutionPlan::RestoreStates() {
  for (Saved& s : saved_) {
    // A table closed meanwhile has nothing to restore.
    if (session_.OpeningOf(s.table) == s.opening && s.state->relation.IsOpen()) {
      s.state->Restore();
    }
  }
  saved_.clear();
}

int16_t TVdbQueryExecutionPlan::First() {
  if (root_ == nullptr) return 0;
  for (int table : order_) {
    if (session_.Relation(table) == nullptr) return kResultCommandFailed;
  }
  SaveStates();
  failed_at_ = -1;
  const int16_t prepared = root_->Prepare();
  if (prepared < 0) {
    RestoreStates();
    return prepared;
  }
  return Settle(root_->First());
}

int16_t TVdbQueryExecutionPlan::Next() {
  // An empty saved_ means no run is under way (never started, or ended and restored), so there is
  // nothing to step.
  if (root_ == nullptr || saved_.empty()) return 0;
  // Moving the innermost table gives the next combination.
  return Settle(root_->Next(order_.back()));
}

int16_t TVdbQueryExecutionPlan::Settle(int16_t step) {
  TVdbServices& services = session_.Services();
  TVdbCoreSolver& solver = SolverOf(services);
  while (step == 1 && !condition_.empty()) {
    int deepest = -1;
    int16_t error = 0;
    // On failure, deepest is the position in order_ of the deepest table the condition read.
    if (solver.EvaluateCondition(condition_, kModeTest, &order_bytes_, &deepest, &error)) break;
    // A value this combination cannot be tested with fails it.
    if (error != 0) services.ClearError();
    failed_at_ = deepest;
    const int last = static_cast<int>(order_.size()) - 1;
    // Example: with order {2,5,7} and deepest 0, Next(2) moves table 2 on and restarts 5 and 7,
    // skipping every combination that holds the same record of table 2.
    const int at = skip_deepest_ && deepest >= 0 && deepest <= last ? deepest : last;
    step = root_->Next(order_[static_cast<size_t>(at)]);
  }
  // A run that is exhausted or failed gives the relations back their state.
  if (step <= 0) RestoreStates();
  return step;
}

std::unique_ptr<TVdbQueryPlan> TVdbQueryExecutionPlan::Clone() const {
  // The copy takes the configuration only: no saved states and no building stack.
  auto copy = std::make_unique<TVdbQueryExecutionPlan>(session_);
  if (root_ != nullptr) copy->root_ = root_->Clone();
  copy->condition_ = condition_;
  copy->order_ = order_;
  copy->order_bytes_ = order_bytes_;
  copy->skip_deepest_ = skip_deepest_;
  return copy;
}

void TVdbQueryExecutionPlan::Describe(std::vector<std::string>& lines) const {
  if (root_ == nullptr) return;
  root_->Describe(lines, 0);
  if (!condition_.empty()) lines.push_back("the rest of WHERE tested on every row");
}

}  // namespace vdb
