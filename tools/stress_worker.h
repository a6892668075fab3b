// One stress process: appends, updates, deletes and reads records of
// ToDoEvents through its own opening of the table (secure flush, the locks
// the relation asks for), logging every change before and after it. It
// changes only records it appended itself, so that its log alone says what
// they must hold.
#pragma once

#include <cstdint>
#include <string>

namespace vdb::stress {

struct WorkerOptions {
  std::string path;          // the directory with the database and the logs
  bool directory = false;    // table files in path rather than path/ToDo.vdbd
  std::string run;           // run name (stress_content.h)
  int proc = 0;              // process number within the run
  int64_t ops = 0;           // changes and reads to make
  uint32_t seed = 0;         // what it does when
  int64_t cache_budget = 0;  // bytes of container pages cached; 0 = the usual
};

// Answers the process's exit status: 0 when every operation did what it
// should, 1 when one failed or read something else than it wrote (the reason
// on standard error).
int RunWorker(const WorkerOptions& options);

}  // namespace vdb::stress
