// Creating, deleting and rebuilding indexes, temporary link indexes and
// index descriptions, over an OS directory and over a container.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/files/index/index_file.h"
#include "engine/table/index_keys.h"
#include "engine/table/navigation_test_util.h"
#include "engine/table/relation.h"

namespace vdb {
namespace {

using navtest::FsKind;
using navtest::Row;
using navtest::World;
using Titles = std::vector<std::string>;

// Each test runs once for every FsKind the instantiation lists, and each run builds its own World
// from that parameter, so nothing carries over between runs or file system kinds.
class RelationIndexes : public ::testing::TestWithParam<FsKind> {
 protected:
  RelationIndexes() : world_(GetParam()) {}

  // The four rows are (title, prio, due); "Fig" and "fig" are the pair later tests expect to be
  // equal Title keys, while due 10, 20, 30, 40 differs in every row.
  TVdbRelation& Tasks(bool autoinc = false) {
    TVdbRelation& r = world_.CreateTasks("Tasks", autoinc);
    World::Fill(r, {{"pear", 2, 10}, {"Fig", 1, 20}, {"apple", 3, 30}, {"fig", 2, 40}});
    return r;
  }
  // Asks the database file system, so the same check holds whether the table lives in a directory
  // or in a container.
  bool Exists(const std::string& name) {
    return world_.services().DatabaseFileSystem()->FileExists(name);
  }
  int16_t LastError() { return world_.services().LastError(); }

