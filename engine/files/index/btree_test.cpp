// The tree on damaged files and under memory pressure.
#include "engine/files/index/btree.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/files/index/index_file.h"
#include "engine/files/index/index_test_support.h"
#include "engine/files/index/test_file_systems.h"

namespace vdb {
namespace {

using testing::Bytes;
using testing::IntKey;

// Collects the codes the index reports, so a test can check which one came first.
struct Sink : TVdbErrorSink {
  void ReportError(int16_t code, const std::string&) override { codes.push_back(code); }
  std::vector<int16_t> codes;
};

constexpr int kKeys = 3000;  // height 3 with 512-byte pages

class DamagedIndexTest : public ::testing::TestWithParam<FsKind> {
 protected:
  // Rebuilds the file from scratch on every call, since each damage case calls it again. raw_ is
  // reset first so the old raw handle is closed before a new file system replaces env_. The raw
  // handle opens with share-deny-none so it can patch bytes beside the index.
  void SetUp() override {
    raw_.reset();
    env_ = MakeTestFileSystem(GetParam());
    auto f = Open();
    ASSERT_EQ(f->CreateIndex(4096), 0);
    for (int i = 0; i < kKeys; ++i) ASSERT_EQ(f->InsertKey(Bytes(IntKey(i, 1))), 0);
    ASSERT_EQ(f->CloseIndex(true), 0);
    raw_ = std::make_unique<TVdbLowFile>(env_->fs());
    ASSERT_EQ(raw_->Open("D.inr", fmOpenReadWrite | fmShareDenyNone), 0);
    uint8_t head[kHdrFixedSize];
    ASSERT_EQ(raw_->Read(0, kHdrFixedSize, 0, head), 0);
    hdr_ = TVdbIndexHeader::Decode(head);
    ASSERT_EQ(hdr_.height, 3);
  }

  // Each call gives a new index file with the same description, reporting into sink_.
  std::unique_ptr<TIndexFile> Open() {
    TIndexCallbacks cb;
    cb.key_less = testing::IntKeyLess;
    cb.errors = &sink_;
    auto f = std::make_unique<TIndexFile>(env_->fs(), cb);
    EXPECT_TRUE(f->SetFileName("", "D.inr"));
    TVdbIndexDescription d;
    d.segments[0] = {1, 4, 9};
    f->SetDescription(d);
    return f;
  }

  void Put16(int32_t pos, int32_t value) {
    uint8_t b[2];
    le::PutI16(b, value);
    ASSERT_EQ(raw_->Write(pos, 2, 0, b), 0);
  }
  int32_t Get16(int32_t pos) {
    uint8_t b[2] = {0, 0};
    EXPECT_EQ(raw_->Read(pos, 2, 0, b), 0);
    return le::GetI16(b);
  }
  // Starts at page 1 and follows each page's first 16-bit word, so with height 3, depth 1 is page
  // 1 and depth 3 is the leftmost leaf.
  int32_t PageOf(int depth) {  // the leftmost page at a depth
    int32_t page = 1;
    for (int d = 1; d < depth; ++d) page = Get16(page * hdr_.page_size);
    return page;
  }

  // Runs every operation once; none may crash, and every answer must be one
  // the interface knows.
  void Exercise(TIndexFile& f) {
    // The walk is capped at 2 * kKeys steps, so damaged pages that lead back into themselves
    // cannot loop forever. Each answer must be 0, 1, -1 or a negated index read or write code.
    uint8_t out[8];
    const std::string k = IntKey(kKeys / 2, 1);
    std::vector<int16_t> results = {f.FirstKey(out),
                                    f.LastKey(out),
                                    f.FindKey(Bytes(k), out),
                                    f.NextKey(Bytes(k), out),
                                    f.PriorKey(Bytes(k), out),
                                    f.InsertKey(Bytes(IntKey(-5, 1))),
                                    f.DeleteKey(Bytes(IntKey(7, 1))),
                                    f.InsertKey(Bytes(IntKey(kKeys + 5, 1)))};
    int steps = 0;
    for (int16_t r = f.FirstKey(out); r == 0 && steps < 2 * kKeys; ++steps) {
      const std::string at(reinterpret_cast<char*>(out), 8);
      r = f.NextKey(Bytes(at), out);
      results.push_back(r);
    }
    for (int16_t r : results) {
      EXPECT_TRUE(r == 0 || r == 1 || r == -1 || r == -kEngIndexRead || r == -kEngIndexWrite) << r;
    }
  }

