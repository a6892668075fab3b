// The relation's life: handles, names, index slots, opening with its
// multi-user decision and its errors, second openings, structure copies and
// deleting a table's files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/table/record_test_util.h"

namespace vdb {
namespace {

using rectest::Append;
using rectest::FsKind;
using rectest::IndexesConsistent;
using rectest::Titles;
using rectest::World;

using Strings = std::vector<std::string>;

TEST(RelationList, HandlesAndTheirSessions) {
  // A handle is (session - 1) * 256 + number: (2, 5) gives 256 + 5 = 261, and 62 belongs to
  // session 1.
  EXPECT_EQ(TRelationList::MakeRelationHandle(1, 1), 1);
  EXPECT_EQ(TRelationList::MakeRelationHandle(2, 5), 261);
  EXPECT_EQ(TRelationList::SessionOfRelation(261), 2);
  EXPECT_EQ(TRelationList::SessionOfRelation(62), 1);
  // Session 25 is the last whose handles fit the list.
  EXPECT_EQ(TRelationList::Instance().AllocRelationHandle(25), 24 * 256 + 1);
  EXPECT_EQ(TRelationList::Instance().AllocRelationHandle(26), 0);
  EXPECT_EQ(TRelationList::Instance().AllocRelationHandle(0), 0);

  TVdbServices services(3);
  TVdbRelation relation(services);
  // The list is one instance for the whole process, so the test clears every handle it sets.
  TRelationList& list = TRelationList::Instance();
  // Fills every handle of session 3 in turn. Each allocation gives the next number, because the
  // one before was set.
  for (int n = 1; n <= kRelationsPerSession; ++n) {
    const int16_t h = list.AllocRelationHandle(3);
    ASSERT_EQ(h, TRelationList::MakeRelationHandle(3, n));
    list.SetRelation(h, &relation);
  }
  EXPECT_EQ(list.AllocRelationHandle(3), 0);  // the 63rd table of a session
  list.ClearRelation(TRelationList::MakeRelationHandle(3, 7));
  // A freed handle is given out again by the next allocation.
  EXPECT_EQ(list.AllocRelationHandle(3), TRelationList::MakeRelationHandle(3, 7));
  // A set handle is not open while its relation has never been opened.
  EXPECT_FALSE(list.IsRelationOpen(TRelationList::MakeRelationHandle(3, 1)));  // not opened
  for (int n = 1; n <= kRelationsPerSession; ++n) {
    list.ClearRelation(TRelationList::MakeRelationHandle(3, n));
  }
  // 6401 = 25 * 256 + 1, which is the first handle of session 26, beyond the list.
  EXPECT_EQ(list.GetRelation(6401), nullptr);
}

TEST(RelationNames, ExtensionsAndRelationTables) {
  TVdbServices services(1);
  struct Case {
    std::string given;
    std::string table;
    bool relation_table;
  };
  // The extension and any directory are dropped from the name, and ".rel" marks a relation table.
  const std::vector<Case> cases = {
      {"Tasks", "Tasks", false},
      {"Tasks.abc", "Tasks", false},
      {"sub\\Links.rel", "Links", true},
  };
  for (const Case& c : cases) {
    TVdbRelation r(services);
    r.SetTableName(c.given);
    EXPECT_EQ(r.GetTableName(), c.table) << c.given;
    EXPECT_EQ(r.IsRelationTable, c.relation_table) << c.given;
  }
}

class RelationLife : public ::testing::TestWithParam<FsKind> {
 protected:
  // dir_ is declared before world_, so the directory exists when world_ is built from its path.
  RelationLife() : world_(GetParam(), dir_.path()) {}
  TestDir dir_;
  World world_;
};

TEST_P(RelationLife, IndexSlotsFollowTheTable) {
  world_.Create("Tasks");
  TVdbRelation* r = world_.Open("Tasks");
  ASSERT_NE(r, nullptr) << world_.services().LastMessage();
  // Slots 0 and 1 hold the table's own index files, so the first user index of a table with
  // AutoInc takes slot 2.
  ASSERT_EQ(r->CreateIndex("ByPrio", "Prio", nullptr, false), 2) << world_.services().LastMessage();
  world_.CloseAll();
  r = world_.Open("Tasks");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->IndexName(0), "Tasks.inr");
  EXPECT_EQ(r->IndexName(1), "Tasks.id");
  EXPECT_EQ(r->IndexName(2), "ByPrio.ind");
  EXPECT_EQ(r->TopIndex, 2);
  EXPECT_EQ(r->IndicationIndex, 1);
  // IndexByName ignores case and needs no ".ind". FieldNumberByName ignores case and takes a
  // number written as text, and a missing field gives 0.
  EXPECT_EQ(r->IndexByName("byprio"), 2);
  EXPECT_EQ(r->IndexByName("nothing"), -1);
  EXPECT_EQ(r->FieldNumberByName("prio"), 3);
  EXPECT_EQ(r->FieldNumberByName("4"), 4);
  EXPECT_EQ(r->FieldNumberByName("Missing"), 0);

