// Opens the fuzzer's bytes as an index file and walks it: forwards from
// the first key, backwards from the last, a search for every key met and
// for a few made-up ones; then a few inserts and deletes and the final
// close. The keys order by their bytes (record number first), which is
// enough to drive the tree through every path.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/files/index/index_file.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/memory_file_system.h"

namespace {

using vdb::TIndexFile;

constexpr int kMaxSteps = 2000;

bool BytesLess(void* context, const uint8_t* a, const uint8_t* b, uint8_t) {
  const auto size = *static_cast<const int32_t*>(context);
  return std::memcmp(a, b, static_cast<size_t>(size)) < 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vdb::fuzz::InstallQuietEnv();
  vdb::fuzz::TMemoryFileSystem fs;
  fs.Put("i.idx", data, size);
  vdb::fuzz::TNullSink sink;
  int32_t key_size = 0;
  vdb::TIndexCallbacks cb;
  cb.key_less = BytesLess;
  cb.compare_context = &key_size;
  cb.errors = &sink;
  TIndexFile index(&fs, cb);
  index.SetFileName("", "i.idx");
  if (index.OpenIndex() != 0) return 0;
  key_size = index.tree().header().key_size;
  if (key_size <= 0) {
    index.CloseIndex(true);
    return 0;
  }
  const auto n = static_cast<size_t>(key_size);
  std::vector<uint8_t> key(n), next(n);
  std::vector<std::vector<uint8_t>> seen;

  if (index.FirstKey(key.data()) == 0) {
    seen.push_back(key);
    for (int i = 0; i < kMaxSteps && index.NextKey(key.data(), next.data()) == 0; ++i) {
      key.swap(next);
      if (seen.size() < 64) seen.push_back(key);
    }
  }
  if (index.LastKey(key.data()) == 0) {
    for (int i = 0; i < kMaxSteps && index.PriorKey(key.data(), next.data()) == 0; ++i)
      key.swap(next);
  }
  for (const auto& k : seen) index.FindKey(k.data(), key.data());

  // Made-up keys: all zero, all 0xFF, and a run of small values.
  std::vector<uint8_t> probe(n, 0);
  index.FindKey(probe.data(), key.data());
  for (uint8_t v = 1; v <= 40; ++v) {
    std::fill(probe.begin(), probe.end(), v);
    index.InsertKey(probe.data());
  }
  std::fill(probe.begin(), probe.end(), 0xFF);
  index.FindKey(probe.data(), key.data());
  for (uint8_t v = 1; v <= 40; v += 2) {
    std::fill(probe.begin(), probe.end(), v);
    index.DeleteKey(probe.data());
  }
  for (const auto& k : seen) index.DeleteKey(k.data());
  index.KeyCount();
  index.WriteHeader();
  index.CloseIndex(true);
  return 0;
}
