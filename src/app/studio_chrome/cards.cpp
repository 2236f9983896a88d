/*
 * Picks the card that covers the phone's screen, draws the permission and welcome cards, and hands
 * the running app over to a new process. Each card has one layout routine with an optional
 * painter: without one it only measures, with one it also draws, so the area tested on a click
 * lines up with the button on screen. Clicks leave through retryAccess() or setWelcomed(). A
 * restart spans two processes: now() spawns the successor with this process's id and then quits,
 * and awaitPredecessor() in the successor polls /proc until that process is gone or time runs out.
 */
#include "app/studio_chrome/cards.h"

#include <cmath>
#include <thread>

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>

#include "app/theme/symbols.h"
#include "app/theme/theme.h"

namespace tavo::app {

// The first matching test wins, so the order is the priority. When neither screen nor camera is
// available, a layout other than `me` gets the screen card first and the camera card only once
// screenAccess is true; `me` skips the screen test and gets the camera card straight away.
Cards::Shown Cards::choose(bool welcomed, Layout layout, bool screenAccess, bool cameraAccess, Phase phase) {
    if (!welcomed) return Shown::welcome;
    if (phase == Phase::review) return Shown::none;
    if (layout != Layout::me && !screenAccess) return Shown::screen;
    if (!cameraAccess) return Shown::camera;
    return Shown::none;
}

CardText Cards::screen() {
    return {"Let Tavo see your screen", "Tavo records the screen through X11. Log in to an Xorg session.",
            "record-region"};
}

// `denied` and `none` leave the switch and share the general text below it.
CardText Cards::camera(CameraTrouble trouble) {
    switch (trouble) {
    case CameraTrouble::missing:
        return {"No camera found", "Connect a camera, then try again.", "video-camera-off"};
    case CameraTrouble::busy:
        return {"Your camera is busy", "Another app is using the camera. Close it, then try again.", "video-camera"};
    case CameraTrouble::denied:
    case CameraTrouble::none:
        break;
    }
    return {"Let Tavo use your camera",
            "Your user may not open /dev/video*. Join the video group, log in again, then try again.", "video-camera"};
}

// Built on the first call and kept until the program ends, so a caller may hold the reference. The
// welcome card measures and draws from this table, so a longer text moves the Start button along
// with it.
const std::vector<Cards::Step>& Cards::steps() {
    static const std::vector<Step> table{
        {"viewfinder", "Frame it", "Drag the frame's edge over what you want to show."},
        {"phone", "See it", "This phone shows exactly what viewers will see."},
        {"record", "Roll", "Press Ctrl+Shift+9 to record, again to stop."},
    };
    return table;
}

namespace {

// Height of a text wrapped to `width`, and draws it when a painter is given.
double wrapped(QPainter* p, const QPaintDevice* device, const QString& text, const QFont& font, const QRectF& box,
               int align, const QColor& color) {
    // The box's height is ignored (callers pass 0): the text is measured in a box a million units
    // tall, so only the width limits it. Measuring and drawing need the same font, width and
    // device, or lines break differently and the rows below shift.
    const QFontMetricsF m(font, device);
    const QRectF need = m.boundingRect(QRectF(box.x(), box.y(), box.width(), 1e6), align | Qt::TextWordWrap, text);
    if (p) {
        p->setFont(font);
        p->setPen(color);
        p->drawText(QRectF(box.x(), box.y(), box.width(), need.height()), align | Qt::TextWordWrap, text);
    }
    return need.height();
}

}  // namespace

PermissionCard::PermissionCard(StudioActions& actions, CardText text, QWidget* parent)
    : QWidget(parent), actions_(actions), text_(std::move(text)) {}

// The button is the last row of the centred stack, so it is placed from the stack's bottom. With a
// card 400 high, a stack of 150 and a button of 22, the stack starts at 125 and the button at 125
// + 150 - 22 = 253. The width hugs the label plus 16, so a click elsewhere in that row misses.
QRectF PermissionCard::tryAgainButton() const {
    const double w = width() - 60;
    const double h = stackHeight(nullptr, w);
    const QFontMetricsF m(Theme::uiFont(11.5, 500, this), this);
    const double bw = m.horizontalAdvance(QStringLiteral("Try Again")) + 16, bh = m.height() + 8;
    const double top = (height() - h) / 2;
    return {width() / 2.0 - bw / 2, top + h - bh, bw, bh};
}

// Returns the height of symbol, title, detail and button row with the 14-point gaps between them;
// given a painter, it also draws them. `w` is the card's width less 30 on either side.
double PermissionCard::stackHeight(QPainter* p, double w) const {
    // Text is measured for the device being painted on, which need not be this widget.
    const QPaintDevice* dev = p && p->device() ? p->device() : this;
    const double x = 30;
    double y = 0;
    // This sum has to match the steps of `y` in the drawing below. A gap changed in one place only
    // would put the stack off centre and tryAgainButton() away from its label.
    const double total = [&] {
        double t = 30 + 14;
        t += QFontMetricsF(Theme::uiFont(16, 600, dev), dev).height() + 14;
        t += wrapped(nullptr, dev, QString::fromStdString(text_.detail), Theme::uiFont(11.5, 400, dev),
                     QRectF(x, 0, w, 0), Qt::AlignHCenter, Qt::white) +
             14;
        t += QFontMetricsF(Theme::uiFont(11.5, 500, dev), dev).height() + 8;
        return t;
    }();
    if (!p) return total;
    y = (height() - total) / 2;
    Symbols::draw(*p, text_.symbol, 30, QPointF(width() / 2.0, y + 15), Qt::white, 0.9, 300);
    y += 30 + 14;
    const QFont tf = Theme::uiFont(16, 600, dev);
    p->setFont(tf);
    p->setPen(Qt::white);
    p->drawText(QRectF(x, y, w, QFontMetricsF(tf, dev).height()), Qt::AlignHCenter,
                QString::fromStdString(text_.title));
    y += QFontMetricsF(tf, dev).height() + 14;
    y += wrapped(p, dev, QString::fromStdString(text_.detail), Theme::uiFont(11.5, 400, dev), QRectF(x, y, w, 0),
                 Qt::AlignHCenter, Theme::secondary()) +
         14;
    const QFont bf = Theme::uiFont(11.5, 500, dev);
    p->setFont(bf);
    p->setPen(Theme::secondary());
    p->drawText(QRectF(x, y, w, QFontMetricsF(bf, dev).height() + 8), Qt::AlignCenter, QStringLiteral("Try Again"));
    return total;
}

void PermissionCard::paint(QPainter& p) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRectF(0, 0, width(), height()), QColor::fromRgbF(0, 0, 0, 0.82f));
    stackHeight(&p, width() - 60);
    p.restore();
}

void PermissionCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p);
}

void PermissionCard::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && tryAgainButton().contains(event->position())) actions_.retryAccess();
}

WelcomeCard::WelcomeCard(Studio& studio, QWidget* parent) : QWidget(parent), studio_(studio) {}

// Returns the Start button's rectangle in the widget's coordinates, whether or not it draws.
QRectF WelcomeCard::layoutAndDraw(QPainter* p) const {
    const QPaintDevice* dev = p && p->device() ? p->device() : this;
    const double x = 26, w = width() - 52;
    const QFont head = Theme::uiFont(20, 600, dev), sub = Theme::uiFont(12.5, 400, dev);
    const QFont title = Theme::uiFont(13, 600, dev), text = Theme::uiFont(11.5, 400, dev);
    const double textX = x + 24 + 12, textW = w - 36;

    // Walks down the card from y0 and adds up the rows; the null-painter pass and the drawing pass
    // share it so their positions cannot drift apart. The last step leaves 18 below it and 4 more
    // are added, so the button sits 22 under the text.
    auto run = [&](QPainter* painter, double y0) {
        double y = y0;
        auto line = [&](const QString& s, const QFont& f, const QColor& c) {
            const double h = wrapped(painter, dev, s, f, QRectF(x, y, w, 0), Qt::AlignLeft, c);
            y += h + 18;
        };
        line(QStringLiteral("Welcome to Tavo"), head, Qt::white);
        line(QStringLiteral("Record your computer for the phone."), sub, Theme::secondary());
        for (const Cards::Step& s : Cards::steps()) {
            const double th = QFontMetricsF(title, dev).height();
            if (painter) {
                Symbols::draw(*painter, s.symbol, 17, QPointF(x + 12, y + th / 2), Qt::white, 1, 300);
                painter->setFont(title);
                painter->setPen(Qt::white);
                painter->drawText(QRectF(textX, y, textW, th), Qt::AlignLeft, QString::fromStdString(s.title));
            }
            const double eh = wrapped(painter, dev, QString::fromStdString(s.text), text,
                                      QRectF(textX, y + th + 2, textW, 0), Qt::AlignLeft, Theme::secondary());
            y += th + 2 + eh + 18;
        }
        y += 4;
        const QRectF button(x, y, w, 34);
        if (painter) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(Qt::white);
            painter->drawRoundedRect(button, 17, 17);
            painter->setFont(title);
            painter->setPen(Qt::black);
            painter->drawText(button, Qt::AlignCenter, QStringLiteral("Start"));
        }
        return button;
    };
    // Measured first, then drawn centred.
    const QRectF probe = run(nullptr, 0);
    // The probe started at 0, so its bottom is the content's height: content of 300 in a card of
    // 500 starts at 100. The measuring path moves the probed button down by the same amount.
    const double top = (height() - probe.bottom()) / 2;
    if (p) {
        p->fillRect(QRectF(0, 0, width(), height()), QColor::fromRgbF(0, 0, 0, 0.86f));
        return run(p, top);
    }
    return probe.translated(0, top);
}

