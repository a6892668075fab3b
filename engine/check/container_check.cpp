// Container check. Invariants of a sound container, as checked here:
// - page 0 carries the signature and a version no newer than 1; the file is
//   at least page count x 8192 bytes long;
// - the allocation table's own chain starts at page 0 and covers
//   1024 + 4 x page count bytes; the root's chain starts at page 1;
// - every chain ends with -1 after exactly the pages its size needs (the
//   root keeps page 1 even when empty), and every link names a page below
//   the page count;
// - every page below the page count is in exactly one chain or on the free
//   list (a page marked "taken out" may be in none);
// - a used directory entry has a terminated name without "\" or ":", unique
//   in its directory without regard to case, a size of 0 or more, and first
//   page -1 exactly when it has no page.
#include "engine/check/container_check.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <vector>

#include "engine/files/container/compound_format.h"
#include "engine/files/container/page_store.h"

namespace vdb {

namespace {

// Bounds the recursion of Directory into subdirectories.
constexpr int kMaxDirectoryDepth = 64;

// ASCII case folding for the duplicate-name test, so "A.dat" and "a.DAT" collide.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Rounds a byte size up to whole 8192-byte pages: 0 gives 0, 1 gives 1, 8192 gives 1 and 8193
// gives 2.
int64_t PagesFor(int64_t size) {
  return (size + kCfPageSize - 1) / kCfPageSize;
}

// One pass over one container. Run reads the header, learns the allocation table, then claims
// pages for owners through Walk and the free-list loop. A second claim on a page is a fault, and a
// page left unclaimed is lost. Inner files whose chains and lengths are right collect in files_
// and become the image.
class Walker {
 public:
  Walker(TnvFileSystem* os, int32_t handle, const std::string& path, TVdbCheckReport& report)
      : os_(os), handle_(handle), path_(path), report_(report) {}

  std::unique_ptr<TVdbContainerImage> Run();

 private:
  void Fault(const std::string& position, const std::string& text) {
    report_.Fault(path_, position, text);
  }
  bool ReadPage(int32_t page, uint8_t* out);
  bool HotJournal();
  bool LoadTable();
  int32_t Entry(int32_t page) const { return entries_[static_cast<size_t>(page)]; }
  // Walks a chain and claims its pages for `owner`. False when the chain is
  // broken (a fault has been reported); `pages` then holds what was walked.
  bool Walk(int32_t first, const std::string& owner, std::vector<int32_t>& pages);
  bool CheckLength(const std::string& owner, const std::vector<int32_t>& pages, int64_t wanted,
                   bool at_least);
  std::string Content(const std::vector<int32_t>& pages, int64_t size);
  void Directory(const std::string& dir, const std::string& content, int depth);

