// Table and memo files on an OS directory: reading records through the
// record cache and past it, writing records, and writing and reading 1 KB
// memo texts.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/files/blob/memo_file.h"
#include "engine/files/fs/os_file_system.h"
#include "engine/files/fs/test_dir.h"
#include "engine/files/table/data_file.h"

namespace vdb {
namespace {

// Table size every benchmark builds; record numbers run from 1 to kRecords, so `n % kRecords + 1`
// below wraps back to 1 after the last record (n = 10000 gives 1).
constexpr int kRecords = 10000;

struct Table {
  // Members initialise in declaration order, so dir and fs exist before file is given the address
  // of fs.
  TestDir dir;
  TnvOSFileSystem fs;
  TVdbDataFile file{&fs};

  // The key comes from the benchmark argument, so each table benchmark runs once with key 0 and
  // once with the nonzero argument.
  explicit Table(int32_t key) {
    fs.SetRootDir(dir.path());
    file.SetFileName("Bench.dat");
    file.SetKey(key);
    file.AddFieldDef("Title", kFtString, "", "", 0, 100);
    file.AddFieldDef("Due", kFtDate, "", "", 0, 0);
    file.AddFieldDef("Amount", kFtFloat, "", "", kFieldNullable, 0);
    file.CreateTable();
    for (int n = 1; n <= kRecords; ++n) {
      file.BlankRecord(file.record());
      file.SetString(file.record(), 1, "Task number " + std::to_string(n));
      file.SetInt(file.record(), 2, n);
      file.WriteRecord(file.record(), n);
    }
    // The record count is set and written once, after all records are written, not per write.
    file.set_record_count(kRecords);
    file.WriteRecordCount();
  }
};

void BM_ReadRecordCached(benchmark::State& state) {
  Table t(static_cast<int32_t>(state.range(0)));
  // One untimed read first, so every timed read repeats a read of the same record 1.
  t.file.ReadRecord(t.file.record(), 1);
  for (auto _ : state) benchmark::DoNotOptimize(t.file.ReadRecord(t.file.record(), 1));
}
BENCHMARK(BM_ReadRecordCached)->Arg(0)->Arg(0x5EC12E7);

void BM_ReadRecordFromFile(benchmark::State& state) {
  Table t(static_cast<int32_t>(state.range(0)));
  int n = 0;
  for (auto _ : state) {
    // Dropping the cache each iteration makes every timed read go past the record cache.
    t.file.DropCache();
    benchmark::DoNotOptimize(t.file.ReadRecord(t.file.record(), n % kRecords + 1));
    ++n;
  }
}
BENCHMARK(BM_ReadRecordFromFile)->Arg(0)->Arg(0x5EC12E7);

void BM_WriteRecord(benchmark::State& state) {
  Table t(static_cast<int32_t>(state.range(0)));
  int n = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(t.file.WriteRecord(t.file.record(), n++ % kRecords + 1));
}
BENCHMARK(BM_WriteRecord)->Arg(0)->Arg(0x5EC12E7);

void BM_MemoRewrite1K(benchmark::State& state) {
  TestDir dir;
  TnvOSFileSystem fs;
  fs.SetRootDir(dir.path());
  TVdbMemoFile memo(&fs);
  memo.Configure("Bench.mmo", 0, fmOpenReadWrite | fmShareDenyNone, 0);
  memo.CreateBlockFile();
  memo.OpenBlockFile();
  std::string text;
  // 40 lines of 29 bytes give a 1160-byte text.
  for (int i = 0; i < 40; ++i) text += "A line of the task's notes.\r\n";
  int32_t ref = 0;
  std::string back;
  for (auto _ : state) {
    // Each write is given the reference the previous write returned, starting at 0, and the text
    // is then read back through that reference.
    ref = memo.WriteValue(ref, text);
    memo.ReadValue(ref, back);
    benchmark::DoNotOptimize(back.data());
  }
}
BENCHMARK(BM_MemoRewrite1K);

}  // namespace
}  // namespace vdb
