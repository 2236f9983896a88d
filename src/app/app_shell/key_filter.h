// The studio's single keys (Space, Escape, P, Ctrl+W, Ctrl+M, Ctrl+Q) for the whole application while one
// of its windows is active; a text field with focus keeps its typing.
#pragma once

#include <functional>

#include <QObject>

#include "app/app_shell/studio_commands.h"

namespace tavo::app {

class KeyFilter : public QObject {
    Q_OBJECT
public:
    using Perform = std::function<void(StudioCommands::Action)>;
    KeyFilter(std::function<Phase()> phase, Perform perform, QObject* parent = nullptr);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<Phase()> phase_;
    Perform perform_;
};

}  // namespace tavo::app
