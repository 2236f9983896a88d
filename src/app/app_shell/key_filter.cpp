#include "app/app_shell/key_filter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace tavo::app {
namespace {

StudioCommands::Key keyOf(int qtKey) {
    switch (qtKey) {
    case Qt::Key_Space:
        return StudioCommands::Key::space;
    case Qt::Key_Escape:
        return StudioCommands::Key::escape;
    case Qt::Key_P:
        return StudioCommands::Key::p;
    case Qt::Key_W:
        return StudioCommands::Key::w;
    case Qt::Key_M:
        return StudioCommands::Key::m;
    case Qt::Key_Q:
        return StudioCommands::Key::q;
    default:
        return StudioCommands::Key::other;
    }
}

bool typingInto(const QWidget* w) {
    return w && (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
                 qobject_cast<const QPlainTextEdit*>(w));
}

}  // namespace

KeyFilter::KeyFilter(std::function<Phase()> phase, Perform perform, QObject* parent)
    : QObject(parent), phase_(std::move(phase)), perform_(std::move(perform)) {}

bool KeyFilter::eventFilter(QObject* watched, QEvent* event) {
    // A key reaches the application object's filter once per widget it travels through; only the
    // first delivery, to a window or widget, counts.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->isAutoRepeat()) return false;
    if (!QApplication::activeWindow()) return false;
    // A menu that is open takes its own keys: Esc closes the menu, not the studio.
    if (QApplication::activePopupWidget()) return false;
    const auto r = StudioCommands::key(keyOf(key->key()), key->modifiers().testFlag(Qt::ControlModifier), phase_(),
                                       typingInto(QApplication::focusWidget()));
    if (r.action != StudioCommands::Action::none) perform_(r.action);
    return r.consumed;
}

}  // namespace tavo::app
