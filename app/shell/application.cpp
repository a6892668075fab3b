/*
 * Catches exceptions thrown while an event is delivered and shows their text through Messages or
 * on standard error. The event loop then carries on, and the event reports false, meaning not
 * handled.
 */
#include "app/shell/application.h"

#include <exception>

#include "app/shell/guard.h"
#include "app/shell/resources.h"

namespace plenara {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  LoadShellResources();
}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    Show(QString::fromStdString(e.what()));
  } catch (...) {
    Show(QString::fromUtf8(kUnknownErrorText));
  }
  return false;
}

void Application::Show(const QString& text) {
  if (messages_) {
    try {
      messages_->Error(text);
      return;
    } catch (...) {
      // The box itself failed; standard error is left.
    }
  }
  // Reached when no Messages is set or when its Error threw.
  qCritical("Plenara: %s", qPrintable(text));
}

}  // namespace plenara
