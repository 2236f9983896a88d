/*
 * Lets a second start of the program wake the first instead of running beside it, over a local
 * socket at path_. A new process calls handOver() first: true means a listening process accepted
 * the connection and was sent the request, false that none did in time. After false, listen()
 * makes this process the one that answers; calling it without that check could remove the socket
 * of a live instance.
 */
#include "app/shell/single_instance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace tavo::app {

namespace {
constexpr char kRaise[] = "raise\n";
}

std::string SingleInstance::userTag() {
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty()) user = "user";
    return user.toStdString();
}

SingleInstance::SingleInstance(std::string name, QObject* parent) : QObject(parent) {
    if (name.find('/') != std::string::npos) {
        path_ = name;
    } else {
        // With XDG_RUNTIME_DIR at /run/user/1000, the name "demo" gives /run/user/1000/demo.sock.
        QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (dir.isEmpty()) dir = QDir::tempPath();
        path_ = QDir(dir).filePath(QString::fromStdString(name + ".sock")).toStdString();
    }
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::handOver(int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(path_));
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(kRaise);
    socket.waitForBytesWritten(timeoutMs);
    // The reply says the first instance read the request, so this one may end now.
    socket.waitForReadyRead(timeoutMs);
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::listen(std::function<void()> raise) {
    raise_ = std::move(raise);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = QString::fromStdString(path_);
    if (!server_->listen(path)) {
        // Nobody answered handOver(): the socket is a leftover of an instance that died.
        QLocalServer::removeServer(path);
        if (!server_->listen(path)) return false;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        // One signal can stand for several waiting connections, so the queue is emptied.
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                const QByteArray line = socket->readAll();
                if (!line.startsWith("raise")) return;
                socket->write("ok\n");
                // Sent before raise_ runs, since the other process is blocked waiting for these
                // bytes.
                socket->flush();
                if (raise_) raise_();
            });
        }
    });
    return true;
}

}  // namespace tavo::app
