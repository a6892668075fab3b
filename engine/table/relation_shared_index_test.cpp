// Index maintenance while another user has the table open: a new index is
// taken in by the other user before its next write, and an index cannot be
// deleted while anyone else uses the table.
#include <gtest/gtest.h>

#include <string>

#include "engine/files/fs/test_dir.h"
#include "engine/table/record_test_util.h"
#include "engine/table/relation.h"

namespace vdb {
namespace {

using rectest::Append;
using rectest::FsKind;
using rectest::IndexesConsistent;
using rectest::World;

class RelationSharedIndex : public ::testing::TestWithParam<FsKind> {};

TEST_P(RelationSharedIndex, OtherUsersKeepANewIndexInStep) {
  TestDir dir;
  World a(GetParam(), dir.path(), 1);
  World b(GetParam(), dir.path(), 2);
  a.Create("Tasks");
  TVdbRelation* ra = a.Open("Tasks");
  TVdbRelation* rb = b.Open("Tasks");
  ASSERT_NE(ra, nullptr) << a.services().LastMessage();
  ASSERT_NE(rb, nullptr) << b.services().LastMessage();
  ASSERT_EQ(Append(*ra, "one", 3), 0);
  ASSERT_EQ(Append(*ra, "two", 1), 0);
  // The other user is up to date before the index is made.
  ASSERT_EQ(rb->LockTableRead(), 0);
  rb->UnlockTableRead();
  ASSERT_EQ(rb->GetRecordCount(), 2);

  const int slot = ra->CreateIndex("ByPrio", "Prio", {}, false);
  ASSERT_GT(slot, 0) << a.services().LastMessage();
  // The other user learns of the index with its write lock and keys its
  // record into it.
  ASSERT_EQ(Append(*rb, "three", 2), 0);
  EXPECT_EQ(rb->IndexByName("ByPrio"), slot);
  EXPECT_TRUE(IndexesConsistent(*rb));

  ASSERT_EQ(ra->LockTableRead(), 0);
  ra->UnlockTableRead();
  ra->SetAccess(slot, kAccessByIndex);
  std::vector<int32_t> order;
  bool end = false;
  for (int32_t n = ra->GotoFirstOrLast(true, end); !end; n = ra->Skip(true, end)) {
    order.push_back(n);
    if (order.size() > 5) break;
  }
  EXPECT_EQ(order, (std::vector<int32_t>{2, 3, 1}));
  EXPECT_TRUE(IndexesConsistent(*ra));

  // Deleting needs the table to oneself.
  EXPECT_EQ(ra->DeleteIndex(slot), -103);
  EXPECT_EQ(ra->IndexByName("ByPrio"), slot);
  b.CloseAll();
  EXPECT_EQ(ra->DeleteIndex(slot), 0) << a.services().LastMessage();
  EXPECT_EQ(ra->IndexByName("ByPrio"), -1);
}

INSTANTIATE_TEST_SUITE_P(Fs, RelationSharedIndex,
                         ::testing::Values(FsKind::kOsDirectory, FsKind::kContainer),
                         rectest::FsKindName);

}  // namespace
}  // namespace vdb
