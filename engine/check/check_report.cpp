/*
 * Collects the findings of an integrity check and turns them into an exit status and printable
 * lines. Fault and CannotOpen both append a finding marked as a fault, but only Fault raises the
 * fault count. CannotOpen instead sets a flag, and that flag takes precedence over the count in
 * both ExitStatus and the summary line of Lines. Note appends a finding that never changes the
 * status.
 */
#include "engine/check/check_report.h"

namespace vdb {

std::string At(const char* what, int64_t n) {
  return std::string(what) + " " + std::to_string(n);
}

void TVdbCheckReport::Fault(const std::string& file, const std::string& position,
                            const std::string& text) {
  // The finding is kept in arrival order, so Lines prints faults and notes interleaved as the
  // check met them.
  findings_.push_back({true, file, position, text});
  ++faults_;
}

void TVdbCheckReport::Note(const std::string& file, const std::string& position,
                           const std::string& text) {
  findings_.push_back({false, file, position, text});
}

void TVdbCheckReport::CannotOpen(const std::string& file, const std::string& text) {
  findings_.push_back({true, file, "", text});
  cannot_open_ = true;
}

int TVdbCheckReport::ExitStatus() const {
  // Even with faults counted, a database that could not be opened reports status 2.
  if (cannot_open_) return kCannotOpen;
  return faults_ > 0 ? kDamaged : kClean;
}

bool TVdbCheckReport::HasFault(const std::string& phrase, const std::string& file) const {
  // Notes never match, so a phrase found only in a note still gives false.
  for (const TVdbCheckFinding& f : findings_)
    if (f.fault && (file.empty() || f.file == file) && f.text.find(phrase) != std::string::npos)
      return true;
  return false;
}

std::vector<std::string> TVdbCheckReport::Lines() const {
  std::vector<std::string> lines;
  for (const std::string& c : checked_) lines.push_back("checked: " + c);
  for (const TVdbCheckFinding& f : findings_) {
    std::string line = f.fault ? "FAULT: " : "note: ";
    line += f.file;
    if (!f.position.empty()) line += ", " + f.position;
    line += ": " + f.text;
    lines.push_back(line);
  }
  if (cannot_open_) {
    lines.push_back("result: the database cannot be opened");
  } else if (faults_ == 0) {
    lines.push_back("result: clean");
  } else {
    lines.push_back("result: damaged, " + std::to_string(faults_) +
                    (faults_ == 1 ? " fault" : " faults"));
  }
  return lines;
}

}  // namespace vdb
