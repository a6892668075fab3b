// TVdbCheckReport: what an integrity check looked at and what it found.
//
// A fault is damage: the database does not hold what its formats promise,
// and using it may lose or corrupt data. A note is worth knowing but is no
// damage (space no chain uses, a key count kept in memory that the file has
// not caught up with, a part that could not be checked). Every finding names
// the file and the position in it, so that a reader can go and look.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vdb {

struct TVdbCheckFinding {
  bool fault = true;
  std::string file;
  std::string position;  // "page 12", "record 3", "block 7", "" for the whole file
  std::string text;
};

class TVdbCheckReport {
 public:
  // Exit status of a check: clean, damaged, or the database cannot be opened.
  enum : int { kClean = 0, kDamaged = 1, kCannotOpen = 2 };

  void Checked(const std::string& what) { checked_.push_back(what); }
  void Fault(const std::string& file, const std::string& position, const std::string& text);
  void Note(const std::string& file, const std::string& position, const std::string& text);
  // The database could not be opened at all; implies nothing else is known.
  void CannotOpen(const std::string& file, const std::string& text);

  const std::vector<std::string>& checked() const { return checked_; }
  const std::vector<TVdbCheckFinding>& findings() const { return findings_; }
  int fault_count() const { return faults_; }
  bool clean() const { return faults_ == 0 && !cannot_open_; }
  bool cannot_open() const { return cannot_open_; }
  int ExitStatus() const;

  // True when a fault of `file` (any file when empty) has a text containing
  // `phrase`.
  bool HasFault(const std::string& phrase, const std::string& file = "") const;

  // Every line of the report in order: what was checked, then the findings,
  // then a summary.
  std::vector<std::string> Lines() const;

 private:
  std::vector<std::string> checked_;
  std::vector<TVdbCheckFinding> findings_;
  int faults_ = 0;
  bool cannot_open_ = false;
};

// "page 12" and the like.
std::string At(const char* what, int64_t n);

}  // namespace vdb
