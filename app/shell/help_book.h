// The help pages inside the program.
//
// Every window or control with a help context number carries it; F1 opens
// the page of the control that has the focus, or of the nearest control or
// window around it that has a number, or else the contents.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QTextBrowser;
class QWidget;

namespace plenara {

// Gives `widget` a help context number (help_contexts.h).
void SetHelpContext(QWidget* widget, int context);
// The number F1 uses for `widget`: its own, or the nearest one around it;
// the contents otherwise.
int HelpContextOf(const QWidget* widget);
// The page shown for a context number ("qrc:/help/contents.html" for any
// number without a page of its own).
QString HelpPage(int context);

class HelpBook : public QObject {
  Q_OBJECT

 public:
  // Installs the F1 key on the application.
  explicit HelpBook(QObject* parent = nullptr);
  ~HelpBook() override;

  // Opens (or brings up) the help window at the page of `context`.
  void Show(int context);
  // The help window, once opened.
  QWidget* Window() const;
  // The page the help window shows.
  QString CurrentPage() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> window_;
  QPointer<QTextBrowser> browser_;
};

}  // namespace plenara