  TnvFileSystem* os_;
  int32_t handle_;
  std::string path_;
  TVdbCheckReport& report_;
  int64_t file_size_ = 0;
  int32_t page_count_ = 0;
  int32_t root_size_ = 0;
  int32_t free_head_ = 0;
  // Page 0 with the lock bytes left at zero. It also seeds the bytes of the allocation table.
  std::vector<uint8_t> page0_;
  // One allocation-table entry per page: the next page of its chain, kCfEndOfChain, or a marker
  // such as kCfTakenOut.
  std::vector<int32_t> entries_;
  std::vector<int> owner_;  // per page: 0 none, else index + 1 into owners_
  // Chain names in claim order; a chain's id is its position plus one.
  std::vector<std::string> owners_;
  std::vector<TVdbContainerImage::InnerFile> files_;
};

bool Walker::ReadPage(int32_t page, uint8_t* out) {
  const int64_t at = int64_t{page} * kCfPageSize;
  if (page == 0) {
    // Bytes 768 to 1023 of page 0 hold other processes' locks; never read.
    std::memset(out, 0, kCfPageSize);
    // Two reads skip the lock region: bytes before kCfLockFirst and from kCfUnreadEnd to the page
    // end. The gap between them stays zero.
    return os_->FileRead(handle_, out, kCfLockFirst, 0) == kCfLockFirst &&
           os_->FileRead(handle_, out + kCfUnreadEnd, kCfPageSize - kCfUnreadEnd, kCfUnreadEnd) ==
               kCfPageSize - kCfUnreadEnd;
  }
  // A short read, such as a page past the end of the file, answers false.
  return os_->FileRead(handle_, out, kCfPageSize, at) == kCfPageSize;
}

// A journal stays beside a container in use, its header cleared after each
// commit; only one whose header still carries the magic holds a commit the
// next opening finishes or rolls back.
bool Walker::HotJournal() {
  const int32_t jh = os_->FileOpen(TnvPageStore::JournalName(path_), fmOpenRead);
  // With no journal beside the container, nothing is pending.
  if (jh < 0) return false;
  uint8_t magic[8] = {};
  const int32_t n = os_->FileRead(jh, magic, 8, 0);
  os_->FileClose(jh);
  // A failed read (n < 0) counts as hot, so the note is given when in doubt. A journal shorter
  // than 8 bytes counts as cold.
  return n < 0 || (n == 8 && TnvPageStore::IsJournalMagic(magic));
}

// The table's chain: the link of each table page lies in a table page
// already known, so the chain is learnt page by page.
bool Walker::LoadTable() {
  // The table needs 1024 bytes before its entries plus 4 per page. With 3000 pages that is 1024 +
  // 12000 = 13024 bytes, which is 2 pages.
  const int64_t table_size = kCfTableStart + int64_t{4} * page_count_;
  const size_t needed = static_cast<size_t>(PagesFor(table_size));
  std::vector<int32_t> table_pages{0};
  std::vector<uint8_t> bytes(page0_);
  // Answers false while the page holding the entry has not been read yet. The entry of page 2000
  // sits at byte 1024 + 8000 = 9024, in the second table page.
  auto entry_known = [&](int32_t page, int32_t& value) {
    const int64_t pos = kCfTableStart + int64_t{4} * page;
    const size_t index = static_cast<size_t>(pos / kCfPageSize);
    if (index >= table_pages.size()) return false;
    value = GetLE32(&bytes[index * kCfPageSize + static_cast<size_t>(pos % kCfPageSize)]);
    return true;
  };
  // Stops a chain that loops back into table pages already read.
  std::set<int32_t> seen{0};
  while (table_pages.size() < needed) {
    const int32_t last = table_pages.back();
    int32_t next = 0;
    if (!entry_known(last, next)) {
      Fault(At("page", last),
            "the allocation table's link of this page lies beyond the table "
            "pages read so far; the table cannot be read");
      return false;
    }
    if (next < 0 || next >= page_count_ || seen.count(next) != 0) {
      Fault(At("page", last), "the allocation table's own chain is broken here (link " +
                                  std::to_string(next) + "); the table cannot be read");
      return false;
    }
    std::vector<uint8_t> page(kCfPageSize);
    if (!ReadPage(next, page.data())) {
      Fault(At("page", next), "allocation table page lies beyond the end of the file");
      return false;
    }
    bytes.insert(bytes.end(), page.begin(), page.end());
    table_pages.push_back(next);
    seen.insert(next);
  }
  entries_.resize(static_cast<size_t>(page_count_));
  // Once the needed pages are read, every entry below the page count lies in them, so
  // entry_known's result needs no check here.
  for (int32_t p = 0; p < page_count_; ++p) entry_known(p, entries_[static_cast<size_t>(p)]);
  return true;
}

// Each call takes a fresh owner id, even if the chain breaks at once. A page already carrying this
// id is a loop; another id is a page shared with an earlier chain. A chain starting at
// kCfEndOfChain claims nothing and succeeds.
bool Walker::Walk(int32_t first, const std::string& owner, std::vector<int32_t>& pages) {
  pages.clear();
  owners_.push_back(owner);
  const int id = static_cast<int>(owners_.size());
  int32_t page = first;
  // Says where the bad link was read, for the fault text.
  std::string from = "its first page";
  while (page != kCfEndOfChain) {
    if (page < 0 || page >= page_count_) {
      Fault(pages.empty() ? "" : At("page", pages.back()),
            "the chain of " + owner + " leaves the container: " + from + " is " +
                std::to_string(page) + ", the page count " + std::to_string(page_count_));
      return false;
    }
    int& o = owner_[static_cast<size_t>(page)];
    if (o != 0) {
      Fault(At("page", page), o == id
                                  ? "the chain of " + owner + " runs in a circle"
                                  : "page is in two chains: " + owners_[o - 1] + " and " + owner);
      return false;
    }
    o = id;
    pages.push_back(page);
    from = "the link of page " + std::to_string(page);
    page = Entry(page);
  }
  return true;
}

bool Walker::CheckLength(const std::string& owner, const std::vector<int32_t>& pages,
                         int64_t wanted, bool at_least) {
  const int64_t have = static_cast<int64_t>(pages.size());
  // at_least lets a chain hold extra pages. Run uses it only for the allocation table.
  if (have == wanted || (at_least && have > wanted)) return true;
  Fault("", "the chain of " + owner + " has " + std::to_string(have) + " pages; its size needs " +
                std::to_string(wanted));
  return false;
}

std::string Walker::Content(const std::vector<int32_t>& pages, int64_t size) {
  std::string s;
  std::vector<uint8_t> page(kCfPageSize);
  // Stops at the first unreadable page, so the answer can be shorter than size, and Directory then
  // sees fewer entries.
  for (size_t i = 0; i < pages.size() && static_cast<int64_t>(s.size()) < size; ++i) {
    if (!ReadPage(pages[i], page.data())) {
      Fault(At("page", pages[i]), "directory page lies beyond the end of the file");
      break;
    }
    const int64_t n = std::min<int64_t>(kCfPageSize, size - static_cast<int64_t>(s.size()));
    s.append(reinterpret_cast<const char*>(page.data()), static_cast<size_t>(n));
  }
  return s;
}

void Walker::Directory(const std::string& dir, const std::string& content, int depth) {
  const std::string dir_name = dir.empty() ? "the root directory" : "directory " + dir;
  if (content.size() % kCfEntrySize != 0)
    Fault("", dir_name + " is " + std::to_string(content.size()) +
                  " bytes long, not a whole number of 109-byte entries");
  std::set<std::string> names;
  for (size_t at = 0, i = 0; at + kCfEntrySize <= content.size(); at += kCfEntrySize, ++i) {
    const auto* raw = reinterpret_cast<const uint8_t*>(content.data() + at);
    const std::string position = "entry " + std::to_string(i) + " of " + dir_name;
    TnvDirEntry e;
    e.Decode(raw);
    if (e.name.empty()) continue;  // a free entry
    // Checks the raw bytes rather than the decoded name: a zero must occur within the first
    // kCfMaxName + 1 bytes.
    if (std::memchr(raw, 0, kCfMaxName + 1) == nullptr) {
      Fault(position, "name is not terminated within 80 bytes");
      continue;
    }
    // Full paths begin at the root with "\", as in "\sub\a.dat". They name owners in faults and
    // become the image's paths.
    const std::string full = dir + "\\" + e.name;
    if (e.name.find_first_of("\\:") != std::string::npos)
      Fault(position, "name \"" + e.name + "\" holds a path delimiter");
    // A duplicate is reported, but its chain is still walked and claimed.
    if (!names.insert(Lower(e.name)).second)
      Fault(position, "name \"" + e.name + "\" appears twice in " + dir_name);
    if (e.size < 0) {
      Fault(position, "\"" + e.name + "\" has a negative size");
      continue;
    }
    // kCfEndOfChain with size 0 is an empty chain, which CheckLength accepts as 0 pages.
    if (e.first_page < 0 && e.first_page != kCfEndOfChain) {
      Fault(position, "\"" + e.name + "\" has first page " + std::to_string(e.first_page));
      continue;
    }
    std::vector<int32_t> pages;
    const std::string owner = "\"" + full + "\"";
    // A broken chain or a wrong page count keeps the entry out of files_. The image therefore
    // lists only whole chains, and its reads never run past a chain's end.
    if (!Walk(e.first_page, owner, pages)) continue;
    if (!CheckLength(owner, pages, PagesFor(e.size), false)) continue;
    if (e.IsDirectory()) {
      if (depth >= kMaxDirectoryDepth) {
        Fault(position, "directories nest deeper than " + std::to_string(kMaxDirectoryDepth));
        continue;
      }
      report_.Checked("container directory " + full);
      Directory(full, Content(pages, e.size), depth + 1);
    } else {
      files_.push_back({full, e.size, pages});
    }
  }
}

std::unique_ptr<TVdbContainerImage> Walker::Run() {
  try {
    // FileSize signals failure by throwing EInOutError, not through its result.
    file_size_ = os_->FileSize(handle_);
  } catch (const EInOutError&) {
    report_.CannotOpen(path_, "the size of the file cannot be read");
    return nullptr;
  }
  page0_.assign(kCfPageSize, 0);
  // The file must hold a full first page before any header field is read.
  if (file_size_ < kCfPageSize || !ReadPage(0, page0_.data())) {
    report_.CannotOpen(path_, "the file is too short to be a container");
    return nullptr;
  }
  const uint8_t* h = page0_.data();
  if (GetLEU32(h + kCfOffSignature) != kCfSignature) {
    report_.CannotOpen(path_, "not a container: the signature is missing");
    return nullptr;
  }
  const int32_t version = GetLE32(h + kCfOffVersion);
  if (version > kCfVersion) {
    report_.CannotOpen(path_, "format version " + std::to_string(version) + " is newer than 1");
    return nullptr;
  }
  page_count_ = GetLE32(h + kCfOffPageCount);
  root_size_ = GetLE32(h + kCfOffRootSize);
  free_head_ = GetLE32(h + kCfOffFreeHead);
  report_.Checked("container header of " + path_ + ": " + std::to_string(page_count_) +
                  " pages, change counter " + std::to_string(GetLE32(h + kCfOffCounter)));

  // A hot journal is only noted; the check goes on with the pages as they are on disk.
  if (HotJournal())
    report_.Note(path_, "",
                 "a journal lies beside the container: the next opening finishes or "
                 "rolls back a commit; the container is checked as it lies");
  // Table and root take pages 0 and 1, so fewer than 2 pages cannot be sound.
  if (page_count_ < 2) {
    Fault("header", "page count " + std::to_string(page_count_) + " is below 2");
    return nullptr;
  }
  const int64_t wanted = int64_t{page_count_} * kCfPageSize;
  if (file_size_ < wanted) {
    Fault("header", "the header claims " + std::to_string(page_count_) +
                        " pages but the file holds " + std::to_string(file_size_ / kCfPageSize));
    return nullptr;
  }
  // Trailing bytes beyond the last page are only noted, not counted as a fault.
  if (file_size_ > wanted)
    report_.Note(
        path_, "",
        std::to_string(file_size_ - wanted) + " bytes beyond the last page belong to nothing");
  if (root_size_ < 0) {
    Fault("header", "the root directory's size is negative");
    return nullptr;
  }
  if (!LoadTable()) return nullptr;
  report_.Checked("container allocation table: " + std::to_string(page_count_) + " entries");

  owner_.assign(static_cast<size_t>(page_count_), 0);
  std::vector<int32_t> pages;
  const std::string table = "the allocation table";
  // The table is claimed first and the root second. A later chain touching their pages is then
  // reported as being in two chains, named against them.
  if (Walk(0, table, pages))
    CheckLength(table, pages, PagesFor(kCfTableStart + int64_t{4} * page_count_), true);
  const std::string root = "the root directory";
  if (Walk(1, root, pages)) {
    // The root keeps at least one page even when its size is 0.
    CheckLength(root, pages, std::max<int64_t>(1, PagesFor(root_size_)), false);
    report_.Checked("container root directory: " + std::to_string(root_size_ / kCfEntrySize) +
                    " entries");
    // Entries are parsed only when the root's chain walked whole.
    Directory("", Content(pages, root_size_), 0);
  }

  // The free list: every free page's entry names the next free page.
  owners_.push_back("the free list");
  const int free_id = static_cast<int>(owners_.size());
  int32_t free_pages = 0;
  // The walk stops at the first bad link, loop or page already in a chain. The fault names the
  // header or the previous free page, the place where the bad link is stored.
  for (int32_t page = free_head_, prev = -1; page != kCfEndOfChain;) {
    const std::string where = prev < 0 ? "header" : At("page", prev);
    if (page < 0 || page >= page_count_) {
      Fault(where, "the free list is broken: it leads to page " + std::to_string(page));
      break;
    }
    int& o = owner_[static_cast<size_t>(page)];
    if (o != 0) {
      Fault(At("page", page),
            o == free_id ? "the free list runs in a circle"
                         : "page is on the free list and in the chain of " + owners_[o - 1]);
      break;
    }
    o = free_id;
    ++free_pages;
    prev = page;
    page = Entry(page);
  }
  report_.Checked("container free list: " + std::to_string(free_pages) + " pages");

  // After all claims, a page still marked 0 belongs nowhere. A taken-out entry is only a note;
  // anything else is a lost page.
  for (int32_t p = 0; p < page_count_; ++p) {
    if (owner_[static_cast<size_t>(p)] != 0) continue;
    if (Entry(p) == kCfTakenOut) {
      report_.Note(path_, At("page", p), "page is taken out of the free list and in no chain");
    } else {
      Fault(At("page", p), "page is lost: in no chain and not on the free list");
    }
  }
  auto image = std::make_unique<TVdbContainerImage>(os_, handle_, std::move(files_));
  // The image now closes the handle; -1 marks that the walker no longer holds it.
  handle_ = -1;
  return image;
}

}  // namespace

std::unique_ptr<TVdbContainerImage> CheckContainer(TnvFileSystem* os, const std::string& path,
                                                   TVdbCheckReport& report) {
  const int32_t handle = os->FileOpen(path, fmOpenRead | fmShareDenyNone);
  if (handle < 0) {
    report.CannotOpen(
        path, "the file cannot be opened (error " + std::to_string(os->GetLastError()) + ")");
    return nullptr;
  }
  Walker walker(os, handle, path, report);
  std::unique_ptr<TVdbContainerImage> image = walker.Run();
  // On nullptr the handle is still this function's to close; on success the image owns it.
  if (image == nullptr) os->FileClose(handle);
  return image;
}

}  // namespace vdb
