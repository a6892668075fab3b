// Linked scans: for the current record of a root relation, every
// combination of the records of a set of relations that belong to it and to
// each other through the link tree.
//
// Invariants:
// - the scan order lists each relation after its master (when the master
//   is scanned too);
// - a positioned entry's relation holds, as its current record and record
//   buffer, a record whose key in the link index equals its master's key
//   (the entry keeps that key);
// - an entry whose master entry is not positioned is not positioned either
//   and has a blank record.
#include <cstring>

#include "engine/cursor/cursor_text.h"
#include "engine/cursor/session.h"
#include "engine/cursor/session_scan.h"
#include "engine/files/index/index_file.h"
#include "engine/table/index_keys.h"
#include "engine/util/byte_order.h"

namespace vdb {

namespace {

constexpr int16_t kErrIndexDamaged = 95;
constexpr int16_t kErrBusy = 103;

// The relation's LinkSpec as an index description (of the master's fields).
TVdbIndexDescription LinkKeyOf(const TVdbRelation& r) {
  TVdbIndexDescription d;
  for (int i = 0; i < kLinkSpecSegments; ++i) {
    const TVdbLinkSpecSegment& s = r.LinkSpec[static_cast<size_t>(i)];
    if (s.field == 0 || s.field == -1) break;
    d.segments[static_cast<size_t>(i)] = TVdbIndexSegment{s.field, s.length, s.type};
  }
  return d;
}

bool ReadAt(TVdbRelation& r, int32_t n) {
  r.DataFile->set_current_record(n);
  return r.ReadRecord(n, r.DataFile->record(), nullptr, 0, kAccessByNumber) == 0;
}

void Blank(TVdbRelation& r) {
  r.DataFile->BlankRecord(r.DataFile->record());
  r.DataFile->set_current_record(0);
}

int FindEntry(const TVdbLinkedScan& scan, int relation) {
  for (size_t i = 0; i < scan.order.size(); ++i) {
    if (scan.order[i].relation == relation) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

bool TVdbSession::PositionLinked(TVdbRelation& relation) {
  TVdbScanEntry entry;
  return PositionLinked(relation, &entry);
}

bool TVdbSession::PositionLinked(TVdbRelation& r, TVdbScanEntry* entry) {
  if (r.MasterRelation == 0) {
    if (r.GetRecordCount() <= 0) {
      Blank(r);
      return false;
    }
    return ReadAt(r, 1);
  }
  TVdbRelation* master = RelationOfHandle(r.MasterRelation);
  if (master == nullptr || r.EnsureIndexOpen(r.LinkIndex) != 0) return false;
  const TVdbIndexDescription link_key = LinkKeyOf(r);
  std::array<uint8_t, kKeyBufferSize> probe{};
  std::array<uint8_t, kKeyBufferSize> found{};
  TIndexFile& index = *r.Indexes[r.LinkIndex]->File;
  if (!master->BuildKey(kSlotNoSlot, master->DataFile->record(), probe.data(), 0, &link_key) ||
      index.FindKey(probe.data(), found.data()) != 0 ||
      !r.KeysEqual(probe.data(), found.data(), link_key)) {
    Blank(r);
    return false;
  }
  // The search key is zero behind the link segments, which need not be the
  // least value there: the first key that belongs may lie before.
  for (;;) {
    std::array<uint8_t, kKeyBufferSize> prior{};
    if (index.PriorKey(found.data(), prior.data()) != 0 ||
        !r.KeysEqual(probe.data(), prior.data(), link_key)) {
      break;
    }
    found = prior;
  }
  entry->key = found;
  return ReadAt(r, le::GetI32(found.data()));
}

int16_t TVdbSession::BeginLinkedScan(int root, bool read_root, uint64_t set) {
  return BeginScan(links_.scan, root, read_root, set, false);
}

bool TVdbSession::NextLinkedRow(int level) {
  return NextRow(links_.scan, level);
}

int16_t TVdbSession::BeginScan(TVdbLinkedScan& scan, int root, bool read_root, uint64_t set,
                               bool keep_locks) {
  scan.order.clear();
  scan.unmatched = 0;
  scan.error = 0;
  set &= ~RelationBit(root);
  set &= OpenRelations();
  const uint64_t first_locks = set | RelationBit(root);
  if (LockRelations(first_locks) != 0) return static_cast<int16_t>(-kErrBusy);
  scan.locked = first_locks;
  auto finish = [&](int16_t result) {
    if (!keep_locks) {
      UnlockRelations(scan.locked);
      scan.locked = 0;
    }
    return result;
  };
  TVdbRelation* root_relation = Relation(root);
  scan.order.push_back(TVdbScanEntry{
      static_cast<uint8_t>(root_relation != nullptr ? root : 0), root_relation != nullptr, {}});
  if (root_relation != nullptr && read_root) {
    const int16_t r = root_relation->ReadCurrent();
    if (r < 0) return finish(r);
    if (root_relation->DataFile->current_record() == 0) {
      scan.unmatched = set | RelationBit(root);
      scan.order[0].positioned = false;
      return finish(0);
    }
  }
  uint64_t remaining = set;
  while (remaining != 0) {
    bool progress = false;
    for (int n = 1; n <= kRelationsPerSession; ++n) {
      if ((remaining & RelationBit(n)) == 0) continue;
      TVdbRelation& r = *Relation(n);
      TVdbRelation* master = RelationOfHandle(r.MasterRelation);
      const int m = master != nullptr ? master->RelationNumber : 0;
      const int at = m != 0 ? FindEntry(scan, m) : -1;
      if (m != 0 && at < 0 && (remaining & RelationBit(m)) != 0) continue;  // after its master
      if (m != 0 && at < 0 && (scan.locked & RelationBit(m)) == 0) {
        // A master outside the scan stays on its record, under a lock.
        const int16_t locked = LockRelations(RelationBit(m));
        if (locked != 0) return finish(locked);
        scan.locked |= RelationBit(m);
      }
      remaining &= ~RelationBit(n);
      progress = true;
      scan.order.push_back(TVdbScanEntry{static_cast<uint8_t>(n), false, {}});
      const size_t index = scan.order.size() - 1;
      const bool master_positioned =
          m == 0 || (at >= 0 ? scan.order[static_cast<size_t>(at)].positioned
                             : master->DataFile->current_record() != 0);
      if (!master_positioned) {
        Blank(r);
        continue;
      }
      if (PositionLinked(r, &scan.order[index])) {
        scan.order[index].positioned = true;
        continue;
      }
      // Another combination of the entries before may have records here.
      if (index >= 2 && NextRow(scan, static_cast<int>(index) + 1)) continue;
      if (scan.error != 0) return finish(static_cast<int16_t>(-scan.error));
      scan.unmatched |= RelationBit(n);
    }
    if (!progress) {
      scan.unmatched |= remaining;
      break;
    }
  }
  return finish(0);
}

bool TVdbSession::NextRow(TVdbLinkedScan& scan, int level) {
  int i = level - 2;
  if (i >= static_cast<int>(scan.order.size())) i = static_cast<int>(scan.order.size()) - 1;
  while (i >= 1) {
    TVdbScanEntry& e = scan.order[static_cast<size_t>(i)];
    if (!e.positioned) {
      --i;
      continue;
    }
    TVdbRelation& r = *Relation(e.relation);
    bool stepped = false;
    if (r.MasterRelation != 0) {
      const TVdbIndexDescription link_key = LinkKeyOf(r);
      std::array<uint8_t, kKeyBufferSize> next{};
      TIndexFile& index = *r.Indexes[r.LinkIndex]->File;
      if (index.NextKey(e.key.data(), next.data()) == 0 &&
          r.KeysEqual(e.key.data(), next.data(), link_key)) {
        if (le::GetI32(next.data()) == le::GetI32(e.key.data())) {
          Fail(kErrIndexDamaged, index.name());
          scan.error = kErrIndexDamaged;
          return false;
        }
        e.key = next;
        stepped = ReadAt(r, le::GetI32(next.data()));
      }
    } else {
      const int32_t n = r.DataFile->current_record() + 1;
      stepped = n <= r.GetRecordCount() && ReadAt(r, n);
    }
    if (!stepped) {
      --i;  // exhausted: the step passes to the entry before
      continue;
    }
    bool all = true;
    for (size_t j = static_cast<size_t>(i) + 1; j < scan.order.size() && all; ++j) {
      TVdbScanEntry& later = scan.order[j];
      later.positioned = PositionLinked(*Relation(later.relation), &later);
      all = later.positioned;
    }
    if (all) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// The language's walk
// ---------------------------------------------------------------------------

TVdbSessionScan::TVdbSessionScan(TVdbSession& session, int root, uint64_t tables)
    : session_(session), root_(root), tables_(tables) {
  // The relations between a table and the root are walked too: the records
  // of a table that belong to the root are those under every record of its
  // master that belongs to it (an n:m relation table, say).
  for (int n = 1; n <= kRelationsPerSession; ++n) {
    if ((tables & RelationBit(n)) == 0 || session.Relation(n) == nullptr) continue;
    TVdbRelation* m = session.RelationOfHandle(session.Relation(n)->MasterRelation);
    while (m != nullptr && m->RelationNumber != root &&
           (session.TreeSet() & RelationBit(m->RelationNumber)) &&
           (tables_ & RelationBit(m->RelationNumber)) == 0) {
      tables_ |= RelationBit(m->RelationNumber);
      m = session.RelationOfHandle(m->MasterRelation);
    }
  }
  for (int n = 1; n <= kRelationsPerSession; ++n) {
    if ((tables_ & RelationBit(n)) == 0) continue;
    TVdbRelation* r = session.Relation(n);
    if (r == nullptr) {
      error = 58;
      return;
    }
    TVdbDataFile& f = *r->DataFile;
    saved_.push_back(Saved{r, f.current_record(),
                           std::vector<uint8_t>(f.record(), f.record() + f.record_size()),
                           r->KeyBuffer});
  }
  // A root among the tables is walked, not held.
  if ((tables_ & RelationBit(root)) != 0) root_ = 0;
}

TVdbSessionScan::~TVdbSessionScan() {
  session_.UnlockRelations(scan_.locked);
  for (Saved& s : saved_) {
    TVdbDataFile& f = *s.relation->DataFile;
    f.set_current_record(s.current);
    std::memcpy(f.record(), s.record.data(), s.record.size());
    s.relation->KeyBuffer = s.key;
  }
}

bool TVdbSessionScan::Next() {
  if (error != 0 || tables_ == 0) return false;
  if (!started_) {
    started_ = true;
    const int16_t begun = session_.BeginScan(scan_, root_, false, tables_, true);
    if (begun < 0) {
      error = static_cast<int16_t>(-begun);
      return false;
    }
    row_ = scan_.unmatched == 0;
    for (const TVdbScanEntry& e : scan_.order) {
      if (e.relation != 0 && !e.positioned) row_ = false;
    }
    return row_;
  }
  if (!row_) return false;
  row_ = session_.NextRow(scan_, static_cast<int>(scan_.order.size()) + 1);
  if (scan_.error != 0) error = scan_.error;
  return row_;
}

}  // namespace vdb
