/*
 * Returns silently on a true condition; a false one throws EnvPreconditionFailed.
 */
#include "engine/util/precondition.h"

namespace vdb {

void Precondition(bool condition, const std::string& message) {
  if (!condition) throw EnvPreconditionFailed(message);
}

}  // namespace vdb
