// Calculated fields: each field whose descriptor carries a computation is
// evaluated by the expression language against the record being computed,
// pass after pass until a pass changes none of them (at most one pass per
// field, so fields that depend on each other settle or stop).
#include <cstring>
#include <vector>

#include "engine/expr/coder.h"
#include "engine/expr/solver.h"
#include "engine/table/relation.h"
#include "engine/table/relation_source.h"
#include "engine/util/code_pages.h"

namespace vdb {

namespace {

constexpr int16_t kErrCompile = 25;
constexpr int16_t kErrRealOverflow = 43;
constexpr int16_t kErrTypeMismatch = 44;

std::u16string Widen(const std::string& ansi) {
  std::u16string out;
  for (char c : ansi) out.push_back(AnsiToUnicode(c));
  return out;
}

}  // namespace

int16_t TVdbRelation::ComputeFields(uint8_t* record, bool update) {
  const auto& computations = DataFile->computations();
  if (computations.empty()) return 0;
  if (record == nullptr) record = DataFile->record();
  const size_t size = static_cast<size_t>(DataFile->record_size());
  // Snapshot of the record before the first pass; each pass is compared against it to tell whether
  // any computed field changed.
  std::vector<uint8_t> kept(record, record + size);
  auto* coder = dynamic_cast<TVdbCoreCoder*>(Services.Coder());
  auto* solver = dynamic_cast<TVdbCoreSolver*>(Services.Solver());
  if (coder == nullptr || solver == nullptr) {
    // A missing coder or solver is reported against the text of the first computation in the list.
    return Fail(kErrCompile, computations.begin()->second);
  }
  Services.Variables().ClearTemporary();

  // Compile every computation for this relation.
  ComputedCode.clear();
  // Each successful translation returns a bit mask of the relations its code refers to; their
  // union decides which relations must be locked for evaluation.
  uint64_t mask = 0;
  bool all_compiled = true;
  int16_t result = 0;
  for (const auto& [field, text] : computations) {
    uint64_t m = 0;
    std::string code;
    // A computation that fails to compile is reported and skipped so the rest are still checked,
    // but then no field is evaluated at all.
    if (coder->TranslateText(0, RelationNumber, Widen(text), m, code) != 0) {
      all_compiled = false;
      result = kErrCompile;
      Fail(kErrCompile, text);
      continue;
    }
    mask |= m;
    ComputedCode.emplace_back(field, std::move(code));
  }

  if (all_compiled) {
    // The relation's own bit is removed because only the other referenced relations need locking;
    // with no lock handler set, evaluation proceeds as if locked.
    const uint64_t others = mask & ~(uint64_t{1} << RelationNumber);
    const bool locked = !OnLockSet || OnLockSet(others) == 0;
    if (locked) {
      auto* source = static_cast<TVdbRelationSource*>(AsTableSource());
      // The table source is pointed at the record being computed so the compiled code reads its
      // fields, and is pointed back afterwards.
      uint8_t* previous_record = source->record();
      source->SetRecord(record);
      solver->SetCurrentTable(RelationNumber);
      const int passes = DataFile->field_count();
      for (int pass = 0; pass < passes; ++pass) {
        for (const auto& [field, code] : ComputedCode) {
          const TVdbFieldDesc& d = DataFile->field(field);
          // On an update, fields marked as computed only on insert keep their stored value.
          if (update && (d.flags & kFieldComputeOnInsert) != 0) continue;
          int column = 0;
          // The last column mapped to the field is used; a computed field with no column is never
          // written.
          for (int c = 1; c <= DataFile->column_count(); ++c) {
            if (DataFile->ColumnField(c) == field) column = c;
          }
          if (column == 0) continue;
          TVdbVariant value;
          int16_t r = solver->EvaluateValue(code, kModeTest, value);
          // A real overflow stores an empty value instead of failing the field.
          if (r == kErrRealOverflow) {
            value.Clear();
            r = 0;
          }
          if (r != 0) {
            result = r;
            continue;
          }
          // Errors do not stop the pass: the last one is kept in result and returned after all
          // passes.
          if (const int16_t w = source->WriteField(column, value); w == kErrInvalidCharacter) {
            result = w;
            const std::string name = UnstorableCharacter(value.text);
            Fail(w, name.empty() ? UnstorableCharacter(value.text, true) : name);
          } else if (w != 0) {
            result = kErrTypeMismatch;
            Fail(kErrTypeMismatch, computations.at(field));
          }
        }
        // An unchanged record ends the loop early; otherwise the snapshot becomes the baseline for
        // the next pass.
        if (std::memcmp(record, kept.data(), size) == 0) break;
        std::memcpy(kept.data(), record, size);
      }
      source->SetRecord(previous_record);
      // Unlocking runs only when locking succeeded, with the same set of relations.
      if (OnUnlockSet) OnUnlockSet(others);
    }
  }
  Services.Variables().ClearTemporary();
  return result;
}

}  // namespace vdb
