// What the session does for SQL statements: it tells the parser the columns
// of its open tables, keeps their syntax errors, takes in the cursors
// statements hand out, and holds the private directory where grouped
// results are kept as temporary tables.
//
// Invariants of the private directory:
// - it is named "vdbtmp-" and eight letters, directly below the services'
//   temporary directory, and holds the file "owner.lck" whose first byte
//   its session keeps locked while the directory is in use;
// - a directory of that name whose marker no session keeps locked (or that
//   has none) is left over from a session that ended without removing it,
//   and is removed by the next session that makes its own.
#include <random>

#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_table.h"
#include "engine/cursor/scratch_file_system.h"
#include "engine/cursor/session.h"
#include "engine/files/fs/file_system.h"
#include "engine/files/table/data_file.h"
#include "engine/util/code_pages.h"

namespace vdb {

namespace {

constexpr int16_t kErrCannotCreate = 141;
constexpr int16_t kResultNoSlot = -2;
constexpr const char* kPrivatePrefix = "vdbtmp-";
constexpr const char* kMarker = "owner.lck";

std::string RandomLetters(size_t count) {
  static thread_local std::mt19937 rng{std::random_device{}()};
  std::string s;
  for (size_t i = 0; i < count; ++i) s += static_cast<char>('a' + rng() % 26);
  return s;
}

// Removes the files of a directory and then the directory.
void RemoveDirectory(TnvFileSystem& fs, const std::string& dir) {
  TnvFindFileRec rec;
  std::vector<std::string> names;
  if (fs.FindFirst(dir + "*", faAnyFile & ~faDirectory, rec)) {
    do {
      names.push_back(rec.Name);
    } while (fs.FindNext(rec));
  }
  fs.FindClose(rec);
  for (const std::string& name : names) fs.DeleteFile(dir + name);
  std::string path = dir;
  if (!path.empty() && path.back() == '/') path.pop_back();
  fs.RemoveDir(path);
}

// Removes the private directories below `parent` that no session holds.
void RemoveStaleDirectories(TnvFileSystem& fs, const std::string& parent) {
  TnvFindFileRec rec;
  std::vector<std::string> dirs;
  if (fs.FindFirst(parent + kPrivatePrefix + "*", faDirectory, rec)) {
    do {
      if ((rec.Attr & faDirectory) != 0) dirs.push_back(rec.Name);
    } while (fs.FindNext(rec));
  }
  fs.FindClose(rec);
  for (const std::string& name : dirs) {
    const std::string dir = parent + name + "/";
    const int32_t marker = fs.FileOpen(dir + kMarker, fmOpenReadWrite | fmShareDenyNone);
    bool stale = marker < 0;
    if (marker >= 0) {
      stale = fs.LockRange(marker, true, 0, 1) == 1;
      fs.FileClose(marker);
    }
    if (stale) RemoveDirectory(fs, dir);
  }
}

}  // namespace

const std::vector<TVdbColumnDesc>* TVdbSession::TableColumns(const std::u16string& table) {
  const int number = FindTable(NarrowToAnsi(table));
  TVdbRelation* r = Relation(number);
  if (r == nullptr) return nullptr;
  auto& [opening, columns] = schema_[static_cast<size_t>(number)];
  if (opening != OpeningOf(number)) {
    opening = OpeningOf(number);
    columns.clear();
    TVdbTableSource* source = r->AsTableSource();
    for (int c = 1; c <= source->ColumnCount(); ++c) columns.push_back(*source->Column(c));
  }
  return &columns;
}

void TVdbSession::RecordParseError(const ESqlParser& error) {
  if (services_ != nullptr) services_->ReportMessage(error.code(), error.message());
}

int16_t TVdbSession::AdoptCursor(std::unique_ptr<TVdbCursor>& cursor) {
  if (cursor == nullptr) return 0;
  const int16_t handle = cursor->RegisterHandle();
  if (handle <= 0) return kResultNoSlot;
  cursors_.push_back(std::move(cursor));
  return handle;
}

std::string TVdbSession::PrivateDirectory() {
  if (!private_dir_.empty() || services_ == nullptr) return private_dir_;
  TnvFileSystem* fs = services_->OsFileSystem();
  if (fs == nullptr) return {};
  const std::string parent = services_->TempDir();
  RemoveStaleDirectories(*fs, parent);
  // The directory gets its name only once its marker is locked, so that no
  // other session ever takes it for one left over.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string letters = RandomLetters(8);
    const std::string making = parent + "vdbnew-" + letters;
    const std::string dir = parent + kPrivatePrefix + letters;
    if (!fs->CreateDir(making)) continue;
    const int32_t marker = fs->FileCreate(making + "/" + kMarker);
    if (marker < 0 || fs->LockRange(marker, true, 0, 1) != 1) {
      if (marker >= 0) fs->FileClose(marker);
      RemoveDirectory(*fs, making + "/");
      continue;
    }
    if (!fs->RenameFile(making, dir)) {
      fs->FileClose(marker);
      RemoveDirectory(*fs, making + "/");
      continue;
    }
    private_marker_ = marker;
    private_dir_ = dir + "/";
    return private_dir_;
  }
  Fail(kErrCannotCreate, parent);
  return {};
}

void TVdbSession::ReleasePrivateDirectory() {
  if (private_dir_.empty()) return;
  TnvFileSystem* fs = services_ != nullptr ? services_->OsFileSystem() : nullptr;
  if (fs != nullptr) {
    RemoveDirectory(*fs, private_dir_);
    if (private_marker_ >= 0) fs->FileClose(private_marker_);
  }
  private_marker_ = -1;
  private_dir_.clear();
}

TnvFileSystem* TVdbSession::ScratchFiles() {
  if (scratch_files_ == nullptr) {
    scratch_files_ =
        std::make_unique<TVdbScratchFileSystem>([this] { return services_->OsFileSystem(); });
  }
  return scratch_files_.get();
}

int16_t TVdbSession::OpenPrivateTable(const std::string& path) {
  if (!Connected()) return Fail(kErrCannotCreate, path);
  open_files_ = ScratchFiles();
  const int16_t handle = OpenTable(path, "", 0, kRightsAccessMask | kRightExclusive, false);
  open_files_ = nullptr;
  if (handle > 0) RelationOfHandle(handle)->IsTemporary = true;
  return handle;
}

int16_t TVdbSession::CreatePrivateTable(const std::string& path,
                                        const std::vector<TVdbFieldInfo>& columns) {
  if (!Connected()) return Fail(kErrCannotCreate, path);
  TVdbRelation maker(*services_, &connection_, ScratchFiles());
  maker.SetTableName(path);
  TVdbDataFile& file = *maker.DataFile;
  file.SetLevel(3);
  for (const TVdbFieldInfo& c : columns) {
    std::string param;
    std::string list;
    int32_t size = 0;
    switch (c.type) {
      case kFtString:
      case kFtWideString:
      case kFtFloat:
      case kFtAutoInc:
        size = c.size;
        if (c.type == kFtAutoInc) param = c.details;
        break;
      case kFtEnum:
        list = c.details;
        break;
      case kFtLink:
      case kFtRelation:
        continue;
      default:
        break;
    }
    const auto flags = static_cast<uint8_t>(c.flags & kInfoNullFlag);
    if (const int16_t r = file.AddFieldDef(c.name, c.type, param, list, flags, size); r < 0) {
      return r;
    }
  }
  if (const int16_t r = maker.CompileIndication(); r < 0) return r;
  return maker.CreateFiles();
}

}  // namespace vdb