  World world_;
};

TEST_P(RelationIndexes, CreateAndItsRefusals) {
  TVdbRelation& r = Tasks();
  // Without an AutoInc field user indexes start at slot 1; fifteen fit.
  for (int i = 1; i <= 15; ++i) {
    // Odd i gets "Title" and even i the descending "-Prio", so both orders are created; slot i is
    // expected for i = 1..15.
    const int slot = r.CreateIndex("I" + std::to_string(i), i % 2 ? "Title" : "-Prio", {}, false);
    ASSERT_EQ(slot, i) << world_.services().LastMessage();
  }
  // The sixteenth request gets -67 both as its result and as LastError, leaves no file and keeps
  // TopIndex at 15.
  EXPECT_EQ(r.CreateIndex("I16", "Title", {}, false), -67);
  EXPECT_EQ(LastError(), -67);
  EXPECT_FALSE(Exists("I16.ind"));
  EXPECT_EQ(r.TopIndex, 15);
  // The name's extension is replaced; an existing file is refused.
  EXPECT_EQ(r.CreateIndex("I3.xyz", "Title", {}, false), -22);
  EXPECT_EQ(r.IndexName(3), "I3.ind");

  // A bad description leaves no slot behind.
  world_.CloseAll();
  TVdbRelation& again = world_.Open("Tasks");
  EXPECT_EQ(again.TopIndex, 15);
  EXPECT_EQ(again.IndexByName("I15"), 15);
  // Freeing slot 15 first lets the bad description fail on its field rather than on the slot
  // limit; TopIndex 14 afterwards shows the failed creation took no slot.
  ASSERT_EQ(again.DeleteIndex(15), 0);
  EXPECT_LT(again.CreateIndex("Bad", "NoSuchField", {}, false), 0);
  EXPECT_EQ(again.TopIndex, 14);
  EXPECT_FALSE(Exists("Bad.ind"));

  // A read-only opening may not create indexes.
  world_.CloseAll();
  // The exclusive-right opening gets -149 both as its result and as LastError.
  TVdbRelation& ro = world_.Open("Tasks", kRightExclusive);
  EXPECT_EQ(ro.CreateIndex("Other", "Title", {}, false), -149);
  EXPECT_EQ(LastError(), -149);
}

TEST_P(RelationIndexes, UniqueRequestWithDuplicates) {
  TVdbRelation& r = Tasks();
  // "Fig" and "fig" are equal keys: the index is built but not unique.
  const int dup = r.CreateIndex("ByTitle", "Title", {}, true);
  // The creation still succeeds with a positive slot, while LastError reports -30 and the unique
  // option bit is off in the stored description.
  ASSERT_GT(dup, 0);
  EXPECT_EQ(LastError(), -30);
  EXPECT_EQ(r.Indexes[dup]->File->description().option & kIndexOptionUnique, 0);
  // Without clearing, the -30 from the first creation would still be read by the LastError check
  // below.
  world_.services().ClearError();
  // Due holds 10, 20, 30, 40, so this unique request is kept.
  const int unique = r.CreateIndex("ByDue", "Due", {}, true);
  ASSERT_GT(unique, 0);
  EXPECT_EQ(LastError(), 0);
  EXPECT_NE(r.Indexes[unique]->File->description().option & kIndexOptionUnique, 0);
}

TEST_P(RelationIndexes, DeleteIndex) {
  // With slots 0 and 1 taken, the user indexes get 2, 3 and 4.
  TVdbRelation& r = Tasks(true);  // slots 0 and 1 are the system indexes
  const int a = r.CreateIndex("ByTitle", "Title", {}, false);
  const int b = r.CreateIndex("ByPrio", "Prio", {}, false);
  const int c = r.CreateIndex("ByDue", "-Due", {}, false);
  ASSERT_EQ(a, 2);
  ASSERT_EQ(c, 4);
  std::vector<std::pair<int16_t, int>> deleted;
  // Only slot b is reported in use, so deleting b is refused with -116 and keeps its slot and
  // file.
  world_.session().index_in_use = [&](int16_t, int slot) { return slot == b; };
  // Collects each (relation handle, slot) that deletion reports; the refused deletions add
  // nothing, as the single entry checked later shows.
  world_.session().index_deleted = [&](int16_t rel, int slot) { deleted.emplace_back(rel, slot); };

  EXPECT_EQ(r.DeleteIndex(b), -116);
  EXPECT_EQ(r.IndexByName("ByPrio"), b);
  EXPECT_TRUE(Exists("ByPrio.ind"));
  EXPECT_EQ(r.DeleteIndex(0), -34);  // the record-id index
  EXPECT_EQ(r.DeleteIndex(1), -34);

  world_.session().index_in_use = nullptr;
  // Making c the current order shows CurrentIndex moving down with its slot, from 4 to 3.
  r.SetAccess(c, kAccessByIndex);
  ASSERT_EQ(r.DeleteIndex(a), 0);
  EXPECT_FALSE(Exists("ByTitle.ind"));
  EXPECT_EQ(deleted, (std::vector<std::pair<int16_t, int>>{{r.GetHandle(), a}}));
  // The higher slots moved down, and so did this relation's order.
  EXPECT_EQ(r.IndexByName("ByPrio"), 2);
  EXPECT_EQ(r.IndexByName("ByDue"), 3);
  EXPECT_EQ(r.CurrentIndex, 3);
  // ByDue is "-Due": due 40, 30, 20, 10 gives fig, apple, Fig, pear.
  EXPECT_EQ(World::WalkTitles(r), (Titles{"fig", "apple", "Fig", "pear"}));

  world_.CloseAll();
  TVdbRelation& again = world_.Open("Tasks");
  // The shift was stored: the reopened table has three user slots under the moved names.
  EXPECT_EQ(again.TopIndex, 3);
  EXPECT_EQ(again.IndexName(2), "ByPrio.ind");
  EXPECT_EQ(again.IndexName(3), "ByDue.ind");
}

TEST_P(RelationIndexes, ReindexInSortedBatchesWithProgress) {
  TVdbRelation& r = world_.CreateTasks("Tasks", true);
  std::vector<Row> rows;
  for (int i = 0; i < 57; ++i)
    rows.push_back({"T" + std::to_string((i * 37) % 57), (i * 7) % 5, 1000 - i});
  World::Fill(r, rows);
  r.IndexBuildBatch = 7;
  std::vector<std::pair<int32_t, int32_t>> calls;
  // The callback receives (done, total) pairs; here total is 114, twice the 57 records.
  const int slot = r.CreateIndex(
      "ByPrio", "Prio, -Title", [&](int32_t d, int32_t t) { calls.emplace_back(d, t); }, false);
  ASSERT_GT(slot, 0) << world_.services().LastMessage();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), (std::pair<int32_t, int32_t>{0, 114}));
  EXPECT_EQ(calls.back(), (std::pair<int32_t, int32_t>{114, 114}));
  // Progress must strictly rise from call to call, with at most 102 calls.
  for (size_t i = 1; i < calls.size(); ++i) EXPECT_GT(calls[i].first, calls[i - 1].first);
  EXPECT_LE(calls.size(), 102u);

