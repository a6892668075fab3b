// A filter condition written in SQL's form (what follows WHERE in a SELECT
// over a cursor's columns) rewritten in the engine's condition language by
// the SQL parser's own translation, so that a filter and the WHERE of a
// statement can never read the same text differently.
//
// The condition is parsed as the WHERE of "SELECT * FROM <tables>", where
// the tables are those the cursor's columns come from: the first holds the
// cursor's own columns under the names the cursor gives them, the others
// the columns taken from other tables, so that "Cats.Name" resolves too.
// Preparing checks every constant and writes it in the canonical form of
// the column it is compared with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/session/table_source.h"

namespace vdb {

// A table the condition may name, with its columns.
struct TFilterTable {
  std::u16string name;
  std::vector<TVdbColumnDesc> columns;
};

struct TFilterError {
  int16_t code = 0;      // engine error number
  std::string argument;  // the token or value at fault
  int position = 0;      // 1-based position in the condition
};

// 0 and the condition text, or the negated engine error: 56 a token
// expected (the argument names it), 50 an unknown character or word, a
// parameter, or an unknown enumeration value, 46/137/140/158 a constant
// that is no number, date, time or timestamp, 60 a condition nested too
// deeply or too long. Anything after the condition (";", ORDER BY, ...) is
// 56 with "<end of statement>".
int16_t TranslateFilterCondition(const std::u16string& condition,
                                 const std::vector<TFilterTable>& tables, std::u16string& out,
                                 TFilterError& error);

}  // namespace vdb
