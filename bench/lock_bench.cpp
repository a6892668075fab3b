// Lock file round trips. A level the process already holds must be granted
// from the nesting counts alone; the first-level round trip, which goes to the
// file under its global lock, is measured beside it for comparison.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "engine/files/fs/os_file_system.h"
#include "engine/files/lock/lock_file.h"

namespace {

// Makes a uniquely named directory under the system temporary directory, roots the file system
// there, and removes the directory with everything in it on destruction.
class LockBenchDir {
 public:
  LockBenchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vdblockbench-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
    fs_.SetRootDir(path_);
  }
  ~LockBenchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  vdb::TnvOSFileSystem* fs() { return &fs_; }

 private:
  std::string path_;
  vdb::TnvOSFileSystem fs_;
};

void BM_HeldSharedRoundTrip(benchmark::State& state) {
  LockBenchDir dir;
  vdb::TVdbLockFile2 lock(dir.fs());
  // The shared level is taken once before the loop, so each LockShared inside the loop is a nested
  // grant on a level already held.
  if (lock.OpenLockFile("tasks.dat", false, "Bench", 1) != 0 || lock.LockShared() != 0) {
    state.SkipWithError("cannot open the lock file");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(lock.LockShared());
    benchmark::DoNotOptimize(lock.UnlockShared());
  }
  // Releases the outer shared level taken before the loop.
  lock.UnlockShared();
}
BENCHMARK(BM_HeldSharedRoundTrip);

void BM_HeldWriteAndRecordRoundTrip(benchmark::State& state) {
  LockBenchDir dir;
  vdb::TVdbLockFile2 lock(dir.fs());
  // Write and record 7 are held before the loop; the loop nests both and unwinds them in reverse
  // order.
  if (lock.OpenLockFile("tasks.dat", false, "Bench", 1) != 0 || lock.LockWrite() != 0 ||
      lock.LockRecord(7) != 0) {
    state.SkipWithError("cannot open the lock file");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(lock.LockWrite());
    benchmark::DoNotOptimize(lock.LockRecord(7));
    benchmark::DoNotOptimize(lock.UnlockRecord());
    benchmark::DoNotOptimize(lock.UnlockWrite());
  }
  // Releases the outer levels in the same reverse order: record first, then write.
  lock.UnlockRecord();
  lock.UnlockWrite();
}
BENCHMARK(BM_HeldWriteAndRecordRoundTrip);

void BM_FirstSharedRoundTrip(benchmark::State& state) {
  LockBenchDir dir;
  vdb::TVdbLockFile2 lock(dir.fs());
  // No level is held before the loop, so each round trip takes and drops the first shared level.
  if (lock.OpenLockFile("tasks.dat", false, "Bench", 1) != 0) {
    state.SkipWithError("cannot open the lock file");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(lock.LockShared());
    benchmark::DoNotOptimize(lock.UnlockShared());
  }
}
BENCHMARK(BM_FirstSharedRoundTrip);

}  // namespace