  // Every record once, in key order, although the keys were inserted in
  // batches of seven.
  r.SetAccess(slot, kAccessByIndex);
  std::vector<int32_t> seen = World::Walk(r);
  ASSERT_EQ(seen.size(), 57u);
  EXPECT_EQ(r.Indexes[slot]->File->KeyCount(), 57);
  std::vector<uint8_t> prev(kKeyBufferSize), key(kKeyBufferSize), rec(r.DataFile->record_size());
  for (size_t i = 0; i < seen.size(); ++i) {
    ASSERT_EQ(r.DataFile->ReadRecord(rec.data(), seen[i]), 0);
    // Rebuilds each walked record's key and checks that the previous key is KeyLess than it under
    // "Prio, -Title"; equal is only an output here.
    ASSERT_TRUE(r.BuildKey(slot, rec.data(), key.data(), seen[i]));
    bool equal = false;
    if (i > 0) {
      EXPECT_TRUE(r.KeyLess(prev.data(), key.data(), equal, r.Indexes[slot]->File->description()));
    }
    prev = key;
  }

  // All indexes again; the system slots answer 58 for anything but 1 and 2.
  ASSERT_EQ(r.ReindexAll(), 0);
  // ReindexAll leaves the walk order of the current slot unchanged.
  EXPECT_EQ(World::Walk(r), seen);
  EXPECT_EQ(r.RebuildSystemIndex(1), 0);
  EXPECT_EQ(r.RebuildSystemIndex(3), -58);

  // A description that does not fit the table marks the index damaged.
  TVdbIndexDescription bad = r.Indexes[slot]->File->description();
  // Prio is a SmallInt field, so a String first segment no longer fits the table; Reindex returns
  // -28 and flags the slot Damaged.
  bad.segments[0].type = kFtString;
  r.Indexes[slot]->File->SetDescription(bad);
  EXPECT_EQ(r.Reindex(slot, false, {}), -28);
  EXPECT_TRUE(r.Indexes[slot]->Damaged);
}

