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
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();

  CommandLine out;
  out.usage = parser.helpText();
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
  return out;
}

}  // namespace plenara
