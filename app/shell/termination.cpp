/*
 * Turns termination signals into a call in the event loop: the handler writes one byte to one end
 * of a process-wide socket pair, and a notifier on the other end reads it and runs on_signal.
 */
#include "app/shell/termination.h"

#include <sys/socket.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <csignal>

namespace plenara {

namespace {

// The signal handler only writes a byte; the event loop does the rest.
int g_pipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Only write is called here because it may run inside a signal handler; a failed write is ignored.
void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_pipe[0], &byte, 1);
}

}  // namespace

Termination::Termination(std::function<void()> on_signal, QObject* parent)
    : QObject(parent), on_signal_(std::move(on_signal)) {
  // CLOEXEC keeps both ends from being inherited by programs this process starts.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0) {
    qWarning("Plenara: no handler for termination signals");
    return;
  }
  notifier_ = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &Termination::OnReadable);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int s : kSignals) ::sigaction(s, &action, nullptr);
}

Termination::~Termination() {
  // The defaults go back before the sockets close, so a late signal cannot write to a closed
  // descriptor.
  for (int s : kSignals) std::signal(s, SIG_DFL);
  delete notifier_;
  for (int& fd : g_pipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void Termination::OnReadable() {
  char byte = 0;
  [[maybe_unused]] const ssize_t n = ::read(g_pipe[1], &byte, 1);
  if (on_signal_) on_signal_();
}

}  // namespace plenara
