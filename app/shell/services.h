// The small interfaces through which the program reaches the desktop: message
// boxes, sound, links and notifications. Tests give their own.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace plenara {

class Messages {
 public:
  virtual ~Messages() = default;
  // An error box with the error's own text; the program goes on.
  virtual void Error(const QString& text) = 0;
  virtual void Information(const QString& text) = 0;
  // Asks a yes-or-no question before something the user may regret; true
  // only for a plain yes. No one to ask answers no.
  virtual bool Confirm(const QString& text) {
    (void)text;
    return false;
  }
};

class Sound {
 public:
  virtual ~Sound() = default;
  // Plays the named sound ("notify"), or the system bell when there is no
  // audio device or no such sound.
  virtual void Play(const QString& name) = 0;
};

class Links {
 public:
  virtual ~Links() = default;
  // Opens a web address with the default browser.
  virtual bool OpenUrl(const QString& url) = 0;
  // Opens a file with the program associated with its kind; never runs it.
  virtual bool OpenFile(const QString& path) = 0;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  // A desktop notification service is there.
  virtual bool Available() = 0;
  // Shows a notification with the given actions (pairs of key and caption);
  // `on_action` is called with the key of the action the user picks. Answers
  // false when the notification could not be shown.
  virtual bool Notify(const QString& summary, const QString& body, const QStringList& actions,
                      std::function<void(const QString& key)> on_action) = 0;
  // Takes back every notification shown that is still up; their actions
  // are no longer called.
  virtual void CloseAll() {}
};

}  // namespace plenara
