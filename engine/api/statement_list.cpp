/*
 * Keeps the interface's SQL statements in one process-wide vector of owned statements, a
 * statement's handle being its index + 1, with freed indexes reused by the next Create. Create,
 * Free, Get and Of touch the vector only under the mutex, while unpreparing or destroying a
 * statement happens after the lock is released. Of returns a snapshot of one session's statements,
 * which UnprepareAll and UseCount then work through without holding the lock.
 */
#include "engine/api/statement_list.h"

#include <utility>

namespace vdb::api {

TStatementList& TStatementList::Instance() {
  // Never destroyed, like the session list: statements a program leaves at
  // its exit must not be unprepared after the sessions' tables went.
  static TStatementList* list = new TStatementList;
  return *list;
}

int16_t TStatementList::Create(TApiSession& owner) {
  // Built before the lock is taken; when every position is taken it is destroyed again as the
  // function answers 0.
  auto statement = std::make_unique<TApiStatement>(owner);
  std::lock_guard<std::mutex> lock(mutex_);
  size_t position = 0;
  while (position < statements_.size() && statements_[position] != nullptr) ++position;
  // kMaxStatements is 32767, so position + 1 always fits the int16_t handle.
  if (position >= static_cast<size_t>(kMaxStatements)) return 0;
  if (position == statements_.size()) {
    statements_.push_back(std::move(statement));
  } else {
    statements_[position] = std::move(statement);
  }
  return static_cast<int16_t>(position + 1);
}

bool TStatementList::Free(int16_t handle) {
  std::unique_ptr<TApiStatement> going;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (handle < 1 || static_cast<size_t>(handle) > statements_.size()) return false;
    // The slot is emptied under the lock; its statement is destroyed when going leaves scope,
    // after the lock is released. An already empty slot gives false.
    going = std::move(statements_[static_cast<size_t>(handle - 1)]);
  }
  // Unpreparing closes tables: done outside the list's lock.
  return going != nullptr;
}

TApiStatement* TStatementList::Get(int16_t handle) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (handle < 1 || static_cast<size_t>(handle) > statements_.size()) return nullptr;
  return statements_[static_cast<size_t>(handle - 1)].get();
}

std::vector<TApiStatement*> TStatementList::Of(const TApiSession& owner) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<TApiStatement*> out;
  for (const auto& s : statements_) {
    if (s != nullptr && s->owner == &owner) out.push_back(s.get());
  }
  return out;
}

void TStatementList::UnprepareAll(const TApiSession& owner) {
  for (TApiStatement* s : Of(owner)) s->statement.Unprepare();
}

void TStatementList::FreeAll(const TApiSession& owner) {
  std::vector<std::unique_ptr<TApiStatement>> going;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& s : statements_) {
      if (s != nullptr && s->owner == &owner) going.push_back(std::move(s));
    }
  }
  // Destroys the moved-out statements here, with the lock released.
  going.clear();
}

int TStatementList::UseCount(const TApiSession& owner, int number) const {
  int count = 0;
  for (const TApiStatement* s : Of(owner)) {
    // TableMask holds one bit per relation number: for number 3 and mask 0b1000, (8 >> 3) & 1 is
    // 1, so the statement counts. Unprepared statements never count.
    if (s->statement.Prepared() && (s->statement.TableMask() >> number & 1) != 0) ++count;
  }
  return count;
}

}  // namespace vdb::api
