#include "app/shell/single_instance.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

namespace plenara {

namespace {

constexpr char kActivate[] = "activate\n";
constexpr int kConnectTimeoutMs = 1000;
constexpr int kLockTimeoutMs = 5000;

QString RuntimeFolder() {
  // Qt makes a private folder in the temporary folder when the session has
  // no runtime folder.
  QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) {
    // Without even that, a folder of the user's own in the shared temporary
    // folder keeps other users' instances apart.
    // One that another user made, or may enter, is refused: a socket planted
    // there would answer as a running Plenara.
    dir = QDir(QDir::tempPath()).filePath(QStringLiteral("plenara-%1").arg(::getuid()));
    const QByteArray path = QFile::encodeName(dir);
    struct stat st {};
    if ((::mkdir(path.constData(), S_IRWXU) != 0 && errno != EEXIST) ||
        ::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
      qWarning(
          "Plenara: %s is not a private folder of this user; running without the "
          "single-instance guard",
          path.constData());
      return {};
    }
  }
  return dir;
}

}  // namespace

SingleInstance::SingleInstance(const QString& key, QObject* parent) : QObject(parent) {
  const QString folder = RuntimeFolder();
  if (!folder.isEmpty()) server_path_ = QDir(folder).filePath(key + QStringLiteral(".socket"));
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Claim SingleInstance::TryClaim() {
  if (server_path_.isEmpty()) return Claim::kUnguarded;
  // Two starts at the same moment take turns, so that exactly one listens.
  QLockFile lock(server_path_ + QStringLiteral(".lock"));
  if (!lock.tryLock(kLockTimeoutMs)) {
    qWarning("Plenara: cannot lock %s; running without the single-instance guard",
             qPrintable(lock.fileName()));
    return Claim::kUnguarded;
  }

  auto* probe = new QLocalSocket(this);
  probe->connectToServer(server_path_);
  if (probe->waitForConnected(kConnectTimeoutMs)) {
    running_ = probe;
    return Claim::kAlreadyRunning;
  }
  delete probe;

  // Nobody answers: what is left there is the socket of an instance that
  // ended without removing it.
  QLocalServer::removeServer(server_path_);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(server_path_)) {
    qWarning("Plenara: cannot listen on %s (%s); running without the single-instance guard",
             qPrintable(server_path_), qPrintable(server_->errorString()));
    delete server_;
    server_ = nullptr;
    return Claim::kUnguarded;
  }
  connect(server_, &QLocalServer::newConnection, this, &SingleInstance::OnNewConnection);
  return Claim::kFirst;
}

bool SingleInstance::RequestActivation() {
  if (!running_) return false;
  running_->write(kActivate);
  const bool sent = running_->waitForBytesWritten(kConnectTimeoutMs);
  running_->disconnectFromServer();
  if (running_->state() != QLocalSocket::UnconnectedState) {
    running_->waitForDisconnected(kConnectTimeoutMs);
  }
  return sent;
}

void SingleInstance::OnNewConnection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    const auto read = [this, socket] {
      // A request is one line; anything else on the socket is ignored.
      while (socket->canReadLine()) {
        if (socket->readLine(64) == kActivate) emit activationRequested();
      }
    };
    connect(socket, &QLocalSocket::readyRead, this, read);
    read();
  }
}

}  // namespace plenara
