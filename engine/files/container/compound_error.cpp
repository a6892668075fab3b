/*
 * Fills an error message form by replacing its first "%s" with one argument; forms without one
 * pass unchanged.
 */
#include "engine/files/container/compound_error.h"

namespace vdb {

std::string FormatMessage(const std::string& form, const std::string& argument) {
  std::string::size_type at = form.find("%s");
  if (at == std::string::npos) return form;
  return form.substr(0, at) + argument + form.substr(at + 2);
}

}  // namespace vdb
