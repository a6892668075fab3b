// Index file check. A sound index file has:
// - a header whose key size is the description's, whose geometry follows
//   from page and key size, and whose pages all lie in the file;
// - a tree of `height` levels under page 1: every leaf at the same depth,
//   leaves without children, inner pages with children in the file, the root
//   with 1 to 2 x order items (0 only as the empty root of height 1), every
//   other page with order to 2 x order items, no page reached twice;
// - keys in strictly ascending order by the table's comparison (segments,
//   then record number) when read in order;
// - a free list of pages outside the tree (each page's first word the next
//   free page negated), and no page that is in neither;
// - for a table: one key per record, built from the record's fields.
#include "engine/check/index_check.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/files/index/index_format.h"
#include "engine/table/index_keys.h"
#include "engine/util/byte_order.h"

namespace vdb {

namespace {

// One checker serves one index file, and Run drives it in order. Run checks the header, walks the
// tree from page 1 with Visit, which passes each key in ascending position to Emit, then walks the
// free list and, with a table, calls MatchRecords. The destructor closes handle_, so each early
// return of Run leaves no file open.
class IndexChecker {
 public:
  IndexChecker(TnvFileSystem* fs, const std::string& name, TVdbDataFile* table,
               TVdbCheckReport& report)
      : fs_(fs), name_(name), table_(table), report_(report) {}
  ~IndexChecker() {
    if (handle_ >= 0) fs_->FileClose(handle_);
  }

  void Run();

 private:
  void Fault(const std::string& where, const std::string& text) {
    report_.Fault(name_, where, text);
  }
  bool ReadPage(int32_t page, std::vector<uint8_t>& out);
  // In-order walk of the subtree under `page` at tree level `depth`.
  void Visit(int32_t page, int depth);
  void Emit(const uint8_t* key, int32_t page, int32_t item);
  // Whether keys of this index can be rebuilt from a record here.
  bool KeysBuildable(std::string& why) const;
  bool BuildKey(const uint8_t* record, int32_t n, uint8_t* key) const;
  void MatchRecords();

