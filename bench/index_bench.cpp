// Index files: insert, search and ordered walk of 1,000,000 keys, for one
// 4-byte field (512-byte pages) and for a String field of size 50 (4096-byte
// pages), on an OS directory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/files/fs/os_file_system.h"
#include "engine/files/fs/test_dir.h"
#include "engine/files/index/index_file.h"

namespace vdb {
namespace {

constexpr int kKeys = 1000000;

// An 8-byte key holds the record number at bytes 0 to 3 and the value at bytes 4 to 7. The value
// decides first, and the record number breaks ties, so no two keys compare equal.
bool IntLess(void*, const uint8_t* a, const uint8_t* b, uint8_t) {
  const int32_t va = le::GetI32(a + 4);
  const int32_t vb = le::GetI32(b + 4);
  if (va != vb) return va < vb;
  return le::GetI32(a) < le::GetI32(b);
}

// Byte 4 holds the text length and the text starts at byte 5. The shared prefix is compared first,
// then the shorter text goes first ("call" before "call x"), then the record number decides.
bool StringLess(void*, const uint8_t* a, const uint8_t* b, uint8_t) {
  const int la = a[4];
  const int lb = b[4];
  const int c = std::memcmp(a + 5, b + 5, static_cast<size_t>(std::min(la, lb)));
  if (c != 0) return c < 0;
  if (la != lb) return la < lb;
  return le::GetI32(a) < le::GetI32(b);
}

struct Kind {
  bool strings;
  // 55 bytes is 4 for the record number, 1 for the length and 50 for the text; 8 bytes is two
  // 4-byte numbers.
  int key_size() const { return strings ? 55 : 8; }
};

void MakeKey(const Kind& kind, int32_t n, uint8_t* key) {
  // Zeroing the key first makes the bytes after the text identical between keys with equal text.
  std::memset(key, 0, static_cast<size_t>(kind.key_size()));
  le::PutI32(key, n + 1);
  if (!kind.strings) {
    le::PutI32(key + 4, n);
    return;
  }
  // Titles of varied length with a shared beginning, as task titles have.
  char text[64];
  // Every third key gets the long suffix. "Task 0000000 review the weekly report" is 37 characters
  // and the short form is 17, so both fit in the 50 text bytes.
  const int len = std::snprintf(text, sizeof text, "Task %07d %s", (n * 7919) % kKeys,
                                (n % 3 == 0) ? "review the weekly report" : "call");
  key[4] = static_cast<uint8_t>(len);
  std::memcpy(key + 5, text, static_cast<size_t>(len));
}

std::vector<int32_t> Shuffled() {
  std::vector<int32_t> order(kKeys);
  std::iota(order.begin(), order.end(), 0);
  // The fixed seed gives the same permutation of 0 to kKeys - 1 on every run.
  std::shuffle(order.begin(), order.end(), std::mt19937(42));
  return order;
}

class Index {
 public:
  // Each Index gets its own test directory, with the file system rooted there. dir_ is declared
  // before fs_ and file_, so the directory outlives the index file during destruction.
  explicit Index(const Kind& kind) : kind_(kind) {
    fs_.SetRootDir(dir_.path());
    TIndexCallbacks cb;
    cb.key_less = kind.strings ? StringLess : IntLess;
    file_ = std::make_unique<TIndexFile>(&fs_, cb);
    file_->SetFileName("", "B.ind");
    TVdbIndexDescription d;
    d.segments[0] = kind.strings ? TVdbIndexSegment{2, 51, 1} : TVdbIndexSegment{1, 4, 9};
    file_->SetDescription(d);
    file_->CreateIndex(4096);
  }
  void Fill(const std::vector<int32_t>& order) {
    uint8_t key[64];
    for (int32_t n : order) {
      MakeKey(kind_, n, key);
      file_->InsertKey(key);
    }
    // The header is written once after all inserts.
    file_->WriteHeader();
  }
  TIndexFile& file() { return *file_; }

 private:
  Kind kind_;
  TestDir dir_;
  TnvOSFileSystem fs_;
  std::unique_ptr<TIndexFile> file_;
};

void BM_Insert(benchmark::State& state, Kind kind) {
  const std::vector<int32_t> order = Shuffled();
  for (auto _ : state) {
    // A fresh index in a new directory for each iteration, so inserting into an empty file is
    // timed, together with setting it up.
    Index index(kind);
    index.Fill(order);
    if (index.file().KeyCount() != kKeys) state.SkipWithError("keys lost");
    index.file().CloseIndex(true);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_Search(benchmark::State& state, Kind kind) {
  const std::vector<int32_t> order = Shuffled();
  Index index(kind);
  index.Fill(order);
  uint8_t key[64];
  uint8_t found[64];
  for (auto _ : state) {
    // Lookups follow the shuffled order, so they reach pages out of key order.
    for (int32_t n : order) {
      MakeKey(kind, n, key);
      if (index.file().FindKey(key, found) != 0) state.SkipWithError("key not found");
    }
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_Walk(benchmark::State& state, Kind kind) {
  Index index(kind);
  index.Fill(Shuffled());
  uint8_t a[64];
  uint8_t b[64];
  for (auto _ : state) {
    int n = 0;
    uint8_t* cur = a;
    uint8_t* next = b;
    // FirstKey fills cur, and each NextKey reads cur and writes next. From the second key on, the
    // swap makes cur hold the latest key. The loop ends on the first nonzero result.
    for (int16_t r = index.file().FirstKey(cur); r == 0; r = index.file().NextKey(cur, next)) {
      if (n > 0) std::swap(cur, next);
      ++n;
    }
    if (n != kKeys) state.SkipWithError("walk lost keys");
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

// Each run is limited to one iteration, because one pass already covers a million keys.
BENCHMARK_CAPTURE(BM_Insert, Int4, Kind{false})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Search, Int4, Kind{false})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Walk, Int4, Kind{false})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Insert, String50, Kind{true})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Search, String50, Kind{true})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Walk, String50, Kind{true})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace vdb