  std::unique_ptr<TestFileSystem> env_;
  std::unique_ptr<TVdbLowFile> raw_;
  TVdbIndexHeader hdr_;
  Sink sink_;
};

// Each case gets a freshly built file and one change. The -1 case truncates the file to page_count
// * page_size, one page short of what the header promises. Offset 512 - 2 is where these cases put
// the free-list head. Opening must fail with kTreeDamaged, leave the file closed, and every
// operation must still answer.
TEST_P(DamagedIndexTest, ImpossibleHeadersKeepTheIndexClosed) {
  struct Case {
    const char* what;
    int32_t pos;  // -1: cut the file by one page instead
    int32_t value;
  } cases[] = {
      {"shorter than the header promises", -1, 0},
      {"page count beyond the file", kHdrPageCount, 32767},
      {"item size", kHdrItemSize, 9},
      {"height above 20", kHdrHeight, 21},
      {"order against maximum", kHdrOrder, 24},
      {"zero page size", kHdrPageSize, 0},
      {"key size", kHdrKeySize, 600},
      {"free-list head beyond the pages", 512 - 2, 4000},
      {"free-list head at the root", 512 - 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    if (c.pos < 0) {
      ASSERT_EQ(raw_->Truncate(hdr_.page_count * hdr_.page_size), 0);
    } else {
      Put16(c.pos, c.value);
    }
    auto f = Open();
    EXPECT_EQ(f->OpenIndex(), -1);
    EXPECT_EQ(f->tree().error(), kTreeDamaged);
    EXPECT_FALSE(f->is_open());
    uint8_t out[8];
    EXPECT_EQ(f->FirstKey(out), -1);
    Exercise(*f);
  }
}

// From these cases, offset 0 of a page holds the leftmost child and offset 2 the item count.
// Opening succeeds because only the header is checked then; the damage is met when FirstKey
// descends the leftmost path. The sink is cleared before opening so its first code belongs to this
// case.
TEST_P(DamagedIndexTest, ImpossiblePagesAreTreeError1) {
  const int32_t ps = 512;
  struct Case {
    const char* what;
    int depth;       // page: the leftmost at this depth
    int32_t offset;  // within the page
    int32_t value;
  } cases[] = {
      {"root item count above the maximum", 1, 2, 51},
      {"negative item count", 1, 2, -3},
      {"empty inner page", 2, 2, 0},
      {"empty leaf", 3, 2, 0},
      {"leaf item count above the maximum", 3, 2, 1000},
      {"inner page without leftmost child", 1, 0, 0},
      {"child pointing at the root", 2, 0, 1},
      {"child beyond the page count", 1, 0, 30000},
      {"leaf with a child", 3, 0, 5},
      {"child pointing at its parent", 2, 0, -1},  // patched below
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    const int32_t page = PageOf(c.depth);
    int32_t value = c.value;
    // Here -1 stands for the patched page's own number, known only after PageOf.
    if (value == -1) value = page;  // a page that is its own child
    Put16(page * ps + c.offset, value);
    sink_.codes.clear();
    auto f = Open();
    ASSERT_EQ(f->OpenIndex(), 0);
    uint8_t out[8];
    // The leftmost path holds every damaged page.
    EXPECT_EQ(f->FirstKey(out), -kEngIndexRead);
    EXPECT_EQ(f->tree().error(), kTreeDamaged);
    EXPECT_EQ(sink_.codes.front(), kEngIndexRead);
    Exercise(*f);
  }
}

// Forty rounds of one to six random bytes. Half land in a page's first four bytes, where the child
// pointer and count lie, and half anywhere in the first 512 bytes. Operations only run when
// opening accepts the file.
TEST_P(DamagedIndexTest, RandomDamageNeverCrashes) {
  std::mt19937 rng(77);
  for (int round = 0; round < 40; ++round) {
    SetUp();
    const int hits = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < hits; ++i) {
      const int32_t page = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(hdr_.page_count));
      // Mostly the structural words: child pointers and counts.
      const int32_t offset =
          rng() % 2 == 0 ? static_cast<int32_t>(rng() % 4) : static_cast<int32_t>(rng() % 512);
      uint8_t b = static_cast<uint8_t>(rng());
      ASSERT_EQ(raw_->Write(page * hdr_.page_size + offset, 1, 0, &b), 0);
    }
    auto f = Open();
    if (f->OpenIndex() == 0) Exercise(*f);
  }
}

INSTANTIATE_TEST_SUITE_P(All, DamagedIndexTest, ::testing::ValuesIn(AllFsKinds()),
                         [](const ::testing::TestParamInfo<FsKind>& info) {
                           return FsKindName(info.param);
                         });

// After 1000 inserts tree a holds several buffers. One failed allocation makes b's first buffer
// request fail, so a must give back all its buffers and b ends with one. ExpectSoundTree then
// shows a's changed pages reached the file.
TEST(BTreeMemoryTest, OtherTreesGiveTheirBuffersBackWhenMemoryRunsOut) {
  auto env = MakeTestFileSystem(FsKind::kOs);
  TVdbIndexDescription d;
  d.segments[0] = {1, 4, 9};
  TVdbBTree a(env->fs(), testing::IntKeyLess, nullptr);
  TVdbBTree b(env->fs(), testing::IntKeyLess, nullptr);
  ASSERT_EQ(a.Create("A.inr", fmOpenReadWrite, 512, 8, d), 0);
  ASSERT_EQ(b.Create("B.inr", fmOpenReadWrite, 512, 8, d), 0);
  testing::KeySet keys(testing::KeyOrder{testing::IntKeyLess});
  for (int i = 0; i < 1000; ++i) {
    keys.insert(IntKey(i, 1));
    ASSERT_EQ(a.Insert(Bytes(IntKey(i, 1))), 0);
  }
  ASSERT_GT(a.buffered_pages(), 1);
  // b's first page buffer cannot be had at first: a must give its buffers
  // back, changed pages written, and b goes on.
  TVdbBTree::FailPageAllocationsForTest(1);
  ASSERT_EQ(b.Insert(Bytes(IntKey(1, 1))), 0);
  EXPECT_EQ(a.buffered_pages(), 0);
  EXPECT_EQ(b.buffered_pages(), 1);
  testing::ExpectSoundTree(a, keys, testing::IntKeyLess);

  // Nothing to give back any more: the tree reports the shortage.
  TVdbBTree::FailPageAllocationsForTest(2);
  a.ReleaseBuffers();
  b.ReleaseBuffers();
  uint8_t out[8];
  EXPECT_EQ(b.First(out), -1);
  EXPECT_EQ(b.error(), kTreeNoMemory);
  TVdbBTree::FailPageAllocationsForTest(0);
  EXPECT_EQ(b.First(out), 0);
}

// Per the line comments, 1031-byte pages with 512-byte keys give order 0 and 64 bytes leave no
// room for the header. Failed creates leave the tree closed, and 80 bytes with 8-byte keys give
// order 3.
TEST(BTreeTest, CreateRefusesPagesTooSmall) {
  auto env = MakeTestFileSystem(FsKind::kOs);
  TVdbIndexDescription d;
  TVdbBTree t(env->fs(), testing::IntKeyLess, nullptr);
  EXPECT_EQ(t.Create("S.ind", fmOpenReadWrite, 2 * 514 + 3, 512, d), -1);  // order 0
  EXPECT_EQ(t.Create("S.ind", fmOpenReadWrite, 64, 8, d), -1);             // no room for the header
  EXPECT_FALSE(t.is_open());
  EXPECT_EQ(t.Create("S.ind", fmOpenReadWrite, 80, 8, d), 0);
  EXPECT_EQ(t.header().order, 3);
}

// The loop stops at the first result other than 0, at most 200000 inserts, and keys holds only
// accepted keys. After ClearError the tree must still match them exactly and accept a delete.
TEST(BTreeTest, PageNumberLimitRefusesTheSplitAndKeepsTheTree) {
  // Page numbers are 16-bit: with 80-byte pages (order 3) the 32767 pages
  // run out after some 70,000 keys, long before 20 levels.
  auto env = MakeTestFileSystem(FsKind::kOs);
  TVdbIndexDescription d;
  TVdbBTree t(env->fs(), testing::IntKeyLess, nullptr);
  ASSERT_EQ(t.Create("P.ind", fmOpenReadWrite, 80, 8, d), 0);
  testing::KeySet keys(testing::KeyOrder{testing::IntKeyLess});
  int16_t r = 0;
  int i = 0;
  for (; r == 0 && i < 200000; ++i) {
    r = t.Insert(Bytes(IntKey(i, 1)));
    if (r == 0) keys.insert(IntKey(i, 1));
  }
  EXPECT_EQ(r, -1);
  EXPECT_TRUE(t.error() == kTreeFull) << t.error();
  EXPECT_LE(t.header().height, kIndexMaxLevels);
  // The refused key changed nothing; the tree is whole and still usable.
  t.ClearError();
  testing::ExpectSoundTree(t, keys, testing::IntKeyLess);
  ASSERT_EQ(t.Delete(Bytes(IntKey(0, 1))), 0);
}

}  // namespace
}  // namespace vdb
