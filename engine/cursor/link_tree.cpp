// The link tree: which open relation of a session is navigated as a detail
// of which, through which of its indexes and by which key, computed anew
// whenever the session's current relation changes; and the equate joins
// that add links no Link or Relation field provides.
//
// Invariants:
// - the tree holds the current relation and every relation linked to a
//   member of it; a relation outside the tree has MasterRelation 0;
// - a detail's LinkSpec (the master's fields) builds keys of the same
//   segment layout as the leading segments of its LinkIndex;
// - the join list never holds more than 62 joins.
#include <algorithm>
#include <cctype>

#include "engine/cursor/cursor_text.h"
#include "engine/cursor/session.h"
#include "engine/files/index/index_file.h"
#include "engine/table/index_keys.h"

namespace vdb {

namespace {

constexpr int16_t kErrEqualMissing = 54;
constexpr int16_t kErrTableExpected = 58;
constexpr int16_t kErrBadSpecification = 98;
constexpr int16_t kErrTooMany = 99;
constexpr int16_t kErrBadJoin = 146;

// AutoInc and Link values are integers.
uint8_t JoinType(uint8_t type) {
  return type == kFtAutoInc || type == kFtLink ? uint8_t{kFtInteger} : type;
}

std::string FieldTarget(const std::string& name) {
  const size_t open = name.rfind('(');
  const size_t close = name.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return {};
  return name.substr(open + 1, close - open - 1);
}

std::string PlainFieldName(const std::string& name) {
  const size_t open = name.find('(');
  return open == std::string::npos ? name : name.substr(0, open);
}

// A one-segment key: the field, 4 bytes, as a link value.
TVdbIndexDescription LinkKey(int field) {
  TVdbIndexDescription d;
  d.segments[0] = TVdbIndexSegment{static_cast<int16_t>(field), 4, kFtLink};
  return d;
}

// The slot of the relation's link-field index of a field, -1 when none.
int LinkFieldSlot(TVdbRelation& r, int field) {
  for (int s = r.FirstUsableSlot(); s <= r.TopIndex && s < kIndexSlots; ++s) {
    if (r.Indexes[s] == nullptr) continue;
    const TVdbIndexDescription& d = r.Indexes[s]->File->description();
    if (d.SegmentCount() >= 1 && d.segments[0].field == field && d.segments[0].type == kFtLink)
      return s;
  }
  return -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Joins
// ---------------------------------------------------------------------------

int16_t TVdbSession::AddJoin(const std::string& text, bool test_only) {
  if (!Connected()) return static_cast<int16_t>(-kErrTableExpected);
  const size_t eq = text.find('=');
  if (eq == std::string::npos) return Fail(kErrEqualMissing, "");
  TVdbJoin join;
  join.text = text;
  for (int side = 0; side < 2; ++side) {
    const std::string part = TrimBlanks(side == 0 ? text.substr(0, eq) : text.substr(eq + 1));
    const size_t open = part.find('[');
    const size_t close = part.rfind(']');
    const int number =
        FindTable(TrimBlanks(open == std::string::npos ? part : part.substr(0, open)));
    if (number == 0) return Fail(kErrTableExpected, "");
    if (open == std::string::npos || close == std::string::npos || close < open) {
      return Fail(kErrBadJoin, text);
    }
    const std::string fields = part.substr(open + 1, close - open - 1);
    TVdbRelation* r = Relation(number);
    std::string expression;
    if (r->DescriptionFromText(fields, join.side[side], expression) != 0) {
      return Fail(kErrBadSpecification, fields);
    }
    join.relation[side] = static_cast<uint8_t>(number);
    join.table[side] = r;
  }
  TVdbIndexDescription& a = join.side[0];
  TVdbIndexDescription& b = join.side[1];
  const int count = a.SegmentCount();
  // The master's side becomes a LinkSpec, which holds fields only.
  bool valid = join.relation[0] != join.relation[1] && count >= 1 && count == b.SegmentCount() &&
               !IsExpressionIndex(a) && !IsExpressionIndex(b);
  for (int i = 0; valid && i < count; ++i) {
    TVdbIndexSegment& x = a.segments[i];
    TVdbIndexSegment& y = b.segments[i];
    valid = !SegmentIsVariable(x.field) && !SegmentIsVariable(y.field) &&
            JoinType(x.type) == JoinType(y.type);
    x.length = y.length = std::min(x.length, y.length);
  }
  if (!valid) return Fail(kErrBadJoin, text);
  if (test_only) return 0;
  // Joins whose tables have closed go first.
  auto stale = [&](const TVdbJoin& j) {
    return Relation(j.relation[0]) != j.table[0] || Relation(j.relation[1]) != j.table[1];
  };
  links_.joins.erase(std::remove_if(links_.joins.begin(), links_.joins.end(), stale),
                     links_.joins.end());
  if (links_.joins.size() >= kMaxJoins) return Fail(kErrTooMany, "");
  links_.joins.push_back(std::move(join));
  return 0;
}

void TVdbSession::ClearJoins(size_t keep) {
  if (links_.joins.size() > keep) links_.joins.resize(keep);
}

// ---------------------------------------------------------------------------
// The tree
// ---------------------------------------------------------------------------

TVdbRelation* TVdbSession::LinkMasterOf(TVdbRelation& relation, int field) const {
  const int n = FindTable(FieldTarget(relation.GetFieldDescriptor(field).name));
  return n != 0 ? Relation(n) : nullptr;
}

void TVdbSession::Link(TVdbRelation& detail, TVdbRelation& master, int slot,
                       const TVdbIndexDescription& master_side) {
  detail.MasterRelation = master.GetHandle();
  detail.LinkIndex = static_cast<uint8_t>(slot);
  detail.LinkSpec = {};
  for (int i = 0; i < master_side.SegmentCount() && i < kLinkSpecSegments; ++i) {
    const TVdbIndexSegment& s = master_side.segments[i];
    detail.LinkSpec[static_cast<size_t>(i)] = TVdbLinkSpecSegment{s.field, s.length, s.type};
  }
}

bool TVdbSession::JoinPass(uint64_t& tree, uint64_t& candidates, std::vector<int>* taken) {
  bool linked = false;
  for (TVdbJoin& j : links_.joins) {
    if (j.used) continue;
    int side = -1;
    if ((candidates & RelationBit(j.relation[0])) != 0 && (tree & RelationBit(j.relation[1])) != 0)
      side = 0;
    if ((candidates & RelationBit(j.relation[1])) != 0 && (tree & RelationBit(j.relation[0])) != 0)
      side = 1;
    if (side < 0) continue;
    j.used = true;
    TVdbRelation* detail = Relation(j.relation[side]);
    TVdbRelation* master = Relation(j.relation[1 - side]);
    const int slot = detail->FindLinkIndex(j.side[side], true, true);
    if (slot < 0) continue;  // the join is used up without a link
    Link(*detail, *master, slot, j.side[1 - side]);
    tree |= RelationBit(j.relation[side]);
    candidates &= ~RelationBit(j.relation[side]);
    if (taken != nullptr) taken->push_back(j.relation[side]);
    linked = true;
  }
  return linked;
}

// From a tree member, recursively: Relation fields lead to their relation
// table and on to the other table, Link fields to their master.
void TVdbSession::FollowFields(int start, uint64_t& tree, uint64_t& candidates,
                               bool linkfields_first) {
  std::vector<int> queue{start};
  for (size_t q = 0; q < queue.size(); ++q) {
    TVdbRelation* x = Relation(queue[q]);
    if (x == nullptr) continue;
    for (int pass = 0; pass < 2; ++pass) {
      const uint8_t wanted = (pass == 0) != linkfields_first ? kFtRelation : kFtLink;
      for (int f = 1; f <= x->GetFieldCount(); ++f) {
        const TVdbFieldDesc& d = x->GetFieldDescriptor(f);
        if (d.type != wanted) continue;
        if (wanted == kFtLink) {
          TVdbRelation* m = LinkMasterOf(*x, f);
          if (m == nullptr || (candidates & RelationBit(m->RelationNumber)) == 0 ||
              !m->DataFile->has_autoinc()) {
            continue;
          }
          Link(*m, *x, 0, LinkKey(f));
          tree |= RelationBit(m->RelationNumber);
          candidates &= ~RelationBit(m->RelationNumber);
          queue.push_back(m->RelationNumber);
          continue;
        }
        // A relation field: its relation table T holds pairs of link values,
        // one Link field for each side.
        std::string base = PlainFieldName(d.name);
        if (x->DataFile->level() == 1) base = base.substr(0, 8);
        const int t = FindTableFile(base + ".rel");
        const int y = FindTable(FieldTarget(d.name));
        if (t == 0 || y == 0 || (candidates & RelationBit(t)) == 0 ||
            (candidates & RelationBit(y)) == 0 || !x->DataFile->has_autoinc()) {
          continue;
        }
        TVdbRelation& rt = *Relation(t);
        TVdbRelation& ry = *Relation(y);
        int own_side = 0;
        int other_side = 0;
        const std::string other_name = LowerAscii(ry.GetTableName());
        for (int k = 1; k <= rt.GetFieldCount(); ++k) {
          const TVdbFieldDesc& kd = rt.GetFieldDescriptor(k);
          if (kd.type != kFtLink) continue;
          std::string target = FieldTarget(kd.name);
          if (target.empty() && LowerAscii(kd.name).rfind("r-", 0) == 0) target = kd.name.substr(2);
          if (other_side == 0 && LowerAscii(target) == other_name) {
            other_side = k;
          } else if (own_side == 0) {
            own_side = k;
          }
        }
        const int slot = own_side != 0 ? LinkFieldSlot(rt, own_side) : -1;
        if (slot < 0 || other_side == 0 || !ry.DataFile->has_autoinc()) continue;
        Link(rt, *x, slot, LinkKey(x->DataFile->autoinc_field()));
        Link(ry, rt, 0, LinkKey(other_side));
        tree |= RelationBit(t) | RelationBit(y);
        candidates &= ~(RelationBit(t) | RelationBit(y));
        queue.push_back(t);
        queue.push_back(y);
      }
    }
  }
}

// Details through their Link fields: a candidate whose Link field points to
// the current relation (or, later, to any member) joins the tree through
// its link-field index, keyed by the master's AutoInc field.
bool TVdbSession::LinkFieldRound(bool to_current_only, uint64_t& tree, uint64_t& candidates,
                                 bool rel_table) {
  bool linked = false;
  for (int n = 1; n <= kRelationsPerSession; ++n) {
    if ((candidates & RelationBit(n)) == 0) continue;
    TVdbRelation* c = Relation(n);
    for (int f = 1; f <= c->GetFieldCount(); ++f) {
      const TVdbFieldDesc& d = c->GetFieldDescriptor(f);
      if (d.type != kFtLink || d.nullable()) continue;
      const std::string target = LowerAscii(FieldTarget(d.name));
      TVdbRelation* master = nullptr;
      for (int m = 1; m <= kRelationsPerSession && master == nullptr; ++m) {
        if ((tree & RelationBit(m)) == 0 || (to_current_only && m != current_)) continue;
        TVdbRelation* r = Relation(m);
        if (r != nullptr && LowerAscii(r->GetTableName()) == target) master = r;
      }
      if (master == nullptr || !master->DataFile->has_autoinc()) continue;
      const int slot = LinkFieldSlot(*c, f);
      if (slot < 0) continue;
      Link(*c, *master, slot, LinkKey(master->DataFile->autoinc_field()));
      tree |= RelationBit(n);
      candidates &= ~RelationBit(n);
      linked = true;
      FollowFields(n, tree, candidates, rel_table);
      break;
    }
  }
  return linked;
}

void TVdbSession::ComputeLinkTree() {
  auto stale = [&](const TVdbJoin& j) {
    return Relation(j.relation[0]) != j.table[0] || Relation(j.relation[1]) != j.table[1];
  };
  links_.joins.erase(std::remove_if(links_.joins.begin(), links_.joins.end(), stale),
                     links_.joins.end());
  for (TVdbJoin& j : links_.joins) j.used = false;
  links_.tree_set = 0;
  const uint64_t open = OpenRelations();
  for (int n = 1; n <= kRelationsPerSession; ++n) {
    if ((open & RelationBit(n)) != 0) Relation(n)->MasterRelation = 0;
  }
  TVdbRelation* current = Relation(current_);
  if (current == nullptr) return;
  uint64_t tree = RelationBit(current_);
  uint64_t candidates = 0;
  uint64_t seconds = 0;
  for (int n = 1; n <= kRelationsPerSession; ++n) {
    if ((open & RelationBit(n)) == 0 || n == current_) continue;
    (Relation(n)->BaseRelation > 0 ? seconds : candidates) |= RelationBit(n);
  }
  std::vector<int> taken;
  while (JoinPass(tree, candidates, &taken)) {
  }
  const bool rel_table = current->IsRelationTable;
  if (current->BaseRelation == 0) {
    FollowFields(current_, tree, candidates, rel_table);
    for (int n : taken) FollowFields(n, tree, candidates, rel_table);
  }
  candidates |= seconds;
  while (JoinPass(tree, candidates, nullptr)) {
  }
  LinkFieldRound(true, tree, candidates, rel_table);
  while (LinkFieldRound(false, tree, candidates, rel_table)) {
  }
  while (JoinPass(tree, candidates, nullptr)) {
  }
  for (int n = 1; n <= kRelationsPerSession; ++n) {
    if ((tree & RelationBit(n)) == 0 || n == current_) continue;
    TVdbRelation* r = Relation(n);
    r->SetAccess(r->LinkIndex, kAccessByIndex);
  }
  links_.tree_set = tree;
}

}  // namespace vdb
