// The nested loops of a plan.
//
// Invariants:
// - while a run is under way, a relation node is the only user of its
//   relation: its order, key and current record are the node's;
// - an inner table is looked up through an index of its own whose first
//   and only segment is the join column, or else through a sorted copy of
//   that column's keys made once per run; either way only records whose
//   join value equals the outer value (never a null) are found;
// - an outer join's unpartnered rows come after the partnered ones: a left
//   row without partner right where it stands, right rows without partner
//   after the whole left side.
#include "engine/sql/exec/query_nodes.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "engine/cursor/session.h"
#include "engine/files/index/index_file.h"
#include "engine/sql/exec/field_values.h"
#include "engine/table/index_keys.h"
#include "engine/util/byte_order.h"

namespace vdb {

namespace {

// Runs a query plan as nested loops, producing one combined row of table records at a time. A
// relation node walks one table: every record, an index within a key range, or, when linked to a
// join column, only the records whose column equals the outer relation's current value, found
// through a one-segment index or a sorted in-memory copy of keys. An operator node pairs a left
// and a right subtree as a cross product or an inner, left, right or full join. In Settle, a left
// row with no partner on the right is either dropped or paired with nulls, and right-side records
// that no left row took are listed last. First positions on the first row and Next(from_table)
// advances from the given table; each call answers 1 for a row, 0 for none and a negative code for
// an error, and a relation node prepares itself on its first step. A linked node reads the outer
// relation's current record and buffer, so the outer side must be positioned first, and its
// current record 0 means there is no value to look up.
constexpr int16_t kErrIndexOpen = 12;
// Returned by OpenIndexes after kErrIndexOpen has been reported with the index name.
constexpr int16_t kResultBadIndexes = -46;
// Returned when a data record cannot be read, by Load and by BuildMemoryIndex.
constexpr int16_t kResultReadError = -201;

// The stored value of a field is the null value (its flag byte clear).
}  // namespace

// Keeps what follows the last '/' or '\', so an index stored under a path shows only its file
// name; a name without a separator is kept whole.
std::string PlanIndexName(const TVdbRelation& r, int slot) {
  const std::string name = r.IndexName(slot);
  const size_t sep = name.find_last_of("/\\");
  return sep == std::string::npos ? name : name.substr(sep + 1);
}

namespace {

// A field's name as the plan shows it: without the "(Table)" of a link.
std::string PlanFieldName(TVdbRelation& r, int field) {
  // When there is no '(', find gives npos and substr keeps the whole name, so "Owner(People)"
  // becomes "Owner" and "Title" stays "Title".
  const std::string& name = r.GetFieldDescriptor(field).name;
  return name.substr(0, name.find('('));
}

// The flag byte is the last byte of the field's storage, and a field that is not nullable never
// counts as null.
bool StoredNull(const TVdbFieldDesc& f, const uint8_t* value) {
  return f.nullable() && value[f.storage() - 1] == 0;
}

// Bytes of a one-segment key of a field.
uint16_t SegmentLength(const TVdbFieldDesc& f) {
  // A field's storage is capped at 255 bytes for its key segment: storage 300 gives 255, and
  // storage 8 stays 8.
  return static_cast<uint16_t>(std::min(f.storage(), 255));
}

}  // namespace

// ---------------------------------------------------------------------------
// Relation node
// ---------------------------------------------------------------------------

TVdbQueryRelationNode::TVdbQueryRelationNode(TVdbSession& session, int table)
    : session_(session), table_(table) {}

// Copies only the configuration: range, link, pretest and match collection. Run state such as
// prepared_, memory_ and matched_ keeps its initial values, so the copy runs Prepare on its first
// step.
std::unique_ptr<TVdbQueryExecNode> TVdbQueryRelationNode::Clone() const {
  auto copy = std::make_unique<TVdbQueryRelationNode>(session_, table_);
  copy->slot_ = slot_;
  copy->low_ = low_;
  copy->high_ = high_;
  copy->link_ = link_;
  copy->own_field_ = own_field_;
  copy->pretest_ = pretest_;
  copy->collect_ = collect_;
  return copy;
}

// The node keeps only the table number and asks the session for the relation on every call.
TVdbRelation& TVdbQueryRelationNode::Relation() const {
  return *session_.Relation(table_);
}

// An absent bound leaves that end of the range open. The bounds are given to the relation's
// RangeLow and RangeHigh only when Seek starts a scan.
void TVdbQueryRelationNode::SetRange(int slot, std::optional<std::vector<uint8_t>> low,
                                     std::optional<std::vector<uint8_t>> high) {
  slot_ = slot;
  low_ = std::move(low);
  high_ = std::move(high);
}

// A linked node finds its records by the join value, so any index range set earlier is dropped.
void TVdbQueryRelationNode::SetLink(TVdbJoinColumn outer, int own_field) {
  link_ = outer;
  own_field_ = own_field;
  slot_ = -1;
  low_.reset();
  high_.reset();
}

// Only a node that scans through an index opens it here; a linked node opens its lookup index in
// LinkIndexSlot.
int16_t TVdbQueryRelationNode::OpenIndexes() {
  if (slot_ < 0) return 0;
  TVdbRelation& r = Relation();
  if (r.EnsureIndexOpen(slot_) != 0) {
    session_.Services().ReportError(kErrIndexOpen, r.IndexName(slot_));
    return kResultBadIndexes;
  }
  return 0;
}

// Resets everything a run leaves behind. The memory index is dropped, so the next lookup rebuilds
// it from the table as it is now, and scratch_ is sized to one record for BuildLookupKey.
int16_t TVdbQueryRelationNode::Prepare() {
  TVdbRelation& r = Relation();
  prepared_ = true;
  null_ = false;
  memory_.reset();
  memory_at_ = 0;
  matched_.clear();
  unmatched_at_ = 0;
  scratch_.assign(static_cast<size_t>(r.DataFile->record_size()), 0);
  if (!linked()) return OpenIndexes();
  link_slot_ = LinkIndexSlot();
  return 0;
}

// Describes a key made of the join column alone in join_desc_ and asks the relation for a matching
// index. The slot is kept only if that index opens and has exactly this one segment on own_field_;
// otherwise -1 makes Seek use the sorted memory copy. Describe also calls this, which rewrites
// join_desc_ and may open the index.
int TVdbQueryRelationNode::LinkIndexSlot() {
  TVdbRelation& r = Relation();
  const TVdbFieldDesc& f = r.GetFieldDescriptor(own_field_);
  join_desc_ = TVdbIndexDescription{};
  join_desc_.segments[0] =
      TVdbIndexSegment{static_cast<int16_t>(own_field_), SegmentLength(f), f.type};
  const int slot = r.FindLinkIndex(join_desc_, true, false);
  // Only an index of the join column alone finds every partner from the
  // first key at or above the value.
  if (slot >= 0 &&
      (r.EnsureIndexOpen(slot) != 0 || r.Indexes[slot]->File->description().SegmentCount() != 1 ||
       r.Indexes[slot]->File->description().segments[0].field != own_field_)) {
    return -1;
  }
  return slot;
}

std::string TVdbQueryRelationNode::ColumnName(int field) const {
  TVdbRelation& r = Relation();
  return r.GetTableName() + "." + PlanFieldName(r, field);
}

// Appends one line for the node, indented two spaces per depth, for example "  Orders: index
// ByDate, whole" at depth 1.
void TVdbQueryRelationNode::Describe(std::vector<std::string>& lines, int depth) {
  TVdbRelation& r = Relation();
  std::string line = std::string(static_cast<size_t>(2 * depth), ' ') + r.GetTableName() + ": ";
  if (linked()) {
    TVdbRelation* outer = session_.Relation(link_.table);
    line += "the records whose " + PlanFieldName(r, own_field_) + " equals " +
            (outer != nullptr ? outer->GetTableName() + "." + PlanFieldName(*outer, link_.field)
                              : std::string("the other side"));
    const int slot = LinkIndexSlot();
    line += slot >= 0 ? ", looked up in index " + PlanIndexName(r, slot)
                      : ", looked up in a sorted copy of its keys";
  } else if (slot_ >= 0) {
    line += "index " + PlanIndexName(r, slot_) +
            (low_ || high_ ? ", within the key range WHERE allows" : ", whole");
  } else {
    line += "every record";
  }
  lines.push_back(line);
}

// Reads record n by number into the relation's record buffer and makes it current. The record is
// marked as matched when this node collects matches, and a successful load answers 1.
int16_t TVdbQueryRelationNode::Load(int32_t n) {
  TVdbRelation& r = Relation();
  r.DataFile->set_current_record(n);
  if (r.ReadRecord(n, r.DataFile->record(), nullptr, 0, kAccessByNumber) < 0) {
    return kResultReadError;
  }
  current_ = n;
  null_ = false;
  Collect(n);
  return 1;
}

// matched_ is indexed by record number and grows to n + 1 entries on demand, so slot 0, the "no
// record" number, is never set.
void TVdbQueryRelationNode::Collect(int32_t n) {
  if (!collect_) return;
  if (matched_.size() <= static_cast<size_t>(n)) matched_.resize(static_cast<size_t>(n) + 1, false);
  matched_[static_cast<size_t>(n)] = true;
}

// Zeroing the buffer clears every nullable field's flag byte, so all of them read as null. Record
// 0 also makes BuildLookupKey of nodes linked to this table return false.
void TVdbQueryRelationNode::SetNull() {
  TVdbRelation& r = Relation();
  r.DataFile->set_current_record(0);
  std::memset(r.DataFile->record(), 0, static_cast<size_t>(r.DataFile->record_size()));
  null_ = true;
}

// Builds in lookup_ the key of the outer relation's current join value. It returns false when the
// outer side stands on no record, the value is null or the field offsets are missing, and false
// from BuildKey is passed on. Bytes are copied when type, storage and file level match; otherwise
// the value is converted through an integer when both types are integers, or else through its
// text, with enum values named from the outer value list. Returning false leaves Seek with no
// records, so nulls never find partners.
bool TVdbQueryRelationNode::BuildLookupKey() {
  TVdbRelation* outer = session_.Relation(link_.table);
  TVdbRelation& r = Relation();
  if (outer == nullptr || outer->DataFile->current_record() == 0) return false;
  const TVdbFieldDesc& of = outer->GetFieldDescriptor(link_.field);
  const TVdbFieldDesc& mf = r.GetFieldDescriptor(own_field_);
  const int outer_offset = outer->FieldOffset(link_.field);
  const int own_offset = r.FieldOffset(own_field_);
  if (outer_offset < 0 || own_offset < 0) return false;
  const uint8_t* value = outer->DataFile->record() + outer_offset;
  if (StoredNull(of, value)) return false;
  std::fill(scratch_.begin(), scratch_.end(), 0);
  uint8_t* record = scratch_.data();
  bool is_null = false;
  if (of.type == mf.type && of.storage() == mf.storage() &&
      outer->DataFile->level() == r.DataFile->level()) {
    std::memcpy(record + own_offset, value, static_cast<size_t>(mf.storage()));
  } else if (IsIntegerType(of.type) && IsIntegerType(mf.type)) {
    int64_t v = 0;
    if (!StoredInteger(value, of, outer->DataFile->level(), v, is_null) || is_null ||
        !SetInteger(r, record, own_field_, v)) {
      return false;
    }
  } else {
    std::string text;
    const std::vector<std::string>* names =
        of.type == kFtEnum ? &outer->DataFile->value_list(link_.field) : nullptr;
    if (!StoredText(value, of, outer->DataFile->level(), text, is_null, names) || is_null ||
        !SetText(r, record, own_field_, text, false)) {
      return false;
    }
  }
  return r.BuildKey(link_slot_ >= 0 ? link_slot_ : kSlotNoSlot, record, lookup_.data(), 0,
                    link_slot_ >= 0 ? nullptr : &join_desc_);
}

// Both keys begin with a 4-byte record number, read by le::GetI32 in Seek, so only the segment
// after it is compared. A different value in that segment ends the walk through the equal keys.
bool TVdbQueryRelationNode::SameJoinSegment(const uint8_t* key) const {
  TVdbRelation& r = Relation();
  const TVdbIndexSegment& s = link_slot_ >= 0
                                  ? r.Indexes[link_slot_]->File->description().segments[0]
                                  : join_desc_.segments[0];
  return CompareKeySegment(s.type, s.length, r.DataFile->level(), &r.Services, key + 4,
                           lookup_.data() + 4) == 0;
}

// Reads every record 1 .. count directly from the data file and builds each non-null join value's
// key together with its record number. A stable sort by key keeps records with equal values in
// record-number order: values b, a, b in records 1, 2, 3 give the order 2, 1, 3. Keys and record
// numbers are then copied into parallel arrays in that order.
int16_t TVdbQueryRelationNode::BuildMemoryIndex() {
  TVdbRelation& r = Relation();
  auto index = std::make_shared<MemoryIndex>();
  index->key_size = join_desc_.KeySize();
  const TVdbFieldDesc& f = r.GetFieldDescriptor(own_field_);
  const int offset = r.FieldOffset(own_field_);
  const int32_t count = std::max(r.GetRecordCount(), 0);
  std::vector<uint8_t> record(static_cast<size_t>(r.DataFile->record_size()));
  std::vector<uint8_t> keys;
  std::vector<int32_t> records;
  const size_t size = static_cast<size_t>(index->key_size);
  for (int32_t n = 1; n <= count; ++n) {
    if (r.DataFile->ReadRecord(record.data(), n) < 0) return kResultReadError;
    if (offset < 0 || StoredNull(f, record.data() + offset)) continue;
    keys.resize(keys.size() + size);
    r.BuildKey(kSlotNoSlot, record.data(), keys.data() + keys.size() - size, n, &join_desc_);
    records.push_back(n);
  }
  std::vector<size_t> order(records.size());
  std::iota(order.begin(), order.end(), size_t{0});
  const int level = r.DataFile->level();
  TVdbServices* services = &r.Services;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return CompareKeySegments(join_desc_, level, services, keys.data() + a * size,
                              keys.data() + b * size) < 0;
  });
  index->keys.resize(keys.size());
  index->records.resize(records.size());
  for (size_t i = 0; i < order.size(); ++i) {
    std::memcpy(index->keys.data() + i * size, keys.data() + order[i] * size, size);
    index->records[i] = records[order[i]];
  }
  memory_ = std::move(index);
  return 0;
}

