// Shared pieces of the index tests: key forms with their comparison routines,
// and a checker that reads an index file page by page and verifies the tree.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/files/index/btree.h"
#include "engine/files/index/index_format.h"

namespace vdb::testing {

// Keys are held as strings of key-size bytes: record number (4 bytes), then
// the segment bytes.

// One 4-byte integer segment (more key bytes are padding): by value, then
// by record number.
inline bool IntKeyLess(void*, const uint8_t* a, const uint8_t* b, uint8_t) {
  const int32_t va = le::GetI32(a + 4);
  const int32_t vb = le::GetI32(b + 4);
  if (va != vb) return va < vb;
  return le::GetI32(a) < le::GetI32(b);
}

inline std::string IntKey(int32_t value, int32_t record, int key_size = 8) {
  std::string k(static_cast<size_t>(key_size), '\0');
  le::PutI32(reinterpret_cast<uint8_t*>(k.data()), record);
  le::PutI32(reinterpret_cast<uint8_t*>(k.data()) + 4, value);
  return k;
}

// One String segment of size 50 (a short string, 51 bytes): by text, then
// by record number.
constexpr int kStringKeySize = 55;

inline bool StringKeyLess(void*, const uint8_t* a, const uint8_t* b, uint8_t) {
  const int la = a[4];
  const int lb = b[4];
  const int c = std::memcmp(a + 5, b + 5, static_cast<size_t>(la < lb ? la : lb));
  if (c != 0) return c < 0;
  if (la != lb) return la < lb;
  return le::GetI32(a) < le::GetI32(b);
}

inline std::string StringKey(const std::string& text, int32_t record) {
  std::string k(kStringKeySize, '\0');
  le::PutI32(reinterpret_cast<uint8_t*>(k.data()), record);
  const size_t n = text.size() < 50 ? text.size() : 50;
  k[4] = static_cast<char>(n);
  std::memcpy(k.data() + 5, text.data(), n);
  return k;
}

inline const uint8_t* Bytes(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

struct KeyOrder {
  TVdbKeyLess less;
  bool operator()(const std::string& a, const std::string& b) const {
    return less(nullptr, Bytes(a), Bytes(b), 0);
  }
};
using KeySet = std::set<std::string, KeyOrder>;

// Walks the whole file and checks every structural rule of the tree against
// the expected keys. The tree's buffers are written back first.
inline void ExpectSoundTree(TVdbBTree& tree, const KeySet& expected, TVdbKeyLess less) {
  ASSERT_EQ(tree.WriteHeader(true), 0);
  TVdbLowFile& f = tree.file();
  uint8_t head[kHdrFixedSize];
  ASSERT_EQ(f.Read(0, kHdrFixedSize, 0, head), 0);
  const TVdbIndexHeader h = TVdbIndexHeader::Decode(head);
  ASSERT_TRUE(h.IsConsistent());
  ASSERT_GE(f.Size(), (h.page_count + 1) * h.page_size);
  uint8_t fh[2];
  ASSERT_EQ(f.Read(h.page_size - 2, 2, 0, fh), 0);
  const int32_t free_head = le::GetI16(fh);
  EXPECT_EQ(free_head, tree.free_head());

  std::vector<uint8_t> seen(static_cast<size_t>(h.page_count) + 1, 0);
  std::vector<std::string> keys;
  std::vector<uint8_t> buf(static_cast<size_t>(h.page_size));
  // Depth-first walk with an explicit stack of (page, depth, next child).
  struct Frame {
    int32_t page;
    int depth;
    std::vector<uint8_t> data;
    int32_t next;  // child index to visit next; items are emitted between
  };
  std::vector<Frame> stack;
  bool ok = true;
  auto push = [&](int32_t page, int depth) {
    if (page < 1 || page > h.page_count || seen[static_cast<size_t>(page)] != 0) {
      ADD_FAILURE() << "page " << page << " out of range or reached twice";
      ok = false;
      return;
    }
    seen[static_cast<size_t>(page)] = 1;
    Frame fr{page, depth, std::vector<uint8_t>(static_cast<size_t>(h.page_size)), 0};
    if (f.Read(page * h.page_size, static_cast<uint16_t>(h.page_size), 0, fr.data.data()) != 0) {
      ADD_FAILURE() << "page " << page << " unreadable";
      ok = false;
      return;
    }
    TVdbIndexPage p(fr.data.data(), h.item_size);
    const int32_t n = p.count();
    const bool root = page == 1;
    if (root) {
      EXPECT_TRUE(n >= (h.height == 1 ? 0 : 1) && n <= h.max_items) << "root holds " << n;
    } else {
      EXPECT_TRUE(n >= h.order && n <= h.max_items) << "page " << page << " holds " << n;
    }
    if (n < 0 || n > h.max_items) {
      ok = false;
      return;
    }
    const bool leaf = depth == h.height;
    for (int32_t i = 0; i <= n; ++i) {
      if (leaf) {
        EXPECT_EQ(p.child(i), 0) << "leaf " << page << " has a child";
      } else if (p.child(i) == 0) {
        ADD_FAILURE() << "inner page " << page << " at depth " << depth << " lacks child " << i;
        ok = false;
        return;
      }
    }
    stack.push_back(std::move(fr));
  };
  if (h.height > 0) push(1, 1);
  while (ok && !stack.empty()) {
    Frame& fr = stack.back();
    TVdbIndexPage p(fr.data.data(), h.item_size);
    const int32_t n = p.count();
    const bool leaf = fr.depth == h.height;
    if (fr.next > n) {
      stack.pop_back();
      continue;
    }
    const int32_t i = fr.next++;
    if (i >= 1) keys.emplace_back(reinterpret_cast<const char*>(p.key(i)), h.key_size);
    if (!leaf) {
      const int32_t child = p.child(i);
      const int depth = fr.depth + 1;
      push(child, depth);
    }
  }
  ASSERT_TRUE(ok);
  for (size_t i = 1; i < keys.size(); ++i) {
    ASSERT_TRUE(less(nullptr, Bytes(keys[i - 1]), Bytes(keys[i]), 0))
        << "keys out of order at " << i;
  }
  ASSERT_EQ(keys.size(), expected.size());
  size_t i = 0;
  for (const std::string& k : expected) ASSERT_EQ(keys[i++], k) << "key " << i - 1;

  // Free pages lie outside the tree, and every page is in one or the other.
  int32_t page = free_head;
  int steps = 0;
  while (page != 0) {
    ASSERT_TRUE(page >= 2 && page <= h.page_count) << "free page " << page;
    ASSERT_EQ(seen[static_cast<size_t>(page)], 0) << "free page " << page << " is in use";
    seen[static_cast<size_t>(page)] = 2;
    ASSERT_LE(++steps, h.page_count);
    uint8_t w[2];
    ASSERT_EQ(f.Read(page * h.page_size, 2, 0, w), 0);
    page = -le::GetI16(w);
  }
  for (int32_t p = 1; p <= h.page_count; ++p) {
    EXPECT_NE(seen[static_cast<size_t>(p)], 0) << "page " << p << " is lost";
  }
}

}  // namespace vdb::testing
