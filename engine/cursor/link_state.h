// The session's link state: the equate joins, the link tree's reach and the
// order of a linked scan.
//
// The link tree itself lives in the relations (MasterRelation, LinkIndex,
// LinkSpec): each relation the tree reached names its master, the index of
// its own in which the master's key finds the records that belong to the
// master's current record, and the master's fields that make that key.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/files/index/index_format.h"
#include "engine/table/relation.h"

namespace vdb {

inline constexpr size_t kMaxJoins = 62;

// One equate join "A[fields] = B[fields]": for each side its relation and
// the segments (field, key length, type) of its fields.
struct TVdbJoin {
  bool used = false;  // taken by the link tree being computed
  std::array<uint8_t, 2> relation{};
  std::array<const TVdbRelation*, 2> table{};  // to notice a number opened anew
  std::array<TVdbIndexDescription, 2> side{};
  std::string text;
};

struct TVdbScanEntry {
  uint8_t relation = 0;
  bool positioned = false;
  // The entry's key in its link index (relations with a master).
  std::array<uint8_t, kKeyBufferSize> key{};
};

// A walk over every combination of linked records: the root (entry 0,
// relation 0 when the scan has none) and the relations of the scanned set
// after their masters.
struct TVdbLinkedScan {
  std::vector<TVdbScanEntry> order;
  uint64_t unmatched = 0;
  uint64_t locked = 0;  // relations the scan holds shared locks on
  int16_t error = 0;    // engine code that ended the scan (a damaged index)
};

struct TVdbLinkState {
  std::vector<TVdbJoin> joins;
  uint64_t tree_set = 0;
  TVdbLinkedScan scan;
};

}  // namespace vdb
