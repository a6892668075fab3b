#include "engine/api/session_list.h"

#include "engine/files/fs/os_env.h"

namespace vdb::api {

TSessionList& TSessionList::Instance() {
  // Never destroyed: sessions a program leaves open at its exit would
  // otherwise be closed after the engine's other process-wide tables went.
  static TSessionList* list = new TSessionList;
  return *list;
}

int16_t TSessionList::Create() {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t position = 0;
  while (position < sessions_.size() && sessions_[position] != nullptr) ++position;
  if (position >= static_cast<size_t>(kMaxSessions)) return 0;
  auto session = std::make_unique<TApiSession>(static_cast<int16_t>(position + 1));
  session->process = VdbEnv().ProcessId();
  if (position == sessions_.size()) {
    sessions_.push_back(std::move(session));
  } else {
    sessions_[position] = std::move(session);
  }
  return static_cast<int16_t>(position + 1);
}

bool TSessionList::Free(int16_t handle) {
  TApiSession* going = Get(handle);
  if (going == nullptr) return false;
  // Closing the session's tables can take a while: the list stays free for
  // other threads meanwhile, but the position (and with it the session's
  // relation handles) is given out again only once everything is closed.
  going->session.CloseAll();
  std::lock_guard<std::mutex> lock(mutex_);
  sessions_[static_cast<size_t>(handle - 1)].reset();
  return true;
}

TApiSession* TSessionList::Get(int16_t handle) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (handle < 1 || static_cast<size_t>(handle) > sessions_.size()) return nullptr;
  return sessions_[static_cast<size_t>(handle - 1)].get();
}

std::vector<int16_t> TSessionList::Handles() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<int16_t> handles;
  for (size_t i = 0; i < sessions_.size(); ++i) {
    if (sessions_[i] != nullptr) handles.push_back(static_cast<int16_t>(i + 1));
  }
  return handles;
}

}  // namespace vdb::api