// A linked node builds its lookup key only on the first call; later calls continue from the saved
// position. With the memory copy, a binary search finds the first key not below the lookup value,
// so keys a, b, b, c looked up with b start at position 1 and yield 1 and 2. With an index,
// FindKey starts the search and NextKey continues from key_. In both cases the walk stops at the
// first key with another join value.
int16_t TVdbQueryRelationNode::Seek(bool first) {
  TVdbRelation& r = Relation();
  if (linked()) {
    if (first && !BuildLookupKey()) return 0;
    if (link_slot_ < 0) {
      if (memory_ == nullptr) {
        const int16_t built = BuildMemoryIndex();
        if (built < 0) return built;
      }
      const MemoryIndex& m = *memory_;
      const size_t size = static_cast<size_t>(m.key_size);
      const size_t count = m.records.size();
      if (first) {
        const int level = r.DataFile->level();
        size_t lo = 0;
        size_t hi = count;
        while (lo < hi) {
          const size_t mid = (lo + hi) / 2;
          if (CompareKeySegments(join_desc_, level, &r.Services, m.keys.data() + mid * size,
                                 lookup_.data()) < 0) {
            lo = mid + 1;
          } else {
            hi = mid;
          }
        }
        memory_at_ = lo;
      } else {
        ++memory_at_;
      }
      if (memory_at_ >= count || !SameJoinSegment(m.keys.data() + memory_at_ * size)) return 0;
      return Load(m.records[memory_at_]);
    }
    TIndexFile& file = *r.Indexes[link_slot_]->File;
    std::array<uint8_t, kKeyBufferSize> found{};
    const int16_t rc = first ? file.FindKey(lookup_.data(), found.data())
                             : file.NextKey(key_.data(), found.data());
    if (rc != 0 || !SameJoinSegment(found.data())) return 0;
    key_ = found;
    return Load(le::GetI32(found.data()));
  }
  // A scan of the whole table, in its index's order within the range when
  // one was chosen.
  bool end = false;
  int32_t n = 0;
  // A new scan sets the access path, either by index within the node's range or by record number
  // with no range, and goes to the first record.
  if (first) {
    if (slot_ >= 0) {
      r.SetAccess(slot_, kAccessByIndex);
      r.RangeLow = low_;
      r.RangeHigh = high_;
    } else {
      r.SetAccess(0, kAccessByNumber);
      r.ClearRanges();
    }
    n = r.GotoFirstOrLast(true, end);
  } else {
    // Continuing restores the node's access, saved key and current record before Skip. Step and
    // SetNull may have moved the relation's current record to 0 in the meantime.
    r.SetAccess(slot_ >= 0 ? slot_ : 0, slot_ >= 0 ? kAccessByIndex : kAccessByNumber);
    if (slot_ >= 0) r.KeyBuffer = key_;
    r.DataFile->set_current_record(current_);
    n = r.Skip(true, end);
  }
  // pretest_ is tried on the positioned record before it is loaded, and records it rejects are
  // skipped without being read in full or marked as matched.
  for (;;) {
    if (end) return 0;
    // Only the index order steps from a key.
    if (slot_ >= 0) key_ = r.KeyBuffer;
    r.DataFile->set_current_record(n);
    if (!pretest_ || pretest_()) return Load(n);
    n = r.Skip(true, end);
  }
}

