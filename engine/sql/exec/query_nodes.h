// The nodes of a query execution plan: nested loops over a session's
// tables.
//
// A relation node walks the records of one table: all of them (in record
// order, or in an index's order within the key range the WHERE condition
// allows), or, when it is the inner table of a join, those whose join
// column equals the outer table's current value, looked up by key. An
// operator node joins its left subtree (the outer loop) and its right one
// (the inner loop): a cross product, an inner join, or an outer join that
// also yields the rows one side has no partner for.
//
// Stepping: First() positions every table of the subtree on its first
// combination, Next(table) on the next combination in which `table` has
// moved on (the tables inside it start again). Both answer 1 when
// positioned, 0 when there is none left, or a negative interface code with
// the engine error recorded. A table that an outer join leaves without a
// partner stands on record 0 with a blank record buffer.
//
// A node keeps the configuration its plan was built with and the state of
// one run; Clone() copies the configuration only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/files/index/index_format.h"
#include "engine/table/relation.h"

namespace vdb {

class TVdbSession;
class TVdbQueryRelationNode;
class TVdbQueryOperatorNode;

// A column of a join: relation number and field number.
struct TVdbJoinColumn {
  int table = 0;
  int field = 0;
};

enum : uint8_t {
  kJoinCross = 0,
  kJoinInner = 1,
  kJoinLeft = 2,
  kJoinRight = 3,
  kJoinFull = 4,
};

// An index's file name as a plan names it (without its directory).
std::string PlanIndexName(const TVdbRelation& r, int slot);

class TVdbQueryExecNode {
 public:
  virtual ~TVdbQueryExecNode() = default;

  virtual std::unique_ptr<TVdbQueryExecNode> Clone() const = 0;
  virtual bool ContainsTable(int table) const = 0;
  // The table may be left without a partner (its fields empty).
  virtual bool IsOuterForTable(int table) const = 0;
  // 0, or a negative code when an index a node uses cannot be opened.
  virtual int16_t OpenIndexes() = 0;
  // The relation node of a table in this subtree, nullptr when none.
  virtual TVdbQueryRelationNode* RelationNode(int table) = 0;
  // The smallest operator node whose two sides hold the two tables, nullptr
  // when this subtree does not hold both.
  virtual TVdbQueryOperatorNode* CoveringNode(int a, int b) = 0;
  // Relation numbers in the order the loops run (left before right).
  virtual void CollectTableOrder(std::vector<int>& order) const = 0;
  // Readies a run: link indexes chosen, state of the last run dropped.
  virtual int16_t Prepare() = 0;
  virtual int16_t First() = 0;
  virtual int16_t Next(int from_table) = 0;
  // Every table of the subtree without a record.
  virtual void SetNull() = 0;
  // The innermost table of the subtree.
  virtual int LastTable() const = 0;
  // The subtree has outer joins that yield unpartnered right rows.
  virtual bool HasRightOuter() const = 0;
  // Lines that say how the subtree reaches its records (indented by depth).
  virtual void Describe(std::vector<std::string>& lines, int depth) = 0;
};

class TVdbQueryRelationNode : public TVdbQueryExecNode {
 public:
  TVdbQueryRelationNode(TVdbSession& session, int table);

  std::unique_ptr<TVdbQueryExecNode> Clone() const override;
  bool ContainsTable(int table) const override { return table == table_; }
  bool IsOuterForTable(int) const override { return false; }
  int16_t OpenIndexes() override;
  TVdbQueryRelationNode* RelationNode(int table) override {
    return table == table_ ? this : nullptr;
  }
  TVdbQueryOperatorNode* CoveringNode(int, int) override { return nullptr; }
  void CollectTableOrder(std::vector<int>& order) const override { order.push_back(table_); }
  int16_t Prepare() override;
  int16_t First() override;
  int16_t Next(int from_table) override;
  void SetNull() override;
  int LastTable() const override { return table_; }
  bool HasRightOuter() const override { return false; }
  void Describe(std::vector<std::string>& lines, int depth) override;
  // "Table.Field" of one of the table's fields.
  std::string ColumnName(int field) const;

