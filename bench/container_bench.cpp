// Writing and committing an inner file of a container, against writing the
// same bytes to a plain file on the same disk and syncing it, in the same
// run. Each iteration creates the file anew, writes it in 64 KiB pieces and
// makes it durable (the container: its commit with the rollback journal).
// The counters give both throughputs and their ratio (container / plain).
//
// VDB_BENCH_DIR chooses the directory (default: the system's temporary one).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/files/container/compound_create.h"
#include "engine/files/container/compound_file_intf.h"
#include "engine/files/fs/os_file_system.h"

namespace {

class BenchDir {
 public:
  BenchDir() {
    const char* base = std::getenv("VDB_BENCH_DIR");
    std::filesystem::path root =
        base != nullptr ? std::filesystem::path(base) : std::filesystem::temp_directory_path();
    std::string tmpl = (root / "vdbcontainerbench-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~BenchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

constexpr int32_t kPiece = 64 * 1024;

double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

void BM_ContainerVersusPlainFile(benchmark::State& state) {
  const int64_t size = state.range(0);
  BenchDir dir;
  std::vector<char> data(kPiece);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 + 7);

  std::string container = dir / "bench.vdbd";
  if (vdb::CreateCompoundFile(container) != 0) {
    state.SkipWithError("cannot create the container");
    return;
  }
  vdb::TnvCompoundFileIntf fs(container);
  fs.Open();
  vdb::TnvOSFileSystem os;
  std::string plain = dir / "plain.dat";

  double container_s = 0, plain_s = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    int32_t p = os.FileCreate(plain);
    for (int64_t at = 0; at < size; at += kPiece) {
      int32_t n = static_cast<int32_t>(std::min<int64_t>(kPiece, size - at));
      os.FileWrite(p, data.data(), n, at);
    }
    os.FileSync(p);
    os.FileClose(p);
    plain_s += Seconds(t0);

    auto t1 = std::chrono::steady_clock::now();
    // The old file goes in a commit of its own; writing over its pages in
    // the same commit would have to keep their old content for a rollback.
    fs.DeleteFile("data.dat");
    int32_t h = fs.FileCreate("data.dat");
    fs.FileSync(h);
    // One write transaction for the whole file (as a low file's lock
    // gives), so that the commit thread does not commit half of it.
    fs.LockRange(h, true, 0, 1);
    for (int64_t at = 0; at < size; at += kPiece) {
      int32_t n = static_cast<int32_t>(std::min<int64_t>(kPiece, size - at));
      if (fs.FileWrite(h, data.data(), n, at) != n) state.SkipWithError("container write failed");
    }
    fs.UnlockRange(h, true, 0, 1);
    if (!fs.FileSync(h)) state.SkipWithError("container commit failed");
    fs.FileClose(h);
    container_s += Seconds(t1);
  }
  // The bytes must really be there.
  int32_t h = fs.FileOpen("data.dat", vdb::fmOpenRead);
  std::vector<char> back(kPiece);
  int64_t last = (size - 1) / kPiece * kPiece;
  int32_t n = static_cast<int32_t>(size - last);
  if (fs.FileSize(h) != size || fs.FileRead(h, back.data(), n, last) != n ||
      !std::equal(back.begin(), back.begin() + n, data.begin())) {
    state.SkipWithError("the container does not hold what was written");
  }
  fs.Close();
  double bytes = static_cast<double>(size) * static_cast<double>(state.iterations());
  state.counters["container_MBps"] = bytes / container_s / 1e6;
  state.counters["plain_MBps"] = bytes / plain_s / 1e6;
  state.counters["ratio"] = plain_s / container_s;
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

BENCHMARK(BM_ContainerVersusPlainFile)
    ->RangeMultiplier(8)
    ->Range(8 << 10, 32 << 20)
    ->Arg(64 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
