// A second process for the single-instance tests: claims a key and says on
// standard output what it found.
//   single_instance_probe KEY          "running" (exit 3) or "first" (exit 0)
//   single_instance_probe KEY --hold   claims, says "first", then says
//                                      "activated" for every request, until a
//                                      line arrives on standard input
#include <unistd.h>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>

#include "app/shell/single_instance.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) return 2;
  plenara::SingleInstance instance(QString::fromLocal8Bit(argv[1]));
  const auto claim = instance.TryClaim();
  if (claim == plenara::SingleInstance::Claim::kAlreadyRunning) {
    const bool taken = instance.RequestActivation();
    std::printf(taken ? "running\n" : "running, not activated\n");
    return 3;
  }
  if (claim != plenara::SingleInstance::Claim::kFirst) return 4;
  std::printf("first\n");
  std::fflush(stdout);
  if (argc < 3) return 0;
  QObject::connect(&instance, &plenara::SingleInstance::activationRequested, [] {
    std::printf("activated\n");
    std::fflush(stdout);
  });
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
  return QCoreApplication::exec();
}
