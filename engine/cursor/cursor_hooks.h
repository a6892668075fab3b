// The notifications that keep every cursor of the process right while
// tables change: through any cursor, through the record operations, and in
// other processes (the relation's refresh passes their changes on).
//
// Each goes to every live cursor of the process, registered or not, in the
// order the cursors were made.
#pragma once

#include <cstdint>

namespace vdb {

// A committed change of a relation: every cursor of that session that reads
// the relation, other than the origin cursor (0: none), reselects at its
// next First or Last.
void NotifyChange(int16_t session, uint8_t relation, int16_t origin);
// A delete moved the last record (old number moved_from) into the deleted
// record's place.
void NotifyRecordMoved(int16_t relation_handle, int32_t deleted, int32_t moved_from);
void NotifyTableEmptied(int16_t relation_handle);
// Whether a cursor of the session is in index order on that index slot.
bool IndexInUse(int16_t session, uint8_t relation, int slot);
// An index was removed: cursors in index order on a higher slot follow.
void NotifyIndexRemoved(int16_t session, uint8_t relation, int slot);

}  // namespace vdb
