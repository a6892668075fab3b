// The program's QApplication: no exception ever leaves an event handler into
// the event loop. Handlers show their errors themselves (guard.h); whatever
// still escapes one is caught here, shown the same way, and the program goes
// on with the next event.
#pragma once

#include <QApplication>

#include "app/shell/services.h"

namespace plenara {

class Application : public QApplication {
  Q_OBJECT

 public:
  Application(int& argc, char** argv);
  // Where escaped errors are shown; nullptr writes them to standard error.
  void SetMessages(Messages* messages) { messages_ = messages; }

  bool notify(QObject* receiver, QEvent* event) override;

 private:
  void Show(const QString& text);

  Messages* messages_ = nullptr;
};

}  // namespace plenara
