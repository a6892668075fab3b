// Record operations over an OS directory and over a container: append,
// update, delete with the last record moving into the hole, unique keys,
// AutoInc cancel, transactions and their rollback, calculated fields, memo
// values and the flush policy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/files/fs/fault_file_system.h"
#include "engine/table/record_test_util.h"

namespace vdb {
namespace {

using rectest::Append;
using rectest::FsKind;
using rectest::IdOf;
using rectest::IndexesConsistent;
using rectest::Title;
using rectest::Titles;
using rectest::World;

using Strings = std::vector<std::string>;

class RelationRecords : public ::testing::TestWithParam<FsKind> {
 protected:
  RelationRecords() : world_(GetParam(), dir_.path()) {}

  TVdbRelation& Make(const rectest::TableOptions& options = {}) {
    world_.Create("Tasks", options);
    TVdbRelation* r = world_.Open("Tasks");
    EXPECT_NE(r, nullptr) << world_.services().LastMessage();
    return *r;
  }
  void Fill(TVdbRelation& r, int count) {
    for (int i = 1; i <= count; ++i) {
      ASSERT_EQ(Append(r, "t" + std::to_string(i), i), 0) << world_.services().LastMessage();
    }
  }
  void Go(TVdbRelation& r, int32_t n) {
    r.DataFile->set_current_record(n);
    ASSERT_EQ(r.ReadCurrent(), 0);
  }