  // Without an AutoInc field the first user index takes slot 1.
  {
    // A table with a single String field and no AutoInc. The scope ends, and the maker with it,
    // before the table is opened.
    TVdbRelation maker(world_.services(), &world_.session());
    maker.SetTableName("Plain");
    maker.DataFile->SetLevel(3);
    ASSERT_EQ(maker.DataFile->AddFieldDef("Name", kFtString, "", "", 0, 10), 0);
    ASSERT_EQ(maker.CreateFiles(), 0);
  }
  TVdbRelation* plain = world_.Open("Plain");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->FirstUsableSlot(), 1);
  ASSERT_EQ(plain->CreateIndex("ByName", "Name", nullptr, false), 1);
  EXPECT_EQ(plain->IndexName(1), "ByName.ind");
}

TEST_P(RelationLife, OpenFailuresNameTheFile) {
  world_.Create("Tasks");
  // A missing table.
  EXPECT_EQ(world_.Open("Nothing"), nullptr);
  // A missing table fails with -37, and the message names the ".dat" file.
  EXPECT_EQ(world_.services().LastError(), -37);
  EXPECT_NE(world_.services().LastMessage().find("Nothing.dat"), std::string::npos);

  // A shared opening needs a connection identifier.
  world_.session().connection_id = 0;
  EXPECT_EQ(world_.Open("Tasks"), nullptr);
  EXPECT_EQ(world_.services().LastError(), -107);
  world_.session().connection_id = 1;

  // A missing memo file.
  ASSERT_TRUE(world_.fs()->DeleteFile("Tasks.mmo"));
  EXPECT_EQ(world_.Open("Tasks"), nullptr);
  // A missing memo file fails with -31, and the message names it.
  EXPECT_EQ(world_.services().LastError(), -31);
  EXPECT_NE(world_.services().LastMessage().find("Tasks.mmo"), std::string::npos);

  // A session beyond the relation list cannot open tables.
  TVdbServices late(26);
  TVdbRelation r(late, &world_.session());
  r.SetTableName("Tasks");
  // A session beyond the relation list gets no handle, so Open fails with -94.
  EXPECT_EQ(r.Open(), -94);
}

TEST_P(RelationLife, DamagedIndexIsReportedOnWrite) {
  world_.Create("Tasks");
  TVdbRelation* r = world_.Open("Tasks");
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(Append(*r, "a"), 0);
  world_.CloseAll();
  // The indication index is cut to nothing.
  const int32_t h = world_.fs()->FileOpen("Tasks.id", fmOpenReadWrite | fmShareDenyNone);
  ASSERT_GE(h, 0);
  // Cutting "Tasks.id" to 3 bytes still lets the table open. The next append fails with 95 and
  // adds no record.
  world_.fs()->SetFileSize(h, 3);
  world_.fs()->FileClose(h);
  r = world_.Open("Tasks");
  ASSERT_NE(r, nullptr) << world_.services().LastMessage();
  EXPECT_EQ(Append(*r, "b"), 95);
  EXPECT_EQ(r->GetRecordCount(), 1);
}