// The first step of a run prepares the node, so callers need not call Prepare themselves.
int16_t TVdbQueryRelationNode::Step(bool first) {
  if (!prepared_) {
    const int16_t p = Prepare();
    if (p < 0) return p;
  }
  const int16_t r = Seek(first);
  // Setting the current record to 0 when nothing is found makes BuildLookupKey in nodes linked to
  // this table find no outer value. A null-extended node is left as SetNull put it.
  if (r == 0 && !null_) {
    // Nothing (more) here: the relation stands on no record.
    TVdbRelation& rel = Relation();
    rel.DataFile->set_current_record(0);
  }
  return r;
}

int16_t TVdbQueryRelationNode::First() {
  null_ = false;
  return Step(true);
}

// A null-extended node has no next record. A request to step another table answers 0, so the
// operator above moves on to its left side.
int16_t TVdbQueryRelationNode::Next(int from_table) {
  if (null_ || from_table != table_) return 0;
  return Step(false);
}

int16_t TVdbQueryRelationNode::FirstUnmatched() {
  unmatched_at_ = 0;
  return NextUnmatched();
}

// Resumes after unmatched_at_ and loads the next record that no pass marked in matched_; records
// beyond matched_'s size were never marked. Collecting is off while these records load, so they
// are not marked as matched, and 0 is the answer once the table is exhausted.
int16_t TVdbQueryRelationNode::NextUnmatched() {
  TVdbRelation& r = Relation();
  const int32_t count = std::max(r.GetRecordCount(), 0);
  const bool saved = collect_;
  collect_ = false;
  int16_t result = 0;
  for (int32_t n = unmatched_at_ + 1; n <= count; ++n) {
    if (static_cast<size_t>(n) < matched_.size() && matched_[static_cast<size_t>(n)]) continue;
    unmatched_at_ = n;
    result = Load(n);
    break;
  }
  collect_ = saved;
  return result;
}

