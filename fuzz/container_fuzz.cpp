// Opens the fuzzer's bytes as a container file and walks it: every
// directory listed, every inner file read to its end; then a small change
// (a new file written, resized and deleted) and the commit of closing.
// Whatever the bytes, the container must answer with failures, not crash.
#include <string>
#include <vector>

#include "engine/files/container/compound_file_intf.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/memory_file_system.h"

namespace {

using vdb::TnvCompoundFileIntf;
using vdb::TnvFindFileRec;

constexpr int kMaxEntries = 200;
constexpr int kMaxDepth = 6;
constexpr int64_t kMaxRead = int64_t{1} << 20;

void ReadFile(TnvCompoundFileIntf& c, const std::string& path) {
  const int32_t h = c.FileOpen(path, vdb::fmOpenRead | vdb::fmShareDenyNone);
  if (h < 0) return;
  int64_t size = 0;
  try {
    size = c.FileSize(h);
  } catch (const vdb::EInOutError&) {
  }
  std::vector<uint8_t> buf(8192);
  for (int64_t pos = 0; pos < size && pos < kMaxRead; pos += 8192) {
    if (c.FileRead(h, buf.data(), 8192, pos) <= 0) break;
  }
  c.IsEof(h, size);
  c.FileClose(h);
}

void Walk(TnvCompoundFileIntf& c, const std::string& dir, int depth, int& entries) {
  TnvFindFileRec rec;
  std::vector<std::string> subdirs;
  for (bool found = c.FindFirst(dir + "*", vdb::faAnyFile, rec); found && entries < kMaxEntries;
       found = c.FindNext(rec)) {
    ++entries;
    if (rec.Name == "." || rec.Name == "..") continue;
    if (rec.Attr & vdb::faDirectory) {
      subdirs.push_back(dir + rec.Name + "\\");
    } else {
      ReadFile(c, dir + rec.Name);
    }
  }
  c.FindClose(rec);
  if (depth >= kMaxDepth) return;
  for (const std::string& s : subdirs) Walk(c, s, depth + 1, entries);
}

void Change(TnvCompoundFileIntf& c) {
  const int32_t h = c.FileCreate("\\fuzz.tmp");
  if (h < 0) return;
  std::vector<uint8_t> bytes(10000, 0x5A);
  c.FileWrite(h, bytes.data(), static_cast<int32_t>(bytes.size()), 0);
  try {
    c.SetFileSize(h, 3000);
  } catch (const vdb::EInOutError&) {
  }
  c.FileSync(h);
  c.FileClose(h);
  c.RenameFile("\\fuzz.tmp", "\\fuzz2.tmp");
  c.DeleteFile("\\fuzz2.tmp");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vdb::fuzz::InstallQuietEnv();
  vdb::fuzz::TMemoryFileSystem os;
  const std::string name = "fuzz.vdbd";
  os.Put(name, data, size);
  TnvCompoundFileIntf c(name);
  c.SetOsFileSystem(&os);
  c.SetShared(false);
  try {
    c.Open();
  } catch (const vdb::EInOutError&) {
    return 0;
  }
  int entries = 0;
  Walk(c, "\\", 0, entries);
  Change(c);
  c.Close();
  return 0;
}