  int table() const { return table_; }
  bool linked() const { return link_.table != 0; }
  // Scans in an index's order, within [low, high] when given (the key
  // records a relation keeps as its range).
  void SetRange(int slot, std::optional<std::vector<uint8_t>> low,
                std::optional<std::vector<uint8_t>> high);
  // Looks its records up by `own` equal to the outer table's `outer`.
  void SetLink(TVdbJoinColumn outer, int own_field);
  // Before reading a record of an index scan, its key may rule it out.
  void SetPretest(std::function<bool()> pretest) { pretest_ = std::move(pretest); }
  bool index_scan() const { return slot_ >= 0 && !linked(); }
  // Outer joins: collect the records positioned on, then walk the others.
  void CollectMatches(bool on) { collect_ = on; }
  void ResetMatches() { matched_.clear(); }
  int16_t FirstUnmatched();
  int16_t NextUnmatched();

 private:
  // A sorted copy of the join column's keys when no index fits.
  struct MemoryIndex {
    int key_size = 0;
    std::vector<uint8_t> keys;     // key_size bytes each, sorted
    std::vector<int32_t> records;  // by key
  };

  TVdbRelation& Relation() const;
  // The index a linked node looks its partners up in, -1 for none (a
  // sorted copy of the join column's keys then).
  int LinkIndexSlot();
  // Reads record n into the relation: 1, or a negative code.
  int16_t Load(int32_t n);
  // The lookup key from the outer table's current value; false when that
  // value cannot match (null, or not a value of the own column's type).
  bool BuildLookupKey();
  bool SameJoinSegment(const uint8_t* key) const;
  int16_t BuildMemoryIndex();
  // Positions on the first (next) record of the access from the current
  // state; 1, 0 or a negative code.
  int16_t Seek(bool first);
  int16_t Step(bool first);
  void Collect(int32_t n);

  TVdbSession& session_;
  int table_;
  // Configuration.
  int slot_ = -1;
  std::optional<std::vector<uint8_t>> low_;
  std::optional<std::vector<uint8_t>> high_;
  TVdbJoinColumn link_;
  int own_field_ = 0;
  std::function<bool()> pretest_;
  bool collect_ = false;
  // One run.
  bool prepared_ = false;
  int link_slot_ = -1;  // index looked up in, -1: the memory index
  TVdbIndexDescription join_desc_;
  std::shared_ptr<MemoryIndex> memory_;
  std::array<uint8_t, kKeyBufferSize> lookup_{};
  std::array<uint8_t, kKeyBufferSize> key_{};
  size_t memory_at_ = 0;
  int32_t current_ = 0;
  std::vector<uint8_t> scratch_;
  std::vector<bool> matched_;
  int32_t unmatched_at_ = 0;
  bool null_ = false;
};

class TVdbQueryOperatorNode : public TVdbQueryExecNode {
 public:
  TVdbQueryOperatorNode(std::unique_ptr<TVdbQueryExecNode> left,
                        std::unique_ptr<TVdbQueryExecNode> right, uint8_t kind);

  std::unique_ptr<TVdbQueryExecNode> Clone() const override;
  bool ContainsTable(int table) const override {
    return left_->ContainsTable(table) || right_->ContainsTable(table);
  }
  bool IsOuterForTable(int table) const override;
  int16_t OpenIndexes() override;
  TVdbQueryRelationNode* RelationNode(int table) override;
  TVdbQueryOperatorNode* CoveringNode(int a, int b) override;
  void CollectTableOrder(std::vector<int>& order) const override;
  int16_t Prepare() override;
  int16_t First() override;
  int16_t Next(int from_table) override;
  void SetNull() override;
  int LastTable() const override { return right_->LastTable(); }
  bool HasRightOuter() const override;
  void Describe(std::vector<std::string>& lines, int depth) override;

  uint8_t kind() const { return kind_; }
  TVdbQueryExecNode& left() { return *left_; }
  TVdbQueryExecNode& right() { return *right_; }
  // Joins the two sides on outer (a column of the left side) equal to inner
  // (one of the right side); false when the columns do not lie so or the
  // inner table is looked up already.
  bool SetJoin(uint8_t kind, TVdbJoinColumn outer, TVdbJoinColumn inner);

 private:
  // From a left-side answer to the next combination.
  int16_t Settle(int16_t left);

  std::unique_ptr<TVdbQueryExecNode> left_;
  std::unique_ptr<TVdbQueryExecNode> right_;
  uint8_t kind_;
  TVdbJoinColumn outer_;
  TVdbJoinColumn inner_;
  // One run.
  bool right_null_ = false;
  bool unmatched_phase_ = false;
};

}  // namespace vdb
