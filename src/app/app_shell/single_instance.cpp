#include "app/app_shell/single_instance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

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
        // The runtime folder is the user's own (mode 0700), so the socket needs no access option
        // of its own; Qt makes a private one when the session has none.
        QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (dir.isEmpty()) dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        path_ = QDir(dir).filePath(QString::fromStdString(name + ".sock")).toStdString();
    }
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::handOver(int timeoutMs) {
    const QString path = QString::fromStdString(path_);
    QElapsedTimer clock;
    clock.start();
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(path);
        if (socket.waitForConnected(timeoutMs)) break;
        // No socket file: nobody runs. A file that refuses may belong to an instance that is
        // just starting, or be a leftover of one that died: try again for a little while.
        if (!QFileInfo::exists(path) || clock.elapsed() > 2 * timeoutMs) return false;
        socket.abort();
        QThread::msleep(100);
    }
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
    const QString path = QString::fromStdString(path_);
    if (!server_->listen(path)) {
        // Nobody answered handOver(): the socket is a leftover of an instance that died.
        QLocalServer::removeServer(path);
        if (!server_->listen(path)) {
            error_ = server_->errorString().toStdString();
            return false;
        }
    }
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                const QByteArray line = socket->readAll();
                if (!line.startsWith("raise")) return;
                socket->write("ok\n");
                socket->flush();
                if (raise_) raise_();
            });
        }
    });
    return true;
}

}  // namespace tavo::app
