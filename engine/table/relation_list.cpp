/*
 * Holds the process-wide slot table of relations behind one mutex. AllocRelationHandle finds the
 * lowest free number in a session's block of handles, SetRelation fills or empties a slot, and
 * GetRelation reads a slot back.
 */
#include "engine/table/relation_list.h"

#include "engine/table/relation.h"

namespace vdb {

TRelationList& TRelationList::Instance() {
  static TRelationList list;
  return list;
}

int16_t TRelationList::AllocRelationHandle(int16_t session) {
  if (!SessionCanOwnRelations(session)) return 0;
  std::lock_guard<std::mutex> guard(mutex_);
  for (int number = 1; number <= kRelationsPerSession; ++number) {
    // Session 2 with number 1 gives handle 257. Numbers stop at 62, so a session's handles stay
    // inside its own block of 256.
    const int16_t handle = MakeRelationHandle(session, number);
    if (slots_[handle] == nullptr) return handle;
  }
  return 0;
}

TVdbRelation* TRelationList::GetRelation(int16_t handle) const {
  if (!InRange(handle)) return nullptr;
  std::lock_guard<std::mutex> guard(mutex_);
  return slots_[handle];
}

bool TRelationList::IsRelationOpen(int16_t handle) const {
  const TVdbRelation* relation = GetRelation(handle);
  // The lock is released inside GetRelation before IsOpen is asked, so the answer reflects the
  // slot at the time of the read.
  return relation != nullptr && relation->IsOpen();
}

void TRelationList::SetRelation(int16_t handle, TVdbRelation* relation) {
  if (!InRange(handle)) return;
  std::lock_guard<std::mutex> guard(mutex_);
  slots_[handle] = relation;
}

void TRelationList::ClearRelation(int16_t handle) {
  SetRelation(handle, nullptr);
}

}  // namespace vdb
