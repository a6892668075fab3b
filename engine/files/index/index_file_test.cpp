/*
 * Tests TIndexFile on each test file system kind, with lock callbacks that record every request
 * and an error sink that records every report. They cover page geometry and the key-size limit,
 * root splits, the order of equal titles, lock bracketing and refusal, and the empty index. They
 * also cover key count and description across final and non-final closes, Blob normalisation, a
 * second user reloading, and name rules. A second fixture wraps an OS directory in a
 * fault-injecting file system to check read, write and open failures.
 */
#include "engine/files/index/index_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/files/fs/fault_file_system.h"
#include "engine/files/index/index_test_support.h"
#include "engine/files/index/test_file_systems.h"

namespace vdb {
namespace {

using testing::Bytes;
using testing::IntKey;
using testing::StringKey;

// Keeps each reported code and its argument in order, so a test can compare the whole list, such
// as exactly one 91 naming "F.inr".
struct Sink : TVdbErrorSink {
  void ReportError(int16_t code, const std::string& argument) override {
    codes.push_back(code);
    arguments.push_back(argument);
  }
  std::vector<int16_t> codes;
  std::vector<std::string> arguments;
};

// Records the lock requests and can refuse them.
struct Locks {
  // Records "lock W" or "lock R" and returns refuse: 0 grants the lock, and a negative code
  // refuses it.
  static int16_t Lock(void* ctx, bool write) {
    auto* l = static_cast<Locks*>(ctx);
    l->calls.push_back(write ? "lock W" : "lock R");
    return l->refuse;
  }
  static void Unlock(void* ctx, bool write) {
    static_cast<Locks*>(ctx)->calls.push_back(write ? "unlock W" : "unlock R");
  }
  std::vector<std::string> calls;
  int16_t refuse = 0;
};

// The key is 4 + 4 = 8 bytes, the one size that gets the reduced page size.
TVdbIndexDescription IntDescription() {
  TVdbIndexDescription d;
  d.segments[0] = {1, 4, 9};  // one AutoInc field
  return d;
}

// The key is 4 + 51 = 55 bytes and each item 57, so a 4096 page gives order (4092 / 57) / 2 = 71 /
// 2 = 35 and room for 70 items.
TVdbIndexDescription TitleDescription() {
  TVdbIndexDescription d;
  d.segments[0] = {2, 51, kIndexTypeString};  // String of size 50
  return d;
}

class IndexFileTest : public ::testing::TestWithParam<FsKind> {
 protected:
  void SetUp() override { env_ = MakeTestFileSystem(GetParam()); }

  // Wires the fixture's Locks and Sink into the callbacks and names the file "T.ind" in the root,
  // so every index made here shares one file unless a name is given.
  std::unique_ptr<TIndexFile> Make(const TVdbIndexDescription& d, TVdbKeyLess less,
                                   TnvFileSystem* fs = nullptr, const char* name = "T.ind") {
    TIndexCallbacks cb;
    cb.lock = Locks::Lock;
    cb.unlock = Locks::Unlock;
    cb.lock_context = &locks_;
    cb.key_less = less;
    cb.errors = &sink_;
    auto f = std::make_unique<TIndexFile>(fs != nullptr ? fs : env_->fs(), cb);
    EXPECT_TRUE(f->SetFileName("", name));
    f->SetDescription(d);
    return f;
  }