// ---------------------------------------------------------------------------
// Operator node
// ---------------------------------------------------------------------------

TVdbQueryOperatorNode::TVdbQueryOperatorNode(std::unique_ptr<TVdbQueryExecNode> left,
                                             std::unique_ptr<TVdbQueryExecNode> right, uint8_t kind)
    : left_(std::move(left)), right_(std::move(right)), kind_(kind) {}

// Both subtrees are cloned deeply and the join columns copied; right_null_ and unmatched_phase_
// are reset by Prepare and First.
std::unique_ptr<TVdbQueryExecNode> TVdbQueryOperatorNode::Clone() const {
  auto copy = std::make_unique<TVdbQueryOperatorNode>(left_->Clone(), right_->Clone(), kind_);
  copy->outer_ = outer_;
  copy->inner_ = inner_;
  return copy;
}

// Tells whether the table is on the side an outer join fills with nulls anywhere in this subtree:
// the right side of a left or full join, or the left side of a right or full join.
bool TVdbQueryOperatorNode::IsOuterForTable(int table) const {
  if ((kind_ == kJoinLeft || kind_ == kJoinFull) && right_->ContainsTable(table)) return true;
  if ((kind_ == kJoinRight || kind_ == kJoinFull) && left_->ContainsTable(table)) return true;
  return left_->IsOuterForTable(table) || right_->IsOuterForTable(table);
}

