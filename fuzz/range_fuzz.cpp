// The index-range analysis: the first bytes choose the key columns of the
// index the task table presents (up to three, each ascending or
// descending), the rest is a condition. The condition is translated and
// analysed, and a score must come with a range.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vdb::fuzz::InstallQuietEnv();
  if (size == 0 || size > 4096) return 0;
  vdb::fuzz::TInput in(data, size);
  vdb::fuzz::TLanguageFixture f;
  std::vector<vdb::TVdbKeyColumn> key;
  const int columns = 1 + in.Byte() % 3;
  for (int i = 0; i < columns; ++i) {
    const uint8_t b = in.Byte();
    key.push_back(
        {static_cast<int16_t>(1 + (b & 0x7F) % vdb::fuzz::kTaskColumns), (b & 0x80) != 0});
  }
  f.tasks.SetIndexKey(key);
  const std::u16string source = vdb::fuzz::Widen(in.Rest());
  uint64_t mask = 0;
  std::string code;
  if (f.coder().TranslateText(0, 1, source, mask, code) != 0) return 0;
  vdb::TVdbCoreSolver& solver = f.solver();
  solver.ResetIndexScore();
  f.tasks.ResetRange();
  solver.AnalyseCondition(code, vdb::kModeAnalysis, 1);
  if (solver.GetIndexScore() == 0) return 0;
  if (!f.tasks.has_range) std::abort();  // a score without a range
  return 0;
}