TEST_P(RelationLife, MultiUserDecision) {
  world_.Create("Tasks");
  struct Case {
    uint16_t rights;
    Strings lock_paths;
    Strings read_only_paths;
    bool network;
    bool multi_user;
    bool writable;
  };
  const std::string dir = dir_.path();
  // Each case gives the rights, lock paths, read-only paths, what is_network_dir answers, and the
  // expected MultiUser and OpenedWritable. Shared rights make the table multi-user. Exclusive
  // rights become multi-user only for a lock path equal to the directory, or for "AUTO" on a
  // network directory. A read-only path makes the table neither, and rights 0 open it multi-user
  // but read-only.
  const std::vector<Case> cases = {
      {rectest::kShared, {}, {}, false, true, true},
      {rectest::kExclusive, {}, {}, false, false, true},
      {rectest::kExclusive, {dir}, {}, false, true, true},
      {rectest::kExclusive, {dir + "x"}, {}, false, false, true},
      {rectest::kExclusive, {"AUTO"}, {}, true, true, true},
      {rectest::kExclusive, {"AUTO"}, {}, false, false, true},
      {rectest::kShared, {}, {dir}, false, false, false},
      {0, {}, {}, false, true, false},
  };
  for (const Case& c : cases) {
    world_.session().lock_paths = c.lock_paths;
    world_.session().read_only_paths = c.read_only_paths;
    // The lambda holds c by reference; that is enough because it is used only during this case's
    // Open.
    world_.session().is_network_dir = [&](const std::string&) { return c.network; };
    TVdbRelation* r = world_.Open("Tasks", c.rights);
    ASSERT_NE(r, nullptr) << world_.services().LastMessage();
    EXPECT_EQ(r->MultiUser, c.multi_user) << "rights " << c.rights;
    EXPECT_EQ(r->OpenedWritable, c.writable) << "rights " << c.rights;
    if (!c.writable) {
      EXPECT_NE(Append(*r, "refused"), 0);
    }
    // Every case starts from a fresh opening with its own settings.
    world_.CloseAll();
  }
}

TEST_P(RelationLife, SecondOpeningSharesFilesAndLocks) {
  world_.Create("Tasks");
  TVdbRelation* base = world_.Open("Tasks");
  ASSERT_NE(base, nullptr);
  ASSERT_EQ(Append(*base, "a"), 0);
  auto second = TVdbRelation::CreateSecondOpening(*base, world_.services());
  ASSERT_NE(second, nullptr);
  // The second opening uses the same lock file, memo file and index objects as the base, not
  // copies of them.
  EXPECT_EQ(second->LockFile, base->LockFile);
  EXPECT_EQ(second->MemoFile, base->MemoFile);
  EXPECT_EQ(second->Indexes[1], base->Indexes[1]);
  EXPECT_EQ(second->GetRecordCount(), 1);

  ASSERT_EQ(Append(*second, "b"), 0);
  ASSERT_EQ(base->LockTableRead(), 0);
  EXPECT_EQ(base->GetRecordCount(), 2);
  base->UnlockTableRead();
  // The base's cached copy of record 1 gives way to the second opening's write.
  second->DataFile->set_current_record(1);
  ASSERT_EQ(second->ReadCurrent(), 0);
  std::vector<uint8_t> old(second->DataFile->record(),
                           second->DataFile->record() + second->DataFile->record_size());
  second->DataFile->SetString(second->DataFile->record(), 2, "a2");
  bool changed = false;
  ASSERT_EQ(second->UpdateRecord(old.data(), changed, 0, true, true, false), 0);
  ASSERT_EQ(base->LockTableRead(), 0);
  EXPECT_EQ(Titles(*base), (Strings{"a2", "b"}));
  base->UnlockTableRead();

  // A lock taken through the second opening is the owner's lock.
  ASSERT_EQ(second->LockTableWrite(), 0);
  // A write lock taken through the second opening shows at level 2 on the base's lock file when
  // the table is multi-user, and 0 otherwise.
  EXPECT_EQ(base->LockFile->level(), base->MultiUser ? 2 : 0);
  second->UnlockTableWrite();
  // Closing and freeing the second opening leaves the base open and still able to append.
  ASSERT_EQ(second->Close(), 0);
  second.reset();
  EXPECT_TRUE(base->IsOpen());
  EXPECT_EQ(Append(*base, "c"), 0);
  EXPECT_TRUE(IndexesConsistent(*base));
}

