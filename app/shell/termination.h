// Ending on SIGTERM, SIGINT or SIGHUP (a session logging out, a shutdown, a
// terminal closing) the same way as closing the main window, so that the
// database is closed properly.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace plenara {

class Termination : public QObject {
  Q_OBJECT

 public:
  // Installs the signal handlers; `on_signal` runs in the event loop.
  explicit Termination(std::function<void()> on_signal, QObject* parent = nullptr);
  // Puts the default handlers back.
  ~Termination() override;

 private:
  void OnReadable();

  std::function<void()> on_signal_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace plenara
