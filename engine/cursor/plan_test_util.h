// A query plan for the result set tests: nested loops over one or two of a
// session's tables in record order (the outer loop forwards or backwards),
// keeping the combinations a predicate accepts -- what SQL execution's plans
// do through indexes and the condition language.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "engine/cursor/query_plan.h"
#include "engine/cursor/session.h"
#include "engine/table/relation.h"

namespace vdb::cursortest {

class LoopPlan : public TVdbQueryPlan {
 public:
  // keep: asked with every table on its record; nullptr keeps everything.
  LoopPlan(TVdbSession& session, std::vector<int> tables, std::function<bool()> keep = nullptr,
           bool outer_backwards = false)
      : session_(session),
        tables_(std::move(tables)),
        keep_(std::move(keep)),
        backwards_(outer_backwards) {}

  std::vector<int> TableOrder() const override { return tables_; }

  int16_t First() override {
    at_.assign(tables_.size(), 0);
    for (size_t i = 0; i < tables_.size(); ++i) {
      if (Count(i) == 0) return 0;
      at_[i] = Start(i);
      Load(i);
    }
    return Settle();
  }

  int16_t Next() override {
    if (at_.empty() || !Advance()) return 0;
    return Settle();
  }

  std::unique_ptr<TVdbQueryPlan> Clone() const override {
    return std::make_unique<LoopPlan>(session_, tables_, keep_, backwards_);
  }

 private:
  int32_t Count(size_t i) const { return session_.Relation(tables_[i])->GetRecordCount(); }
  int32_t Start(size_t i) const { return i == 0 && backwards_ ? Count(i) : 1; }
  void Load(size_t i) {
    TVdbRelation& r = *session_.Relation(tables_[i]);
    r.DataFile->set_current_record(at_[i]);
    r.DataFile->ReadRecord(r.DataFile->record(), at_[i]);
  }
  // The next combination, the innermost table first; false after the last.
  bool Advance() {
    for (size_t k = tables_.size(); k-- > 0;) {
      const bool back = k == 0 && backwards_;
      at_[k] += back ? -1 : 1;
      if (at_[k] >= 1 && at_[k] <= Count(k)) {
        Load(k);
        for (size_t j = k + 1; j < tables_.size(); ++j) {
          at_[j] = Start(j);
          Load(j);
        }
        return true;
      }
    }
    return false;
  }
  int16_t Settle() {
    while (keep_ && !keep_()) {
      if (!Advance()) return 0;
    }
    return 1;
  }

  TVdbSession& session_;
  std::vector<int> tables_;
  std::function<bool()> keep_;
  bool backwards_;
  std::vector<int32_t> at_;
};

}  // namespace vdb::cursortest