TEST_P(RelationLife, StructureCopyAndDroppingFiles) {
  world_.Create("Tasks");
  TVdbRelation* source = world_.Open("Tasks");
  ASSERT_NE(source, nullptr);
  auto copy = TVdbRelation::CreateStructureCopy(*source, world_.services(), 3);
  // The copy is renamed before CreateFiles, so its files are made under "Copy", and "Copy.id"
  // follows from that.
  copy->SetTableName("Copy");
  ASSERT_EQ(copy->CreateFiles(), 0) << world_.services().LastMessage();
  // The copy object is freed before the table is opened, so the table opens from the files it
  // made.
  copy.reset();
  TVdbRelation* opened = world_.Open("Copy", rectest::kExclusive);
  ASSERT_NE(opened, nullptr) << world_.services().LastMessage();
  ASSERT_EQ(opened->GetFieldCount(), source->GetFieldCount());
  for (int f = 1; f <= source->GetFieldCount(); ++f) {
    EXPECT_EQ(opened->GetFieldDescriptor(f).name, source->GetFieldDescriptor(f).name);
    EXPECT_EQ(opened->GetFieldDescriptor(f).type, source->GetFieldDescriptor(f).type);
  }
  ASSERT_EQ(Append(*opened, "x"), 0);
  EXPECT_EQ(opened->IndexName(1), "Copy.id");

  // Dropping needs an exclusive opening.
  EXPECT_EQ(source->DropFiles(false), -103);
  EXPECT_EQ(opened->DropFiles(false), 0);
  for (const char* name : {"Copy.dat", "Copy.inr", "Copy.id", "Copy.mmo"}) {
    EXPECT_FALSE(world_.fs()->FileExists(name)) << name;
  }
  EXPECT_TRUE(world_.fs()->FileExists("Tasks.dat"));
}

TEST_P(RelationLife, FullTextSearchIsNotAvailable) {
  world_.Create("Tasks");
  TVdbRelation* r = world_.Open("Tasks");
  ASSERT_NE(r, nullptr);
  // The call both returns -128 and records -128 as the last error.
  EXPECT_EQ(r->KeywordSearch("anything"), -128);
  EXPECT_EQ(world_.services().LastError(), -128);
}

INSTANTIATE_TEST_SUITE_P(Fs, RelationLife,
                         ::testing::Values(FsKind::kOsDirectory, FsKind::kContainer),
                         rectest::FsKindName);

}  // namespace
}  // namespace vdb

