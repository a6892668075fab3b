// Where the database lives.
//
// `--database PATH` chooses the file. Without it, a ToDo.vdbd beside the
// executable is used (a portable install keeps its data with the program);
// otherwise the database is ToDo.vdbd in the user's data folder
// ($XDG_DATA_HOME/plenara, by default ~/.local/share/plenara). The location
// never depends on the working directory, except that a relative --database
// path is taken from it.
#pragma once

#include <QString>

namespace plenara {

struct DatabaseLocation {
  enum class Source { kCommandLine, kPortable, kUserData };
  // Absolute path of the database file.
  QString path;
  Source source = Source::kUserData;
};

// `option` is the --database value (empty when not given).
DatabaseLocation ResolveDatabaseLocation(const QString& option, const QString& executable_dir,
                                         const QString& user_data_dir);

// $XDG_DATA_HOME/plenara, or ~/.local/share/plenara.
QString UserDataDirectory();

}  // namespace plenara
