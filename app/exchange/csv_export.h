// Tasks as comma-separated values (RFC 4180): a header line of the task
// table's field names in table order, then one line per task; lines end in
// CR LF. A field holding a comma, a double quote, a line break or blanks at
// its ends is quoted, its quotes doubled. Text is UTF-8; dates are written
// "yyyy-mm-dd", date-times "yyyy-mm-dd hh:nn:ss", booleans True or False,
// null values as empty fields.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/store/task_record.h"

namespace plenara {

// One field as it stands in a line.
std::string CsvField(std::string_view value);

std::string TasksToCsv(const std::vector<TaskRecord>& tasks);

}  // namespace plenara
