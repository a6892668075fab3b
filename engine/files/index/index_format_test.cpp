/*
 * Checks the index format helpers against worked figures: the page geometry derived from a key, a
 * byte-exact round trip of the 57-byte description, segment counting with the descending and
 * no-key markers, and the header's consistency rules, each broken by one change at a time.
 */
#include "engine/files/index/index_format.h"

#include <gtest/gtest.h>

namespace vdb {
namespace {

// The expected rows fit item_size = key_size + 2 (the child page number), max_items = the items
// that fit after the 4-byte page header rounded down to even, and order = max_items / 2; for
// example (512 - 4) / 10 = 50 items, order 25, while (4096 - 4) / 57 = 71 is kept as 70.
TEST(IndexGeometryTest, OrderFigures) {
  struct Case {
    int key_size;
    int index_page_size;
    int page_size, item_size, order, max_items;
  } cases[] = {
      {8, 4096, 512, 10, 25, 50},    // one 4-byte field: small pages
      {8, 8192, 1024, 10, 51, 102},  // larger configured pages: one eighth
      {55, 4096, 4096, 57, 35, 70},  // a String field of size 50
      {512, 4096, 4096, 514, 3, 6},
  };
  for (const Case& c : cases) {
    const int32_t page = IndexPageSizeFor(c.key_size, c.index_page_size);
    const TVdbIndexGeometry g = IndexGeometry(page, c.key_size);
    EXPECT_EQ(g.page_size, c.page_size) << c.key_size;
    EXPECT_EQ(g.item_size, c.item_size) << c.key_size;
    EXPECT_EQ(g.order, c.order) << c.key_size;
    EXPECT_EQ(g.max_items, c.max_items) << c.key_size;
  }
  // 1031 bytes leave 1027 after the page header, one byte short of two 514-byte items, so order
  // falls to 0.
  EXPECT_EQ(IndexGeometry(2 * 514 + 3, 512).order, 0);  // no room for two items
}

TEST(IndexDescriptionTest, RoundTripKeepsEveryByte) {
  uint8_t raw[kIndexDescriptionSize];
  // 37 is odd, so the 57 bytes are all distinct and a field decoded into the wrong place would
  // show.
  for (int i = 0; i < kIndexDescriptionSize; ++i) raw[i] = static_cast<uint8_t>(i * 37 + 11);
  uint8_t again[kIndexDescriptionSize];
  TVdbIndexDescription::Decode(raw).Encode(again);
  EXPECT_EQ(0, memcmp(raw, again, sizeof raw));
}

TEST(IndexDescriptionTest, KeySizeAndMarkers) {
  TVdbIndexDescription d;
  d.segments[0] = {3, 51, kIndexTypeString};
  d.segments[1] = {-5, 4, 16};  // descending
  d.segments[3] = {7, 100, 1};  // behind the terminator: ignored
  EXPECT_EQ(d.SegmentCount(), 2);
  EXPECT_EQ(d.KeySize(), 4 + 51 + 4);
  EXPECT_TRUE(TVdbIndexDescription::IsDescending(-5));
  EXPECT_FALSE(TVdbIndexDescription::IsDescending(-1));
  EXPECT_FALSE(d.HasNoKeyFields());
  d.MarkNoKeyFields();
  EXPECT_TRUE(d.HasNoKeyFields());

  TVdbIndexDescription blob;
  blob.segments[0] = {2, 11, kIndexTypeBlob};
  blob.segments[1] = {4, 10, kIndexTypeBlob};
  blob.NormalizeBlobSegments();
  EXPECT_EQ(blob.segments[0].type, kIndexTypeString);
  EXPECT_EQ(blob.segments[1].type, kIndexTypeBlob);

  // An expression index keeps its text behind the first segment.
  TVdbIndexDescription expr;
  expr.segments[0] = {-1, 21, kIndexTypeString};
  expr.segments[1] = {0x6261, 0x6463, 'e'};
  EXPECT_EQ(expr.KeySize(), 25);
}

TEST(IndexHeaderTest, ConsistencyRules) {
  TVdbIndexHeader h;
  h.page_size = 512;
  h.key_size = 8;
  h.item_size = 10;
  h.order = 25;
  h.max_items = 50;
  EXPECT_TRUE(h.IsConsistent());
  uint8_t raw[kHdrDescription];
  h.Encode(raw);
  TVdbIndexHeader back = TVdbIndexHeader::Decode(raw);
  EXPECT_EQ(back.order, 25);
  EXPECT_EQ(back.page_size, 512);

  auto broken = [&](auto change) {
    TVdbIndexHeader b = h;
    change(b);
    return !b.IsConsistent();
  };
  EXPECT_TRUE(broken([](TVdbIndexHeader& b) { b.item_size = 11; }));
  EXPECT_TRUE(broken([](TVdbIndexHeader& b) { b.max_items = 49; }));
  // 26 orders mean 52 items of 10 bytes, which need 524 bytes, more than the 512-byte page.
  EXPECT_TRUE(broken([](TVdbIndexHeader& b) { b.order = 26, b.max_items = 52; }));  // no room
  EXPECT_TRUE(broken([](TVdbIndexHeader& b) { b.height = 21; }));
  EXPECT_TRUE(broken([](TVdbIndexHeader& b) { b.page_count = 3; }));  // height 0
  EXPECT_TRUE(broken([](TVdbIndexHeader& b) { b.height = 3, b.page_count = 2; }));
  EXPECT_TRUE(broken([](TVdbIndexHeader& b) { b.key_size = 3, b.item_size = 5; }));
  EXPECT_FALSE(broken([](TVdbIndexHeader& b) { b.height = 2, b.page_count = 3; }));
}

}  // namespace
}  // namespace vdb
