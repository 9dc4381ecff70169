#include "app/shell/single_instance.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

#include "platform/process/process_error.h"
#include "platform/process/runtime_dir.h"

namespace ondrel {

namespace {

constexpr char kRaise[] = "raise\n";
constexpr char kRaised[] = "raised\n";

}  // namespace

SingleInstance::SingleInstance(QString folder) : folder_(std::move(folder)) {}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();  // removes the socket file
    if (lock_) lock_->unlock();
}

QString SingleInstance::defaultFolder() {
    try {
        return QString::fromStdString(privateRuntimeDir().string());
    } catch (const ProcessError&) {
        return {};
    }
}

bool SingleInstance::folderIsPrivate() {
    if (folder_.isEmpty()) return false;
    try {
        ensurePrivateFolder(folder_.toStdString());
        return true;
    } catch (const ProcessError&) {
        return false;
    }
}

SingleInstance::Claim SingleInstance::claim() {
    if (!folderIsPrivate()) return Claim::unguarded;
    lock_ = std::make_unique<QLockFile>(folder_ + "/instance.lock");
    // Taken over only when the copy that wrote it is gone, however long it has run.
    lock_->setStaleLockTime(0);
    const QDeadlineTimer deadline(int(answerPatienceSec * 1000));
    while (!lock_->tryLock(0)) {
        if (lock_->error() != QLockFile::LockFailedError) return Claim::unguarded;
        // The running copy may still be starting: its socket comes right after the lock.
        if (askRunningCopy() || deadline.hasExpired()) return Claim::handedOver;
        QThread::msleep(50);
    }
    serve();
    return Claim::first;
}

bool SingleInstance::askRunningCopy() {
    QLocalSocket socket;
    socket.connectToServer(folder_ + "/instance.socket");
    if (!socket.waitForConnected(500)) return false;
    socket.write(kRaise);
    if (!socket.waitForBytesWritten(500)) return false;
    // The answer comes once its event loop runs; the request is in its queue either way.
    QDeadlineTimer answer(int(answerPatienceSec * 1000));
    while (!socket.canReadLine() && !answer.hasExpired() &&
           socket.state() == QLocalSocket::ConnectedState) {
        socket.waitForReadyRead(int(answer.remainingTime()));
    }
    return true;
}

void SingleInstance::serve() {
    const QString path = folder_ + "/instance.socket";
    // A socket left by a copy that died; the lock says none runs.
    QLocalServer::removeServer(path);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path)) return;
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            auto read = [this, socket] {
                while (socket->canReadLine()) {
                    const QByteArray line = socket->readLine(64);
                    if (line != kRaise) continue;
                    if (raise_) raise_();
                    socket->write(kRaised);
                    socket->flush();
                }
                // Nothing longer than a request is ever sent; anything else ends the talk.
                if (socket->bytesAvailable() > 64) socket->abort();
            };
            connect(socket, &QLocalSocket::readyRead, socket, read);
            read();
        }
    });
}

}  // namespace ondrel
