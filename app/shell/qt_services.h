// The desktop services of the running program: message boxes, sound
// (Qt Multimedia), links (the desktop's associations) and notifications
// (the freedesktop notification service over D-Bus).
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <map>
#include <optional>
#include <set>

#include "app/shell/services.h"

class QDBusConnection;
class QSoundEffect;

namespace plenara {

class QtMessages : public Messages {
 public:
  // Boxes are centred on `parent` while it is shown.
  void SetParent(QWidget* parent) { parent_ = parent; }
  void Error(const QString& text) override;
  void Information(const QString& text) override;
  bool Confirm(const QString& text) override;

 private:
  QPointer<QWidget> parent_;
};

class QtSound : public QObject, public Sound {
  Q_OBJECT

 public:
  explicit QtSound(QObject* parent = nullptr);
  ~QtSound() override;
  // The sound file (a WAV file or resource) played for `name`.
  void Register(const QString& name, const QString& file);
  void Play(const QString& name) override;

 private:
  QHash<QString, QString> files_;
  QHash<QString, QSoundEffect*> effects_;
};

class QtLinks : public Links {
 public:
  bool OpenUrl(const QString& url) override;
  bool OpenFile(const QString& path) override;
};

class DBusNotifier : public QObject, public Notifier {
  Q_OBJECT

 public:
  explicit DBusNotifier(QObject* parent = nullptr);
  bool Available() override;
  bool Notify(const QString& summary, const QString& body, const QStringList& actions,
              std::function<void(const QString& key)> on_action) override;
  void CloseAll() override;

 private slots:
  void OnActionInvoked(uint id, const QString& key);
  void OnClosed(uint id, uint reason);

 private:
  // Whether the service reads markup in a body, asked once.
  bool BodyMarkup(QDBusConnection& bus);

  std::map<uint, std::function<void(const QString&)>> pending_;
  // Notifications shown and not yet closed.
  std::set<uint> shown_;
  std::optional<bool> body_markup_;
  bool connected_ = false;
};

}  // namespace plenara