QRectF WelcomeCard::startButton() const { return layoutAndDraw(nullptr); }

void WelcomeCard::paint(QPainter& p) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    layoutAndDraw(&p);
    p.restore();
}

void WelcomeCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // paint() reads nothing from the studio, so the card's picture can be kept while the live
    // picture behind it changes.
    cache_.paint(p, size(), devicePixelRatioF(), 0, [this](QPainter& q) { paint(q); });
}

void WelcomeCard::mousePressEvent(QMouseEvent* event) {
    const QRectF b = startButton();
    // The capsule is the button's hit shape.
    const double r = b.height() / 2;
    const QPointF at = event->position();
    // A point is inside when it lies within r of the line joining the centres of the two round
    // ends. For a 34-high button r is 17, and its top left corner is about 24 from the nearer
    // centre, so it misses although the rectangle contains it. The clamp needs a button at least
    // as wide as it is high.
    const bool inside =
        b.contains(at) && (std::abs(at.x() - std::clamp(at.x(), b.left() + r, b.right() - r)) <= r) &&
        QLineF(at, QPointF(std::clamp(at.x(), b.left() + r, b.right() - r), b.center().y())).length() <= r;
    if (event->button() == Qt::LeftButton && inside) studio_.setWelcomed(true);
}

Relaunch::Hooks Relaunch::systemHooks() {
    Hooks h;
    h.spawn = [](const QString& program, const QStringList& arguments) {
        return QProcess::startDetached(program, arguments);
    };
    h.quit = [] { QCoreApplication::quit(); };
    return h;
}

// The order matters: the phase is checked before anything starts, and quit comes only after a
// successful spawn, so a failed start leaves this instance running. An empty spawn hook counts as
// failed, while an empty quit hook is skipped.
Relaunch::Result Relaunch::now(Phase phase, const Hooks& hooks) {
    // A take in progress is never thrown away by a restart.
    if (phase == Phase::countdown || phase == Phase::recording || phase == Phase::finishing) return Result::refused;
    const QString program = QCoreApplication::applicationFilePath();
    // Only the flag and the process id are passed on; this instance's own arguments are not.
    QStringList arguments{QString::fromLatin1(afterArgument), QString::number(QCoreApplication::applicationPid())};
    // The path goes as the program itself, never through a shell, so any name opens the same app.
    if (!hooks.spawn || !hooks.spawn(program, arguments)) return Result::failed;
    if (hooks.quit) hooks.quit();
    return Result::started;
}

// Blocks the calling thread, so it belongs before the hot key and devices are taken. It returns
// nothing, so a caller cannot tell a timeout from a finished exit.
void Relaunch::awaitPredecessor(const QStringList& args, double timeoutSeconds) {
    const auto at = args.indexOf(QString::fromLatin1(afterArgument));
    if (at < 0 || at + 1 >= args.size()) return;
    bool ok = false;
    const qint64 pid = args[at + 1].toLongLong(&ok);
    // Waiting for our own id could only end by timeout.
    if (!ok || pid <= 0 || pid == QCoreApplication::applicationPid()) return;
    // A process that has exited but is not yet reaped by its parent counts as gone.
    const QString stat = QStringLiteral("/proc/%1/stat").arg(pid);
    // A stat file that cannot be opened or is too short to hold a state also counts as gone, which
    // ends the wait.
    auto alive = [&] {
        QFile f(stat);
        if (!f.open(QIODevice::ReadOnly)) return false;
        const QByteArray line = f.readAll();
        // The name in parentheses may itself contain spaces or parentheses, so the last one is
        // sought. In `412 (my) app) S 1` the state S stands two characters after it.
        const auto close = line.lastIndexOf(')');
        if (close < 0 || close + 2 >= line.size()) return false;
        const char state = line[close + 2];
        return state != 'Z' && state != 'X';
    };
    // A steady clock keeps the limit right when the system time is changed during the wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (alive() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace tavo::app
