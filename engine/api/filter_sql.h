// A filter condition written as an SQL search condition (what follows
// WHERE in a SELECT over a cursor's columns), rewritten in the engine's
// condition language, as the cursor's filters compile it.
//
// The rewriting follows the SQL dialect's grammar for conditions and
// expressions: columns become "$Name", LIKE patterns take "*" and "?" for
// "%" and "_", BETWEEN becomes VON ... BIS, IN lists become [ ... ], IS
// [NOT] NULL becomes the value's truth, the standard functions become the
// language's, and a constant compared with a column is checked and written
// in the canonical form of the column's type (a date as "dd.mm.yyyy").
// Nothing of the text reaches the result except as a name or a constant in
// its own quotes, so the result has the structure of the condition.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vdb {

// A column the condition may name.
struct TSqlFilterColumn {
  std::u16string name;  // also "Table.Name" for a column of another table
  int16_t type = 1;     // engine type code
  std::vector<std::u16string> enum_values;
};

struct TSqlFilterError {
  int16_t code = 0;      // engine error number
  std::string argument;  // the token or value at fault
  int position = 0;      // 1-based position in the condition
};

// 0 and the condition text, or the engine error (56 a token expected, 50
// an unknown character or word, 46/137/140/158 a constant that is no
// number, date, time or timestamp, 60 a condition nested too deeply).
int16_t TranslateSqlCondition(const std::u16string& condition,
                              const std::vector<TSqlFilterColumn>& columns, std::u16string& out,
                              TSqlFilterError& error);

}  // namespace vdb
