/*
 * Exercises the sorter and the stack it parks state on, through their public calls only: insertion
 * order before sorting, ordering by a caller's routine, refusal beyond capacity, nested sorts
 * saved and restored through the stack, and refusal of a top block that is not a saved state.
 * ReadAll rewinds and drains the sorter, so each check sees the whole current order from its first
 * item, whatever was read before.
 */
#include "engine/util/sorter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "engine/util/stack.h"

namespace vdb {
namespace {

// The span borrows the string's storage and is only good while `s` lives; a call such as
// Add(Bytes("d")) passes a temporary that lasts to the end of that statement, long enough for Add
// to copy it.
std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::string Text(std::span<const uint8_t> b) {
  return std::string(b.begin(), b.end());
}

// Byte-wise order in which a prefix comes first, so the empty item sorts before every other and
// "apple" before "apples".
bool TextLess(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

// Rewinding first makes the read start from the first item even after an earlier partial read;
// once Next answers false the end flag has to be set.
std::vector<std::string> ReadAll(TVdbSorter& sorter) {
  std::vector<std::string> out;
  sorter.Rewind();
  std::span<const uint8_t> item;
  while (sorter.Next(item)) out.push_back(Text(item));
  EXPECT_TRUE(sorter.end());
  return out;
}

TEST(StackTest, LastInFirstOut) {
  TVdbStack stack;
  const int32_t a = 7;
  const char b[] = "abc";
  stack.Push(&a, sizeof a);
  stack.Push(b, 3);
  EXPECT_EQ(stack.Count(), 2u);
  int32_t x = 0;
  EXPECT_FALSE(stack.Pop(&x, sizeof x));  // top block is 3 bytes
  // The refused Pop left the 3-byte block on top, as its length still shows.
  EXPECT_EQ(stack.TopLength(), 3u);
  char y[3];
  ASSERT_TRUE(stack.Pop(y, 3));
  EXPECT_EQ(std::string(y, 3), "abc");
  ASSERT_TRUE(stack.Pop(&x, sizeof x));
  EXPECT_EQ(x, 7);
  EXPECT_TRUE(stack.Empty());
  // Both Pop forms answer false on an empty stack.
  EXPECT_FALSE(stack.Pop(&x, sizeof x));
  std::vector<uint8_t> block;
  EXPECT_FALSE(stack.Pop(block));
}

// The empty item and the duplicate "apple" are kept and read back like any other.
TEST(SorterTest, InsertionOrderThenSorted) {
  TVdbStack stack;
  TVdbSorter sorter(&stack);
  EXPECT_EQ(ReadAll(sorter), std::vector<std::string>{});
  for (const char* s : {"pear", "apple", "fig", "", "banana", "apple"}) {
    ASSERT_TRUE(sorter.Add(Bytes(s)));
  }
  EXPECT_EQ(ReadAll(sorter),
            (std::vector<std::string>{"pear", "apple", "fig", "", "banana", "apple"}));
  sorter.Sort(TextLess);
  EXPECT_EQ(ReadAll(sorter),
            (std::vector<std::string>{"", "apple", "apple", "banana", "fig", "pear"}));
  // Items added after a sort go to the end.
  ASSERT_TRUE(sorter.Add(Bytes("cherry")));
  EXPECT_EQ(ReadAll(sorter).back(), "cherry");
  // The negated routine puts larger items first, so "pear" leads among the seven items now held.
  sorter.Sort([](auto a, auto b) { return !TextLess(a, b); });
  EXPECT_EQ(ReadAll(sorter).front(), "pear");
}

// 50000 items exceed the default capacity of 20000, hence the raised capacity before adding.
TEST(SorterTest, SortsLargeRandomInput) {
  TVdbStack stack;
  TVdbSorter sorter(&stack);
  sorter.SetCapacity(50000);
  std::mt19937 rng(42);
  std::vector<uint32_t> values(50000);
  for (uint32_t& v : values) {
    // Values 0..999 over 50000 draws give about 50 copies of each, so many items compare equal.
    v = rng() % 1000;
    // Most significant byte first makes byte order match numeric order: 255 is {0,0,0,0xFF} and
    // 256 is {0,0,1,0}, and the third byte decides.
    uint8_t key[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                      static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    ASSERT_TRUE(sorter.Add(key, sizeof key));
  }
  sorter.Sort(TextLess);
  std::sort(values.begin(), values.end());
  sorter.Rewind();
  std::span<const uint8_t> item;
  for (uint32_t v : values) {
    ASSERT_TRUE(sorter.Next(item));
    ASSERT_EQ(item.size(), 4u);
    EXPECT_EQ(static_cast<uint32_t>(item[0] << 24 | item[1] << 16 | item[2] << 8 | item[3]), v);
  }
  // After exactly 50000 items the sorter has nothing more to hand out.
  EXPECT_FALSE(sorter.Next(item));
}

TEST(SorterTest, RefusesItemsBeyondCapacity) {
  TVdbStack stack;
  TVdbSorter sorter(&stack);
  EXPECT_EQ(sorter.capacity(), 20000);
  sorter.SetCapacity(3);
  for (const char* s : {"c", "a", "b"}) ASSERT_TRUE(sorter.Add(Bytes(s)));
  EXPECT_TRUE(sorter.Full());
  // The refused item leaves the count at 3 and never shows up in the read that follows.
  EXPECT_FALSE(sorter.Add(Bytes("d")));
  EXPECT_EQ(sorter.Count(), 3);
  EXPECT_EQ(ReadAll(sorter), (std::vector<std::string>{"c", "a", "b"}));
  // Clear drops the items but keeps the capacity of 3, so there is room again.
  sorter.Clear();
  EXPECT_TRUE(sorter.Add(Bytes("d")));
}

// A nested sort in the middle of reading an outer one.
TEST(SorterTest, NestedSortThroughTheStack) {
  // The outer read stops after "10"; SaveState parks items, order and that position as a single
  // stack block and empties the sorter.
  TVdbStack stack;
  TVdbSorter sorter(&stack);
  for (const char* s : {"30", "10", "20"}) sorter.Add(Bytes(s));
  sorter.Sort(TextLess);
  std::span<const uint8_t> item;
  ASSERT_TRUE(sorter.Next(item));
  EXPECT_EQ(Text(item), "10");

  sorter.SaveState();
  EXPECT_EQ(sorter.Count(), 0);
  EXPECT_EQ(stack.Count(), 1u);
  for (const char* s : {"z", "x", "y"}) sorter.Add(Bytes(s));
  sorter.Sort(TextLess);
  EXPECT_EQ(ReadAll(sorter), (std::vector<std::string>{"x", "y", "z"}));

  // A second level below the first.
  sorter.SaveState();
  // This item belongs only to the inner level and is discarded when the state below replaces it.
  sorter.Add(Bytes("inner"));
  ASSERT_TRUE(sorter.RestoreState());
  EXPECT_EQ(ReadAll(sorter), (std::vector<std::string>{"x", "y", "z"}));

  // The second restore brings back the outer level with its cursor still past "10".
  ASSERT_TRUE(sorter.RestoreState());
  EXPECT_TRUE(stack.Empty());
  // Reading goes on where the outer sort left off, and the order survives.
  ASSERT_TRUE(sorter.Next(item));
  EXPECT_EQ(Text(item), "20");
  ASSERT_TRUE(sorter.Next(item));
  EXPECT_EQ(Text(item), "30");
  EXPECT_FALSE(sorter.Next(item));
  // Add appends after the saved order and rewinds, so a full read now shows all four.
  ASSERT_TRUE(sorter.Add(Bytes("40")));
  EXPECT_EQ(ReadAll(sorter), (std::vector<std::string>{"10", "20", "30", "40"}));
}

TEST(SorterTest, RestoreRefusesWhatIsNotAState) {
  TVdbStack stack;
  TVdbSorter sorter(&stack);
  sorter.Add(Bytes("keep"));
  EXPECT_FALSE(sorter.RestoreState());  // empty stack
  // A block that is not a saved state; RestoreState must leave it on the stack and keep "keep".
  stack.Push("SRT1garbage", 11);
  EXPECT_FALSE(sorter.RestoreState());
  EXPECT_EQ(stack.Count(), 1u);
  EXPECT_EQ(ReadAll(sorter), (std::vector<std::string>{"keep"}));
}

}  // namespace
}  // namespace vdb
