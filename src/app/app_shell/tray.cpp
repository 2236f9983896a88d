#include "app/app_shell/tray.h"

#include <QAbstractButton>
#include <QAction>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLayout>
#include <QMenu>
#include <QMetaObject>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <QWidget>

#include "app/theme/symbols.h"

namespace tavo::app {

namespace {

// Sets on a menu item or a button what its line changed (everything when it has shown none):
// each change lays an open menu out again.
template <class Item>
void show(Item& item, const StudioCommands::MenuItem& line, const StudioCommands::MenuItem* was) {
    if (!was || line.text != was->text) item.setText(QString::fromStdString(line.text));
    if (!was || line.shortcut != was->shortcut) item.setShortcut(QKeySequence(QString::fromStdString(line.shortcut)));
    if (!was || line.enabled != was->enabled) item.setEnabled(line.enabled);
    if (!was || line.shown != was->shown) item.setVisible(line.shown);
}

}  // namespace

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

TrayMenu::TrayMenu(std::function<void(StudioCommands::Action)> perform, QObject* parent)
    : QObject(parent), perform_(std::move(perform)), menu_(std::make_unique<QMenu>()) {}

TrayMenu::~TrayMenu() = default;

bool TrayMenu::update(const std::vector<StudioCommands::MenuItem>& lines) {
    const bool fresh = actions_.empty();
    if (fresh) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            QAction* action = lines[i].text.empty() ? menu_->addSeparator() : menu_->addAction(QString());
            // The command is looked up as the click comes, and carried out once the menu has
            // closed (it may quit, or hide what the menu belongs to).
            connect(action, &QAction::triggered, this, [this, i] {
                const StudioCommands::Action what = lines_[i].action;
                QMetaObject::invokeMethod(
                    this, [this, what] { perform_(what); }, Qt::QueuedConnection);
            });
            actions_.push_back(action);
        }
    }
    const bool changed = fresh || lines != lines_;
    for (std::size_t i = 0; i < actions_.size() && i < lines.size(); ++i)
        show(*actions_[i], lines[i], fresh ? nullptr : &lines_[i]);
    lines_ = lines;
    return changed;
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
    updateWindow();
    window_->show();
    // A tray host that starts later (a panel still loading at login) takes over from the window.
    trayWatch_.setInterval(1000);
    connect(&trayWatch_, &QTimer::timeout, this, [this] {
        if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
        trayWatch_.stop();
        buttons_.clear();
        window_.reset();
        showIcon();
    });
    trayWatch_.start();
}

void Tray::showIcon() {
    menu_ = std::make_unique<TrayMenu>(perform_);
    // Brought up to date as it opens too, should a change have been missed.
    connect(&menu_->menu(), &QMenu::aboutToShow, this, [this] { updateMenu(); });
    updateMenu();
    icon_ = std::make_unique<QSystemTrayIcon>();
    icon_->setToolTip("Tavo");
    icon_->setContextMenu(&menu_->menu());
    // A left click opens the same menu, as a menu-bar item would.
    connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) menu_->menu().popup(icon_->geometry().bottomLeft());
    });
    iconPhase_ = state_().phase;
    icon_->setIcon(icon(*iconPhase_));
    icon_->show();
}

Tray::~Tray() = default;

QRect Tray::area() const {
    if (!icon_ || !icon_->isVisible() || !menu_) return {};
    const QRect icon = icon_->geometry();
    if (icon.isEmpty()) return {};
    // The menu opens at the icon on whichever side has room: every side is kept.
    // Asked 60 times a second while a take may follow the pointer; the menu's size changes only
    // when its items do, and measuring it lays out every item.
    if (!menuSize_) menuSize_ = menu_->menu().sizeHint();
    const QSize menu = *menuSize_;
    QRect room = icon.adjusted(-menu.width(), -menu.height(), menu.width(), menu.height());
    if (const QScreen* screen = QGuiApplication::screenAt(icon.center())) room &= screen->geometry();
    return room;
}

void Tray::refresh() {
    const Phase phase = state_().phase;
    // Most refreshes are a reel's progress: the icon is drawn and handed to the tray host only
    // when the phase it shows has changed.
    if (phase != iconPhase_) {
        iconPhase_ = phase;
        if (icon_) icon_->setIcon(icon(phase));
        if (window_) window_->setWindowIcon(icon(phase));
    }
    if (window_) updateWindow();
    if (menu_) updateMenu();
}

void Tray::updateMenu() {
    if (menu_->update(StudioCommands::lines(state_()))) menuSize_.reset();
}

void Tray::updateWindow() {
    const auto lines = StudioCommands::lines(state_());
    const bool fresh = buttons_.empty();
    if (fresh) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].text.empty()) {
                buttons_.push_back(nullptr);
                continue;
            }
            auto* button = new QPushButton(window_.get());
            connect(button, &QPushButton::clicked, this, [this, i] {
                const StudioCommands::Action what = windowLines_[i].action;
                QMetaObject::invokeMethod(
                    this, [this, what] { perform_(what); }, Qt::QueuedConnection);
            });
            window_->layout()->addWidget(button);
            buttons_.push_back(button);
        }
    }
    // In place, like the menu: a button pressed as the state changes is still there for the release.
    for (std::size_t i = 0; i < buttons_.size() && i < lines.size(); ++i)
        if (buttons_[i]) show(*buttons_[i], lines[i], fresh ? nullptr : &windowLines_[i]);
    windowLines_ = lines;
}

}  // namespace tavo::app
