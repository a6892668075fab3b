/*
 * Exercises TVdbIntegerList through its public calls, reading contents with Values, which also
 * compares the iterated length with Count. Beyond plain edits, the tests aim at the internal state
 * that can go stale: the tail after removing the last value, after merging and after moves, and
 * the remembered lookup position after removes, inserts and replaces. Lists are built with Make,
 * which appends in order.
 */
#include "engine/util/integer_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace vdb {
namespace {

TVdbIntegerList Make(std::initializer_list<int32_t> values) {
  TVdbIntegerList list;
  for (int32_t v : values) list.Append(v);
  return list;
}

// Comparing the iterated size with Count catches a count_ that has drifted from the nodes.
std::vector<int32_t> Values(const TVdbIntegerList& list) {
  std::vector<int32_t> out(list.begin(), list.end());
  EXPECT_EQ(static_cast<int32_t>(out.size()), list.Count());
  return out;
}

TEST(IntegerListTest, EditsKeepCountAndTail) {
  TVdbIntegerList list = Make({5, 7, 9});
  EXPECT_TRUE(list.Insert(0, 1));
  EXPECT_TRUE(list.Insert(2, 6));
  // With five values, index 5 equals Count() and appends; 7 lies beyond and is refused.
  EXPECT_TRUE(list.Insert(5, 11));  // at the end
  EXPECT_FALSE(list.Insert(7, 99));
  EXPECT_FALSE(list.Insert(-1, 99));
  EXPECT_EQ(Values(list), (std::vector<int32_t>{1, 5, 6, 7, 9, 11}));

  // Removing the tail must move tail_ back, or Append(12) would link after a freed node.
  EXPECT_TRUE(list.Remove(11));  // the tail
  list.Append(12);               // must follow the new tail
  EXPECT_TRUE(list.Remove(1));   // the head
  EXPECT_FALSE(list.Remove(42));
  EXPECT_EQ(Values(list), (std::vector<int32_t>{5, 6, 7, 9, 12}));

  EXPECT_TRUE(list.Replace(7, 70));
  EXPECT_FALSE(list.Replace(7, 71));
  EXPECT_EQ(list.IndexOf(70), 2);
  EXPECT_EQ(list.IndexOf(7), -1);
  EXPECT_TRUE(list.Contains(12));
  EXPECT_EQ(list.ValueAt(0), 5);
  EXPECT_EQ(list.ValueAt(4), 12);
  EXPECT_EQ(list.ValueAt(5), std::nullopt);
  EXPECT_EQ(list.ValueAt(-1), std::nullopt);

  // Emptying the list by removals must leave the tail at before_begin for the next Append.
  for (int32_t v : {5, 6, 70, 9, 12}) EXPECT_TRUE(list.Remove(v));
  EXPECT_TRUE(list.Empty());
  list.Append(3);
  EXPECT_EQ(Values(list), (std::vector<int32_t>{3}));
}

TEST(IntegerListTest, RemoveTakesFirstOccurrence) {
  TVdbIntegerList list = Make({4, 2, 4, 2});
  EXPECT_TRUE(list.Remove(2));
  EXPECT_EQ(Values(list), (std::vector<int32_t>{4, 4, 2}));
  // With the first 2 gone, the first 4 is still at position 0.
  EXPECT_EQ(list.IndexOf(4), 0);
}

// Stepping through the list by value, as marks order does, with the list
// changing between the steps: a remembered position must never outlive the
// node it names.
TEST(IntegerListTest, NeighboursFollowChanges) {
  TVdbIntegerList list = Make({7, 3, 9, 4});
  // There is no hint yet, so this finds 7 at 0 and reads position 1; the hint then rests on 3, and
  // the next call takes the one-step path to 9.
  EXPECT_EQ(list.Neighbour(7, true), 3);
  EXPECT_EQ(list.Neighbour(3, true), 9);
  // Backwards always searches: IndexOf(9) is 2, and position 1 holds 3.
  EXPECT_EQ(list.Neighbour(9, false), 3);
  EXPECT_EQ(list.Neighbour(4, true), 0);
  EXPECT_EQ(list.Neighbour(7, false), 0);
  EXPECT_EQ(list.Neighbour(42, true), 0);

  // Leaves the hint on 9, the node the next line removes.
  EXPECT_EQ(list.Neighbour(3, true), 9);
  EXPECT_TRUE(list.Remove(9));  // the node last stepped to
  EXPECT_EQ(list.Neighbour(3, true), 4);
  EXPECT_TRUE(list.Replace(4, 40));
  // The hint sits on the replaced node at position 2, past position 1, so ValueAt starts again
  // from the head.
  EXPECT_EQ(list.Neighbour(40, false), 3);
  EXPECT_TRUE(list.Insert(0, 1));
  EXPECT_EQ(list.ValueAt(1), 7);
  // The insert dropped the hint and ValueAt(1) set it on 7, so this steps on to 3; Append keeps
  // the hint for the next two steps.
  EXPECT_EQ(list.Neighbour(7, true), 3);
  list.Append(5);
  EXPECT_EQ(list.Neighbour(3, true), 40);
  EXPECT_EQ(list.Neighbour(40, true), 5);
  TVdbIntegerList moved = std::move(list);
  // The moved-to list starts with no hint and must find 40 by searching.
  EXPECT_EQ(moved.Neighbour(40, true), 5);
  // The moved-from list must be empty and appendable.
  list.Append(8);
  EXPECT_EQ(list.Neighbour(8, true), 0);
  moved.Clear();
  moved.Append(2);
  EXPECT_EQ(moved.Neighbour(2, false), 0);
  EXPECT_EQ(moved.ValueAt(0), 2);
}

TEST(IntegerListTest, SplitAndMerge) {
  TVdbIntegerList list = Make({8, 3, 5, 1, 9});
  TVdbIntegerList first = Make({100}), second;
  list.SplitAlternately(first, second);
  EXPECT_TRUE(list.Empty());
  EXPECT_EQ(Values(first), (std::vector<int32_t>{8, 5, 9}));
  EXPECT_EQ(Values(second), (std::vector<int32_t>{3, 1}));

  // 4 appears in both lists; the merge must keep all three copies.
  TVdbIntegerList a = Make({1, 4, 4, 10}), b = Make({2, 4, 11, 12});
  TVdbIntegerList merged;
  merged.MergeAscending(a, b);
  EXPECT_EQ(Values(merged), (std::vector<int32_t>{1, 2, 4, 4, 4, 10, 11, 12}));
  EXPECT_TRUE(a.Empty());
  EXPECT_TRUE(b.Empty());
  // After the merge the tail is 12, so 13 lands at position 8.
  merged.Append(13);  // the tail is right after merging
  EXPECT_EQ(merged.ValueAt(8), 13);
  a.Append(1);  // and the emptied lists work again
  EXPECT_EQ(Values(a), (std::vector<int32_t>{1}));
}

TEST(IntegerListTest, CopyAndMove) {
  TVdbIntegerList list = Make({1, 2});
  TVdbIntegerList copy = list;
  copy.Append(3);
  EXPECT_EQ(Values(list), (std::vector<int32_t>{1, 2}));
  TVdbIntegerList moved = std::move(copy);
  moved.Append(4);
  EXPECT_EQ(Values(moved), (std::vector<int32_t>{1, 2, 3, 4}));
  TVdbIntegerList empty;
  // Moving an empty list in takes the empty branch, where the tail must become this list's own
  // before_begin.
  moved = std::move(empty);
  moved.Append(5);
  EXPECT_EQ(Values(moved), (std::vector<int32_t>{5}));
}

}  // namespace
}  // namespace vdb