TEST_P(RelationIndexes, FindLinkIndexAndTemporaryIndexes) {
  TVdbRelation& r = Tasks();
  const int prio_title = r.CreateIndex("ByPrioTitle", "Prio, Title", {}, false);
  TVdbIndexDescription want;
  // Field 2, 2 bytes, SmallInt: in exact mode this matches the index led by Prio.
  want.segments[0] = TVdbIndexSegment{2, 2, kFtSmallInt};  // Prio
  EXPECT_EQ(r.FindLinkIndex(want, true, false), prio_title);
  want.segments[0] = TVdbIndexSegment{1, 21, kFtString};  // Title
  // No index starts with Title and the create flag is off, so -1.
  EXPECT_EQ(r.FindLinkIndex(want, true, false), -1);

  // With the create flag a temporary index takes the next slot, named after the table with ".$$1".
  const int temp = r.FindLinkIndex(want, true, true);
  ASSERT_EQ(temp, prio_title + 1);
  EXPECT_EQ(r.IndexName(temp), "Tasks.$$1");
  r.SetAccess(temp, kAccessByIndex);
  EXPECT_EQ(World::WalkTitles(r), (Titles{"apple", "Fig", "fig", "pear"}));
  want.segments[0] = TVdbIndexSegment{3, 4, kFtDate};
  const int second = r.FindLinkIndex(want, true, true);
  EXPECT_EQ(r.IndexName(second), "Tasks.$$2");
  // A longer segment of the index matches in non-exact mode (not for text).
  want.segments[0] = TVdbIndexSegment{3, 2, kFtDate};
  EXPECT_EQ(r.FindLinkIndex(want, false, false), second);
  EXPECT_EQ(r.FindLinkIndex(want, true, false), -1);

  // A second opening's temporary index survives taking in the owner's
  // slots and goes with the second opening's close.
  auto other = TVdbRelation::CreateSecondOpening(r, world_.services());
  ASSERT_NE(other, nullptr);
  other->SetHandle(TRelationList::MakeRelationHandle(1, 9));
  want.segments[0] = TVdbIndexSegment{2, 2, kFtSmallInt};
  want.segments[1] = TVdbIndexSegment{3, 4, kFtDate};
  const int own = other->FindLinkIndex(want, true, true);
  ASSERT_GT(own, second);
  const std::string own_name = other->IndexName(own);
  EXPECT_NE(own_name.find(".$$$"), std::string::npos);
  // Taking and releasing the read lock brings in the owner's slots; the check after it shows the
  // own temporary index kept its name.
  ASSERT_EQ(other->LockTableRead(), 0);
  other->UnlockTableRead();
  EXPECT_EQ(other->IndexName(own), own_name);
  other->SetAccess(own, kAccessByIndex);
  EXPECT_EQ(World::Walk(*other).size(), 4u);
  ASSERT_EQ(other->Close(), 0);
  other.reset();
  EXPECT_FALSE(Exists(own_name));

  // The last user of the table removes its temporary indexes.
  world_.CloseAll();
  EXPECT_FALSE(Exists("Tasks.$$1"));
  EXPECT_FALSE(Exists("Tasks.$$2"));
  TVdbRelation& again = world_.Open("Tasks");
  // The temporary slots were not kept: the reopened table ends at prio_title.
  EXPECT_EQ(again.TopIndex, prio_title);
}

TEST_P(RelationIndexes, DescriptionsAndExpressionIndexes) {
  TVdbRelation& r = Tasks(true);
  // A descending Title segment of 8 bytes followed by Prio.
  const int mixed = r.CreateIndex("Mixed", "-Title:8, Prio", {}, false);
  const int expr = r.CreateIndex("ByUpper", "(Upper(Title))", {}, false);
  ASSERT_GT(mixed, 0);
  ASSERT_GT(expr, 0) << world_.services().LastMessage();
  // The flags stand for GetIndexDescription's with_lengths, no_dollar and with_numbers; the
  // numbered case shows Title as field 2 and Prio as field 3 of this AutoInc table, and slot 1 as
  // the Title indication of 21 bytes.
  struct Case {
    int slot;
    bool lengths, no_dollar, numbers;
    const char* expected;
  } cases[] = {
      {mixed, false, false, false, "-$Title, $Prio"},
      {mixed, true, false, false, "-$Title:8, $Prio:2"},
      {mixed, false, true, true, "-2, 3"},
      {0, false, false, false, "$Id"},
      {1, true, true, false, "Title:21"},
      {expr, false, false, false, "(Upper(Title))"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(r.GetIndexDescription(c.slot, c.lengths, c.no_dollar, c.numbers), c.expected);

  r.SetAccess(expr, kAccessByIndex);
  // Upper(Title) puts "Fig" and "fig" together between apple and pear.
  EXPECT_EQ(World::WalkTitles(r), (Titles{"apple", "Fig", "fig", "pear"}));
  ASSERT_EQ(r.SetRangeFor("", "F"), 0);
  EXPECT_EQ(World::WalkTitles(r), (Titles{"Fig", "fig"}));
  // The expression survives reopening.
  world_.CloseAll();
  TVdbRelation& again = world_.Open("Tasks");
  EXPECT_EQ(again.GetIndexDescription(expr, false, false, false), "(Upper(Title))");
  again.SetAccess(expr, kAccessByIndex);
  EXPECT_EQ(World::WalkTitles(again), (Titles{"apple", "Fig", "fig", "pear"}));
}

INSTANTIATE_TEST_SUITE_P(Fs, RelationIndexes,
                         ::testing::Values(FsKind::kOsDirectory, FsKind::kContainer),
                         navtest::FsKindName);

}  // namespace
}  // namespace vdb
