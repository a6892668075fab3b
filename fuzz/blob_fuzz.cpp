// Opens the fuzzer's bytes as a memo file or a blob file (the first byte
// chooses) and reads the chains that start at the first blocks, checks the
// blocks, then writes and deletes values. Damaged chains must give the
// damaged-chain error, never a read outside a block or an endless walk.
#include <string>

#include "engine/files/blob/blob_file.h"
#include "engine/files/blob/memo_file.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/memory_file_system.h"

namespace {

constexpr int32_t kMaxChains = 64;

void Exercise(vdb::TVdbBlockedBinaryFile& f, vdb::TVdbMemoFile* memo) {
  std::string value;
  const int32_t top = f.highest() < kMaxChains ? f.highest() : kMaxChains;
  for (int32_t first = 0; first <= top; ++first) {
    f.ReadValue(first, value);
    if (memo != nullptr) {
      memo->ReadFlat(first, value);
      memo->MemoLength(first);
    }
  }
  f.Check();
  const std::string text(700, 'x');
  const int32_t a = f.WriteValue(0, text);
  const int32_t b = f.WriteValue(0, "short\r\nline");
  if (a > 0) f.WriteValue(a, text.substr(0, 300));
  if (b > 0) f.DeleteValue(b);
  // Chains named by the damaged file itself.
  f.DeleteValue(1);
  f.WriteValue(2, text);
  f.Check();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vdb::fuzz::InstallQuietEnv();
  if (size == 0) return 0;
  vdb::fuzz::TMemoryFileSystem fs;
  vdb::fuzz::TNullSink sink;
  const bool is_memo = (data[0] & 1) == 0;
  // Bit 1 enciphers the blocks.
  const int32_t key = (data[0] & 2) != 0 ? 0x2F3A5C71 : 0;
  const std::string name = is_memo ? "t.mmo" : "t.blb";
  fs.Put(name, data + 1, size - 1);
  if (is_memo) {
    vdb::TVdbMemoFile memo(&fs, &sink);
    memo.Configure(name, key, vdb::fmOpenReadWrite | vdb::fmShareDenyNone, 0);
    if (memo.OpenBlockFile() != 0) return 0;
    Exercise(memo, &memo);
    memo.CloseBlockFile();
  } else {
    vdb::TVdbBlobFile blob(&fs, &sink);
    blob.Configure(name, key, vdb::fmOpenReadWrite | vdb::fmShareDenyNone, 512);
    if (blob.OpenBlockFile() != 0) return 0;
    Exercise(blob, nullptr);
    blob.CloseBlockFile();
  }
  return 0;
}
