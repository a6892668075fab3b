/*
 * Builds the reminder pop-up and ties it to the Reminders engine. The Ok button, each snooze
 * button and the Return and Escape keys call into Reminders inside Guarded with the Messages. The
 * engine drives the window through the port that SetWindow hands it. QtReminders owns the engine,
 * the window and a repeating timer whose Tick feeds the scan, and the engine switches that timer
 * through on_running. CloseReminder is the one path by which closeEvent lets the window go while a
 * reminder is shown, and the destructor unhooks the engine before the members are destroyed.
 */
#include "app/reminders/reminder_window.h"

#include <QtCore/qglobal.h>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "app/shell/guard.h"
#include "app/shell/qt_dates.h"

// Outside any namespace, as the resource's registration function is.
static void InitReminderResource() {
  Q_INIT_RESOURCE(reminders);
}

namespace plenara {

void LoadReminderResources() {
  // A function-local static is initialised once, so the comma expression runs the registration
  // only on the first call and later calls do nothing.
  static const bool loaded = (InitReminderResource(), true);
  (void)loaded;
}

// CustomizeWindowHint with only WindowTitleHint keeps a title bar but leaves out the close button,
// and WindowStaysOnTopHint keeps the pop-up above other windows.
ReminderWindow::ReminderWindow(Reminders& reminders, Messages& messages, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint),
      reminders_(reminders),
      messages_(messages) {
  setObjectName(QStringLiteral("reminder"));
  setWindowTitle(QStringLiteral("Reminder"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFixedSize(kWidth, kHeight);

  heading_ = new QLabel(this);
  heading_->setObjectName(QStringLiteral("reminderHeading"));
  // Plain text, so a task name containing markup characters is shown literally and not rendered.
  heading_->setTextFormat(Qt::PlainText);
  heading_->setWordWrap(true);
  QFont bold = heading_->font();
  bold.setBold(true);
  heading_->setFont(bold);
  note_ = new QPlainTextEdit(this);
  note_->setObjectName(QStringLiteral("reminderNote"));
  note_->setReadOnly(true);
  note_->setAccessibleName(QStringLiteral("Note"));
  ok_ = new QPushButton(QString::fromLatin1(kOkText), this);
  ok_->setObjectName(QStringLiteral("ok"));
  // With auto-default off, no button becomes the default when it gets focus, so Return reaches
  // keyPressEvent, which maps it to Ok.
  ok_->setAutoDefault(false);
  auto* bar = new QHBoxLayout;
  bar->setSpacing(4);
  bar->addWidget(ok_);
  bar->addStretch();
  for (const SnoozeChoice& c : kSnoozeChoices) {
    auto* b = new QPushButton(QString::fromLatin1(c.text), this);
    b->setObjectName(QStringLiteral("snooze") + QString::fromLatin1(c.key));
    b->setAutoDefault(false);
    // A positive minutes value is a relative snooze; any other value is the next-morning choice at
    // kTomorrowHour.
    b->setToolTip(c.minutes > 0
                      ? QStringLiteral("Remind me again in %1 minutes").arg(c.minutes)
                      : QStringLiteral("Remind me again tomorrow at %1:00").arg(kTomorrowHour));
    bar->addWidget(b);
    snoozes_.push_back(b);
    // The value is copied into a local so the lambda captures an int and not the loop's reference
    // to the choice.
    const int minutes = c.minutes;
    connect(b, &QPushButton::clicked, this, [this, minutes] {
      Guarded(messages_, [this, minutes] { reminders_.SnoozeFor(minutes); });
    });
  }
  // The first button's keyed name is replaced by plain "snooze"; this is the button Escape clicks.
  snoozes_.front()->setObjectName(QStringLiteral("snooze"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading_);
  // The stretch factor gives the note all the spare height.
  layout->addWidget(note_, 1);
  layout->addLayout(bar);

  connect(ok_, &QPushButton::clicked, this,
          [this] { Guarded(messages_, [this] { reminders_.Complete(); }); });
}

void ReminderWindow::ShowReminder(const ShownReminder& reminder) {
  setWindowTitle(QString::fromStdString(reminder.caption));
  QString heading = QString::fromStdString(reminder.name);
  // A due time is added on a second line, for example "Take the cake out\nDue 10/05/2004 10:00".
  if (reminder.due) {
    const QDateTime due = ToQDateTime(*reminder.due);
    heading += QStringLiteral("\nDue %1").arg(due.toString(QStringLiteral("dd/MM/yyyy hh:mm")));
  }
  heading_->setText(heading);
  note_->setPlainText(QString::fromStdString(reminder.note));
  resize(kWidth, kHeight);
  // The anchor is used only while it exists and is visible. Otherwise the window is centred on the
  // primary screen, and with no screen it keeps its position.
  QWidget* anchor = anchor_ && anchor_->isVisible() ? anchor_.data() : nullptr;
  QRect frame = rect();
  if (anchor) {
    frame.moveCenter(anchor->frameGeometry().center());
  } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
    frame.moveCenter(screen->availableGeometry().center());
  }
  move(frame.topLeft());
  show();
  raise();
}

// Raising closing_ around close() lets closeEvent accept this one close, even though a reminder is
// still shown.
void ReminderWindow::CloseReminder() {
  closing_ = true;
  close();
  closing_ = false;
}

void ReminderWindow::closeEvent(QCloseEvent* event) {
  // Only the two buttons answer a reminder.
  if (!closing_ && reminders_.shown()) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

void ReminderWindow::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Clicking the button runs the same guarded handler as a mouse click.
      ok_->click();
      return;
    case Qt::Key_Escape:
      // Closed without completing: the reminder comes back in five minutes.
      snoozes_.front()->click();
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

// The engine is built before the window because the window keeps a reference to it. The timer is
// parented to this object, so Qt deletes it; the window has no parent and is owned by window_.
QtReminders::QtReminders(DataModule& data, const Clock& clock, Sound& sound, Notifier& notifier,
                         Messages& messages, QObject* parent)
    : QObject(parent),
      messages_(messages),
      reminders_(data, clock, sound, notifier, messages),
      window_(std::make_unique<ReminderWindow>(reminders_, messages)),
      timer_(new QTimer(this)) {
  LoadReminderResources();
  reminders_.SetWindow(window_.get());
  timer_->setInterval(kIntervalMs);
  connect(timer_, &QTimer::timeout, this,
          [this] { Guarded(messages_, [this] { reminders_.Tick(); }); });
  // The engine stops the timer while a reminder is shown and starts it again once the reminder is
  // answered.
  reminders_.on_running = [this](bool running) {
    if (running) {
      timer_->start();
    } else {
      timer_->stop();
    }
  };
}

// Members are destroyed in reverse order, so window_ goes before reminders_. Clearing the callback
// and the window pointer first leaves the engine holding neither.
QtReminders::~QtReminders() {
  reminders_.on_running = nullptr;
  reminders_.SetWindow(nullptr);
}

}  // namespace plenara
