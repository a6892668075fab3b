/*
 * Checks the bit set against its byte layout: indexes outside the set, tail bits of a wrapped
 * buffer that every operation must leave alone, combining sets of different lengths in both
 * directions, and the process-wide save slots.
 */
#include "engine/util/bit_array.h"

#include <gtest/gtest.h>

#include <array>

namespace vdb {
namespace {

void Fill(TVdbBitArray& a, std::initializer_list<int32_t> set) {
  for (int32_t b : set) a.Set(b);
}

// Lists set bits through Test alone, so it never sees bits past bits().
std::vector<int32_t> SetBits(const TVdbBitArray& a) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < a.bits(); ++i) {
    if (a.Test(i)) out.push_back(i);
  }
  return out;
}

TEST(BitArrayTest, LayoutAndBitsOutsideTheSet) {
  TVdbBitArray a(10);
  EXPECT_EQ(a.byte_count(), 2);
  EXPECT_TRUE(a.owns_bytes());
  a.Set(0);
  a.Set(9);
  a.Set(12);
  a.Set(-1);
  // Bit 9 is bit 1 of byte 1, hence 0x02; bits 12 and -1 were dropped.
  EXPECT_EQ(a.bytes()[0], 0x01);
  EXPECT_EQ(a.bytes()[1], 0x02);
  EXPECT_FALSE(a.Test(12));
  EXPECT_FALSE(a.Test(-1));
  EXPECT_EQ(a.Count(), 2);
  a.Clear(9);
  a.Clear(12);
  EXPECT_EQ(SetBits(a), (std::vector<int32_t>{0}));
  EXPECT_EQ(TVdbBitArray(0).byte_count(), 0);
  EXPECT_EQ(TVdbBitArray(-3).bits(), 0);
}

// A wrapped set works on the caller's bytes and leaves bits of its last byte
// beyond its length alone, in every operation.
TEST(BitArrayTest, WrappedBytesKeepTheirTail) {
  // With 12 bits, the high nibble of byte 1 and all of byte 2 lie outside the set.
  std::array<uint8_t, 3> bytes = {0x00, 0xF0, 0xAA};
  TVdbBitArray a(bytes.data(), 12);
  EXPECT_FALSE(a.owns_bytes());
  EXPECT_EQ(a.Count(), 0);
  a.Set(3);
  a.Set(11);
  EXPECT_EQ(bytes[0], 0x08);
  // Bit 11 is bit 3 of byte 1, so the result is 0xF0 | 0x08.
  EXPECT_EQ(bytes[1], 0xF8);
  EXPECT_EQ(a.Count(), 2);
  a.ClearAll();
  EXPECT_EQ(bytes[0], 0x00);
  EXPECT_EQ(bytes[1], 0xF0);
  TVdbBitArray all(16);
  for (int i = 0; i < 16; ++i) all.Set(i);
  a.CopyFrom(all);
  // Only 12 of the 16 source bits are copied; the high nibble of byte 1 was already set.
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xFF);
  a.AndNot(all);
  EXPECT_EQ(bytes[1], 0xF0);
  EXPECT_EQ(bytes[2], 0xAA);
}

TEST(BitArrayTest, CombineOverTheShorterLength) {
  struct Case {
    const char* name;
    void (TVdbBitArray::*op)(const TVdbBitArray&);
    std::vector<int32_t> expected;
  };
  // this: 20 bits {1, 2, 9, 15, 19}; other: 10 bits {2, 3, 9}
  const Case cases[] = {
      {"And", &TVdbBitArray::And, {2, 9, 15, 19}},
      {"Or", &TVdbBitArray::Or, {1, 2, 3, 9, 15, 19}},
      {"AndNot", &TVdbBitArray::AndNot, {1, 15, 19}},
      {"CopyFrom", &TVdbBitArray::CopyFrom, {2, 3, 9, 15, 19}},
  };
  // Bits 15 and 19 lie beyond the 10-bit operand, so every operation leaves them as they were.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVdbBitArray a(20), b(10);
    Fill(a, {1, 2, 9, 15, 19});
    Fill(b, {2, 3, 9});
    (a.*c.op)(b);
    EXPECT_EQ(SetBits(a), c.expected);
    // The shorter set as target ignores the rest of the longer one.
    TVdbBitArray shorter(10), longer(20);
    Fill(shorter, {2, 3, 9});
    Fill(longer, {1, 2, 9, 15, 19});
    (shorter.*c.op)(longer);
    // Count must agree with the bits Test reports, so no tail bit may be counted.
    EXPECT_EQ(shorter.Count(), static_cast<int32_t>(SetBits(shorter).size()));
    // The 10-bit target's byte 1 may only carry bits 8 and 9, so it cannot exceed 0x03.
    EXPECT_LE(shorter.bytes()[1], 0x03);
  }
}

TEST(BitArrayTest, SaveSlots) {
  TVdbBitArray a(20);
  Fill(a, {4, 17});
  ASSERT_TRUE(a.SaveToSlot(3));
  a.ClearAll();
  a.Set(5);
  ASSERT_TRUE(a.RestoreFromSlot(3));
  EXPECT_EQ(SetBits(a), (std::vector<int32_t>{4, 17}));
  // The slot keeps its copy and serves another set of another length.
  TVdbBitArray b(8);
  // Restoring into 8 bits keeps only saved bit 4; bit 17 lies past the target.
  ASSERT_TRUE(b.RestoreFromSlot(3));
  EXPECT_EQ(SetBits(b), (std::vector<int32_t>{4}));

  TVdbBitArray::FreeSlot(3);
  EXPECT_FALSE(a.RestoreFromSlot(3));
  // Slot numbers outside 0..15 fail for saving and restoring alike.
  EXPECT_FALSE(a.SaveToSlot(16));
  EXPECT_FALSE(a.SaveToSlot(-1));
  EXPECT_FALSE(a.RestoreFromSlot(16));
}

}  // namespace
}  // namespace vdb
