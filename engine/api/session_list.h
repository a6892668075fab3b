// TSessionList: the process-wide list of the interface's sessions.
//
// A session's handle is its position + 1; creating a session takes the
// first empty position, freeing one empties it. The list is guarded by one
// mutex: sessions may be created, freed and looked up from several threads.
// Everything a session opened is used by one thread at a time.
//
// Besides the engine's session object the list keeps what only the
// interface knows of a session: its password callback, the cursors whose
// positions are pushed, and the error of a failed open (while the session
// has no services object to keep it).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/api/vellixdb.h"
#include "engine/cursor/session.h"

namespace vdb::api {

// Sessions above this number could own no relations (their handles would
// not fit the relation list).
inline constexpr int kMaxSessions = kMaxRelationSession;

struct TApiSession {
  explicit TApiSession(int16_t number) : session(number) {}

  TVdbSession session;
  VdbPasswordCallback password = nullptr;
  // Cursors with a pushed position, oldest first: pops come from the end.
  std::vector<int16_t> pushed;
  // The engine error of the last failed open, while not connected.
  int16_t open_error = 0;  // positive engine code
  std::string open_message;
  // The process that made the session (a child of a fork inherits it but
  // none of its threads).
  uint32_t process = 0;
};

class TSessionList {
 public:
  static TSessionList& Instance();

  // The new session's handle, 0 when all positions are taken.
  int16_t Create();
  // False for a handle that names no session.
  bool Free(int16_t handle);
  // nullptr for a handle that names no session.
  TApiSession* Get(int16_t handle) const;
  // The handles of every session, lowest first.
  std::vector<int16_t> Handles() const;

 private:
  TSessionList() = default;

  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<TApiSession>> sessions_;
};

}  // namespace vdb::api