int16_t TVdbQueryOperatorNode::OpenIndexes() {
  const int16_t r = left_->OpenIndexes();
  return r != 0 ? r : right_->OpenIndexes();
}

TVdbQueryRelationNode* TVdbQueryOperatorNode::RelationNode(int table) {
  TVdbQueryRelationNode* n = left_->RelationNode(table);
  return n != nullptr ? n : right_->RelationNode(table);
}

// Returns the deepest operator whose subtree contains both tables, or nullptr when this subtree
// lacks either.
TVdbQueryOperatorNode* TVdbQueryOperatorNode::CoveringNode(int a, int b) {
  if (!ContainsTable(a) || !ContainsTable(b)) return nullptr;
  if (TVdbQueryOperatorNode* n = left_->CoveringNode(a, b)) return n;
  if (TVdbQueryOperatorNode* n = right_->CoveringNode(a, b)) return n;
  return this;
}

void TVdbQueryOperatorNode::CollectTableOrder(std::vector<int>& order) const {
  left_->CollectTableOrder(order);
  right_->CollectTableOrder(order);
}

bool TVdbQueryOperatorNode::HasRightOuter() const {
  return kind_ == kJoinRight || kind_ == kJoinFull || left_->HasRightOuter() ||
         right_->HasRightOuter();
}

