// vdbcheck PATH: checks the integrity of a database -- a container file or a
// directory of table files -- without changing a byte of it. Prints what it
// checked and every fault with its file and position. Exit status: 0 clean,
// 1 damaged, 2 the database cannot be opened (or the command line is wrong).
// It takes no locks: run it on a database that no process is changing, or a
// change made meanwhile may read as damage.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/check/database_check.h"

namespace {

const char* const kUsage =
    "usage: vdbcheck PATH\n"
    "  PATH       a container file or a directory database\n"
    "  --help     print this text and exit\n"
    "  --version  print the version and exit\n"
    "Checks the database without changing it. Exit status: 0 clean, 1 damaged,\n"
    "2 the database cannot be opened.\n";

}  // namespace

int main(int argc, char** argv) {
  const char* path = argc == 2 ? argv[1] : nullptr;
  if (argc == 2 && (std::strcmp(path, "-h") == 0 || std::strcmp(path, "--help") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(path, "--version") == 0) {
    std::printf("vdbcheck %s\n", PLENARA_VERSION);
    return 0;
  }
  // "--" lets a path that starts with "-" through.
  if (argc == 3 && std::strcmp(argv[1], "--") == 0) path = argv[2];
  if (path == nullptr || path[0] == '\0' || (argc == 2 && path[0] == '-')) {
    std::fputs(kUsage, stderr);
    return vdb::TVdbCheckReport::kCannotOpen;
  }
  vdb::TVdbCheckReport report;
  const int status = vdb::CheckDatabase(path, report);
  for (const std::string& line : report.Lines()) std::printf("%s\n", line.c_str());
  return status;
}
