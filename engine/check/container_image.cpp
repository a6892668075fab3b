// A container read as it lies: byte k of an inner file is byte k mod 8192 of
// the (k div 8192)-th page of its chain. The chains were walked and found
// whole before the image was made, so a read never follows a link; a page
// missing from the OS file reads short.
#include "engine/check/container_image.h"

#include <algorithm>
#include <cctype>

#include "engine/files/container/compound_format.h"

namespace vdb {

namespace {

// Values that failed calls leave in last_error_ for GetLastError.
constexpr int32_t kNotFound = 2;
constexpr int32_t kAccessDenied = 5;
constexpr int32_t kInvalidHandle = 6;
constexpr int32_t kNoMoreFiles = 18;

// Turns both separators into "\", drops leading, repeated and trailing ones, and lowers ASCII
// case. "/Sub//A.dat/" gives "sub\a.dat", and a stored "\sub\a.dat" gives the same.
std::string Canonical(const std::string& name) {
  std::string s;
  for (char c : name) {
    if (c == '/') c = '\\';
    if (c == '\\' && (s.empty() || s.back() == '\\')) continue;
    s.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  while (!s.empty() && s.back() == '\\') s.pop_back();
  return s;
}

}  // namespace

TVdbContainerImage::TVdbContainerImage(TnvFileSystem* os, int32_t handle,
                                       std::vector<InnerFile> files)
    : os_(os), handle_(handle), files_(std::move(files)) {}

TVdbContainerImage::~TVdbContainerImage() {
  // The handle may already be -1, in which case nothing is closed.
  if (handle_ >= 0) os_->FileClose(handle_);
}

std::vector<std::string> TVdbContainerImage::FileNames() const {
  std::vector<std::string> names;
  for (const InnerFile& f : files_) names.push_back(f.path);
  return names;
}

int TVdbContainerImage::Find(const std::string& name) const {
  const std::string wanted = Canonical(name);
  for (size_t i = 0; i < files_.size(); ++i)
    if (Canonical(files_[i].path) == wanted) return static_cast<int>(i);
  return -1;
}

const TVdbContainerImage::InnerFile* TVdbContainerImage::FileOf(int32_t handle) const {
  // Handles are 1-based positions in open_. Handle 0, a handle out of range or a closed slot gives
  // nullptr.
  if (handle < 1 || handle > static_cast<int32_t>(open_.size()) || open_[handle - 1] < 0)
    return nullptr;
  return &files_[static_cast<size_t>(open_[handle - 1])];
}

int32_t TVdbContainerImage::FileCreate(const std::string&) {
  last_error_ = kAccessDenied;
  return -1;
}

int32_t TVdbContainerImage::FileOpen(const std::string& name, uint32_t mode) {
  // The low two bits are the access mode; anything other than plain read is refused.
  if ((mode & 3) != fmOpenRead) {
    last_error_ = kAccessDenied;
    return -1;
  }
  const int index = Find(name);
  if (index < 0) {
    last_error_ = kNotFound;
    return -1;
  }
  // Every open appends a slot, so a handle is never reused; a closed slot stays at -1.
  open_.push_back(index);
  return static_cast<int32_t>(open_.size());
}

int32_t TVdbContainerImage::FileRead(int32_t handle, void* buffer, int32_t count,
                                     int64_t position) {
  const InnerFile* f = FileOf(handle);
  if (f == nullptr) {
    last_error_ = kInvalidHandle;
    return 0;
  }
  // Reads at or beyond the size answer 0 without an error. A bad handle also answers 0 but sets
  // kInvalidHandle.
  if (position < 0 || count <= 0 || position >= f->size) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count && position < f->size) {
    // Position k lies in page pages[k div 8192] at offset k mod 8192. Position 9000 reads from the
    // chain's second page at offset 808.
    const size_t index = static_cast<size_t>(position / kCfPageSize);
    const int32_t offset = static_cast<int32_t>(position % kCfPageSize);
    if (index >= f->pages.size()) break;
    // Each piece stops at the page end, the request end or the file end, whichever comes first.
    const int64_t piece64 =
        std::min<int64_t>({kCfPageSize - offset, count - done, f->size - position});
    const int32_t piece = static_cast<int32_t>(piece64);
    const int32_t got =
        os_->FileRead(handle_, out + done, piece, int64_t{f->pages[index]} * kCfPageSize + offset);
    if (got <= 0) break;
    done += got;
    position += got;
    // A short read of the container file ends the whole read and answers the bytes read so far.
    if (got < piece) break;
  }
  return done;
}

int32_t TVdbContainerImage::FileWrite(int32_t, const void*, int32_t, int64_t) {
  last_error_ = kAccessDenied;
  return 0;
}

int64_t TVdbContainerImage::FileSize(int32_t handle) {
  const InnerFile* f = FileOf(handle);
  // Failure is thrown, as FileSize does elsewhere, not returned.
  if (f == nullptr) throw EInOutError("Invalid file handle.");
  return f->size;
}

void TVdbContainerImage::SetFileSize(int32_t, int64_t) {
  last_error_ = kAccessDenied;
  throw EInOutError("The container is checked read-only.");
}

void TVdbContainerImage::FileClose(int32_t handle) {
  // Later use of the handle fails as invalid; closing twice does nothing.
  if (FileOf(handle) != nullptr) open_[static_cast<size_t>(handle - 1)] = -1;
}

// Nobody else reads this image, so a range is always free.
int32_t TVdbContainerImage::LockRange(int32_t, bool, int64_t, int64_t) {
  return 1;
}
int32_t TVdbContainerImage::UnlockRange(int32_t, bool, int64_t, int64_t) {
  return 1;
}

bool TVdbContainerImage::CreateDir(const std::string&) {
  last_error_ = kAccessDenied;
  return false;
}
bool TVdbContainerImage::RemoveDir(const std::string&) {
  last_error_ = kAccessDenied;
  return false;
}

bool TVdbContainerImage::FindFirst(const std::string& pattern, int32_t, TnvFindFileRec& rec) {
  rec.Pattern = pattern;
  // With EntryIndex at -1, FindNext starts at the first file. Attributes are ignored.
  rec.EntryIndex = -1;
  return FindNext(rec);
}

// Exact names only, or every file for a pattern that begins with "*".
bool TVdbContainerImage::FindNext(TnvFindFileRec& rec) {
  // Tests whether the name part of the pattern starts with '*'.
  const bool all = CfExtractName(rec.Pattern).rfind('*', 0) == 0;
  for (size_t i = static_cast<size_t>(rec.EntryIndex + 1); i < files_.size(); ++i) {
    // Without a wildcard, the whole pattern, directory part included, must match the file's path.
    if (!all && Canonical(files_[i].path) != Canonical(rec.Pattern)) continue;
    rec.EntryIndex = static_cast<int32_t>(i);
    rec.Name = CfExtractName(files_[i].path);
    rec.Size = static_cast<int32_t>(files_[i].size);
    rec.Attr = 0;
    rec.Time = 0;
    return true;
  }
  last_error_ = kNoMoreFiles;
  return false;
}

void TVdbContainerImage::FindClose(TnvFindFileRec&) {}

bool TVdbContainerImage::DeleteFile(const std::string&) {
  last_error_ = kAccessDenied;
  return false;
}
bool TVdbContainerImage::RenameFile(const std::string&, const std::string&) {
  last_error_ = kAccessDenied;
  return false;
}

std::string TVdbContainerImage::ExpandFileName(const std::string& name) {
  // Names are not expanded; Find resolves them from the root as they are given.
  return name;
}

bool TVdbContainerImage::FileSync(int32_t) {
  // Nothing is ever written, so there is nothing to sync.
  return true;
}

}  // namespace vdb
