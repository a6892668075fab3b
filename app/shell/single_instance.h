// One running Plenara per user.
//
// The first instance listens on a local socket in the user's runtime folder
// ($XDG_RUNTIME_DIR, which only the user can enter). A later start finds it
// answering there, asks it to come to the front and ends. A socket file left
// by an instance that died is taken over.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace plenara {

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // `key` names the instance among the user's processes (the program's
  // title; tests use keys of their own).
  explicit SingleInstance(const QString& key, QObject* parent = nullptr);
  ~SingleInstance() override;

  enum class Claim {
    // This process is the instance now and answers later starts.
    kFirst,
    // Another process is; RequestActivation brings it to the front.
    kAlreadyRunning,
    // The socket could not be set up; this process runs unguarded.
    kUnguarded,
  };
  Claim TryClaim();
  // Asks the running instance to come to the front; false when it did not
  // take the request.
  bool RequestActivation();

  // The socket's full path.
  QString ServerPath() const { return server_path_; }

 signals:
  // A later start asked this instance to come to the front.
  void activationRequested();

 private:
  void OnNewConnection();

  QString server_path_;
  QLocalServer* server_ = nullptr;
  QLocalSocket* running_ = nullptr;
};

}  // namespace plenara