// The outer column must lie in the left subtree and the inner column in a relation node of the
// right subtree that is not already linked; otherwise nothing changes and false is returned. Right
// and full joins make the inner node record its partnered records, so FirstUnmatched can list the
// others later.
bool TVdbQueryOperatorNode::SetJoin(uint8_t kind, TVdbJoinColumn outer, TVdbJoinColumn inner) {
  if (!left_->ContainsTable(outer.table) || !right_->ContainsTable(inner.table)) return false;
  TVdbQueryRelationNode* node = right_->RelationNode(inner.table);
  if (node == nullptr || node->linked()) return false;
  node->SetLink(outer, inner.field);
  node->CollectMatches(kind == kJoinRight || kind == kJoinFull);
  kind_ = kind;
  outer_ = outer;
  inner_ = inner;
  return true;
}

int16_t TVdbQueryOperatorNode::Prepare() {
  right_null_ = false;
  unmatched_phase_ = false;
  const int16_t r = left_->Prepare();
  return r != 0 ? r : right_->Prepare();
}

void TVdbQueryOperatorNode::SetNull() {
  left_->SetNull();
  right_->SetNull();
}

// Takes the result of a left step and returns the next complete row. When the left side is
// exhausted, a right or full join switches to listing unpartnered right records with the left side
// null. A right side with a partner gives a row; without one, a left or full join gives the left
// row with the right side null, and other kinds advance the left side and try again. Errors from
// either side are returned at once.
int16_t TVdbQueryOperatorNode::Settle(int16_t left) {
  for (;;) {
    if (left < 0) return left;
    if (left == 0) {
      if (kind_ != kJoinRight && kind_ != kJoinFull) return 0;
      TVdbQueryRelationNode* inner = right_->RelationNode(inner_.table);
      if (inner == nullptr) return 0;
      // The right rows no left row took, with the left side empty.
      unmatched_phase_ = true;
      left_->SetNull();
      return inner->FirstUnmatched();
    }
    const int16_t right = right_->First();
    if (right < 0) return right;
    if (right == 1) {
      right_null_ = false;
      return 1;
    }
    if (kind_ == kJoinLeft || kind_ == kJoinFull) {
      right_->SetNull();
      right_null_ = true;
      return 1;
    }
    left = left_->Next(left_->LastTable());
  }
}

