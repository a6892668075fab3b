// TVdbBTree: a B-tree of fixed-length keys in an index file.
//
// The tree stores and moves key bytes; their order is the caller's comparison
// routine. One page per tree level is buffered (with a scratch entry at level
// 0 for siblings and new pages), so a search reads at most height pages and
// searches near the last one reuse the buffered path. Changed pages stay in
// their buffers until they are replaced, flushed or the tree closes.
//
// Results: 0 success, 1 not found / duplicate / at the end, negative error.
// error() then tells why: kTreeDamaged, kTreeIo or kTreeFull.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/files/fs/low_file.h"
#include "engine/files/index/index_format.h"

namespace vdb {

// Answers a < b for two keys of the tree's key size. option is the index
// description's comparison option, passed through unchanged.
using TVdbKeyLess = bool (*)(void* context, const uint8_t* a, const uint8_t* b, uint8_t option);

enum : int16_t {
  kTreeDamaged = 1,       // impossible header or page contents
  kTreeIo = 2,            // a page read or write failed
  kTreeFull = 3,          // no page number left for a split
  kTreeWriteRefused = 4,  // an earlier change failed half-way; reopen first
  kTreeNoMemory = 5,      // no page buffer, even after other trees gave theirs back
};

class TVdbBTree {
 public:
  TVdbBTree(TnvFileSystem* fs, TVdbKeyLess less, void* less_context);
  ~TVdbBTree();
  TVdbBTree(const TVdbBTree&) = delete;
  TVdbBTree& operator=(const TVdbBTree&) = delete;

  // Creates (or truncates) the file with an empty tree and keeps it open.
  // -1 when the page cannot hold two items and the header.
  int16_t Create(const std::string& name, uint8_t mode, int32_t page_size, int32_t key_size,
                 const TVdbIndexDescription& description);
  // Opens the file and reads the header, description and free-list head.
  // A file shorter than its header promises is kTreeDamaged; the tree stays
  // closed and the result is -1.
  int16_t Open(const std::string& name, uint8_t mode);
  // final: writes description and header and cuts the file after the last
  // page; otherwise writes the changed pages (and the header fields, when a
  // change of this tree moved them). Always releases the buffers and closes.
  int16_t Close(bool final);
  bool is_open() const { return open_; }

  int16_t Insert(const uint8_t* key);
  int16_t Delete(const uint8_t* key);
  // The first key not less than key.
  int16_t Search(const uint8_t* key, uint8_t* found);
  int16_t First(uint8_t* out);
  int16_t Last(uint8_t* out);
  // The smallest key greater than / the largest key less than key.
  int16_t Next(const uint8_t* key, uint8_t* out);
  int16_t Prior(const uint8_t* key, uint8_t* out);
  // No key stored (also true for a tree that was never grown).
  bool IsEmpty();

  // Writes the changed pages back.
  int16_t WritePages();
  // Writes the changed pages, then the header fields, the free-list head and
  // (with_description) the description.
  int16_t WriteHeader(bool with_description);
  // Rewrites the description in page 0; skip_segments leaves its first 50
  // bytes as they are in the file.
  int16_t WriteDescription(bool skip_segments);
  // Forgets the buffered pages and reads header, description and free-list
  // head again, taking in what another process changed.
  int16_t Reload();
  // Makes what was written durable.
  int16_t Sync();
  // Writes back and frees every page buffer (memory pressure).
  void ReleaseBuffers();

  // Writes the header whenever the tree took a new page (multi-user use).
  void set_write_header_on_growth(bool on) { write_header_on_growth_ = on; }

  int16_t error() const { return error_; }
  void ClearError() { error_ = 0; }
  const TVdbIndexHeader& header() const { return hdr_; }
  int32_t free_head() const { return free_head_; }
  TVdbIndexDescription& description() { return description_; }
  const TVdbIndexDescription& description() const { return description_; }
  TVdbLowFile& file() { return file_; }
  // Page buffers currently allocated.
  int buffered_pages() const;

  // Makes the next count page-buffer allocations fail as when memory is
  // exhausted, so the release of other trees' buffers can be exercised.
  static void FailPageAllocationsForTest(int count);

 private:
  struct Level {
    int32_t page = 0;  // 0: holds no page
    int32_t pos = 0;   // child taken / item found on the last path
    bool dirty = false;
    std::unique_ptr<uint8_t[]> buf;
  };

  TVdbIndexPage PageAt(int level) {
    return TVdbIndexPage(levels_[level].buf.get(), hdr_.item_size);
  }
  int16_t Fail(int16_t error);
  bool EnsureBuffer(int level);
  bool WriteLevel(int level);
  bool WriteAllLevels();
  void DropLevels();
  bool Load(int level, int32_t page, int tree_level);
  bool Claim(int level, int32_t page);
  bool CheckPage(int level, int tree_level);
  bool FreeLink(int32_t page, int32_t* next);
  bool ReadHeaderPage();
  bool WriteHeaderFields();
  int32_t BinarySearch(int level, const uint8_t* key, bool* equal);
  int16_t Find(const uint8_t* key, int* found_level);
  bool DescendEdge(int from_level, bool leftmost);
  int16_t AfterPath(uint8_t* out);
  // The neighbour of key within the leaf of the last path, when key is the
  // item that path ended at; false when a search is needed.
  bool StepInLeaf(const uint8_t* key, bool forward, uint8_t* out);
  int16_t BeforePath(int32_t leaf_item, uint8_t* out);
  void CopyKey(int level, int32_t i, uint8_t* out);
  bool NewPage(int32_t* page);
  void FreePage(int level);
  bool RoomForSplits(int needed);
  int16_t InsertAt(int level);
  int FixUnderflow(int level);
  bool ShrinkRoot();
  void RemoveItem(int level, int32_t i);
  int16_t BeginWrite();
  int16_t EndWrite(int16_t result);
  void FreeBuffers();

  static void ReleaseOthers(TVdbBTree* except);

  TVdbLowFile file_;
  TVdbKeyLess less_;
  void* less_context_;
  bool open_ = false;
  int16_t error_ = 0;
  bool write_failed_ = false;
  bool write_header_on_growth_ = false;
  bool header_dirty_ = false;
  bool changing_ = false;  // a change is under way in the buffers
  // levels_[height] holds the leaf the last search or step ended in, at the
  // item it answered: a walk's next step within that leaf needs no search.
  bool leaf_path_ = false;
  bool grew_ = false;  // the change took a new page
  TVdbIndexHeader hdr_;
  int32_t free_head_ = 0;
  TVdbIndexDescription description_;
  std::array<Level, kIndexMaxLevels + 1> levels_;
  // Room for max_items + 1 items while a page splits.
  std::vector<uint8_t> split_;
  std::vector<uint8_t> item_;
  // Held by the owner's operations; another tree that runs out of memory
  // only releases this tree's buffers when it can take it.
  std::recursive_mutex busy_;
};

}  // namespace vdb