  std::unique_ptr<TestFileSystem> env_;
  Locks locks_;
  Sink sink_;
};

// For the 8-byte key the item is 10 bytes: 512 gives (508 / 10) / 2 = 25, and 2048 gives (2044 /
// 10) / 2 = 102. A freshly created index has used no page, so a final close leaves just the header
// page.
TEST_P(IndexFileTest, PageGeometryFollowsTheKey) {
  struct Case {
    TVdbIndexDescription d;
    int index_page_size;
    int page_size, order, max_items;
  } cases[] = {
      {IntDescription(), 4096, 512, 25, 50},
      {IntDescription(), 16384, 2048, 102, 204},
      {TitleDescription(), 4096, 4096, 35, 70},
  };
  for (const Case& c : cases) {
    auto f = Make(c.d, testing::IntKeyLess);
    ASSERT_EQ(f->CreateIndex(c.index_page_size), 0);
    const TVdbIndexHeader& h = f->tree().header();
    EXPECT_EQ(h.page_size, c.page_size);
    EXPECT_EQ(h.order, c.order);
    EXPECT_EQ(h.max_items, c.max_items);
    EXPECT_EQ(h.height, 0);
    EXPECT_EQ(h.page_count, 0);
    ASSERT_EQ(f->CloseIndex(true), 0);
    TVdbLowFile raw(env_->fs());
    ASSERT_EQ(raw.Open("T.ind", fmOpenRead), 0);
    EXPECT_EQ(raw.Size(), c.page_size);  // the header page alone
  }
}

TEST_P(IndexFileTest, KeyLongerThan512BytesIsRefused) {
  TVdbIndexDescription d;
  d.segments[0] = {1, 255, kIndexTypeString};
  // The key is 4 + 255 + 254 = 513 bytes, one over the limit, so nothing is opened or created and
  // the error names the index.
  d.segments[1] = {2, 254, kIndexTypeString};  // 4 + 509 = 513
  auto f = Make(d, testing::IntKeyLess);
  EXPECT_EQ(f->CreateIndex(4096), -kEngIndexKeyTooLong);
  EXPECT_FALSE(f->is_open());
  EXPECT_EQ(sink_.codes, std::vector<int16_t>{kEngIndexKeyTooLong});
  EXPECT_EQ(sink_.arguments, std::vector<std::string>{"T.ind"});
  EXPECT_FALSE(env_->fs()->FileExists("T.ind"));

  d.segments[1].length = 253;  // exactly 512
  auto g = Make(d, testing::IntKeyLess);
  EXPECT_EQ(g->CreateIndex(4096), 0);
  EXPECT_EQ(g->tree().header().key_size, 512);
}

// With 70 items per page, 70 titles fill the root at height 1. The 71st splits it, giving height 2
// and three pages, and the root at offset 4096 then holds a single item.
TEST_P(IndexFileTest, RootSplitsAtThe71stTitle) {
  auto f = Make(TitleDescription(), testing::StringKeyLess);
  ASSERT_EQ(f->CreateIndex(4096), 0);
  for (int i = 1; i <= 70; ++i) {
    ASSERT_EQ(f->InsertKey(Bytes(StringKey("title " + std::to_string(1000 + i), i))), 0);
  }
  EXPECT_EQ(f->tree().header().height, 1);
  ASSERT_EQ(f->InsertKey(Bytes(StringKey("title 1071", 71))), 0);
  EXPECT_EQ(f->tree().header().height, 2);
  EXPECT_EQ(f->tree().header().page_count, 3);
  ASSERT_EQ(f->WriteHeader(), 0);
  TVdbLowFile raw(env_->fs());
  ASSERT_EQ(raw.Open("T.ind", fmOpenRead), 0);
  uint8_t root[4];
  ASSERT_EQ(raw.Read(4096, 4, 0, root), 0);
  EXPECT_EQ(le::GetI16(root + 2), 1);  // one item in page 1
  EXPECT_EQ(f->KeyCount(), 71);
}

TEST_P(IndexFileTest, EqualTitlesAreOrderedByRecordNumber) {
  auto f = Make(TitleDescription(), testing::StringKeyLess);
  ASSERT_EQ(f->CreateIndex(4096), 0);
  // Keys with the same title differ by record number, so three go in. The exact same key returns 1
  // and the count stays at 3.
  for (int r : {9, 3, 5}) ASSERT_EQ(f->InsertKey(Bytes(StringKey("Same", r))), 0);
  ASSERT_EQ(f->InsertKey(Bytes(StringKey("Same", 5))), 1);  // the very same key
  EXPECT_EQ(f->KeyCount(), 3);
  std::string k(testing::kStringKeySize, '\0');
  auto* out = reinterpret_cast<uint8_t*>(k.data());
  std::vector<int32_t> records;
  // Each step passes the previous key back to NextKey. The loop ends on the first non-zero result,
  // and the record number is read from the key's first 4 bytes.
  for (int16_t r = f->FirstKey(out); r == 0; r = f->NextKey(Bytes(k), out)) {
    records.push_back(le::GetI32(Bytes(k)));
  }
  EXPECT_EQ(records, (std::vector<int32_t>{3, 5, 9}));
}

TEST_P(IndexFileTest, LockCallbacksBracketEveryOperation) {
  auto f = Make(IntDescription(), testing::IntKeyLess);
  ASSERT_EQ(f->CreateIndex(4096), 0);
  uint8_t out[8];
  const std::string k1 = IntKey(10, 1);
  const std::string k2 = IntKey(20, 2);
  locks_.calls.clear();
  EXPECT_EQ(f->InsertKey(Bytes(k1)), 0);
  EXPECT_EQ(f->InsertKeyReadLocked(Bytes(k2)), 0);
  EXPECT_EQ(f->FindKey(Bytes(k1), out), 0);
  EXPECT_EQ(f->FirstKey(out), 0);
  EXPECT_EQ(f->LastKey(out), 0);
  EXPECT_EQ(f->NextKey(Bytes(k1), out), 0);
  EXPECT_EQ(f->PriorKey(Bytes(k2), out), 0);
  EXPECT_EQ(f->DeleteKey(Bytes(k1)), 0);
  // Both inserts and the delete bring their own lock pair, the read-locked insert asks for R, and
  // each of the five reads asks for R.
  const std::vector<std::string> expected = {
      "lock W", "unlock W", "lock R", "unlock R", "lock R", "unlock R", "lock R", "unlock R",
      "lock R", "unlock R", "lock R", "unlock R", "lock R", "unlock R", "lock W", "unlock W"};
  EXPECT_EQ(locks_.calls, expected);

  // A refused lock is answered with its code and changes nothing.
  locks_.refuse = -103;
  locks_.calls.clear();
  // Each refused call makes exactly one lock request and no unlock. k1 was already deleted, so
  // only k2 remains and the count stays at 1.
  EXPECT_EQ(f->InsertKey(Bytes(k1)), -103);
  EXPECT_EQ(f->DeleteKey(Bytes(k2)), -103);
  EXPECT_EQ(f->FirstKey(out), -103);
  EXPECT_EQ(locks_.calls, (std::vector<std::string>{"lock W", "lock W", "lock R"}));
  locks_.refuse = 0;
  EXPECT_EQ(f->KeyCount(), 1);
  EXPECT_EQ(f->FirstKey(out), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 8), k2);
  EXPECT_TRUE(sink_.codes.empty());
}

TEST_P(IndexFileTest, EmptyIndexAnswersMinusOneWithoutAnError) {
  auto f = Make(IntDescription(), testing::IntKeyLess);
  ASSERT_EQ(f->CreateIndex(4096), 0);
  uint8_t out[8];
  const std::string k = IntKey(1, 1);
  // Every read and delete on the empty tree gives -1, and none is reported.
  EXPECT_EQ(f->FirstKey(out), -1);
  EXPECT_EQ(f->LastKey(out), -1);
  EXPECT_EQ(f->FindKey(Bytes(k), out), -1);
  EXPECT_EQ(f->NextKey(Bytes(k), out), -1);
  EXPECT_EQ(f->PriorKey(Bytes(k), out), -1);
  EXPECT_EQ(f->DeleteKey(Bytes(k)), -1);
  ASSERT_EQ(f->InsertKey(Bytes(k)), 0);
  ASSERT_EQ(f->DeleteKey(Bytes(k)), 0);
  EXPECT_EQ(f->FirstKey(out), -1);  // emptied again: height 1, no items
  EXPECT_EQ(f->tree().header().height, 1);
  EXPECT_TRUE(sink_.codes.empty());
}

TEST_P(IndexFileTest, KeyCountAndDescriptionSurviveAFinalClose) {
  TVdbIndexDescription d = IntDescription();
  d.option = 7;
  d.spare = {0xAB, 0xCD};
  auto f = Make(d, testing::IntKeyLess);
  ASSERT_EQ(f->CreateIndex(4096), 0);
  // Deleting every third key removes the 100 keys 0, 3, ..., 297, which leaves 200.
  for (int i = 0; i < 300; ++i) ASSERT_EQ(f->InsertKey(Bytes(IntKey(i, i + 1))), 0);
  for (int i = 0; i < 300; i += 3) ASSERT_EQ(f->DeleteKey(Bytes(IntKey(i, i + 1))), 0);
  ASSERT_EQ(f->CloseIndex(true), 0);

  // The description is empty on purpose, so option, spare and segment length can only come from
  // the file.
  auto g = Make(TVdbIndexDescription{}, testing::IntKeyLess);
  ASSERT_EQ(g->OpenIndex(), 0);
  EXPECT_EQ(g->KeyCount(), 200);
  EXPECT_EQ(g->description().option, 7);
  EXPECT_EQ(g->description().spare[1], 0xCD);
  EXPECT_EQ(g->description().segments[0].length, 4);
  const TVdbIndexHeader h = g->tree().header();
  ASSERT_EQ(g->CloseIndex(true), 0);
  TVdbLowFile raw(env_->fs());
  ASSERT_EQ(raw.Open("T.ind", fmOpenRead), 0);
  // A final close leaves the file exactly as long as the header page plus every counted page.
  EXPECT_EQ(raw.Size(), (h.page_count + 1) * h.page_size);
}

TEST_P(IndexFileTest, CloseWithoutFinalKeepsTheTreeButNotTheCount) {
  auto f = Make(IntDescription(), testing::IntKeyLess);
  ASSERT_EQ(f->CreateIndex(4096), 0);
  ASSERT_EQ(f->CloseIndex(true), 0);
  ASSERT_EQ(f->OpenIndex(), 0);
  testing::KeySet set(testing::KeyOrder{testing::IntKeyLess});
  for (int i = 0; i < 500; ++i) {
    // 7 and 500 share no factor, so i * 7 % 500 reaches each of 0..499 once, giving 500 distinct
    // keys in scattered order.
    set.insert(IntKey(i * 7 % 500, 1));
    ASSERT_EQ(f->InsertKey(Bytes(IntKey(i * 7 % 500, 1))), 0);
  }
  ASSERT_EQ(f->CloseIndex(false), 0);
  ASSERT_EQ(f->OpenIndex(), 0);
  // The pages were written, so the tree still has height 2 or more, but its count is still the 0
  // written at the final close.
  EXPECT_EQ(f->KeyCount(), 0);  // the description was not written
  EXPECT_GE(f->tree().header().height, 2);
  // The real count is put back before the soundness check.
  f->SetKeyCount(500);
  testing::ExpectSoundTree(f->tree(), set, testing::IntKeyLess);
}

TEST_P(IndexFileTest, WriteDescriptionCanSkipTheSegments) {
  auto f = Make(IntDescription(), testing::IntKeyLess);
  ASSERT_EQ(f->CreateIndex(4096), 0);
  ASSERT_EQ(f->InsertKey(Bytes(IntKey(1, 1))), 0);
  TVdbIndexDescription changed = IntDescription();
  changed.segments[0].length = 99;
  changed.option = 3;
  f->SetDescription(changed);
  // With skip_segments, the stored length stays 4 while option 3 and the count of 1 are written.
  // The count survives the non-final close that follows only because of this write.
  ASSERT_EQ(f->WriteDescription(true), 0);
  ASSERT_EQ(f->CloseIndex(false), 0);
  auto g = Make(TVdbIndexDescription{}, testing::IntKeyLess);
  ASSERT_EQ(g->OpenIndex(), 0);
  EXPECT_EQ(g->description().segments[0].length, 4);  // skipped
  EXPECT_EQ(g->description().option, 3);
  EXPECT_EQ(g->KeyCount(), 1);
  ASSERT_EQ(g->WriteDescription(false), 0);
}

TEST_P(IndexFileTest, OpeningNormalisesLongBlobSegmentsAndKeepsTheMarker) {
  TVdbIndexDescription d;
  // Length 20 is over 10, so it becomes String on open; length 8 stays Blob.
  d.segments[0] = {3, 20, kIndexTypeBlob};
  d.segments[1] = {4, 8, kIndexTypeBlob};
  // The marker sits in the last segment and must survive both the round trip and the
  // normalisation.
  d.MarkNoKeyFields();
  auto f = Make(d, testing::IntKeyLess);
  ASSERT_EQ(f->CreateIndex(4096), 0);
  EXPECT_TRUE(f->no_key_fields());
  ASSERT_EQ(f->CloseIndex(true), 0);
  auto g = Make(TVdbIndexDescription{}, testing::IntKeyLess);
  ASSERT_EQ(g->OpenIndex(), 0);
  EXPECT_EQ(g->description().segments[0].type, kIndexTypeString);
  EXPECT_EQ(g->description().segments[1].type, kIndexTypeBlob);
  EXPECT_TRUE(g->no_key_fields());
  // The file keeps what was stored.
  EXPECT_EQ(g->tree().description().segments[0].type, kIndexTypeBlob);
}

TEST_P(IndexFileTest, ASecondUserSeesChangesAfterReload) {
  auto writer = Make(IntDescription(), testing::IntKeyLess);
  ASSERT_EQ(writer->CreateIndex(4096), 0);
  ASSERT_EQ(writer->CloseIndex(true), 0);
  // After its final close the writer is reopened by its first InsertKey in the shared mode set
  // here.
  writer->set_open_mode(fmOpenReadWrite | fmShareDenyNone);
  writer->set_write_header_on_growth(true);
  auto reader = Make(IntDescription(), testing::IntKeyLess);
  reader->set_open_mode(fmOpenReadWrite | fmShareDenyNone);
  ASSERT_EQ(reader->OpenIndex(), 0);
  uint8_t out[8];
  EXPECT_EQ(reader->FirstKey(out), -1);

  testing::KeySet keys(testing::KeyOrder{testing::IntKeyLess});
  for (int i = 0; i < 400; ++i) {
    keys.insert(IntKey(i, 1));
    ASSERT_EQ(writer->InsertKey(Bytes(IntKey(i, 1))), 0);
  }
  // With the flag set every new page rewrote the header at once.
  TVdbLowFile raw(env_->fs());
  ASSERT_EQ(raw.Open("T.ind", fmOpenRead | fmShareDenyNone), 0);
  uint8_t head[kHdrDescription];
  // Only the header bytes before the description are read.
  ASSERT_EQ(raw.Read(0, kHdrDescription, 0, head), 0);
  EXPECT_EQ(TVdbIndexHeader::Decode(head).page_count, writer->tree().header().page_count);
  EXPECT_EQ(TVdbIndexHeader::Decode(head).height, writer->tree().header().height);

  // WriteHeader also writes the description with the count of 400, which the reader picks up on
  // Reload.
  ASSERT_EQ(writer->WriteHeader(), 0);
  ASSERT_EQ(reader->Reload(), 0);
  EXPECT_EQ(reader->KeyCount(), 400);
  testing::ExpectSoundTree(reader->tree(), keys, testing::IntKeyLess);
  ASSERT_EQ(reader->LastKey(out), 0);
  // The key's value sits behind its 4-byte record number, so 399 is the largest value inserted.
  EXPECT_EQ(le::GetI32(out + 4), 399);
}

TEST_P(IndexFileTest, FileNamesAreBoundedAndJoined) {
  TIndexFile f(env_->fs(), TIndexCallbacks{});
  // 45 characters is one over the limit, and an empty name is refused as well.
  EXPECT_FALSE(f.SetFileName("", std::string(45, 'a')));
  EXPECT_FALSE(f.SetFileName("", ""));
  EXPECT_TRUE(f.SetFileName("", std::string(44, 'a')));
  EXPECT_TRUE(f.SetFileName("db", "ToDoEvents.inr"));
  EXPECT_EQ(f.FullName(), "db\\ToDoEvents.inr");
  // A directory that already ends in a backslash is not given a second one.
  EXPECT_TRUE(f.SetFileName("db\\", "ToDoEvents.id"));
  EXPECT_EQ(f.FullName(), "db\\ToDoEvents.id");
}

INSTANTIATE_TEST_SUITE_P(All, IndexFileTest, ::testing::ValuesIn(AllFsKinds()),
                         [](const ::testing::TestParamInfo<FsKind>& info) {
                           return FsKindName(info.param);
                         });

// I/O failures need the fault-injecting file system, over an OS directory.
class IndexFileFaultTest : public ::testing::Test {
 protected:
  void SetUp() override { Build(); }

