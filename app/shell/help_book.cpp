/*
 * Links widgets to help pages and shows those pages in one help window, built on first use.
 * SetHelpContext stores a number as a dynamic property. HelpContextOf finds the nearest such
 * number up the parent chain, and HelpPage turns it into a resource URL. HelpBook filters all
 * application events for F1, takes the focused widget's context and calls Show, which builds the
 * window once and reuses it afterwards.
 */
#include "app/shell/help_book.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QShortcut>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "app/shell/help_contexts.h"
#include "app/shell/window_place.h"

namespace plenara {

namespace {

// Dynamic property name shared by SetHelpContext and HelpContextOf.
constexpr char kProperty[] = "plenaraHelpContext";

}  // namespace

void SetHelpContext(QWidget* widget, int context) {
  widget->setProperty(kProperty, context);
}

int HelpContextOf(const QWidget* widget) {
  // Walks from the widget to its top-level window; the first number found wins, so a control's own
  // number overrides its window's. A null widget gives the contents.
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    const QVariant v = w->property(kProperty);
    if (v.isValid()) return v.toInt();
  }
  return help::kContents;
}

QString HelpPage(int context) {
  switch (context) {
    case help::kToggleView:
    case help::kTaskButtons:
    case help::kEditor:
    case help::kPriorities:
    case help::kReports:
    case help::kEditorNote:
    case help::kDayGrid:
    case help::kCategoryView:
      // The page file is named by the number: kEditor (20) gives qrc:/help/20.html.
      return QStringLiteral("qrc:/help/%1.html").arg(context);
    default:
      return QStringLiteral("qrc:/help/contents.html");
  }
}

HelpBook::HelpBook(QObject* parent) : QObject(parent) {
  // Without an application object the filter is not installed, and F1 opens nothing.
  if (qApp) qApp->installEventFilter(this);
}

HelpBook::~HelpBook() {
  if (qApp) qApp->removeEventFilter(this);
  // The window has no parent, so Qt ownership never deletes it; the QPointer turns into null if it
  // is already gone, and deleting null does nothing.
  delete window_;
}

void HelpBook::Show(int context) {
  if (!window_) {
    auto* window = new QWidget(nullptr, Qt::Window);
    // Closing only hides the window, so it and the browser's history last until the next Show.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setWindowTitle(QStringLiteral("Plenara Help"));
    auto* browser = new QTextBrowser(window);
    browser->setOpenLinks(true);
    // Links are followed inside the browser; external links are not opened.
    browser->setOpenExternalLinks(false);
    auto* contents = new QPushButton(QStringLiteral("Contents"), window);
    auto* back = new QPushButton(QStringLiteral("Back"), window);
    auto* close = new QPushButton(QStringLiteral("Close"), window);
    connect(contents, &QPushButton::clicked, browser,
            [browser] { browser->setSource(QUrl(HelpPage(help::kContents))); });
    connect(back, &QPushButton::clicked, browser, &QTextBrowser::backward);
    connect(close, &QPushButton::clicked, window, &QWidget::close);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(contents);
    buttons->addWidget(back);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(window);
    layout->addWidget(browser);
    layout->addLayout(buttons);
    window->resize(520, 480);
    // Escape closes the help as its Close button does.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    connect(escape, &QShortcut::activated, window, &QWidget::close);
    window_ = window;
    browser_ = browser;
  }
  // The page is loaded on every call, even when the window is already up.
  browser_->setSource(QUrl(HelpPage(context)));
  // Over the window F1 was pressed in, once its size is settled.
  const QWidget* from = QApplication::activeWindow();
  // Centring happens only when the window was hidden, so a help window the user moved stays where
  // it is on later F1 presses; show runs first so its size is settled.
  const bool first = !window_->isVisible();
  window_->show();
  // When the help window itself was active, it is centred with no reference window.
  if (first) CentreOver(window_, from != window_ ? from : nullptr);
  window_->raise();
  window_->activateWindow();
}

QWidget* HelpBook::Window() const {
  return window_;
}

QString HelpBook::CurrentPage() const {
  return browser_ ? browser_->source().toString() : QString();
}

bool HelpBook::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1 &&
      watched->isWidgetType()) {
    // The key goes to the focus widget first; its context, or the nearest
    // one around it, picks the page.
    QWidget* target = QApplication::focusWidget();
    if (!target) target = static_cast<QWidget*>(watched);
    // F1 inside the help window passes through untouched; elsewhere it is consumed, so no other
    // widget also handles it.
    if (target == window_ || (window_ && window_->isAncestorOf(target))) return false;
    Show(HelpContextOf(target));
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace plenara
