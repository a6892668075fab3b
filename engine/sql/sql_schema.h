// What a statement learns of the session's tables while it is prepared.
//
// Preparing resolves the type of every column a statement names, and that
// takes the columns of its tables. The session answers by table name; a
// statement never opens a table itself.
#pragma once

#include <string>
#include <vector>

#include "engine/session/table_source.h"

namespace vdb {

class TVdbSqlSchema {
 public:
  virtual ~TVdbSqlSchema() = default;
  // The columns of the table a statement names (as written there: with or
  // without extension, or a path), or nullptr when the session has no such
  // table. The list stays valid at least until the session's tables change.
  virtual const std::vector<TVdbColumnDesc>* TableColumns(const std::u16string& table) = 0;
};

}  // namespace vdb
