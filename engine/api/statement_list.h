// TStatementList: the process-wide list of the interface's SQL statements.
//
// A statement's handle is its position + 1; creating one takes the first
// empty position, freeing one empties it. A statement belongs to the
// session it was made in: the session's database closing unprepares it
// (its tables go), the session being freed frees it. The list itself is
// guarded by a mutex, as statements of sessions on several threads may be
// made and freed at once; a statement is used by its session's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/api/session_list.h"
#include "engine/sql/exec/statement.h"

namespace vdb::api {

// Handles are 16-bit and positive.
inline constexpr int kMaxStatements = 32767;

struct TApiStatement {
  TApiStatement(TApiSession& owner_session)
      : owner(&owner_session), statement(owner_session.session) {}

  TApiSession* owner;
  TVdbStatement statement;
};

class TStatementList {
 public:
  static TStatementList& Instance();

  // The new statement's handle, 0 when all positions are taken.
  int16_t Create(TApiSession& owner);
  // False for a handle that names no statement.
  bool Free(int16_t handle);
  // nullptr for a handle that names no statement.
  TApiStatement* Get(int16_t handle) const;

  // Unprepares every statement of the session (before its tables close).
  void UnprepareAll(const TApiSession& owner);
  // Frees every statement of the session (before the session goes).
  void FreeAll(const TApiSession& owner);
  // How many of the session's prepared statements use relation `number`.
  int UseCount(const TApiSession& owner, int number) const;

 private:
  TStatementList() = default;

  std::vector<TApiStatement*> Of(const TApiSession& owner) const;

  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<TApiStatement>> statements_;
};

}  // namespace vdb::api
