// EnvCompoundFileError: a broken invariant of a container (a page that could
// not be committed, unbalanced transactions, a damaged chain). It stays inside
// the engine: the container's file-system operations turn it into a failure
// result and a last error.
#pragma once

#include <stdexcept>
#include <string>

namespace vdb {

class EnvCompoundFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Replaces the first "%s" of a message with the argument.
std::string FormatMessage(const std::string& form, const std::string& argument);

}  // namespace vdb
