/*
 * Implements the desktop service interfaces with Qt: message boxes, sound effects, the desktop's
 * URL handling and the freedesktop notification service on the session bus. DBusNotifier keeps two
 * containers keyed by the id the service returns. shown_ holds notifications still up and pending_
 * holds callbacks still awaited. Notify fills them; the service's close and action signals or
 * CloseAll empty them. The signals are subscribed on the first Notify, and whether the service
 * reads body markup is asked once and cached.
 */
#include "app/shell/qt_services.h"

#include <QApplication>
#include <QAudioDevice>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMessageBox>
#include <QSoundEffect>
#include <QUrl>

namespace plenara {

namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";

// A hidden parent, such as a main window in the tray, would anchor a box to nothing visible, so
// the box gets no parent then.
QWidget* ShownParent(QWidget* parent) {
  return parent && parent->isVisible() ? parent : nullptr;
}

}  // namespace

void QtMessages::Error(const QString& text) {
  QMessageBox::critical(ShownParent(parent_), QStringLiteral("Plenara"), text);
}

void QtMessages::Information(const QString& text) {
  QMessageBox::information(ShownParent(parent_), QStringLiteral("Plenara"), text);
}

// No is the default button, so Enter alone answers no.
bool QtMessages::Confirm(const QString& text) {
  return QMessageBox::question(ShownParent(parent_), QStringLiteral("Plenara"), text,
                               QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

QtSound::QtSound(QObject* parent) : QObject(parent) {}

QtSound::~QtSound() = default;

void QtSound::Register(const QString& name, const QString& file) {
  files_.insert(name, file);
}

void QtSound::Play(const QString& name) {
  const auto file = files_.constFind(name);
  // Falls back to the bell for an unregistered name or when the system lists no audio output.
  if (file == files_.constEnd() || QMediaDevices::audioOutputs().isEmpty()) {
    QApplication::beep();
    return;
  }
  // An effect is made on a name's first play and kept for later plays; each is a child of this
  // object and goes with it. For example ':/sounds/notify.wav' becomes the URL
  // 'qrc:/sounds/notify.wav'; any other path is taken as a local file.
  QSoundEffect*& effect = effects_[name];
  if (!effect) {
    effect = new QSoundEffect(this);
    effect->setSource(file->startsWith(QStringLiteral(":/")) ? QUrl(QStringLiteral("qrc") + *file)
                                                             : QUrl::fromLocalFile(*file));
  }
  effect->play();
}

bool QtLinks::OpenUrl(const QString& url) {
  return QDesktopServices::openUrl(QUrl(url));
}

// A relative path is made absolute first, because a file URL needs an absolute path.
bool QtLinks::OpenFile(const QString& path) {
  // A local file URL goes to the program associated with the file's kind;
  // the desktop never runs the file itself for it.
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

DBusNotifier::DBusNotifier(QObject* parent) : QObject(parent) {}

bool DBusNotifier::Available() {
  const QDBusConnection bus = QDBusConnection::sessionBus();
  // Needs a connected bus, a bus interface and the notification service's name registered on it.
  return bus.isConnected() && bus.interface() &&
         bus.interface()->isServiceRegistered(QString::fromLatin1(kService)).value();
}

bool DBusNotifier::Notify(const QString& summary, const QString& body, const QStringList& actions,
                          std::function<void(const QString& key)> on_action) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  // The ActionInvoked and NotificationClosed signals are subscribed on the first Notify only;
  // connected_ keeps later calls from subscribing again.
  if (!connected_) {
    bus.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                QString::fromLatin1(kInterface), QStringLiteral("ActionInvoked"), this,
                SLOT(OnActionInvoked(uint, QString)));
    bus.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                QString::fromLatin1(kInterface), QStringLiteral("NotificationClosed"), this,
                SLOT(OnClosed(uint, uint)));
    connected_ = true;
  }
  // The arguments follow the freedesktop Notify signature: application name, a replaces id of 0 so
  // a new notification is made, icon name, summary, body, actions, empty hints, and an expiry of
  // -1 for the server's default.
  QDBusMessage call =
      QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                     QString::fromLatin1(kInterface), QStringLiteral("Notify"));
  // A service that reads markup would take "<" or "&" in a text for it.
  call << QStringLiteral("Plenara") << uint{0} << QStringLiteral("plenara") << summary
       << (BodyMarkup(bus) ? body.toHtmlEscaped() : body) << actions << QVariantMap{} << int{-1};
  // Waits at most 2000 ms for the id; with no valid reply nothing is tracked and false is
  // answered.
  const QDBusReply<uint> reply = bus.call(call, QDBus::Block, 2000);
  if (!reply.isValid()) return false;
  shown_.insert(reply.value());
  // A callback is kept only when one is given, under the id the service chose.
  if (on_action) pending_[reply.value()] = std::move(on_action);
  return true;
}

bool DBusNotifier::BodyMarkup(QDBusConnection& bus) {
  if (!body_markup_) {
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
        QStringLiteral("GetCapabilities"));
    const QDBusReply<QStringList> reply = bus.call(call, QDBus::Block, 2000);
    // A failed query counts as no markup, and that answer is cached too.
    body_markup_ = reply.isValid() && reply.value().contains(QStringLiteral("body-markup"));
  }
  return *body_markup_;
}

void DBusNotifier::CloseAll() {
  // Callbacks are dropped first, so no action is delivered for a notification being taken back.
  pending_.clear();
  if (shown_.empty()) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  for (const uint id : shown_) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
        QStringLiteral("CloseNotification"));
    call << id;
    // Sent without waiting for replies; shown_ is cleared whatever the service answers.
    bus.call(call, QDBus::NoBlock);
  }
  shown_.clear();
}

void DBusNotifier::OnActionInvoked(uint id, const QString& key) {
  const auto it = pending_.find(id);
  // Ids with no waiting callback, such as notifications shown without one or already closed, are
  // ignored.
  if (it == pending_.end()) return;
  // The callback may notify again; take it out first.
  auto callback = std::move(it->second);
  pending_.erase(it);
  callback(key);
}

// Whatever the reason given, the notification's callback and its tracking both end.
void DBusNotifier::OnClosed(uint id, uint) {
  pending_.erase(id);
  shown_.erase(id);
}

}  // namespace plenara
