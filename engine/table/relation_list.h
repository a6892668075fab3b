// TRelationList: the process-wide table of open relations, indexed by
// relation handle.
//
// A handle is (session - 1) * 256 + relation number, the number being 1..62
// within its session. The table has 6,400 slots, so only sessions 1..25 can
// own relations; AllocRelationHandle refuses any other session. The list does
// not own the relations: their sessions do.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

namespace vdb {

class TVdbRelation;

inline constexpr int kRelationListSize = 6400;
inline constexpr int kRelationsPerSession = 62;
inline constexpr int kMaxRelationSession = 25;

class TRelationList {
 public:
  // The engine's one list; it lives as long as the process.
  static TRelationList& Instance();

  static int16_t MakeRelationHandle(int16_t session, int number) {
    return static_cast<int16_t>((session - 1) * 256 + number);
  }
  static int16_t SessionOfRelation(int16_t handle) {
    return static_cast<int16_t>(handle / 256 + 1);
  }
  static bool SessionCanOwnRelations(int16_t session) {
    return session >= 1 && session <= kMaxRelationSession;
  }

  // The handle of the lowest free relation number of the session; 0 when all
  // 62 are taken or the session cannot own relations. The slot stays empty
  // until SetRelation.
  int16_t AllocRelationHandle(int16_t session);
  // nullptr outside 1..6,400 or for an empty slot.
  TVdbRelation* GetRelation(int16_t handle) const;
  // The slot holds a relation whose data file is open.
  bool IsRelationOpen(int16_t handle) const;
  void SetRelation(int16_t handle, TVdbRelation* relation);
  void ClearRelation(int16_t handle);

 private:
  TRelationList() = default;
  static bool InRange(int16_t handle) { return handle >= 1 && handle <= kRelationListSize; }

  mutable std::mutex mutex_;
  std::array<TVdbRelation*, kRelationListSize + 1> slots_{};
};

}  // namespace vdb
