/*
 * Passes table changes on to the cursors of the process by walking the cursor table's live list,
 * so every hook reaches registered and unregistered cursors alike. NotifyChange only raises
 * NeedsRefresh flags. The record and emptied hooks let each cursor judge the relation handle
 * itself. The index hooks match on session, relation number and index slot.
 */
#include "engine/cursor/cursor_hooks.h"

#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_table.h"
#include "engine/cursor/cursor_text.h"
#include "engine/cursor/session.h"
#include "engine/table/relation.h"
#include "engine/table/relation_list.h"

namespace vdb {

namespace {

// The relation that owns the files of a session's relation, nullptr when it
// is not open.
TVdbRelation* OwnerOf(int16_t session, uint8_t relation) {
  TVdbRelation* r =
      TRelationList::Instance().GetRelation(TRelationList::MakeRelationHandle(session, relation));
  return r != nullptr ? &r->Owner() : nullptr;
}

}  // namespace

void NotifyChange(int16_t session, uint8_t relation, int16_t origin) {
  TVdbCursorTable& table = TVdbCursorTable::Instance();
  // Looked up once before the walk; nullptr leaves the relation bits alone to decide.
  TVdbRelation* owner = OwnerOf(session, relation);
  table.ForEach([&](TVdbCursor& c) {
    if (c.Session.Number() != session) return;
    // The origin cursor made the change itself and is not flagged; origin 0 exempts no cursor.
    if (origin != 0 && c.Handle == origin) return;
    // Tests both the relations the cursor reads and those it links to; a relation number outside
    // 1..63 gives bit 0 and never matches.
    bool reads = ((c.RelationSet | c.LinkedSet) & RelationBit(relation)) != 0;
    if (!reads && owner != nullptr) {
      // Another opening of the same table.
      TVdbRelation* own = c.Relation();
      reads = own != nullptr && &own->Owner() == owner;
    }
    if (!reads) return;
    if (c.IsLinkCursor) {
      // A link cursor keeps its records while its master, on the same
      // relation, has none or is editing one.
      TVdbCursor* master = table.Get(c.LinkMaster);
      if (master != nullptr && master->RelationNumber == c.RelationNumber &&
          (master->GetPosition() == 0 || master->EditLevel > 0)) {
        return;
      }
    }
    c.NeedsRefresh = true;
  });
}

void NotifyRecordMoved(int16_t relation_handle, int32_t deleted, int32_t moved_from) {
  TVdbCursorTable::Instance().ForEach(
      [&](TVdbCursor& c) { c.RecordMoved(relation_handle, deleted, moved_from); });
}

void NotifyTableEmptied(int16_t relation_handle) {
  TVdbCursorTable::Instance().ForEach([&](TVdbCursor& c) { c.TableEmptied(relation_handle); });
}

bool IndexInUse(int16_t session, uint8_t relation, int slot) {
  // ForEach cannot stop early, so every cursor is still visited after a match.
  bool used = false;
  TVdbCursorTable::Instance().ForEach([&](TVdbCursor& c) {
    if (c.Session.Number() == session && c.RelationNumber == relation &&
        c.AccessMode == kAccessByIndex && c.IndexSlot == slot) {
      used = true;
    }
  });
  return used;
}

void NotifyIndexRemoved(int16_t session, uint8_t relation, int slot) {
  TVdbCursorTable::Instance().ForEach([&](TVdbCursor& c) {
    if (c.Session.Number() == session && c.RelationNumber == relation &&
        c.AccessMode == kAccessByIndex && c.IndexSlot > slot) {
      // Higher slots shift down by one: with slot 1 removed, a cursor on slot 3 moves to 2. A
      // cursor on the removed slot itself is left as it is.
      --c.IndexSlot;
    }
  });
}

}  // namespace vdb
