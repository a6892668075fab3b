// The program's command line: plenara [--database PATH] [--help] [--version].
#pragma once

#include <QString>
#include <QStringList>

namespace plenara {

struct CommandLine {
  // The --database value; empty when not given.
  QString database;
  bool help = false;
  bool version = false;
  // Set when the arguments cannot be used; the program says so and ends.
  QString error;
  // The usage text for --help and errors.
  QString usage;
};

// `arguments` as the program got them (the program's name first), after Qt
// took its own options out.
CommandLine ParseCommandLine(const QStringList& arguments);

}  // namespace plenara