  // Rebuilds everything, clearing faults and the sink first, so that each iteration of the
  // write-fault loop starts from the same 2000-key file.
  void Build() {
    index_.reset();
    faults_.ClearFaults();
    sink_.codes.clear();
    sink_.arguments.clear();
    TIndexCallbacks cb;
    cb.key_less = testing::IntKeyLess;
    cb.errors = &sink_;
    index_ = std::make_unique<TIndexFile>(&faults_, cb);
    ASSERT_TRUE(index_->SetFileName("", "F.inr"));
    index_->SetDescription(IntDescription());
    ASSERT_EQ(index_->CreateIndex(4096), 0);
    keys_.clear();
    for (int i = 0; i < 2000; ++i) {
      keys_.insert(IntKey(i, 1));
      ASSERT_EQ(index_->InsertKey(Bytes(IntKey(i, 1))), 0);
    }
    ASSERT_EQ(index_->WriteHeader(), 0);
    ASSERT_EQ(index_->Reload(), 0);  // no page buffered
  }

  TestDir dir_;
  TnvOSFileSystem os_{};
  TVdbFaultFileSystem faults_{&os_};
  Sink sink_;
  testing::KeySet keys_{testing::KeyOrder{testing::IntKeyLess}};
  std::unique_ptr<TIndexFile> index_;

