// The stress tool's verdict on a database: the records are exactly those the
// change logs beside it say (nothing lost, nothing duplicated, every field and
// note as written), and the integrity check finds no damage.
#pragma once

#include <string>

namespace vdb::stress {

struct VerifyOptions {
  std::string path;        // the directory holding the database and the logs
  bool directory = false;  // table files in path rather than path/ToDo.vdbd
  int show = 10;           // differences printed at most
};

// Prints what it found on standard output. Answers 0 when all is well, 1 for
// damage, loss or duplicates, 2 when the database cannot be opened.
int Verify(const VerifyOptions& options);

}  // namespace vdb::stress
