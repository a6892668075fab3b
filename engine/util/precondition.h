// The precondition check: a broken assumption of the calling code, not a
// runtime failure. It raises, unlike everything else in the engine, and
// nothing inside the engine catches it.
#pragma once

#include <stdexcept>
#include <string>

namespace vdb {

class EnvPreconditionFailed : public std::logic_error {
 public:
  explicit EnvPreconditionFailed(const std::string& message) : std::logic_error(message) {}
};

// Raises EnvPreconditionFailed with `message` when `condition` is false.
void Precondition(bool condition, const std::string& message);

}  // namespace vdb
