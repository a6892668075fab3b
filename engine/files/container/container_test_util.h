// Test helpers: a container read straight from its bytes, independently of
// the engine's own code, with every invariant of the format checked.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/files/container/compound_format.h"

namespace vdb {

// Result of ReadRawContainer: error keeps the first inconsistency found, files maps each full path
// (names joined by backslashes) to its content, and dirs lists directory paths in the order they
// are met.
struct RawContainer {
  std::string error;  // empty when the file is a consistent container
  int32_t pages = 0;
  int32_t counter = 0;
  std::map<std::string, std::string> files;  // "\dir\name" -> content
  std::vector<std::string> dirs;
};

namespace raw_detail {

struct Reader {
  std::vector<uint8_t> bytes;
  int32_t count = 0;
  std::vector<int32_t> table_pages;
  // After all chains are walked, each page must have been reached exactly once, or else carry
  // kCfTakenOut in the table.
  std::vector<int> owner;  // times each page was reached
  RawContainer* out = nullptr;

  // Only the first reason is kept; returning false lets callers return the result directly.
  bool Fail(const std::string& why) {
    if (out->error.empty()) out->error = why;
    return false;
  }
  const uint8_t* Page(int32_t p) { return bytes.data() + int64_t{p} * kCfPageSize; }
  // Entry n lies at byte kCfTableStart + 4n of the table, counted across the table pages in chain
  // order; pos / kCfPageSize selects which known table page holds it.
  bool Entry(int32_t n, int32_t& v) {
    int64_t pos = kCfTableStart + int64_t{4} * n;
    size_t idx = static_cast<size_t>(pos / kCfPageSize);
    if (n < 0 || n >= count || idx >= table_pages.size()) return Fail("entry out of table");
    v = GetLE32(Page(table_pages[idx]) + pos % kCfPageSize);
    return true;
  }
  // Walks links from first until kCfEndOfChain; pages < 0 accepts any length. Owner counts change
  // only once the whole chain has checked out.
  bool Chain(int32_t first, int64_t pages, std::vector<int32_t>& chain) {
    chain.clear();
    int32_t p = first;
    while (p != kCfEndOfChain) {
      if (p < 0 || p >= count) return Fail("chain leaves the file");
      // A chain longer than count pages must have revisited some page.
      if (static_cast<int64_t>(chain.size()) > count) return Fail("chain loops");
      chain.push_back(p);
      if (!Entry(p, p)) return false;
    }
    if (pages >= 0 && static_cast<int64_t>(chain.size()) != pages) {
      return Fail("chain length " + std::to_string(chain.size()) + " for " + std::to_string(pages) +
                  " pages");
    }
    for (int32_t q : chain) ++owner[q];
    return true;
  }
  // Joins chain pages up to size bytes, cutting the last page short; for example, size =
  // kCfPageSize + 10 takes one whole page and then 10 bytes.
  std::string Content(const std::vector<int32_t>& chain, int64_t size) {
    std::string s;
    for (size_t i = 0; i < chain.size() && static_cast<int64_t>(s.size()) < size; ++i) {
      int64_t n = std::min<int64_t>(kCfPageSize, size - static_cast<int64_t>(s.size()));
      s.append(reinterpret_cast<const char*>(Page(chain[i])), static_cast<size_t>(n));
    }
    return s;
  }
  // Each kCfEntrySize slot is one entry, and a slot with an empty name is skipped. The page count
  // rounds up, so a size of 0 needs an empty chain. Directories recurse with their own path as
  // prefix.
  bool Dir(const std::string& path, const std::string& content) {
    for (size_t at = 0; at + kCfEntrySize <= content.size(); at += kCfEntrySize) {
      TnvDirEntry e;
      e.Decode(reinterpret_cast<const uint8_t*>(content.data() + at));
      if (e.name.empty()) continue;
      std::vector<int32_t> chain;
      int64_t pages = (e.size + kCfPageSize - 1) / kCfPageSize;
      if (e.size < 0) return Fail("negative size");
      if (!Chain(e.first_page, pages, chain)) return false;
      std::string full = path + "\\" + e.name;
      if (e.IsDirectory()) {
        out->dirs.push_back(full);
        if (!Dir(full, Content(chain, e.size))) return false;
      } else {
        out->files[full] = Content(chain, e.size);
      }
    }
    return true;
  }
};

}  // namespace raw_detail

inline RawContainer ReadRawContainer(const std::string& path) {
  RawContainer out;
  raw_detail::Reader r;
  r.out = &out;
  std::ifstream in(path, std::ios::binary);
  r.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Page 0 holds the header and table start, and page 1 the root directory, so anything shorter
  // cannot be a container.
  if (r.bytes.size() < 2 * static_cast<size_t>(kCfPageSize)) {
    out.error = "short file";
    return out;
  }
  const uint8_t* h = r.bytes.data();
  // A bad signature is recorded, but checking goes on; error still reports it first.
  if (GetLEU32(h) != kCfSignature) out.error = "signature";
  r.count = out.pages = GetLE32(h + kCfOffPageCount);
  out.counter = GetLE32(h + kCfOffCounter);
  // A process killed between commits may leave pages it had taken beyond
  // the last committed page count; they belong to nothing.
  if (r.count < 2 || r.bytes.size() < static_cast<size_t>(r.count) * kCfPageSize) {
    r.Fail("file length " + std::to_string(r.bytes.size()) + " for " + std::to_string(r.count) +
           " pages");
    return out;
  }
  r.owner.assign(static_cast<size_t>(r.count), 0);
  // The table's own chain: each link lies in a table page already known.
  size_t needed =
      static_cast<size_t>((kCfTableStart + int64_t{4} * r.count + kCfPageSize - 1) / kCfPageSize);
  r.table_pages.push_back(0);
  // The link to the next table page is entry back(), which must already fall inside a table page
  // collected so far.
  while (r.table_pages.size() < needed) {
    int32_t next;
    if (!r.Entry(r.table_pages.back(), next)) return out;
    if (next < 0 || next >= r.count) {
      r.Fail("table chain");
      return out;
    }
    r.table_pages.push_back(next);
  }
  std::vector<int32_t> chain;
  // Walks the table chain again in full, so its pages are counted in owner.
  if (!r.Chain(0, -1, chain)) return out;
  if (chain.size() < needed) {
    r.Fail("table too short");
    return out;
  }
  int64_t root_size = GetLE32(h + kCfOffRootSize);
  // The root directory occupies at least one page even when its size is 0.
  int64_t root_pages = std::max<int64_t>(1, (root_size + kCfPageSize - 1) / kCfPageSize);
  if (!r.Chain(1, root_pages, chain)) return out;
  if (!r.Dir("", r.Content(chain, root_size))) return out;
  // The free chain may have any length; its pages count as reached.
  if (!r.Chain(GetLE32(h + kCfOffFreeHead), -1, chain)) return out;
  // Final sweep: a page reached twice is shared between chains, and a page never reached must be
  // marked taken out.
  for (int32_t p = 0; p < r.count; ++p) {
    int32_t e = 0;
    r.Entry(p, e);
    if (r.owner[p] > 1) r.Fail("page " + std::to_string(p) + " in two chains");
    if (r.owner[p] == 0 && e != kCfTakenOut) r.Fail("page " + std::to_string(p) + " lost");
  }
  return out;
}

}  // namespace vdb
