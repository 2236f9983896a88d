#include "app/app_shell/tray.h"

#include <QAction>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLayout>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <QWidget>

#include "app/theme/symbols.h"

namespace tavo::app {

QIcon Tray::icon(Phase phase) {
    const std::string name = StudioCommands::iconName(phase);
    QIcon result;
    for (int side : {16, 22, 24, 32, 48}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // A light glyph on a dark tile: tray panels come light or dark, and a bare light glyph
        // vanishes on a light one.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(28, 28, 30));
        painter.drawRoundedRect(QRectF(0.5, 0.5, side - 1.0, side - 1.0), side * 0.22, side * 0.22);
        const QColor color = phase == Phase::recording ? QColor(235, 64, 52) : QColor(230, 230, 230);
        Symbols::draw(painter, name, side * 0.7, QPointF(side / 2.0, side / 2.0), color);
        painter.end();
        result.addPixmap(pixmap);
    }
    return result;
}

Tray::Tray(State state, Perform perform, QObject* parent)
    : QObject(parent), state_(std::move(state)), perform_(std::move(perform)) {
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        showIcon();
        return;
    }
    window_ = std::make_unique<QWidget>();
    window_->setWindowTitle("Tavo");
    window_->setObjectName("TavoTrayWindow");
    new QVBoxLayout(window_.get());
    fillWindow();
    window_->show();
    // A tray host that starts later (a panel still loading at login) takes over from the window.
    trayWatch_.setInterval(1000);
    connect(&trayWatch_, &QTimer::timeout, this, [this] {
        if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
        trayWatch_.stop();
        window_.reset();
        showIcon();
    });
    trayWatch_.start();
}

void Tray::showIcon() {
    menu_ = std::make_unique<QMenu>();
    // The menu is rebuilt as it opens, so it always shows the present phase and reel.
    connect(menu_.get(), &QMenu::aboutToShow, this, [this] { fill(*menu_); });
    fill(*menu_);
    icon_ = std::make_unique<QSystemTrayIcon>();
    icon_->setToolTip("Tavo");
    icon_->setContextMenu(menu_.get());
    // A left click opens the same menu, as a menu-bar item would.
    connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) menu_->popup(icon_->geometry().bottomLeft());
    });
    icon_->setIcon(icon(state_().phase));
    icon_->show();
}

Tray::~Tray() = default;

QRect Tray::area() const {
    if (!icon_ || !icon_->isVisible() || !menu_) return {};
    const QRect icon = icon_->geometry();
    if (icon.isEmpty()) return {};
    // The menu opens at the icon on whichever side has room: every side is kept.
    // Asked 60 times a second while a take may follow the pointer; the menu's size changes only
    // when it is filled, and measuring it lays out every item.
    if (!menuSize_) menuSize_ = menu_->sizeHint();
    const QSize menu = *menuSize_;
    QRect room = icon.adjusted(-menu.width(), -menu.height(), menu.width(), menu.height());
    if (const QScreen* screen = QGuiApplication::screenAt(icon.center())) room &= screen->geometry();
    return room;
}

void Tray::refresh() {
    const Phase phase = state_().phase;
    if (icon_) icon_->setIcon(icon(phase));
    if (window_) {
        window_->setWindowIcon(icon(phase));
        fillWindow();
    }
    if (menu_ && menu_->isVisible()) fill(*menu_);
}

void Tray::fill(QMenu& menu) {
    if (&menu == menu_.get()) menuSize_.reset();
    menu.clear();
    for (const auto& item : StudioCommands::menu(state_())) {
        if (item.text.empty()) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(QString::fromStdString(item.text));
        action->setEnabled(item.enabled);
        if (!item.shortcut.empty()) action->setShortcut(QKeySequence(QString::fromStdString(item.shortcut)));
        const auto what = item.action;
        connect(
            action, &QAction::triggered, this, [this, what] { perform_(what); }, Qt::QueuedConnection);
    }
}

void Tray::fillWindow() {
    QLayout* layout = window_->layout();
    while (QLayoutItem* old = layout->takeAt(0)) {
        delete old->widget();
        delete old;
    }
    for (const auto& item : StudioCommands::menu(state_())) {
        if (item.text.empty()) continue;
        auto* button = new QPushButton(QString::fromStdString(item.text), window_.get());
        button->setEnabled(item.enabled);
        if (!item.shortcut.empty()) button->setShortcut(QKeySequence(QString::fromStdString(item.shortcut)));
        const auto what = item.action;
        connect(
            button, &QPushButton::clicked, this, [this, what] { perform_(what); }, Qt::QueuedConnection);
        layout->addWidget(button);
    }
}

}  // namespace tavo::app