namespace vdb {
namespace {

// Two users in one process, each with its own lock file state, behave like
// two processes: busy locks are refused, and an index one creates the other
// takes in at its next lock.
class RelationTwoUsers : public ::testing::TestWithParam<FsKind> {
 protected:
  // Connection 1 creates and opens the table, then connection 2 opens it. Either pointer may be
  // null, so every test checks them first. two_ is declared after one_ and is destroyed first,
  // while dir_ outlives both.
  RelationTwoUsers() : one_(GetParam(), dir_.path(), 1) {
    one_.Create("Tasks");
    a_ = one_.Open("Tasks");
    two_ = std::make_unique<World>(GetParam(), dir_.path(), 2);
    b_ = two_->Open("Tasks");
  }
  TestDir dir_;
  World one_;
  std::unique_ptr<World> two_;
  TVdbRelation* a_ = nullptr;
  TVdbRelation* b_ = nullptr;
};

TEST_P(RelationTwoUsers, BusyLocksAreRefused) {
  ASSERT_NE(a_, nullptr);
  ASSERT_NE(b_, nullptr) << two_->services().LastMessage();
  ASSERT_EQ(Append(*a_, "a"), 0);
  ASSERT_EQ(b_->LockTableRead(), 0);
  EXPECT_EQ(b_->GetRecordCount(), 1);
  b_->UnlockTableRead();

  // A record another user edits cannot be updated or deleted.
  a_->DataFile->set_current_record(1);
  // While a_ holds record 1's lock, b_'s update and delete of that record both return 105.
  ASSERT_EQ(a_->LockRecord(), 0);
  b_->DataFile->set_current_record(1);
  ASSERT_EQ(b_->ReadCurrent(), 0);
  std::vector<uint8_t> old(b_->DataFile->record(),
                           b_->DataFile->record() + b_->DataFile->record_size());
  b_->DataFile->SetString(b_->DataFile->record(), 2, "b");
  bool changed = false;
  EXPECT_EQ(b_->UpdateRecord(old.data(), changed, 0, true, true, false), 105);
  bool no_next = false;
  EXPECT_EQ(b_->DeleteRecord(true, true, no_next, 0), 105);
  a_->UnlockRecord();

  // A table another user writes cannot be read under lock, emptied or
  // appended to.
  ASSERT_EQ(a_->LockTableWrite(), 0);
  two_->services().SetReadUnderLock(true);
  std::vector<uint8_t> buffer(old.size(), 0xAB);
  // Under a_'s table write lock, a read under lock fails with -103 and leaves the buffer's 0xAB
  // bytes as they were.
  EXPECT_EQ(b_->ReadRecord(1, buffer.data(), nullptr, 0, kAccessByNumber), -103);
  EXPECT_EQ(buffer[0], 0xAB);
  EXPECT_EQ(b_->EmptyTable(), 103);
  EXPECT_EQ(Append(*b_, "late"), 103);
  a_->UnlockTableWrite();
  // Once a_ unlocks, the same append succeeds.
  EXPECT_EQ(Append(*b_, "late"), 0);
  ASSERT_EQ(a_->LockTableRead(), 0);
  EXPECT_EQ(Titles(*a_), (Strings{"a", "late"}));
  a_->UnlockTableRead();
}

TEST_P(RelationTwoUsers, IndexCreatedByAnotherUserIsTakenIn) {
  ASSERT_NE(a_, nullptr);
  ASSERT_NE(b_, nullptr);
  ASSERT_EQ(Append(*a_, "x", 3), 0);
  // b_ creates the index, and a_ takes it in at its next write lock, with TopIndex 2.
  ASSERT_EQ(b_->CreateIndex("ByPrio", "Prio", nullptr, false), 2) << two_->services().LastMessage();
  ASSERT_EQ(a_->LockTableWrite(), 0);
  EXPECT_EQ(a_->TopIndex, 2);
  EXPECT_EQ(a_->IndexName(2), "ByPrio.ind");
  a_->UnlockTableWrite();
  // a_'s append after that must also fill the new index, which b_'s consistency check sees.
  ASSERT_EQ(Append(*a_, "y", 1), 0);
  ASSERT_EQ(b_->LockTableRead(), 0);
  EXPECT_TRUE(IndexesConsistent(*b_));
  b_->UnlockTableRead();
}

// A user whose indexes are older than the files (the other user's appends
// grew them by several pages) closes: before the other user, or after it,
// alone. Either way the indexes keep every record the other user wrote.
TEST_P(RelationTwoUsers, ClosingWithAnOlderViewLeavesTheIndexesWhole) {
  // The fixture's relations close first, so that only the two new users hold the table.
  ASSERT_EQ(a_->Close(), 0);
  ASSERT_EQ(b_->Close(), 0);
  for (const bool stale_closes_first : {true, false}) {
    SCOPED_TRACE(stale_closes_first ? "stale user first" : "stale user last");
    World one(GetParam(), dir_.path(), 3);
    World two(GetParam(), dir_.path(), 4);
    TVdbRelation* writer = one.Open("Tasks");
    TVdbRelation* stale = two.Open("Tasks");
    ASSERT_NE(writer, nullptr);
    ASSERT_NE(stale, nullptr);
    const int32_t before = writer->GetRecordCount();
    constexpr int kAppends = 400;
    // 400 appends grow the files well past what the stale user saw when it opened.
    for (int i = 0; i < kAppends; ++i) ASSERT_EQ(Append(*writer, "w" + std::to_string(i)), 0);
    if (stale_closes_first) {
      ASSERT_EQ(stale->Close(), 0);
      ASSERT_EQ(writer->Close(), 0);
    } else {
      ASSERT_EQ(writer->Close(), 0);
      ASSERT_EQ(stale->Close(), 0);
    }
    // A third user, on connection 5, opens after both have closed and checks the count and the
    // indexes.
    World reader(GetParam(), dir_.path(), 5);
    TVdbRelation* r = reader.Open("Tasks");
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->LockTableRead(), 0);
    EXPECT_EQ(r->GetRecordCount(), before + kAppends);
    EXPECT_TRUE(IndexesConsistent(*r));
    r->UnlockTableRead();
  }
}

INSTANTIATE_TEST_SUITE_P(Fs, RelationTwoUsers,
                         ::testing::Values(FsKind::kOsDirectory, FsKind::kContainer),
                         rectest::FsKindName);

}  // namespace
}  // namespace vdb
