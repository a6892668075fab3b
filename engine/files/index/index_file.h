// TIndexFile: one index of a table, as a B-tree file.
//
// It holds the index description, builds the file name, brackets every
// operation with the table's lock callbacks, keeps the key count and reports
// tree failures (90 writing, 91 reading) with the index file name. The order
// of keys is the table's comparison routine.
//
// Results: 0 success, 1 not found / duplicate / at the end, negative error.
#pragma once

#include <cstdint>
#include <string>

#include "engine/files/index/btree.h"
#include "engine/files/index/index_format.h"
#include "engine/util/error_sink.h"

namespace vdb {

// Engine error numbers this file reports.
enum : int16_t {
  kEngIndexKeyTooLong = 11,  // "Index key size must not exceed 512 bytes"
  kEngIndexWrite = 90,       // "Error while writing index"
  kEngIndexRead = 91,        // "Error while reading index"
};

// The table object's side of an index.
struct TIndexCallbacks {
  // Takes the table lock for reading or writing: 0 or a negative code.
  int16_t (*lock)(void* context, bool write) = nullptr;
  void (*unlock)(void* context, bool write) = nullptr;
  void* lock_context = nullptr;
  TVdbKeyLess key_less = nullptr;
  void* compare_context = nullptr;
  TVdbErrorSink* errors = nullptr;
};

class TIndexFile {
 public:
  static constexpr size_t kMaxNameLength = 44;

  TIndexFile(TnvFileSystem* fs, const TIndexCallbacks& callbacks);
  TIndexFile(const TIndexFile&) = delete;
  TIndexFile& operator=(const TIndexFile&) = delete;

  // The directory (empty: the file system's root) and the file name with its
  // extension. A name longer than 44 characters is refused.
  bool SetFileName(const std::string& dir, const std::string& name);
  const std::string& name() const { return name_; }
  std::string FullName() const;
  // Mode for opening an existing index (creating is always exclusive).
  void set_open_mode(uint8_t mode) { open_mode_ = mode; }
  void set_cipher_key(int32_t key) { cipher_key_ = key; }
  int32_t cipher_key() const { return cipher_key_; }
  // Writes the header whenever the tree takes a new page (multi-user use).
  void set_write_header_on_growth(bool on) { tree_.set_write_header_on_growth(on); }

  // The description the keys are built from. Setting it while open also
  // changes what WriteDescription writes.
  void SetDescription(const TVdbIndexDescription& description);
  const TVdbIndexDescription& description() const { return description_; }
  bool no_key_fields() const { return description_.HasNoKeyFields(); }
  int32_t key_size() const { return description_.KeySize(); }

  // Creates the file with the page size for its key and leaves it open.
  int16_t CreateIndex(int32_t index_page_size);
  int16_t OpenIndex();
  // final: description, header and truncation; otherwise the pages only.
  int16_t CloseIndex(bool final);
  bool is_open() const { return opened_; }

  // Insert under the write lock, or (the second form) under the read lock.
  int16_t InsertKey(const uint8_t* key);
  int16_t InsertKeyReadLocked(const uint8_t* key);
  int16_t DeleteKey(const uint8_t* key);
  // The first key not less than key, into found.
  int16_t FindKey(const uint8_t* key, uint8_t* found);
  int16_t FirstKey(uint8_t* out);
  int16_t LastKey(uint8_t* out);
  int16_t NextKey(const uint8_t* key, uint8_t* out);
  int16_t PriorKey(const uint8_t* key, uint8_t* out);

  // Rewrites the description in page 0 (skip_segments: from the option on).
  int16_t WriteDescription(bool skip_segments);
  // Writes the changed pages, the header and the description.
  int16_t WriteHeader();
  // Takes in what another process changed in the file.
  int16_t Reload();
  // Makes what was written durable.
  int16_t Sync();

  int32_t KeyCount() const;
  void SetKeyCount(int32_t count);

  TVdbBTree& tree() { return tree_; }

 private:
  enum class Op { kRead, kWrite, kInsertReadLocked };
  template <typename F>
  int16_t Run(Op op, bool allow_empty, F&& run);
  int16_t Report(int16_t code);

  TIndexCallbacks cb_;
  TVdbBTree tree_;
  std::string dir_;
  std::string name_;
  uint8_t open_mode_ = fmOpenReadWrite | fmShareDenyNone;
  int32_t cipher_key_ = 0;
  TVdbIndexDescription description_;
  bool opened_ = false;
};

}  // namespace vdb
