/*
 * Writes and reads the stress tool's change logs. A worker creates its own log with Create and
 * appends each intent and done line through Line, which forces the bytes to disk before it
 * returns, so any line found after a crash was durable before the step that followed it. Verify
 * finds every log in the directory with FindLogs and replays them in name order through ReadLogs.
 * ReadLogs pairs each done line with the intent just before it and builds the expected records,
 * the changes in flight and the problems the database is checked against.
 */
#include "tools/stress_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace vdb::stress {

namespace {

constexpr const char* kPrefix = "vdbstress-";
constexpr const char* kSuffix = ".log";

// Accepts only a positive decimal id that fits in int32_t: at most ten digits, no sign or spaces,
// leading zeros allowed ("007" gives 7). The value is gathered in 64 bits so that "4294967295" is
// refused by the range check instead of wrapping; "0" is refused as well.
bool ParseId(const std::string& text, int32_t& id) {
  if (text.empty() || text.size() > 10) return false;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < 1 || v > INT32_MAX) return false;
  id = static_cast<int32_t>(v);
  return true;
}

// Splits at any run of whitespace, so repeated blanks between fields never produce an empty word.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

}  // namespace

std::string LogName(const std::string& run, int proc) {
  return std::string(kPrefix) + run + "-" + std::to_string(proc) + kSuffix;
}

std::vector<std::string> FindLogs(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error_code overload a missing or unreadable directory yields an empty range, so no
  // logs are found and no exception is thrown.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    // A name counts only if it starts with the prefix and ends with the suffix; the length test
    // keeps the suffix comparison from starting before the name's first character.
    if (name.rfind(kPrefix, 0) == 0 && name.size() > std::strlen(kSuffix) &&
        name.compare(name.size() - std::strlen(kSuffix), std::string::npos, kSuffix) == 0)
      names.push_back(name);
  }
  // Sorting makes the replay order, and so the log a contradiction is reported against, the same
  // on every run.
  std::sort(names.begin(), names.end());
  return names;
}

StressLog::~StressLog() {
  if (fd_ >= 0) close(fd_);
}

std::string StressLog::Create(const std::string& path) {
  // O_EXCL makes creation fail when the file exists, so two processes or two runs never share or
  // extend one log; O_APPEND keeps every write at the end.
  fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
  if (fd_ < 0) return "cannot create " + path + ": " + std::strerror(errno);
  // The log's name must survive as well as its lines.
  const std::string dir = std::filesystem::path(path).parent_path().string();
  // An empty parent means a bare file name in the working directory. The log is usable even if the
  // directory cannot be opened or synced.
  const int d = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d >= 0) {
    fsync(d);
    close(d);
  }
  return "";
}

bool StressLog::Line(const std::string& text) {
  const std::string line = text + "\n";
  size_t done = 0;
  // write may take only part of the line: the loop resumes after the bytes written, retries when a
  // signal interrupted it, and gives up on any other error or a zero-byte write.
  while (done < line.size()) {
    const ssize_t n = write(fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  // The line counts as written only once fdatasync has forced it to disk.
  return fdatasync(fd_) == 0;
}

Expectation ReadLogs(const std::string& dir) {
  Expectation e;
  for (const std::string& name : FindLogs(dir)) {
    ++e.logs;
    std::ifstream in(std::filesystem::path(dir) / name, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // What the log announced and has not yet said done.
    std::vector<std::string> intent;
    auto problem = [&](int line_no, const std::string& what) {
      e.problems.push_back(name + ", line " + std::to_string(line_no) + ": " + what);
    };
    size_t at = 0;
    int line_no = 0;
    // Lines are taken only up to a newline, so any text after the last one is dropped.
    while (at < text.size()) {
      const size_t end = text.find('\n', at);
      if (end == std::string::npos) break;  // cut by the kill
      const std::string line = text.substr(at, end - at);
      at = end + 1;
      ++line_no;
      const std::vector<std::string> w = Words(line);
      int32_t id = 0;
      if (w.empty()) {
        problem(line_no, "empty line");
        continue;
      }
      // An intent is a two-character kind ending in a question mark, such as "A?", "U?" or "D?". A
      // second intent with no done line in between is reported, and it replaces the first.
      const bool is_intent = w[0].size() == 2 && w[0][1] == '?';
      if (is_intent) {
        if (!intent.empty()) problem(line_no, "an intent follows an intent");
        intent = w;
        continue;
      }
      // A done line repeats its intent without the question mark.
      std::vector<std::string> announced = intent;
      if (!announced.empty()) announced[0].pop_back();
      intent.clear();
      // The kind must match the pending intent. The intent is cleared either way, so a stray done
      // line also ends it.
      if (announced.empty() || announced[0] != w[0]) {
        problem(line_no, "a done line without its intent: " + line);
        continue;
      }
      // Counted before the per-kind checks, so a done line with a bad form or a contradiction
      // still counts as done.
      ++e.done;
      // For "A? s7k3.2.118" followed by "A s7k3.2.118 41", the announced words become {"A",
      // "s7k3.2.118"}, the tokens agree, and record 41 takes that token. Updates and deletes must
      // repeat their intent word for word.
      if (w[0] == "A" && w.size() == 3 && ParseId(w[2], id) && announced.size() == 2 &&
          announced[1] == w[1]) {
        if (e.records.count(id) != 0) {
          problem(line_no, "id " + w[2] + " appended again");
          continue;
        }
        e.records[id] = LoggedRecord{w[1], "", false, name};
      } else if (w[0] == "U" && w.size() == 3 && ParseId(w[1], id) && announced == w) {
        auto it = e.records.find(id);
        if (it == e.records.end()) {
          problem(line_no, "update of id " + w[1] + ", which the logs do not hold");
          continue;
        }
        it->second.token = w[2];
      } else if (w[0] == "D" && w.size() == 2 && ParseId(w[1], id) && announced == w) {
        if (e.records.erase(id) == 0)
          problem(line_no, "delete of id " + w[1] + ", which the logs do not hold");
      } else {
        problem(line_no, "not a change: " + line);
      }
    }
    // Only a log's final line can be an unanswered intent. It was in flight, so the database may
    // or may not show its change.
    if (intent.empty()) continue;
    ++e.in_flight;
    int32_t id = 0;
    const std::string& kind = intent[0];
    if (kind == "A?" && intent.size() == 2) {
      // An append in flight has no id yet, so it is keyed by its token.
      e.pending_appends[intent[1]] = name;
    } else if ((kind == "U?" && intent.size() == 3) || (kind == "D?" && intent.size() == 2)) {
      auto it = ParseId(intent[1], id) ? e.records.find(id) : e.records.end();
      if (it == e.records.end()) {
        problem(line_no, "change of an id the logs do not hold");
      } else if (kind == "U?") {
        it->second.pending_token = intent[2];
      } else {
        it->second.pending_delete = true;
      }
    } else {
      problem(line_no, "not an intent");
    }
  }
  return e;
}

}  // namespace vdb::stress