// Partner marks from an earlier pass are cleared, so only this pass decides which right records
// are unpartnered.
int16_t TVdbQueryOperatorNode::First() {
  right_null_ = false;
  unmatched_phase_ = false;
  if (kind_ == kJoinRight || kind_ == kJoinFull) {
    // A new pass: no right row has a partner yet.
    if (TVdbQueryRelationNode* inner = right_->RelationNode(inner_.table)) {
      inner->ResetMatches();
    }
  }
  return Settle(left_->First());
}

// When the step comes from a table on the right, the right side is advanced first, unless it is
// null-extended; once it has no more rows, the left side advances from its last table and Settle
// finds the next row. A step from a table on the left advances the left side directly. In the
// unmatched phase only the inner node's unpartnered records are listed.
int16_t TVdbQueryOperatorNode::Next(int from_table) {
  if (unmatched_phase_) {
    TVdbQueryRelationNode* inner = right_->RelationNode(inner_.table);
    return inner != nullptr ? inner->NextUnmatched() : int16_t{0};
  }
  if (right_->ContainsTable(from_table)) {
    if (!right_null_) {
      const int16_t r = right_->Next(from_table);
      if (r != 0) return r;
    }
    return Settle(left_->Next(left_->LastTable()));
  }
  return Settle(left_->Next(from_table));
}

// kKinds is indexed by kind_, and a value past the full outer join shows as "cross product". The
// join condition is shown only when both join columns are found among the relation nodes, and each
// child follows one level deeper.
void TVdbQueryOperatorNode::Describe(std::vector<std::string>& lines, int depth) {
  static const char* const kKinds[] = {"cross product", "inner join", "left join", "right join",
                                       "full outer join"};
  std::string line =
      std::string(static_cast<size_t>(2 * depth), ' ') + kKinds[kind_ <= kJoinFull ? kind_ : 0];
  if (kind_ != kJoinCross) {
    TVdbQueryRelationNode* a = left_->RelationNode(outer_.table);
    TVdbQueryRelationNode* b = right_->RelationNode(inner_.table);
    if (a != nullptr && b != nullptr) {
      line += " on " + a->ColumnName(outer_.field) + " = " + b->ColumnName(inner_.field);
    }
  }
  lines.push_back(line);
  left_->Describe(lines, depth + 1);
  right_->Describe(lines, depth + 1);
}

}  // namespace vdb
