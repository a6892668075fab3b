/*
 * Turns the argument list into a CommandLine without exiting or printing. Parse errors, stray
 * positional arguments and empty file paths go into `error`, and the help text is kept in `usage`
 * for the caller to print. HasBatchJob tells whether a job that runs without a window was asked
 * for.
 */
#include "app/shell/command_line.h"

#include <QCommandLineParser>

namespace plenara {

CommandLine ParseCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Plenara, a to-do manager."));
  const QCommandLineOption database(
      QStringList{QStringLiteral("database")},
      QStringLiteral("Use the database file PATH (created when it does not exist)."),
      QStringLiteral("PATH"));
  parser.addOption(database);
  const QCommandLineOption backup(
      QStringList{QStringLiteral("backup")},
      QStringLiteral("Back the database up into \"backups\" beside it, without a window."));
  parser.addOption(backup);
  const QCommandLineOption import_ics(
      QStringList{QStringLiteral("import-ics")},
      QStringLiteral("Import the to-dos of the iCalendar file FILE as tasks, without a window."),
      QStringLiteral("FILE"));
  parser.addOption(import_ics);
  const QCommandLineOption export_csv(
      QStringList{QStringLiteral("export-csv")},
      QStringLiteral("Export all tasks as CSV to FILE, without a window."), QStringLiteral("FILE"));
  parser.addOption(export_csv);
  const QCommandLineOption export_ics(
      QStringList{QStringLiteral("export-ics")},
      QStringLiteral("Export all tasks as iCalendar to-dos to FILE, without a window."),
      QStringLiteral("FILE"));
  parser.addOption(export_ics);
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();

  CommandLine out;
  // Taken before parsing, so `usage` is filled even when parsing fails.
  out.usage = parser.helpText();
  // parse is used rather than process, so --help and --version only set flags instead of ending
  // the program.
  if (!parser.parse(arguments)) {
    out.error = parser.errorText();
    return out;
  }
  if (!parser.positionalArguments().isEmpty()) {
    out.error = QStringLiteral("Unexpected argument: %1").arg(parser.positionalArguments().first());
    return out;
  }
  out.help = parser.isSet(help);
  out.version = parser.isSet(version);
  if (parser.isSet(database)) {
    out.database = parser.value(database);
    if (out.database.isEmpty()) out.error = QStringLiteral("--database needs a file path.");
  }
  out.backup = parser.isSet(backup);
  // Pairs each file option with the field it fills, so one loop reads and checks all three.
  const std::pair<const QCommandLineOption*, QString*> files[] = {{&import_ics, &out.import_ics},
                                                                  {&export_csv, &out.export_csv},
                                                                  {&export_ics, &out.export_ics}};
  for (const auto& [option, value] : files) {
    if (!parser.isSet(*option)) continue;
    *value = parser.value(*option);
    if (value->isEmpty()) {
      // This overwrites any earlier error, the --database one included, so only the last error
      // found is reported.
      out.error = QStringLiteral("--%1 needs a file path.").arg(option->names().first());
    }
  }
  return out;
}

// --database, --help or --version alone are not batch jobs; --backup or any non-empty file path
// is.
bool HasBatchJob(const CommandLine& line) {
  return line.backup || !line.import_ics.isEmpty() || !line.export_csv.isEmpty() ||
         !line.export_ics.isEmpty();
}

}  // namespace plenara
