// Detail cursors and link cursors: browsers that show the records of one
// table that belong to the current record of another cursor, found through
// the session's link tree (a Link field, a Relation field or an equate
// join) by one index search per master record.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "engine/cursor/browser.h"
#include "engine/cursor/cursor_table.h"
#include "engine/cursor/cursor_text.h"
#include "engine/cursor/session.h"
#include "engine/files/index/index_file.h"
#include "engine/table/index_keys.h"
#include "engine/table/relation.h"
#include "engine/util/byte_order.h"

namespace vdb {

namespace {

// Opens browsers that show only the records tied to another cursor's current record. OpenDetail
// adds the join for the time of the call, makes the master's relation current and recomputes the
// link tree. With no master relation it shows the whole table; otherwise it walks the linked scan,
// collects the matching record numbers into Marks and may sort them by the order text.
// OpenDetailCursor opens a new cursor, hands it to OpenDetail and closes it again on failure.
// OpenLinkCursor finds a Link-field index that points at the source table and limits the new
// cursor's key range to the source record's AutoInc value.
constexpr int16_t kResultUnknownColumn = -10;
constexpr int16_t kResultBadRelation = -17;
constexpr int16_t kResultNoAutoInc = -22;
constexpr int16_t kResultBadJoin = -50;
constexpr int16_t kResultBadCursor = -101;

// Returns the text between the last '(' and the last ')', or an empty string when either is
// missing or they are out of order; "Owner(Person)" gives "Person".
std::string FieldTarget(const std::string& name) {
  const size_t open = name.rfind('(');
  const size_t close = name.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return {};
  return name.substr(open + 1, close - open - 1);
}

// Returns the text before the first '(', or the whole name when there is none; "Owner(Person)"
// gives "Owner".
std::string PlainFieldName(const std::string& name) {
  const size_t open = name.find('(');
  return open == std::string::npos ? name : name.substr(0, open);
}

// The slot of a relation's link-field index of a field, -1 when none.
int LinkFieldSlot(TVdbRelation& r, int field) {
  // Only a slot whose first segment is this field and has Link type counts, and the lowest such
  // slot wins; empty slots are skipped.
  for (int s = r.FirstUsableSlot(); s <= r.TopIndex && s < kIndexSlots; ++s) {
    if (r.Indexes[s] == nullptr) continue;
    const TVdbIndexDescription& d = r.Indexes[s]->File->description();
    if (d.SegmentCount() >= 1 && d.segments[0].field == field && d.segments[0].type == kFtLink)
      return s;
  }
  return -1;
}

}  // namespace

int16_t TVdbBrowser::OpenDetail(TVdbBrowser& master, const std::string& join_text,
                                const std::string& order_text) {
  TVdbRelation* r = Relation();
  TVdbRelation* mr = master.Relation();
  if (r == nullptr || mr == nullptr) return kResultBadRelation;
  // The join counts only while the tree is computed for the master.
  const size_t joins = Session.JoinCount();
  // A join that does not parse ends the call before any cursor state has changed. Blank join text
  // adds nothing.
  if (!TrimBlanks(join_text).empty() && Session.AddJoin(join_text, false) != 0)
    return kResultBadJoin;
  const uint8_t saved_current = Session.CurrentRelation();
  Session.SetCurrentRelation(master.RelationNumber);
  Session.ComputeLinkTree();
  // Removes only the joins added after the count was taken, so any joins the session had before
  // stay in place.
  auto restore_links = [&]() {
    Session.ClearJoins(joins);
    if (Session.CurrentRelation() == saved_current) {
      Session.ComputeLinkTree();
    } else {
      Session.SetCurrentRelation(saved_current);
    }
  };
  DetailMaster = static_cast<uint8_t>(master.Handle);
  JoinText = join_text;
  OrderText = order_text;
  LinkMaster = 0;
  Marks.Clear();
  Selection.Clear();
  SavedMarks.Clear();
  NeedsRefresh = false;

  TVdbIndexDescription order;
  std::string expression;
  // A blank or unparsable order text leaves ordered false, so the records keep record-number or
  // link order with no error.
  const bool ordered =
      !TrimBlanks(order_text).empty() && r->DescriptionFromText(order_text, order, expression) == 0;
  if (r->MasterRelation == 0) {
    // Nothing links the two: the detail shows its whole table.
    AccessMode = kAccessByNumber;
    IndexSlot = 0;
    if (ordered) {
      // Index access is used only if an index matches the order. Otherwise the detail stays in
      // record-number order.
      const int slot = r->FindLinkIndex(order, false, false);
      if (slot >= 0) {
        AccessMode = kAccessByIndex;
        IndexSlot = static_cast<uint8_t>(slot);
      }
    }
    restore_links();
    MoveToEnd(true);
    return 0;
  }
  // LinkMaster stays 0 unless the detail's master relation is exactly the master cursor's
  // relation.
  if (r->MasterRelation == mr->GetHandle()) LinkMaster = static_cast<uint8_t>(master.Handle);
  // The master's state is swapped in for the scan and swapped out only after both table read locks
  // are released.
  master.SwapIn(false);
  AccessMode = kAccessByMarks;
  Position = 0;
  if (mr->LockTableRead() == 0) {
    if (r->LockTableRead() == 0) {
      // The scan moves the detail relation's record buffer and current record. Both are copied
      // here and written back before the sort and unlock.
      const std::vector<uint8_t> saved(r->DataFile->record(),
                                       r->DataFile->record() + r->DataFile->record_size());
      const int32_t saved_current_record = r->DataFile->current_record();
      // Marks stays empty, so the detail shows no record, when the master has no record, the scan
      // fails to start, or the detail relation is flagged unmatched.
      if (master.Position != 0 &&
          Session.BeginLinkedScan(master.RelationNumber, false, RelationBit(RelationNumber)) == 0 &&
          (Session.Scan().unmatched & RelationBit(RelationNumber)) == 0) {
        // A record reached along more than one path is marked only once. The vector is sized count
        // + 1 so record numbers index it directly, and a negative count is treated as 0.
        std::vector<bool> member(static_cast<size_t>(std::max(r->GetRecordCount(), 0)) + 1);
        const int level = static_cast<int>(Session.Scan().order.size()) + 1;
        do {
          const int32_t n = r->DataFile->current_record();
          if (n >= 1 && static_cast<size_t>(n) < member.size() && !member[static_cast<size_t>(n)]) {
            member[static_cast<size_t>(n)] = true;
            Marks.Append(n);
          }
        } while (Session.NextLinkedRow(level));
      }
      std::memcpy(r->DataFile->record(), saved.data(), saved.size());
      r->DataFile->set_current_record(saved_current_record);
      if (ordered) SortList(Marks, order_text);
      r->UnlockTableRead();
    }
    mr->UnlockTableRead();
  }
  master.SwapOut();
  restore_links();
  // The detail starts on its first mark. With no marks it has position 0 and a zeroed record
  // buffer.
  Position = Marks.Empty() ? 0 : *Marks.ValueAt(0);
  if (Position == 0) {
    std::fill(Record.begin(), Record.end(), 0);
  } else {
    ReadCurrent();
  }
  return 0;
}

int16_t TVdbSession::OpenDetailCursor(int16_t master, int16_t detail_relation,
                                      const std::string& join_text, const std::string& order_text) {
  TVdbBrowser* m = Browser(master);
  if (m == nullptr) return kResultBadCursor;
  if (RelationOfHandle(detail_relation) == nullptr) return kResultBadRelation;
  if (!TrimBlanks(join_text).empty() && AddJoin(join_text, true) != 0) return kResultBadJoin;
  const int16_t handle = OpenCursor(detail_relation);
  if (handle < 0) return handle;
  TVdbBrowser* detail = Browser(handle);
  const int16_t r = detail->OpenDetail(*m, join_text, order_text);
  // On failure the just-opened cursor is closed, so no half-built detail stays open, and the
  // negative result is passed back.
  if (r < 0) {
    CloseCursor(handle);
    return r;
  }
  return handle;
}

int16_t TVdbSession::OpenLinkCursor(int16_t cursor, const std::string& column) {
  TVdbCursor* c = TVdbCursorTable::Instance().Get(cursor);
  // The cursor must belong to this session; a cursor of another session counts as bad.
  if (c == nullptr || &c->Session != this) return kResultBadCursor;
  // A cursor that is not a browser yields 0, not a handle.
  if (!c->IsBrowser()) return 0;
  auto& source = static_cast<TVdbBrowser&>(*c);
  TVdbRelation* r = source.Relation();
  if (r == nullptr) return kResultBadRelation;
  // The link keys are built from the AutoInc value, so a table without one cannot have a link
  // cursor.
  if (!r->DataFile->has_autoinc()) return kResultNoAutoInc;
  const std::string own_name = LowerAscii(r->GetTableName());
  // The table the column leads to, and its index over the link to r.
  int target = 0;
  int slot = -1;
  const int column_number = source.ColumnByName(column);
  const TVdbColumn* col = source.Column(column_number);
  if (col != nullptr && col->Kind == kColumnTable && col->Descriptor.type == kFtRelation) {
    // An n:m relation: the relation table's Link field that names this
    // table.
    const TVdbFieldDesc& d = Relation(col->ColumnRelation)->GetFieldDescriptor(col->ColumnField);
    std::string base = PlainFieldName(d.name);
    // For a level-1 data file the base name is cut to 8 characters before ".rel" is added.
    if (r->DataFile->level() == 1) base = base.substr(0, 8);
    target = FindTableFile(base + ".rel");
    TVdbRelation* t = Relation(target);
    for (int f = 1; t != nullptr && f <= t->GetFieldCount() && slot < 0; ++f) {
      const TVdbFieldDesc& kd = t->GetFieldDescriptor(f);
      if (kd.type != kFtLink) continue;
      std::string name = FieldTarget(kd.name);
      // A Link field name without parentheses that starts with "r-" names its target after the
      // prefix; "r-Person" targets "Person".
      if (name.empty() && LowerAscii(kd.name).rfind("r-", 0) == 0) name = kd.name.substr(2);
      if (LowerAscii(name) == own_name) slot = LinkFieldSlot(*t, f);
    }
  } else {
    // A Link field of an open table ("Table.Field" or just "Field") that
    // points into the cursor's table.
    std::string table;
    std::string field = column;
    // A leading '$' is dropped. Then "Orders.Cust" splits into table "Orders" and field "Cust",
    // while "Cust" alone searches every open table.
    if (!field.empty() && field[0] == '$') field.erase(0, 1);
    const size_t dot = field.find('.');
    if (dot != std::string::npos) {
      table = field.substr(0, dot);
      field = field.substr(dot + 1);
    }
    for (int n = 1; n <= kRelationsPerSession && slot < 0; ++n) {
      TVdbRelation* t = Relation(n);
      if (t == nullptr || (!table.empty() && LowerAscii(t->GetTableName()) != LowerAscii(table)))
        continue;
      for (int f = 1; f <= t->GetFieldCount() && slot < 0; ++f) {
        const TVdbFieldDesc& kd = t->GetFieldDescriptor(f);
        if (kd.type != kFtLink || LowerAscii(PlainFieldName(kd.name)) != LowerAscii(field) ||
            LowerAscii(FieldTarget(kd.name)) != own_name) {
          continue;
        }
        slot = LinkFieldSlot(*t, f);
        target = n;
      }
    }
  }
  // Fails when no table was found or the matching field has no Link-field index.
  if (target == 0 || slot < 0) return kResultUnknownColumn;
  const int16_t handle = OpenCursor(HandleOf(target));
  if (handle < 0) return handle;
  TVdbBrowser* link = Browser(handle);
  link->IsLinkCursor = true;
  link->LinkMaster = static_cast<uint8_t>(source.Handle);
  link->Marks.Clear();
  link->Selection.Clear();
  link->AccessMode = kAccessByIndex;
  link->IndexSlot = static_cast<uint8_t>(slot);
  // Exactly the keys of the source record's AutoInc value.
  const int32_t value =
      le::GetI32(source.Record.data() + r->FieldOffset(r->DataFile->autoinc_field()));
  // Both bounds carry the same value in bytes 4 to 7, while bytes 0 to 3 go from 1 to
  // kUpperBoundRecord. For value 42 the range is (1, 42) to (kUpperBoundRecord, 42), so only keys
  // holding 42 fall inside.
  std::vector<uint8_t> low(kKeyBufferSize, 0);
  le::PutI32(low.data(), 1);
  le::PutI32(low.data() + 4, value);
  std::vector<uint8_t> high = low;
  le::PutI32(high.data(), kUpperBoundRecord);
  link->RangeLow = std::move(low);
  link->RangeHigh = std::move(high);
  // Moves the link cursor to its first record within the range just set.
  link->First();
  return handle;
}

}  // namespace vdb
