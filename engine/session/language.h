// The session's view of the expression language.
//
// The services object owns one coder and one solver; the variable store
// evaluates defined variables through the solver. Both live in the language's
// own area, which builds on this one, so the session knows them only by these
// bases.
#pragma once

#include <cstdint>
#include <string>

#include "engine/session/variant.h"

namespace vdb {

// Evaluation modes of the solver.
inline constexpr uint8_t kModeAnalysis = 0;
inline constexpr uint8_t kModePreTest = 2;
inline constexpr uint8_t kModeTest = 3;
// Every column reads as a value of its type (no record is read): what an
// expression gives for such values is the type of its result.
inline constexpr uint8_t kModeSample = 4;

class TVdbCoder {
 public:
  virtual ~TVdbCoder() = default;
};

class TVdbSolver {
 public:
  virtual ~TVdbSolver() = default;
  // Evaluates expression code; answers 0 or a positive engine code with an
  // empty value.
  virtual int16_t EvaluateValue(const std::string& code, uint8_t mode, TVdbVariant& out) = 0;
};

}  // namespace vdb
