// One running Tavo per user session: the first launch listens on a local socket in the runtime
// folder; a later launch finds it there, asks it to come forward and ends.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QObject>

class QLocalServer;

namespace tavo::app {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `name` is the socket's name; a path when it holds a slash, else a file in $XDG_RUNTIME_DIR
    // (a private runtime folder of Qt's when that is not set).
    explicit SingleInstance(std::string name = "tavo-" + userTag(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // Asks a running instance to come forward. True when one answered: this launch should end.
    bool handOver(int timeoutMs = 1000);
    // Starts listening for later launches; `raise` runs on each (interface thread). A socket that
    // a crashed instance left behind is replaced.
    bool listen(std::function<void()> raise);

    static std::string userTag();
    // Why listen() failed.
    std::string error() const { return error_; }  // the user's name, so users of one machine do not meet

private:
    std::string path_;
    std::string error_;
    std::unique_ptr<QLocalServer> server_;
    std::function<void()> raise_;
};

}  // namespace tavo::app
