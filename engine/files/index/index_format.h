// The on-disk form of index files: header page, tree pages and the index
// description, with the rules that derive the page geometry from a key.
//
// Every integer is little-endian and is read and written byte by byte here,
// never through a struct, so the file reads the same on any host.
#pragma once

#include <array>
#include <cstdint>

#include "engine/util/byte_order.h"

namespace vdb {

// Geometry limits of an index file.
constexpr int kIndexMaxLevels = 20;        // tree levels a path can hold
constexpr int32_t kIndexMaxPages = 32767;  // page numbers are signed 16-bit
constexpr int kIndexMaxKeySize = 512;      // record number + segment bytes
constexpr int kIndexDescriptionSize = 57;
constexpr int kIndexSegments = 10;
constexpr int kIndexPageHeader = 4;  // leftmost child + item count

// Header page offsets.
constexpr int kHdrPageSize = 0;
constexpr int kHdrKeySize = 2;
constexpr int kHdrItemSize = 4;
constexpr int kHdrHeight = 6;
constexpr int kHdrPageCount = 8;
constexpr int kHdrOrder = 10;
constexpr int kHdrMaxItems = 12;
constexpr int kHdrDescription = 14;
constexpr int kHdrFixedSize = kHdrDescription + kIndexDescriptionSize;  // bytes 0..70

// Offsets inside the description.
constexpr int kDescOption = 50;
constexpr int kDescKeyCount = 51;
constexpr int kDescSpare = 55;

// Type codes the description cares about.
constexpr uint8_t kIndexTypeString = 1;
constexpr uint8_t kIndexTypeBlob = 11;
constexpr uint8_t kIndexTypeNoKeyMarker = 255;

struct TVdbIndexSegment {
  int16_t field = 0;  // 0 ends the list; -1 and >= 0 ascend, other negatives descend
  uint16_t length = 0;
  uint8_t type = 0;
};

// The 57-byte index description: key segments, comparison option, key count.
struct TVdbIndexDescription {
  std::array<TVdbIndexSegment, kIndexSegments> segments{};
  uint8_t option = 0;
  int32_t key_count = 0;
  std::array<uint8_t, 2> spare{};  // carried along unchanged

  void Encode(uint8_t* out) const;
  static TVdbIndexDescription Decode(const uint8_t* in);

  // Segments in use: those before the first with field 0.
  int SegmentCount() const;
  // 4 (record number) + the lengths of the segments in use.
  int KeySize() const;
  // The tenth segment marks an index without key fields of its own.
  bool HasNoKeyFields() const;
  void MarkNoKeyFields();
  // Blob segments longer than 10 bytes are keyed as strings.
  void NormalizeBlobSegments();
  static bool IsDescending(int16_t field) { return field < -1; }
};

// Page geometry derived from a key.
struct TVdbIndexGeometry {
  int32_t page_size = 0;
  int32_t key_size = 0;
  int32_t item_size = 0;
  int32_t order = 0;
  int32_t max_items = 0;
};

// Page size for a key: keys of 8 bytes (one 4-byte field) get small pages.
int32_t IndexPageSizeFor(int32_t key_size, int32_t index_page_size);
// Geometry of a page of page_size bytes holding keys of key_size bytes.
// order is 0 when the page cannot hold two items.
TVdbIndexGeometry IndexGeometry(int32_t page_size, int32_t key_size);

// The header fields of page 0 (the description is kept apart).
struct TVdbIndexHeader {
  int32_t page_size = 0;
  int32_t key_size = 0;
  int32_t item_size = 0;
  int32_t height = 0;
  int32_t page_count = 0;
  int32_t order = 0;
  int32_t max_items = 0;

  // Bytes 0..13.
  void Encode(uint8_t* out) const;
  static TVdbIndexHeader Decode(const uint8_t* in);
  // The fields agree with each other and with the format's limits.
  bool IsConsistent() const;
};

// A tree page in a buffer. Item i (1..n) is a child page and a key; the
// leftmost child is child 0.
class TVdbIndexPage {
 public:
  TVdbIndexPage(uint8_t* data, int32_t item_size) : data_(data), item_size_(item_size) {}

  int32_t count() const { return le::GetI16(data_ + 2); }
  void set_count(int32_t n) { le::PutI16(data_ + 2, n); }
  // Child 0 is the leftmost child; child i is the child of item i.
  int32_t child(int32_t i) const { return le::GetI16(i == 0 ? data_ : item(i)); }
  void set_child(int32_t i, int32_t page) { le::PutI16(i == 0 ? data_ : item(i), page); }
  uint8_t* item(int32_t i) const { return data_ + kIndexPageHeader + (i - 1) * item_size_; }
  uint8_t* key(int32_t i) const { return item(i) + 2; }
  uint8_t* data() const { return data_; }

 private:
  uint8_t* data_;
  int32_t item_size_;
};

}  // namespace vdb
