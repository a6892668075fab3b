// vdbcheck PATH: checks the integrity of a database -- a container file or a
// directory of table files -- without changing a byte of it. Prints what it
// checked and every fault with its file and position. Exit status: 0 clean,
// 1 damaged, 2 the database cannot be opened (or the command line is wrong).
// It takes no locks: run it on a database that no process is changing, or a
// change made meanwhile may read as damage.
#include <cstdio>
#include <string>

#include "engine/check/database_check.h"

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '\0') {
    std::fprintf(stderr,
                 "usage: vdbcheck PATH\n"
                 "  PATH  a container file or a directory database\n");
    return vdb::TVdbCheckReport::kCannotOpen;
  }
  vdb::TVdbCheckReport report;
  const int status = vdb::CheckDatabase(argv[1], report);
  for (const std::string& line : report.Lines()) std::printf("%s\n", line.c_str());
  return status;
}