  TnvFileSystem* fs_;
  std::string name_;
  TVdbDataFile* table_;
  TVdbCheckReport& report_;
  int32_t handle_ = -1;
  TVdbIndexHeader hdr_;
  TVdbIndexDescription desc_;
  // The level handed to KeyRecordLess: 3 without a table, else the table's own level.
  int level_ = 3;
  std::vector<uint8_t> state_;  // per page: 0 unseen, 1 tree, 2 free
  // The key Emit saw last, key_size bytes long, against which the next key's order is checked.
  std::vector<uint8_t> prev_;
  bool have_prev_ = false;
  bool check_order_ = true;
  // Once set, further order faults are counted as broken order but not reported, so one displaced
  // key does not flood the report.
  bool order_broken_ = false;
  int64_t keys_ = 0;
  // Set by KeysBuildable. Without it keys are counted per record but never rebuilt and compared.
  bool match_ = false;
  // Sized record_count + 1 so that a record number indexes it directly; slot 0 stays unused.
  std::vector<int32_t> per_record_;  // keys per record number
  std::vector<uint8_t> record_;
  std::vector<uint8_t> expected_;
  // These two counters keep counting past 20 so that MatchRecords can state totals, while only the
  // first 20 faults are reported.
  int32_t extra_keys_ = 0;
  int32_t mismatches_ = 0;
};

// Page n lies at byte n x page_size, so page 3 of 1024-byte pages starts at 3072. Page 0 is the
// header. The int64_t product keeps large offsets from overflowing, and a short read answers
// false.
bool IndexChecker::ReadPage(int32_t page, std::vector<uint8_t>& out) {
  out.assign(static_cast<size_t>(hdr_.page_size), 0);
  return fs_->FileRead(handle_, out.data(), hdr_.page_size, int64_t{page} * hdr_.page_size) ==
         hdr_.page_size;
}

// Refuses indexes whose keys depend on something other than the record's own plain fields. `why`
// receives the reason that Run puts in its note.
bool IndexChecker::KeysBuildable(std::string& why) const {
  if (desc_.HasNoKeyFields()) {
    why = "the index has no key fields of its own";
    return false;
  }
  if (IsExpressionIndex(desc_)) {
    why = "an expression index (\"" + ExpressionText(desc_) + "\")";
    return false;
  }
  for (int i = 0; i < desc_.SegmentCount(); ++i) {
    const TVdbIndexSegment& s = desc_.segments[static_cast<size_t>(i)];
    if (SegmentIsVariable(s.field)) {
      why = "segment " + std::to_string(i + 1) + " takes the value of a variable";
      return false;
    }
    if (s.type == kKeyTypeMasterRecord) {
      why = "segment " + std::to_string(i + 1) + " holds the record number of a linked table";
      return false;
    }
    const int field = SegmentNumber(s.field);
    if (field < 1 || field > table_->field_count()) {
      why = "segment " + std::to_string(i + 1) + " names field " + std::to_string(field) +
            ", which the table does not have";
      return false;
    }
  }
  return true;
}

// The key the table object builds for a record from plain field segments.
bool IndexChecker::BuildKey(const uint8_t* record, int32_t n, uint8_t* key) const {
  // A key starts with the record number as a little-endian 32-bit value, followed by each segment
  // at its own length in order, and unused bytes stay zero. Segments that would run past the key
  // size answer false, so no comparison is made for that record.
  const int size = desc_.KeySize();
  std::memset(key, 0, static_cast<size_t>(size));
  le::PutI32(key, n);
  int pos = 4;
  for (int i = 0; i < desc_.SegmentCount(); ++i) {
    const TVdbIndexSegment& s = desc_.segments[static_cast<size_t>(i)];
    if (pos + s.length > size) return false;
    uint8_t* out = key + pos;
    pos += s.length;
    const int field = SegmentNumber(s.field);
    const int offset = FieldOffset(*table_, field);
    // A field without an offset leaves its segment as zeros.
    if (offset < 0) continue;
    const TVdbFieldDesc& f = table_->field(field);
    const uint8_t* value = record + offset;
    // String segments, and Blob segments longer than 10 bytes, go through the string segment
    // conversion. Other types are copied raw, up to the shorter of segment and stored field.
    if (s.type == kFtString || (s.type == kFtBlob && s.length > 10)) {
      PutStringSegment(out, s.length, GetStringSegment(value, f.storage()));
    } else if (s.type == kFtWideString) {
      PutWideSegment(out, s.length, GetWideSegment(value, f.storage()));
    } else {
      std::memcpy(out, value, static_cast<size_t>(std::min<int>(s.length, f.storage())));
    }
  }
  return true;
}

void IndexChecker::Emit(const uint8_t* key, int32_t page, int32_t item) {
  ++keys_;
  const std::string where = "page " + std::to_string(page) + ", item " + std::to_string(item);
  // KeyRecordLess is strict, so a key equal to the one before it is also out of order.
  if (check_order_ && have_prev_ &&
      !KeyRecordLess(desc_, level_, nullptr, prev_.data(), key, nullptr)) {
    if (!order_broken_)
      Fault(where, "keys out of order: the key of record " + std::to_string(le::GetI32(key)) +
                       " is not greater than the key before it (record " +
                       std::to_string(le::GetI32(prev_.data())) + ")");
    order_broken_ = true;
  }
  // The previous key is replaced even after an order fault, so each key is compared only with its
  // direct predecessor.
  std::memcpy(prev_.data(), key, prev_.size());
  have_prev_ = true;
  if (table_ == nullptr) return;
  const int32_t n = le::GetI32(key);
  // The record number in the first four bytes must name a record the table holds. Keys outside 1
  // to record_count are counted as extra, and only the first 20 are reported.
  if (n < 1 || n > table_->record_count()) {
    if (extra_keys_++ < 20)
      Fault(where, "extra key for record " + std::to_string(n) + ", which the table (" +
                       std::to_string(table_->record_count()) + " records) does not hold");
    return;
  }
  // Only a record's first key is rebuilt and compared. Later keys for the same record only raise
  // its count, which MatchRecords reports.
  if (per_record_[static_cast<size_t>(n)]++ != 0 || !match_) return;
  if (table_->ReadRecord(record_.data(), n) < 0) return;
  if (!BuildKey(record_.data(), n, expected_.data())) return;
  // Short-circuiting means mismatches_ counts only keys that differ, and only the first 20 are
  // reported.
  if (std::memcmp(expected_.data(), key, expected_.size()) != 0 && mismatches_++ < 20)
    Fault(where, "the key of record " + std::to_string(n) + " does not match the record's fields");
}

void IndexChecker::Visit(int32_t page, int depth) {
  const std::string where = At("page", page);
  if (page < 1 || page > hdr_.page_count) {
    Fault(where, "a tree link leads to page " + std::to_string(page) + ", outside pages 1 to " +
                     std::to_string(hdr_.page_count));
    return;
  }
  // The page is marked before it is read, so a link back to a page already in the tree, even one
  // that cannot be read, is reported as reached twice instead of being walked again.
  uint8_t& st = state_[static_cast<size_t>(page)];
  if (st != 0) {
    Fault(where, "page is reached twice in the tree");
    return;
  }
  st = 1;
  std::vector<uint8_t> buf;
  if (!ReadPage(page, buf)) {
    Fault(where, "page cannot be read");
    return;
  }
  TVdbIndexPage p(buf.data(), hdr_.item_size);
  const int32_t n = p.count();
  const bool root = page == 1;
  // Depth counts from 1 at the root, so with height 3 the pages at depth 3 are leaves.
  const bool leaf = depth == hdr_.height;
  // A count out of range stops this page: neither its children nor its keys are used.
  if (n < 0 || n > hdr_.max_items) {
    Fault(where, "page holds " + std::to_string(n) + " items; at most " +
                     std::to_string(hdr_.max_items) + " fit");
    return;
  }
  // Only the root of a height-1 tree may be empty. Any other page needs at least `order` items:
  // with order 10, a page of 7 items is faulted but still walked.
  if (root ? (n == 0 && hdr_.height > 1) : n < hdr_.order)
    Fault(where, (root ? std::string("the root") : std::string("page")) + " holds " +
                     std::to_string(n) + " items, fewer than " +
                     std::to_string(root ? 1 : hdr_.order));
  // n items carry n + 1 child links, and child i is walked before key i + 1, so keys reach Emit in
  // ascending position. Items are numbered from 1.
  for (int32_t i = 0; i <= n; ++i) {
    const int32_t child = p.child(i);
    if (leaf && child != 0) {
      Fault(where, "leaf item " + std::to_string(i) + " has child page " + std::to_string(child));
    } else if (!leaf && child == 0) {
      Fault(where, "inner item " + std::to_string(i) + " has no child page");
    } else if (!leaf) {
      Visit(child, depth + 1);
    }
    if (i < n) Emit(p.key(i + 1), page, i + 1);
  }
}

// Each record should have exactly one key. Missing and doubled keys are each reported for their
// first 20 records.
void IndexChecker::MatchRecords() {
  int32_t missing = 0;
  int32_t doubled = 0;
  for (int32_t n = 1; n <= table_->record_count(); ++n) {
    const int32_t k = per_record_[static_cast<size_t>(n)];
    if (k == 0 && missing++ < 20)
      Fault(At("record", n), "record " + std::to_string(n) + " has no key in the index");
    if (k > 1 && doubled++ < 20)
      Fault(At("record", n),
            "record " + std::to_string(n) + " has " + std::to_string(k) + " keys in the index");
  }
  // A kind of fault that occurred more than 20 times gets a note stating its total.
  for (auto [count, what] : {std::pair{missing, "records without a key"},
                             std::pair{doubled, "records with more than one key"},
                             std::pair{extra_keys_, "keys for records the table does not hold"},
                             std::pair{mismatches_, "keys that do not match their records"}})
    if (count > 20)
      report_.Note(name_, "",
                   std::to_string(count) + " " + what +
                       " in all; the first 20 are "
                       "listed");
}

void IndexChecker::Run() {
  // The file is opened read-only and shared, so the check can run beside other readers.
  handle_ = fs_->FileOpen(name_, fmOpenRead | fmShareDenyNone);
  if (handle_ < 0) {
    Fault("", "the index file cannot be opened");
    return;
  }
  int64_t size = 0;
  try {
    size = fs_->FileSize(handle_);
  } catch (const EInOutError&) {
    Fault("", "the size of the file cannot be read");
    return;
  }
  // The fixed part of the header is read first, since hdr_ and desc_ decoded from it size every
  // later read.
  uint8_t head[kHdrFixedSize] = {};
  if (fs_->FileRead(handle_, head, kHdrFixedSize, 0) != kHdrFixedSize) {
    Fault("header", "the file is shorter than an index header");
    return;
  }
  hdr_ = TVdbIndexHeader::Decode(head);
  desc_ = TVdbIndexDescription::Decode(head + kHdrDescription);
  desc_.NormalizeBlobSegments();
  if (table_ != nullptr) level_ = table_->level();
  report_.Checked(name_ + ": height " + std::to_string(hdr_.height) + ", " +
                  std::to_string(hdr_.page_count) + " pages of " + std::to_string(hdr_.page_size) +
                  " bytes, key size " + std::to_string(hdr_.key_size));
  // Without a matching key size, item layout and key comparison are unknown, so nothing further is
  // checked.
  if (hdr_.key_size != desc_.KeySize()) {
    Fault("header", "key size " + std::to_string(hdr_.key_size) +
                        " differs from the description's " + std::to_string(desc_.KeySize()));
    return;
  }
  // The geometry is recomputed from page and key size and must match what the header stores.
  const TVdbIndexGeometry g = IndexGeometry(hdr_.page_size, hdr_.key_size);
  if (!hdr_.IsConsistent() || g.item_size != hdr_.item_size || g.order != hdr_.order ||
      g.max_items != hdr_.max_items) {
    Fault("header", "the header's geometry is inconsistent (page size " +
                        std::to_string(hdr_.page_size) + ", item size " +
                        std::to_string(hdr_.item_size) + ", order " + std::to_string(hdr_.order) +
                        ", maximum " + std::to_string(hdr_.max_items) + ", height " +
                        std::to_string(hdr_.height) + ", pages " + std::to_string(hdr_.page_count) +
                        ")");
    return;
  }
  // The file must hold the header page plus page_count pages: 10 pages of 1024 bytes need at least
  // 11264 bytes.
  if (size < int64_t{hdr_.page_count + 1} * hdr_.page_size) {
    Fault("header", "the header claims " + std::to_string(hdr_.page_count) +
                        " pages but the file holds " + std::to_string(size / hdr_.page_size - 1));
    return;
  }
  std::vector<uint8_t> page0;
  if (!ReadPage(0, page0)) {
    Fault("header", "the header page cannot be read");
    return;
  }
  // The free list's first page is the 16-bit value in the last two bytes of the header page, and 0
  // means an empty list.
  const int32_t free_head = le::GetI16(page0.data() + hdr_.page_size - 2);

  state_.assign(static_cast<size_t>(hdr_.page_count) + 1, 0);
  prev_.assign(static_cast<size_t>(hdr_.key_size), 0);
  if (table_ != nullptr) {
    std::string why;
    match_ = KeysBuildable(why);
    if (!match_) report_.Note(name_, "", "keys are not compared with the records' fields: " + why);
    if (!table_->language().empty()) {
      for (int i = 0; i < desc_.SegmentCount(); ++i) {
        const uint8_t t = desc_.segments[static_cast<size_t>(i)].type;
        // A single String, WideString or Blob segment turns the order check off for the whole
        // index when the table has its own language.
        if (t == kFtString || t == kFtWideString || (t == kFtBlob)) check_order_ = false;
      }
      if (!check_order_)
        report_.Note(name_, "",
                     "key order is not checked: Strings order by the table's "
                     "language \"" +
                         table_->language() + "\"");
    }
    per_record_.assign(static_cast<size_t>(table_->record_count()) + 1, 0);
    record_.assign(static_cast<size_t>(table_->record_size()), 0);
    expected_.assign(static_cast<size_t>(hdr_.key_size), 0);
  }
  // A height of 0 means there is no tree, so every page must be on the free list.
  if (hdr_.height > 0) Visit(1, 1);

  int32_t free_pages = 0;
  // `prev` is the page whose link is being followed, so a bad first link is reported at the
  // header.
  for (int32_t page = free_head, prev = 0; page != 0;) {
    const std::string where = prev == 0 ? "header" : At("page", prev);
    if (page < 1 || page > hdr_.page_count) {
      Fault(where, "the free list is broken: it leads to page " + std::to_string(page));
      break;
    }
    uint8_t& st = state_[static_cast<size_t>(page)];
    // A state of 1 means the page is also in the tree, and 2 means the list came back to a page it
    // already passed.
    if (st != 0) {
      Fault(At("page", page), st == 1 ? "page is on the free list and in the tree"
                                      : "the free list runs in a circle");
      break;
    }
    st = 2;
    ++free_pages;
    std::vector<uint8_t> buf;
    if (!ReadPage(page, buf)) {
      Fault(At("page", page), "page cannot be read");
      break;
    }
    prev = page;
    // The first 16-bit word of a free page holds the next free page negated: -7 leads to page 7,
    // and 0 ends the list.
    page = -le::GetI16(buf.data());
  }
  // Page 0 is the header and is never marked, so the scan starts at 1.
  for (int32_t p = 1; p <= hdr_.page_count; ++p)
    if (state_[static_cast<size_t>(p)] == 0)
      Fault(At("page", p), "page is lost: neither in the tree nor on the free list");
  report_.Checked(name_ + ": " + std::to_string(keys_) + " keys, " + std::to_string(free_pages) +
                  " free pages");
  // The engine reads its record count estimates from the description: a
  // count that is not the tree's is damage, not a remark.
  if (keys_ != desc_.key_count)
    Fault("header", "the description counts " + std::to_string(desc_.key_count) +
                        " keys; the tree holds " + std::to_string(keys_));
  // MatchRecords runs last, when per_record_ holds the counts from the whole tree.
  if (table_ != nullptr) MatchRecords();
}

}  // namespace

void CheckIndex(TnvFileSystem* fs, const std::string& name, TVdbDataFile* table,
                TVdbCheckReport& report) {
  // The temporary checker lives until Run returns, and its destructor closes the file.
  IndexChecker(fs, name, table, report).Run();
}

}  // namespace vdb
