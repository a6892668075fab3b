// The stress tool's change logs: one append-only file per process beside the
// database, each line forced to disk before the process goes on. Before a
// change the process writes an intent line, after the call returned a done
// line:
//   "A? <token>"          "A <token> <id>"       append
//   "U? <id> <token>"     "U <id> <token>"       update to the token's content
//   "D? <id>"             "D <id>"               delete
// A change whose intent is the last line of a log was in flight when its
// process died: it may or may not have happened. Every done change must be
// in the database.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vdb::stress {

// "vdbstress-<run>-<proc>.log"
std::string LogName(const std::string& run, int proc);
// The logs of earlier runs in dir (their file names, sorted).
std::vector<std::string> FindLogs(const std::string& dir);

class StressLog {
 public:
  StressLog() = default;
  ~StressLog();
  StressLog(const StressLog&) = delete;
  StressLog& operator=(const StressLog&) = delete;

  // Creates the log (it must not exist yet); "" or what went wrong.
  std::string Create(const std::string& path);
  // Appends one line and forces it to disk; false when that failed.
  bool Line(const std::string& text);

 private:
  int fd_ = -1;
};

// A record the logs say is there.
struct LoggedRecord {
  std::string token;          // the content of its last done change
  std::string pending_token;  // an update in flight to this content
  bool pending_delete = false;
  std::string log;  // the log of the process that appended it
};

struct Expectation {
  std::map<int32_t, LoggedRecord> records;
  // Appends in flight: token -> log.
  std::map<std::string, std::string> pending_appends;
  int logs = 0;
  int64_t done = 0;
  int64_t in_flight = 0;
  // Lines that do not follow the format (a log written by something else or
  // damaged), and done changes the logs contradict (an id appended twice,
  // a change of a record not logged as there).
  std::vector<std::string> problems;
};

// Reads every log in dir. A last line without its line end was cut by the
// kill and counts as not written.
Expectation ReadLogs(const std::string& dir);

}  // namespace vdb::stress
