// The program's command line: plenara [--database PATH] [--help] [--version],
// and the jobs done without a window: [--backup] [--import-ics FILE]
// [--export-csv FILE] [--export-ics FILE].
#pragma once

#include <QString>
#include <QStringList>

namespace plenara {

struct CommandLine {
  // The --database value; empty when not given.
  QString database;
  bool help = false;
  bool version = false;
  // Jobs without a window; empty when not asked for.
  bool backup = false;
  QString import_ics;
  QString export_csv;
  QString export_ics;
  // Set when the arguments cannot be used; the program says so and ends.
  QString error;
  // The usage text for --help and errors.
  QString usage;
};

// The options that make the program work without a window.
inline constexpr const char* kBatchOptions[] = {"--backup", "--import-ics", "--export-csv",
                                                "--export-ics"};

// `arguments` as the program got them (the program's name first), after Qt
// took its own options out.
CommandLine ParseCommandLine(const QStringList& arguments);

// The command line asks for a job without a window.
bool HasBatchJob(const CommandLine& line);

}  // namespace plenara
