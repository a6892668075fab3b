// A database file as the program made it before texts were wide: the same
// tables, with every text of the task table in 8-bit Windows-1252, and
// tasks written through the components in that form.
#pragma once

#include <string>
#include <vector>

namespace plenara::testing {

struct OldFormTask {
  std::string title;
  std::string sub_title;
  std::string note;
  std::string category;
  std::string link;
  std::string period = "0";
  std::string month_text;
};

// Creates the file at `location` (which must not exist) with the task and
// settings tables in the old form, and the tasks (UTF-8 texts that
// Windows-1252 holds) in their order.
void CreateOldFormDatabase(const std::string& location, const std::vector<OldFormTask>& tasks);

}  // namespace plenara::testing