  TestDir dir_;
  World world_;
};

TEST_P(RelationRecords, DeletesMoveTheLastRecordIntoTheHole) {
  struct Case {
    int32_t remove;
    Strings after;
  };
  const std::vector<Case> cases = {
      {3, {"t1", "t2", "t6", "t4", "t5"}},  // the last record fills record 3
      {5, {"t1", "t2", "t6", "t4"}},        // the last record only goes
      {1, {"t4", "t2", "t6"}},
  };
  TVdbRelation& r = Make();
  Fill(r, 6);
  ASSERT_TRUE(IndexesConsistent(r));
  for (const Case& c : cases) {
    Go(r, c.remove);
    bool no_next = false;
    ASSERT_EQ(r.DeleteRecord(true, true, no_next, 0), 0) << world_.services().LastMessage();
    EXPECT_EQ(Titles(r), c.after) << "deleting " << c.remove;
    EXPECT_TRUE(IndexesConsistent(r)) << "deleting " << c.remove;
  }
  // The data survives closing and opening again.
  world_.CloseAll();
  TVdbRelation* again = world_.Open("Tasks");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(Titles(*again), (Strings{"t4", "t2", "t6"}));
  EXPECT_TRUE(IndexesConsistent(*again));
}

TEST_P(RelationRecords, DeleteRepositionsAndRenumbersMarks) {
  TVdbRelation& r = Make();
  Fill(r, 5);
  r.Marks->Append(2);
  r.Marks->Append(5);
  Go(r, 2);
  bool no_next = true;
  ASSERT_EQ(r.DeleteRecord(true, true, no_next, 0), 0);
  // Record 5 moved into 2 and is the next record after 1.
  EXPECT_FALSE(no_next);
  EXPECT_EQ(r.DataFile->current_record(), 2);
  EXPECT_EQ(Title(r), "t5");
  std::vector<int32_t> marks(r.Marks->begin(), r.Marks->end());
  EXPECT_EQ(marks, (std::vector<int32_t>{2}));

  // Deleting the last record leaves the one before it current, with no next.
  Go(r, 4);
  ASSERT_EQ(r.DeleteRecord(true, true, no_next, 0), 0);
  EXPECT_TRUE(no_next);
  EXPECT_EQ(r.DataFile->current_record(), 3);
}

TEST_P(RelationRecords, UpdateRekeysOnlyChangedRecords) {
  TVdbRelation& r = Make();
  Fill(r, 4);
  Go(r, 2);
  std::vector<uint8_t> old(r.DataFile->record(), r.DataFile->record() + r.DataFile->record_size());
  bool key_changed = true;
  // An unchanged record writes nothing.
  EXPECT_EQ(r.UpdateRecord(old.data(), key_changed, 0, true, true, false), 0);
  EXPECT_FALSE(key_changed);

  r.SetAccess(1, kAccessByIndex);  // the indication index (Title) is current
  Go(r, 2);
  old.assign(r.DataFile->record(), r.DataFile->record() + r.DataFile->record_size());
  r.DataFile->SetString(r.DataFile->record(), 2, "zz");
  ASSERT_EQ(r.UpdateRecord(old.data(), key_changed, 0, true, true, false), 0);
  EXPECT_TRUE(key_changed);
  EXPECT_EQ(Titles(r), (Strings{"t1", "zz", "t3", "t4"}));
  EXPECT_TRUE(IndexesConsistent(r));

  // A change outside the current index's key leaves it unchanged.
  old.assign(r.DataFile->record(), r.DataFile->record() + r.DataFile->record_size());
  r.DataFile->SetInt(r.DataFile->record(), 3, 9);
  ASSERT_EQ(r.UpdateRecord(old.data(), key_changed, 0, true, true, false), 0);
  EXPECT_FALSE(key_changed);
  EXPECT_TRUE(IndexesConsistent(r));
}

TEST_P(RelationRecords, UniqueViolationLeavesNoRecordAndNoKey) {
  TVdbRelation& r = Make({.unique_title = true});
  Fill(r, 3);
  EXPECT_EQ(Append(r, "t2"), 30);
  EXPECT_EQ(world_.services().LastError(), -30);
  EXPECT_EQ(r.FailingIndex, 1);
  EXPECT_EQ(r.GetRecordCount(), 3);
  EXPECT_TRUE(IndexesConsistent(r));

  // An update into another record's key is refused; into its own is not.
  Go(r, 3);
  std::vector<uint8_t> old(r.DataFile->record(), r.DataFile->record() + r.DataFile->record_size());
  r.DataFile->SetString(r.DataFile->record(), 2, "t1");
  bool key_changed = false;
  EXPECT_EQ(r.UpdateRecord(old.data(), key_changed, 0, true, true, false), 30);
  r.DataFile->SetString(r.DataFile->record(), 2, "t3");
  r.DataFile->SetInt(r.DataFile->record(), 3, 7);
  EXPECT_EQ(r.UpdateRecord(old.data(), key_changed, 0, true, true, false), 0);
  EXPECT_EQ(Titles(r), (Strings{"t1", "t2", "t3"}));
  EXPECT_TRUE(IndexesConsistent(r));
}

TEST_P(RelationRecords, FailedKeyInsertUndoesTheAppend) {
  TVdbRelation& r = Make();
  Fill(r, 2);
  // A key already present (same record number and segments) makes the insert
  // into slot 1 fail after slot 0 took its key.
  std::array<uint8_t, kKeyBufferSize> key{};
  r.DataFile->BlankRecord(r.DataFile->record());
  r.AssignAutoInc();
  r.DataFile->SetString(r.DataFile->record(), 2, "dup");
  r.BuildKey(1, r.DataFile->record(), key.data(), 3);
  ASSERT_EQ(r.Indexes[1]->File->InsertKey(key.data()), 0);
  EXPECT_NE(r.AppendRecord(true, 0), 0);
  EXPECT_EQ(world_.services().LastError(), -4);
  EXPECT_EQ(r.GetRecordCount(), 2);
  ASSERT_EQ(r.Indexes[1]->File->DeleteKey(key.data()), 0);
  EXPECT_TRUE(IndexesConsistent(r));
  EXPECT_EQ(r.Indexes[0]->File->KeyCount(), 2);
}

TEST_P(RelationRecords, CancelledInsertGivesItsAutoIncBack) {
  TVdbRelation& r = Make();
  r.DataFile->BlankRecord(r.DataFile->record());
  r.AssignAutoInc();
  const int32_t first = IdOf(r);
  r.ReleaseAutoInc();
  r.DataFile->BlankRecord(r.DataFile->record());
  r.AssignAutoInc();
  EXPECT_EQ(IdOf(r), first);  // given back and used again

  // A later insert took a value meanwhile: the earlier one is not given back.
  std::vector<uint8_t> earlier(r.DataFile->record(),
                               r.DataFile->record() + r.DataFile->record_size());
  r.DataFile->BlankRecord(r.DataFile->record());
  r.AssignAutoInc();
  const int32_t second = IdOf(r);
  std::memcpy(r.DataFile->record(), earlier.data(), earlier.size());
  r.ReleaseAutoInc();
  r.DataFile->BlankRecord(r.DataFile->record());
  r.AssignAutoInc();
  EXPECT_EQ(IdOf(r), second + 1);
}

TEST_P(RelationRecords, RollbackRestoresRecordsAndIndexes) {
  TVdbRelation& r = Make();
  Fill(r, 4);
  ASSERT_EQ(r.BeginTransaction(), 0);
  EXPECT_TRUE(world_.fs()->FileExists("Tasks.tra"));
  Go(r, 2);
  std::vector<uint8_t> old(r.DataFile->record(), r.DataFile->record() + r.DataFile->record_size());
  r.DataFile->SetString(r.DataFile->record(), 2, "changed");
  bool key_changed = false;
  ASSERT_EQ(r.UpdateRecord(old.data(), key_changed, 0, true, true, false), 0);
  ASSERT_EQ(Append(r, "new"), 0);
  Go(r, 1);
  bool no_next = false;
  ASSERT_EQ(r.DeleteRecord(true, true, no_next, 0), 0);
  EXPECT_EQ(Titles(r), (Strings{"new", "changed", "t3", "t4"}));

  ASSERT_EQ(r.RollbackTransaction(), 0) << world_.services().LastMessage();
  ASSERT_EQ(r.EndTransaction(), 0);
  EXPECT_FALSE(world_.fs()->FileExists("Tasks.tra"));
  EXPECT_EQ(Titles(r), (Strings{"t1", "t2", "t3", "t4"}));
  EXPECT_TRUE(IndexesConsistent(r));

  // A committed transaction keeps its changes.
  ASSERT_EQ(r.BeginTransaction(), 0);
  ASSERT_EQ(Append(r, "kept"), 0);
  ASSERT_EQ(r.EndTransaction(), 0);
  EXPECT_EQ(Titles(r), (Strings{"t1", "t2", "t3", "t4", "kept"}));
}

TEST_P(RelationRecords, JournalLeftBehindIsRolledBackAtOpen) {
  {
    TVdbRelation& r = Make();
    Fill(r, 3);
    ASSERT_EQ(r.BeginTransaction(), 0);
    Go(r, 1);
    std::vector<uint8_t> old(r.DataFile->record(),
                             r.DataFile->record() + r.DataFile->record_size());
    r.DataFile->SetString(r.DataFile->record(), 2, "lost");
    bool key_changed = false;
    ASSERT_EQ(r.UpdateRecord(old.data(), key_changed, 0, true, true, false), 0);
    ASSERT_EQ(Append(r, "lost too"), 0);
    // The process dies here: the journal stays, nothing rolls back now.
    r.InTransaction = false;
    r.Journal->Close();
    r.Journal.reset();
    r.LockFile->UnlockWrite();
  }
  world_.CloseAll();
  ASSERT_TRUE(world_.fs()->FileExists("Tasks.tra"));
  TVdbRelation* r = world_.Open("Tasks");
  ASSERT_NE(r, nullptr) << world_.services().LastMessage();
  EXPECT_FALSE(world_.fs()->FileExists("Tasks.tra"));
  EXPECT_EQ(Titles(*r), (Strings{"t1", "t2", "t3"}));
  EXPECT_TRUE(IndexesConsistent(*r));
}

TEST_P(RelationRecords, CalculatedFieldsSettle) {
  TVdbRelation& r = Make({.computed = true});
  r.DataFile->BlankRecord(r.DataFile->record());
  r.DataFile->SetInt(r.DataFile->record(), 3, 4);
  ASSERT_EQ(r.ComputeFields(), 0) << world_.services().LastMessage();
  int64_t score = 0;
  int64_t rank = 0;
  r.DataFile->GetInt(r.DataFile->record(), 5, score);
  r.DataFile->GetInt(r.DataFile->record(), 6, rank);
  EXPECT_EQ(rank, 40);
  EXPECT_EQ(score, 41);  // depends on Rank, which comes after it
}

TEST_P(RelationRecords, MemoValuesAndTheirRemoval) {
  TVdbRelation& r = Make();
  Fill(r, 2);
  Go(r, 1);
  std::vector<uint8_t> old(r.DataFile->record(), r.DataFile->record() + r.DataFile->record_size());
  const std::string text(700, 'm');
  ASSERT_EQ(r.WriteMemo(4, text), 0);
  bool key_changed = false;
  ASSERT_EQ(r.UpdateRecord(old.data(), key_changed, 0, true, true, false), 0);
  Go(r, 1);
  std::string back;
  ASSERT_EQ(r.ReadMemo(4, back), 0);
  EXPECT_EQ(back, text);
  std::string part;
  ASSERT_EQ(r.ReadMemoPart(4, 10, 5, part), 0);
  EXPECT_EQ(part, "mmmmm");
  EXPECT_EQ(r.GetBlobSize(4), 700);
  const int32_t free_before = r.MemoFile->first_free();
  bool no_next = false;
  ASSERT_EQ(r.DeleteRecord(true, true, no_next, 0), 0);
  EXPECT_NE(r.MemoFile->first_free(), free_before);  // its blocks went to the free list
}

TEST_P(RelationRecords, TheLanguageReadsABlobsSize) {
  rectest::TableOptions options;
  options.blob = true;
  TVdbRelation& r = Make(options);
  Fill(r, 1);
  Go(r, 1);
  std::vector<uint8_t> old(r.DataFile->record(), r.DataFile->record() + r.DataFile->record_size());
  ASSERT_EQ(r.WriteBlob(5, std::string(1234, 'b')), 0);
  bool key_changed = false;
  ASSERT_EQ(r.UpdateRecord(old.data(), key_changed, 0, true, true, false), 0);
  Go(r, 1);
  TVdbTableSource& source = *r.AsTableSource();
  int64_t size = -1;
  EXPECT_EQ(source.ReadBlobSize(5, size), 0);
  EXPECT_EQ(size, 1234);
  EXPECT_EQ(source.ReadBlobSize(2, size), 34) << "Title is no blob";
  EXPECT_EQ(size, 0);
}

// A note changed inside a transaction that is rolled back reads as before:
// the record's old reference must still lead to the old text.
TEST_P(RelationRecords, RollbackBringsBackTheOldNote) {
  TVdbRelation& r = Make();
  Fill(r, 2);
  Go(r, 1);
  std::vector<uint8_t> old(r.DataFile->record(), r.DataFile->record() + r.DataFile->record_size());
  ASSERT_EQ(r.WriteMemo(4, "the old note"), 0);
  bool key_changed = false;
  ASSERT_EQ(r.UpdateRecord(old.data(), key_changed, 0, true, true, false), 0);
  ASSERT_EQ(r.BeginTransaction(), 0);
  Go(r, 1);
  old.assign(r.DataFile->record(), r.DataFile->record() + r.DataFile->record_size());
  ASSERT_EQ(r.WriteMemo(4, std::string(700, 'n')), 0);
  ASSERT_EQ(r.UpdateRecord(old.data(), key_changed, 0, true, true, false), 0);
  ASSERT_EQ(r.RollbackTransaction(), 0) << world_.services().LastMessage();
  ASSERT_EQ(r.EndTransaction(), 0);
  Go(r, 1);
  std::string back;
  ASSERT_EQ(r.ReadMemo(4, back), 0);
  EXPECT_EQ(back, "the old note");
}

// A delete that cannot reach one of the indexes changes nothing: the keys
// in the other indexes stay.
TEST_P(RelationRecords, DeleteWithAnUnusableIndexKeepsEveryKey) {
  TVdbRelation& r = Make();
  Fill(r, 3);
  Go(r, 2);
  r.Indexes[1]->File->CloseIndex(true);
  r.Indexes[1]->Damaged = true;
  bool no_next = false;
  EXPECT_NE(r.DeleteRecord(true, true, no_next, 0), 0);
  world_.CloseAll();
  TVdbRelation* again = world_.Open("Tasks");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->GetRecordCount(), 3);
  EXPECT_TRUE(IndexesConsistent(*again));
}

TEST_P(RelationRecords, EmptyTableLeavesNothing) {
  TVdbRelation& r = Make();
  Fill(r, 5);
  ASSERT_EQ(r.EmptyTable(), 0);
  EXPECT_EQ(r.GetRecordCount(), 0);
  EXPECT_TRUE(IndexesConsistent(r));
  ASSERT_EQ(Append(r, "again"), 0);
  EXPECT_EQ(IdOf(r), 1);  // the counter starts over
  EXPECT_TRUE(IndexesConsistent(r));
}

TEST_P(RelationRecords, WriteRecordRefusesGaps) {
  TVdbRelation& r = Make();
  Fill(r, 2);
  EXPECT_EQ(r.WriteRecord(4), -99);
  EXPECT_EQ(r.WriteRecord(0), -99);
  EXPECT_EQ(r.GetRecordCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(Fs, RelationRecords,
                         ::testing::Values(FsKind::kOsDirectory, FsKind::kContainer),
                         rectest::FsKindName);

// A directory database reached through a fault-injecting file system (the
// lock files through the OS directly).
struct FaultyDirectory {
  FaultyDirectory() {
    os.SetRootDir(dir.path());
    auto fault = std::make_unique<TVdbFaultFileSystem>(&os);
    faults = fault.get();
    services.SetDatabaseFileSystem(std::move(fault));
    auto lock_os = std::make_unique<TnvOSFileSystem>();
    lock_os->SetRootDir(dir.path());
    services.SetOsFileSystem(std::move(lock_os));
    InstallLanguage(services);
    session.connection_id = 1;
  }
  // The table "Tasks": a title, and with_note a memo after it.
  void CreateTasks(bool with_note) {
    TVdbRelation maker(services, &session);
    maker.SetTableName("Tasks");
    TVdbDataFile& f = *maker.DataFile;
    f.SetLevel(3);
    ASSERT_EQ(f.AddFieldDef("Title", kFtString, "", "", 0, 20), 0);
    if (with_note) {
      ASSERT_EQ(f.AddFieldDef("Note", kFtMemo, "", "", 0, 0), 0);
    }
    ASSERT_EQ(maker.CreateFiles(), 0);
  }

  TestDir dir;
  TnvOSFileSystem os;
  TVdbServices services{1};
  TVdbFaultFileSystem* faults = nullptr;
  TVdbRelationSession session;
};

// With rights bit 9 a modification is on the disk when it returns: a power
// loss right after it keeps it. Without, the headers may still be in the
// cache.
TEST(RelationSecureFlush, AppendSurvivesAPowerLoss) {
  for (const bool secure : {true, false}) {
    FaultyDirectory db;
    TVdbServices& services = db.services;
    TVdbFaultFileSystem* faults = db.faults;
    TVdbRelationSession& session = db.session;
    ASSERT_NO_FATAL_FAILURE(db.CreateTasks(false));
    faults->StartRecording();
    {
      TVdbRelation r(services, &session);
      r.SetTableName("Tasks");
      r.SetRights(kRightsAccessMask | (secure ? kRightSecureFlush : 0));
      ASSERT_EQ(r.Open(), 0) << services.LastMessage();
      r.DataFile->BlankRecord(r.DataFile->record());
      r.DataFile->SetString(r.DataFile->record(), 1, "kept");
      ASSERT_EQ(r.AppendRecord(true, 0), 0);
      EXPECT_EQ(faults->UnsyncedWrites() == 0, secure);
      // The power goes before close could write anything more.
      r.DataFile->CloseTable();
    }
    faults->SimulatePowerLoss(TVdbFaultFileSystem::LossFate::kDrop);
    TVdbRelation r(services, &session);
    r.SetTableName("Tasks");
    ASSERT_EQ(r.Open(), 0);
    EXPECT_EQ(r.GetRecordCount(), secure ? 1 : 0);
  }
}

// The force to disk due every 1,000 modifications waits for the end of an
// open transaction: before it nothing of the transaction is committed.
TEST(RelationSecureFlush, ThePeriodicForceWaitsForTheTransactionsEnd) {
  FaultyDirectory db;
  TVdbServices& services = db.services;
  TVdbFaultFileSystem* faults = db.faults;
  TVdbRelationSession& session = db.session;
  ASSERT_NO_FATAL_FAILURE(db.CreateTasks(false));
  TVdbRelation r(services, &session);
  r.SetTableName("Tasks");
  ASSERT_EQ(r.Open(), 0) << services.LastMessage();
  const uint64_t before = faults->Calls(FsOp::kSync);
  ASSERT_EQ(r.BeginTransaction(), 0);
  const uint64_t begun = faults->Calls(FsOp::kSync);
  for (int i = 0; i < 1200; ++i) {
    r.DataFile->BlankRecord(r.DataFile->record());
    r.DataFile->SetString(r.DataFile->record(), 1, "t" + std::to_string(i));
    ASSERT_EQ(r.AppendRecord(true, 0), 0);
  }
  EXPECT_EQ(faults->Calls(FsOp::kSync), begun);
  ASSERT_EQ(r.EndTransaction(), 0);
  EXPECT_GT(faults->Calls(FsOp::kSync), begun);
  // Outside a transaction the count goes on as before.
  EXPECT_GE(begun, before);
}

// With rights bit 9 a transaction is one commit: its posts wait for its end,
// which forces them all; a power loss after the end keeps every one.
TEST(RelationSecureFlush, ATransactionIsForcedOnceAtItsEnd) {
  FaultyDirectory db;
  TVdbServices& services = db.services;
  TVdbFaultFileSystem* faults = db.faults;
  TVdbRelationSession& session = db.session;
  ASSERT_NO_FATAL_FAILURE(db.CreateTasks(true));
  constexpr int kPosts = 40;
  faults->StartRecording();
  {
    TVdbRelation r(services, &session);
    r.SetTableName("Tasks");
    r.SetRights(kRightsAccessMask | kRightSecureFlush);
    ASSERT_EQ(r.Open(), 0) << services.LastMessage();
    ASSERT_EQ(r.BeginTransaction(), 0);
    const uint64_t begun = faults->Calls(FsOp::kSync);
    for (int i = 0; i < kPosts; ++i) {
      r.DataFile->BlankRecord(r.DataFile->record());
      r.DataFile->SetString(r.DataFile->record(), 1, "t" + std::to_string(i));
      ASSERT_EQ(r.WriteMemo(2, "note " + std::to_string(i)), 0);
      ASSERT_EQ(r.AppendRecord(true, 0), 0);
    }
    EXPECT_EQ(faults->Calls(FsOp::kSync), begun);
    ASSERT_EQ(r.EndTransaction(), 0);
    EXPECT_GT(faults->Calls(FsOp::kSync), begun);
    EXPECT_EQ(faults->UnsyncedWrites(), 0u);
    r.DataFile->CloseTable();
    r.MemoFile->CloseBlockFile();
  }
  faults->SimulatePowerLoss(TVdbFaultFileSystem::LossFate::kDrop);
  TVdbRelation r(services, &session);
  r.SetTableName("Tasks");
  ASSERT_EQ(r.Open(), 0);
  ASSERT_EQ(r.GetRecordCount(), kPosts);
  r.DataFile->set_current_record(kPosts);
  ASSERT_EQ(r.ReadCurrent(), 0);
  std::string note;
  ASSERT_EQ(r.ReadMemo(2, note), 0);
  EXPECT_EQ(note, "note " + std::to_string(kPosts - 1));
}

// A new note may take the blocks of the old one, leaving the record's
// reference as it was: the update then writes no record, yet with rights bit
// 9 the note must be on the disk.
TEST(RelationSecureFlush, ANoteRewrittenInPlaceSurvivesAPowerLoss) {
  FaultyDirectory db;
  TVdbServices& services = db.services;
  TVdbFaultFileSystem* faults = db.faults;
  TVdbRelationSession& session = db.session;
  ASSERT_NO_FATAL_FAILURE(db.CreateTasks(true));
  {
    TVdbRelation r(services, &session);
    r.SetTableName("Tasks");
    r.SetRights(kRightsAccessMask | kRightSecureFlush);
    ASSERT_EQ(r.Open(), 0) << services.LastMessage();
    uint8_t* rec = r.DataFile->record();
    r.DataFile->BlankRecord(rec);
    ASSERT_EQ(r.WriteMemo(2, "old"), 0);
    ASSERT_EQ(r.AppendRecord(true, 0), 0);
    faults->StartRecording();
    const std::vector<uint8_t> old(rec, rec + r.DataFile->record_size());
    ASSERT_EQ(r.WriteMemo(2, "new"), 0);
    bool key_changed = false;
    ASSERT_EQ(r.UpdateRecord(old.data(), key_changed, 0, false, true, false), 0);
    r.DataFile->CloseTable();
    r.MemoFile->CloseBlockFile();
  }
  faults->SimulatePowerLoss(TVdbFaultFileSystem::LossFate::kDrop);
  TVdbRelation r(services, &session);
  r.SetTableName("Tasks");
  ASSERT_EQ(r.Open(), 0);
  r.DataFile->set_current_record(1);
  ASSERT_EQ(r.ReadCurrent(), 0);
  std::string note;
  ASSERT_EQ(r.ReadMemo(2, note), 0);
  EXPECT_EQ(note, "new");
}

// With rights bit 9 a modification that returns 0 is on the disk; when the
// flush fails, the modification says so instead.
TEST(RelationSecureFlush, AFailedFlushIsReported) {
  enum class Op { kAppend, kUpdate, kDelete, kEndTransaction };
  for (const Op op : {Op::kAppend, Op::kUpdate, Op::kDelete, Op::kEndTransaction}) {
    SCOPED_TRACE(static_cast<int>(op));
    FaultyDirectory db;
    TVdbServices& services = db.services;
    TVdbFaultFileSystem* faults = db.faults;
    TVdbRelationSession& session = db.session;
    ASSERT_NO_FATAL_FAILURE(db.CreateTasks(false));
    TVdbRelation r(services, &session);
    r.SetTableName("Tasks");
    r.SetRights(kRightsAccessMask | kRightSecureFlush);
    ASSERT_EQ(r.Open(), 0) << services.LastMessage();
    uint8_t* rec = r.DataFile->record();
    r.DataFile->BlankRecord(rec);
    r.DataFile->SetString(rec, 1, "first");
    ASSERT_EQ(r.AppendRecord(true, 0), 0);
    const std::vector<uint8_t> old(rec, rec + r.DataFile->record_size());
    if (op == Op::kEndTransaction) {
      ASSERT_EQ(r.BeginTransaction(), 0);
    }
    faults->FailAt(FsOp::kSync, 1, true);
    bool flag = false;
    switch (op) {
      case Op::kAppend:
        EXPECT_NE(r.AppendRecord(true, 0), 0);
        break;
      case Op::kUpdate:
        r.DataFile->SetString(rec, 1, "second");
        EXPECT_NE(r.UpdateRecord(old.data(), flag, 0, false, true, false), 0);
        break;
      case Op::kDelete:
        EXPECT_NE(r.DeleteRecord(true, false, flag, 0), 0);
        break;
      case Op::kEndTransaction:
        EXPECT_LT(r.EndTransaction(), 0);
        break;
    }
    EXPECT_NE(services.LastError(), 0);
    faults->ClearFaults();
    EXPECT_EQ(r.Close(), 0);
  }
}

}  // namespace
}  // namespace vdb

namespace vdb {
namespace {

// A write that fails anywhere inside an append leaves the table as it was or
// with the whole record: never a record without its keys, nor a key without
// its record.
TEST(RelationFaults, FailedAppendLeavesNoTrace) {
  bool reached_the_end = false;
  for (uint64_t nth = 1; nth <= 80 && !reached_the_end; ++nth) {
    FaultyDirectory db;
    TVdbServices& services = db.services;
    TVdbFaultFileSystem* faults = db.faults;
    TVdbRelationSession& session = db.session;
    rectest::Catalog catalog;
    services.SetTables(&catalog);
    {
      TVdbRelation maker(services, &session);
      maker.SetTableName("Tasks");
      TVdbDataFile& f = *maker.DataFile;
      f.SetLevel(3);
      ASSERT_EQ(f.AddFieldDef("Id", kFtAutoInc, "$Title:20", "", 0, 1), 0);
      ASSERT_EQ(f.AddFieldDef("Title", kFtString, "", "", 0, 20), 0);
      std::array<uint8_t, kIndicationSize> ind{};
      ind[0] = 2;
      ind[2] = 21;
      ind[4] = kFtString;
      f.SetIndication(ind);
      ASSERT_EQ(maker.CreateFiles(), 0);
    }
    int32_t before = 0;
    {
      TVdbRelation r(services, &session);
      r.SetTableName("Tasks");
      ASSERT_EQ(r.Open(), 0);
      for (const char* t : {"a", "b", "c"}) ASSERT_EQ(Append(r, t), 0);
      before = r.GetRecordCount();
      const uint64_t injected = faults->Injected();
      faults->FailAt(FsOp::kWrite, nth);
      const int16_t result = Append(r, "new");
      reached_the_end = faults->Injected() == injected;
      faults->ClearFaults();
      if (result != 0) {
        EXPECT_NE(services.LastError(), 0) << "write " << nth;
      }
      r.Close();
    }
    TVdbRelation r(services, &session);
    r.SetTableName("Tasks");
    ASSERT_EQ(r.Open(), 0) << services.LastMessage();
    const int32_t after = r.GetRecordCount();
    EXPECT_TRUE(after == before || after == before + 1) << "write " << nth;
    EXPECT_TRUE(IndexesConsistent(r)) << "write " << nth;
    if (after == before + 1) {
      EXPECT_EQ(Titles(r).back(), "new") << "write " << nth;
    }
  }
  EXPECT_TRUE(reached_the_end);
}

}  // namespace
}  // namespace vdb