 public:
  // The root directory is set in the constructor, which runs before SetUp's Build creates F.inr
  // there.
  IndexFileFaultTest() { os_.SetRootDir(dir_.path()); }
};

TEST_F(IndexFileFaultTest, FailedReadIsError91WithTheName) {
  uint8_t out[8];
  // The second read from the file fails. Afterwards the same search succeeds, so the failure
  // leaves nothing behind but the report.
  faults_.FailAt(FsOp::kRead, 2);
  EXPECT_EQ(index_->FindKey(Bytes(IntKey(1500, 1)), out), -kEngIndexRead);
  EXPECT_EQ(index_->tree().error(), kTreeIo);
  EXPECT_EQ(sink_.codes, std::vector<int16_t>{kEngIndexRead});
  EXPECT_EQ(sink_.arguments, std::vector<std::string>{"F.inr"});
  faults_.ClearFaults();
  EXPECT_EQ(index_->FindKey(Bytes(IntKey(1500, 1)), out), 0);
  EXPECT_EQ(le::GetI32(out + 4), 1500);
}

TEST_F(IndexFileFaultTest, FailedWriteIsError90AndAHalfDoneChangeIsNeverWritten) {
  // Descending inserts split page after page; the nth page write fails.
  // A failure before the change began leaves a sound tree; one in the middle
  // of a split leaves the tree refusing changes until it is opened again.
  bool saw_clean = false;
  bool saw_refused = false;
  for (uint64_t nth = 1; nth <= 24; ++nth) {
    SCOPED_TRACE(nth);
    Build();
    faults_.FailAt(FsOp::kWrite, nth);
    int16_t r = 0;
    for (int i = 5000; i > 2000 && r == 0; --i) {
      // Record number 2 keeps these keys distinct from Build's. Only inserts that succeed go into
      // keys_, and the count has to match that set exactly.
      r = index_->InsertKey(Bytes(IntKey(i, 2)));
      if (r == 0) keys_.insert(IntKey(i, 2));
    }
    ASSERT_EQ(r, -kEngIndexWrite);
    EXPECT_EQ(sink_.codes, std::vector<int16_t>{kEngIndexWrite});
    EXPECT_EQ(index_->KeyCount(), static_cast<int32_t>(keys_.size()));
    faults_.ClearFaults();
    const std::string extra = IntKey(-1, 1);
    // Once the faults are cleared, one more insert shows which case happened: a sound tree takes
    // it, while a tree left refusing changes answers kTreeWriteRefused until a final close and a
    // reopen.
    r = index_->InsertKey(Bytes(extra));
    if (r == 0) {
      saw_clean = true;
      keys_.insert(extra);
      testing::ExpectSoundTree(index_->tree(), keys_, testing::IntKeyLess);
    } else {
      saw_refused = true;
      EXPECT_EQ(r, -kEngIndexWrite);
      EXPECT_EQ(index_->tree().error(), kTreeWriteRefused);
      ASSERT_EQ(index_->CloseIndex(true), 0);  // writes nothing of the change
      ASSERT_EQ(index_->OpenIndex(), 0);
      EXPECT_NE(index_->tree().error(), kTreeWriteRefused);
    }
  }
  // Write failures 1 to 24 have to produce both outcomes at least once.
  EXPECT_TRUE(saw_clean);
  EXPECT_TRUE(saw_refused);
}

TEST_F(IndexFileFaultTest, FailedOpenLeavesTheIndexClosed) {
  ASSERT_EQ(index_->CloseIndex(true), 0);
  faults_.FailAt(FsOp::kOpen, 1);
  uint8_t out[8];
  // FirstKey opens on demand, and the failed open gives -1 before any tree access. The index stays
  // closed until the next call opens it again.
  EXPECT_EQ(index_->FirstKey(out), -1);
  EXPECT_FALSE(index_->is_open());
  faults_.ClearFaults();
  EXPECT_EQ(index_->FirstKey(out), 0);
  EXPECT_EQ(le::GetI32(out + 4), 0);
}

}  // namespace
}  // namespace vdb
