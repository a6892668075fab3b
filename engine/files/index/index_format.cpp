// Index file format.
//
// Invariants of a sound index file:
// - page 0 is the header; pages 1 .. page count are tree pages or free pages;
//   the file is at least (page count + 1) x page size bytes long;
// - the root is page 1; height 0 means no page has been used yet;
// - item size = key size + 2, max items = 2 x order, and the items of a full
//   page fit behind the 4-byte page header;
// - every page but the root holds order .. 2 x order items, all leaves lie at
//   depth height, and a free page's first word is the next free page negated.
#include "engine/files/index/index_format.h"

namespace vdb {

void TVdbIndexDescription::Encode(uint8_t* out) const {
  for (int i = 0; i < kIndexSegments; ++i) {
    uint8_t* p = out + i * 5;
    le::PutI16(p, segments[i].field);
    le::PutI16(p + 2, segments[i].length);
    p[4] = segments[i].type;
  }
  out[kDescOption] = option;
  le::PutI32(out + kDescKeyCount, key_count);
  out[kDescSpare] = spare[0];
  out[kDescSpare + 1] = spare[1];
}

TVdbIndexDescription TVdbIndexDescription::Decode(const uint8_t* in) {
  TVdbIndexDescription d;
  for (int i = 0; i < kIndexSegments; ++i) {
    const uint8_t* p = in + i * 5;
    d.segments[i].field = le::GetI16(p);
    d.segments[i].length = le::GetU16(p + 2);
    d.segments[i].type = p[4];
  }
  d.option = in[kDescOption];
  d.key_count = le::GetI32(in + kDescKeyCount);
  d.spare[0] = in[kDescSpare];
  d.spare[1] = in[kDescSpare + 1];
  return d;
}

int TVdbIndexDescription::SegmentCount() const {
  // An expression index keeps its expression text behind the first segment.
  if (segments[0].field == -1) return 1;
  int n = 0;
  while (n < kIndexSegments && segments[n].field != 0) ++n;
  return n;
}

int TVdbIndexDescription::KeySize() const {
  int size = 4;
  const int n = SegmentCount();
  for (int i = 0; i < n; ++i) size += segments[i].length;
  return size;
}

bool TVdbIndexDescription::HasNoKeyFields() const {
  const TVdbIndexSegment& s = segments[kIndexSegments - 1];
  return s.field == 0 && s.length == 0 && s.type == kIndexTypeNoKeyMarker;
}

void TVdbIndexDescription::MarkNoKeyFields() {
  segments[kIndexSegments - 1] = TVdbIndexSegment{0, 0, kIndexTypeNoKeyMarker};
}

void TVdbIndexDescription::NormalizeBlobSegments() {
  const int n = SegmentCount();
  for (int i = 0; i < n; ++i) {
    if (segments[i].field == -1) continue;
    if (segments[i].type == kIndexTypeBlob && segments[i].length > 10) {
      segments[i].type = kIndexTypeString;
    }
  }
}

int32_t IndexPageSizeFor(int32_t key_size, int32_t index_page_size) {
  if (key_size != 8) return index_page_size;
  return index_page_size > 4096 ? index_page_size / 8 : 512;
}

TVdbIndexGeometry IndexGeometry(int32_t page_size, int32_t key_size) {
  TVdbIndexGeometry g;
  g.page_size = page_size;
  g.key_size = key_size;
  g.item_size = key_size + 2;
  g.order = page_size > kIndexPageHeader ? ((page_size - kIndexPageHeader) / g.item_size) / 2 : 0;
  g.max_items = 2 * g.order;
  return g;
}

void TVdbIndexHeader::Encode(uint8_t* out) const {
  le::PutI16(out + kHdrPageSize, page_size);
  le::PutI16(out + kHdrKeySize, key_size);
  le::PutI16(out + kHdrItemSize, item_size);
  le::PutI16(out + kHdrHeight, height);
  le::PutI16(out + kHdrPageCount, page_count);
  le::PutI16(out + kHdrOrder, order);
  le::PutI16(out + kHdrMaxItems, max_items);
}

TVdbIndexHeader TVdbIndexHeader::Decode(const uint8_t* in) {
  TVdbIndexHeader h;
  // The page size is read unsigned so that pages up to 64 KB stay usable.
  h.page_size = le::GetU16(in + kHdrPageSize);
  h.key_size = le::GetI16(in + kHdrKeySize);
  h.item_size = le::GetI16(in + kHdrItemSize);
  h.height = le::GetI16(in + kHdrHeight);
  h.page_count = le::GetI16(in + kHdrPageCount);
  h.order = le::GetI16(in + kHdrOrder);
  h.max_items = le::GetI16(in + kHdrMaxItems);
  return h;
}

bool TVdbIndexHeader::IsConsistent() const {
  if (key_size < 4 || key_size > kIndexMaxKeySize) return false;
  if (item_size != key_size + 2) return false;
  if (order < 1 || max_items != 2 * order) return false;
  if (page_size < kHdrFixedSize + 2) return false;
  if (kIndexPageHeader + static_cast<int64_t>(max_items) * item_size > page_size) return false;
  if (height < 0 || height > kIndexMaxLevels) return false;
  if (page_count < 0 || page_count > kIndexMaxPages) return false;
  if (height == 0 && page_count != 0) return false;
  if (height > 0 && page_count < height) return false;
  return true;
}

}  // namespace vdb
