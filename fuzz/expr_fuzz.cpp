// Feeds the fuzzer's bytes to the language: as source text to translate,
// evaluate in every mode, decompile and translate again; as an index
// definition and a variable definition; or (first byte's bit 0) as
// stored expression code, which a damaged file could hold.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_tables.h"

namespace {

using vdb::TVdbVariant;

void Evaluate(vdb::fuzz::TLanguageFixture& f, const std::string& code) {
  vdb::TVdbCoreSolver& solver = f.solver();
  TVdbVariant v;
  solver.EvaluateValue(code, vdb::kModeTest, v);
  int16_t type = 0;
  solver.EvaluateType(code, type);
  vdb::TVdbFlatValue flat;
  solver.EvaluateFlat(code, flat);
  for (int32_t r = 1; r <= f.tasks.RecordCount(); ++r) {
    f.tasks.GoRecord(r);
    solver.EvaluateCondition(code, vdb::kModeTest);
    solver.EvaluateCondition(code, vdb::kModePreTest);
  }
  f.tasks.GoRecord(1);
  solver.EvaluateFull(code, vdb::kModeTest, v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vdb::fuzz::InstallQuietEnv();
  if (size == 0 || size > 4096) return 0;
  vdb::fuzz::TInput in(data, size);
  const uint8_t flags = in.Byte();
  vdb::fuzz::TLanguageFixture f;
  vdb::TVdbCoreCoder& coder = f.coder();
  f.solver().SetCurrentTable(1);
  if (flags & 1) {
    const std::string code = in.Rest();
    Evaluate(f, code);
    coder.Decompile(code);
    return 0;
  }
  const std::u16string source = vdb::fuzz::Widen(in.Rest());
  const int object_class = (flags >> 1) & 3;
  vdb::TVdbTranslation tr;
  if (coder.Translate(object_class, 1, source, tr) == 0) {
    Evaluate(f, tr.code);
    const std::u16string text = coder.Decompile(tr.code);
    // The decompiled text goes through the coder again.
    vdb::TVdbTranslation again;
    coder.Translate(object_class, 1, text, again);
    coder.IsSameExpression(1, source, text);
  }
  if (flags & 8) {
    uint64_t mask = 0;
    std::vector<vdb::TVdbSpecSegment> segments;
    coder.CompileIndexSpec(source, 1, mask, segments);
    std::string packed;
    coder.IndexSpecToSegments(1, source, packed);
  }
  if (flags & 16) coder.DefineVariable(source);
  return 0;
}
