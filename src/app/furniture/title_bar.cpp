/*
 * Runs the strip above the phone: window buttons on the left, the face look menu on the right when
 * reels are available, and a grip for dragging the window. The lights are worked out afresh from
 * the engine's studio whenever they are painted, hit or described, so looks and behaviour agree
 * without stored state. The face button reads and writes the preferences and resizes itself when
 * they change. Left presses that reach the bar itself start a drag.
 */
#include "app/furniture/title_bar.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

#include "app/theme/symbols.h"
#include "app/theme/theme.h"

namespace tavo::app {

// Records where the pointer and the window stood at the press. Global positions are needed because
// local ones shift as the window moves under the pointer.
void WindowDrag::press(QWidget* w, QPointF global) {
    window_ = w ? w->window() : nullptr;
    start_ = global;
    if (window_) origin_ = window_->pos();
}

void WindowDrag::move(QPointF global) {
    if (!window_) return;
    // The offset is taken from the press, not from the last event, so rounding errors do not add
    // up. With the window at x 40 and the pointer going from 100 to 112.6, the offset rounds to 13
    // and the window goes to 53.
    const QPointF d = global - start_;
    const QPoint to = origin_ + QPoint(int(std::lround(d.x())), int(std::lround(d.y())));
    if (to != window_->pos()) window_->move(to);
}

namespace {
// A light has a radius of 6 and reacts within 9 of its centre. Centres are 20 apart, so
// neighbouring hit circles, 18 together, cannot overlap.
constexpr double kLight = 12, kGap = 8, kPad = 4, kHit = 9;
}  // namespace

TrafficLights::TrafficLights(StudioEngine& engine, bool trayRuns, QWidget* parent)
    : QWidget(parent), engine_(engine), trayRuns_(trayRuns) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Without tracking, moves arrive only while a button is held, and the tooltip would not follow
    // the pointer from light to light.
    setMouseTracking(true);
    // These three signals cover what lights() reads. Compact mode changes the number of lights, so
    // the size is set again as well as the picture.
    for (auto signal : {&Studio::phaseChanged, &Studio::compactChanged, &Studio::prefsChanged})
        connect(&engine_.studio(), signal, this, [this] {
            updateGeometry();
            setFixedSize(sizeHint());
            update();
        });
    setFixedSize(sizeHint());
}

const QColor& TrafficLights::red() {
    static const QColor c = QColor::fromRgbF(1.0f, 0.37f, 0.34f);
    return c;
}
const QColor& TrafficLights::yellow() {
    static const QColor c = QColor::fromRgbF(1.0f, 0.74f, 0.18f);
    return c;
}
const QColor& TrafficLights::green() {
    static const QColor c = QColor::fromRgbF(0.16f, 0.78f, 0.25f);
    return c;
}

// The order of the pushes is the order on screen, since the index sets the place: the left edges
// are at 4, 24 and 44. The size light has to stay last, because compact mode drops it and the
// others must not shift.
std::vector<Light> TrafficLights::lights() const {
    const Studio& s = engine_.studio();
    const Phase ph = s.phase();
    const bool busy = ph == Phase::countdown || ph == Phase::recording || ph == Phase::finishing;
    std::vector<Light> out;
    out.push_back({Light::close, red(), "xmark", !busy,
                   trayRuns_ ? "Close Tavo  Ctrl+W\nCtrl+Shift+9 or the tray icon brings it back"
                             : "Close Tavo  Ctrl+W\nCtrl+Shift+9 brings it back",
                   {}});
    out.push_back({Light::compact, yellow(), "minus", true,
                   s.compact() ? "Show the phone  Ctrl+M" : "Tuck the phone away  Ctrl+M", {}});
    if (!s.compact())
        out.push_back({Light::size, green(), "plus", ph == Phase::framing && s.prefs().layout != Layout::me,
                       "Size the frame so its text reads well on a phone", {}});
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i].frame = QRectF(kPad + double(i) * (kLight + kGap), kPad, kLight, kLight);
    return out;
}

QSize TrafficLights::sizeHint() const {
    // This count has to match what lights() returns. Three lights give 8 + 36 + 16 = 60 wide, two
    // give 8 + 24 + 8 = 40, both 20 high.
    const int n = engine_.studio().compact() ? 2 : 3;
    return {int(2 * kPad + n * kLight + (n - 1) * kGap), int(2 * kPad + kLight)};
}

void TrafficLights::setHover(bool hover) {
    if (hover == hover_) return;
    hover_ = hover;
    update();
}

// Returns a copy, since the list it searches is gone once the function ends.
std::optional<Light> TrafficLights::lightAt(QPointF p) const {
    for (const Light& l : lights())
        if (QLineF(p, l.frame.center()).length() <= kHit) return l;
    return std::nullopt;
}

void TrafficLights::press(QPointF p) {
    const auto l = lightAt(p);
    if (!l || !l->enabled) return;
    switch (l->kind) {
    case Light::close: engine_.close(); break;
    case Light::compact: engine_.setCompact(!engine_.studio().compact()); break;
    case Light::size: engine_.zoomFrame(); break;
    }
}

void TrafficLights::paint(QPainter& p) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    for (const Light& l : lights()) {
        p.setPen(Qt::NoPen);
        p.setBrush(l.enabled ? l.color : QColor::fromRgbF(1, 1, 1, 0.14f));
        p.drawEllipse(l.frame);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.22f), 0.5));
        // The outline is half a pixel wide, so an inset of a quarter keeps it within the disc.
        p.drawEllipse(l.frame.adjusted(0.25, 0.25, -0.25, -0.25));
        // The glyphs show on all enabled lights together while the pointer is anywhere over the
        // widget, not just on the one beneath it.
        if (hover_ && l.enabled) Symbols::draw(p, l.glyph, 6.5, l.frame.center(), Qt::black, 0.55, 800);
    }
    p.restore();
}

void TrafficLights::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p);
}
void TrafficLights::enterEvent(QEnterEvent*) { setHover(true); }
void TrafficLights::leaveEvent(QEvent*) { setHover(false); }
void TrafficLights::mouseMoveEvent(QMouseEvent* event) {
    const auto l = lightAt(event->position());
    const QString tip = l ? QString::fromStdString(l->help) : QString();
    if (tip != toolTip()) setToolTip(tip);
}
// The event counts as handled even when no light is hit, so a press in a gap does not pass to the
// title bar and start a drag.
void TrafficLights::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) press(event->position());
}

std::string FaceMenu::title(FaceLook look) {
    switch (look) {
    case FaceLook::natural: return "Natural";
    case FaceLook::sculpted: return "Sculpted";
    case FaceLook::off: break;
    }
    return "Off";
}

std::string FaceMenu::explanation(FaceLook look) {
    switch (look) {
    case FaceLook::natural: return "Reels light your face well, even your skin and clear your eyes";
    case FaceLook::sculpted: return "Natural, plus a stronger jawline";
    case FaceLook::off: break;
    }
    return "Reels show your face as the camera saw it";
}

std::string FaceMenu::help(const Prefs& prefs) {
    // An unset optional does not equal false, so only an explicit off counts here and in
    // enabledByPrefs().
    if (prefs.reels == false) return "Face finishes your reels; turn on Make a Reel After Each Take to use it";
    return "Face in reels: " + explanation(prefs.face.value_or(FaceLook::off));
}

FaceMenuButton::FaceMenuButton(Studio& studio, QWidget* parent) : QWidget(parent), studio_(studio) {
    setAttribute(Qt::WA_TranslucentBackground);
    connect(&studio_, &Studio::prefsChanged, this, [this] { refresh(); });
    refresh();
}

bool FaceMenuButton::enabledByPrefs() const { return studio_.prefs().reels != false; }
FaceLook FaceMenuButton::look() const { return studio_.prefs().face.value_or(FaceLook::off); }

// The widths mirror paint(): when off, 5 + 10 for the symbol + 5 = 20; when on, 8 + 10 + a gap of
// 4 + the title + 8. A change to the padding or font in one needs the same in the other.
QSize FaceMenuButton::sizeHint() const {
    double w = 10;
    if (look() != FaceLook::off) {
        const QFontMetricsF m(Theme::uiFont(10.5, 600, this), this);
        w += 4 + m.horizontalAdvance(QString::fromStdString(FaceMenu::title(look())));
    }
    w += look() != FaceLook::off ? 16 : 10;
    return {int(std::ceil(w)), 18};
}

void FaceMenuButton::refresh() {
    setToolTip(QString::fromStdString(FaceMenu::help(studio_.prefs())));
    setFixedSize(sizeHint());
    update();
}

void FaceMenuButton::setHover(bool hover) {
    if (hover == hover_) return;
    hover_ = hover;
    update();
}

void FaceMenuButton::pick(FaceLook look) {
    Prefs p = studio_.prefs();
    p.face = look;
    studio_.setPrefs(p);
}

void FaceMenuButton::paint(QPainter& p) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Multiplying keeps an opacity the caller has already set on the painter.
    if (!enabledByPrefs()) p.setOpacity(p.opacity() * 0.4);
    const bool on = look() != FaceLook::off;
    const QRectF r(0, 0, width(), 18);
    const double fill = on ? 0.16 : hover_ ? 0.1 : 0;
    if (fill > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(1, 1, 1, float(fill)));
        p.drawRoundedRect(r, 9, 9);
    }
    const double fg = on ? 0.95 : hover_ ? 0.8 : 0.5;
    const double pad = on ? 8 : 5;
    Symbols::draw(p, "wand.and.sparkles", 10, QPointF(pad + 5, 9), Qt::white, fg, 600);
    if (on) {
        const QFont f = Theme::uiFont(10.5, 600, p.device());
        const QFontMetricsF m(f, p.device());
        p.setFont(f);
        p.setPen(QColor::fromRgbF(1, 1, 1, float(fg)));
        // Centres the text on y 9: with an ascent of 10 and a descent of 3 the baseline is at
        // 12.5, and the text spans 2.5 to 15.5.
        p.drawText(QPointF(pad + 14, 9 + (m.ascent() - m.descent()) / 2), QString::fromStdString(FaceMenu::title(look())));
    }
    p.restore();
}

void FaceMenuButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p);
}
void FaceMenuButton::enterEvent(QEnterEvent*) { setHover(true); }
void FaceMenuButton::leaveEvent(QEvent*) { setHover(false); }

void FaceMenuButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !enabledByPrefs()) return;
    QMenu menu(this);
    menu.addSection(QStringLiteral("Face in Reels"));
    for (FaceLook l : {FaceLook::off, FaceLook::natural, FaceLook::sculpted}) {
        QAction* a = menu.addAction(QString::fromStdString(FaceMenu::title(l)));
        a->setCheckable(true);
        a->setChecked(l == look());
        connect(a, &QAction::triggered, this, [this, l] { pick(l); });
    }
    // exec() returns only once the menu has closed, so the menu can live on the stack while pick()
    // runs from inside this call.
    menu.exec(mapToGlobal(QPoint(0, height())));
}

TitleBar::TitleBar(StudioEngine& engine, bool trayRuns, bool reelsAvailable, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(300, 26);
    setToolTip(QStringLiteral("Drag to move"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(7, 0, 7, 0);
    lights_ = new TrafficLights(engine, trayRuns, this);
    row->addWidget(lights_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    if (reelsAvailable) {
        face_ = new FaceMenuButton(engine.studio(), this);
        row->addWidget(face_, 0, Qt::AlignVCenter);
    }
}

void TitleBar::setHover(bool hover) {
    if (hover == hover_) return;
    hover_ = hover;
    if (gripMotion_) gripMotion_->stop();
    auto* motion = new QVariantAnimation(this);
    // Starting from the current width lets a pointer that leaves halfway turn the grip back
    // without a jump.
    motion->setStartValue(grip_);
    motion->setEndValue(hover ? 44.0 : 36.0);
    motion->setDuration(180);
    motion->setEasingCurve(QEasingCurve::OutQuad);
    connect(motion, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        grip_ = v.toDouble();
        update();
    });
    gripMotion_ = motion;
    motion->start(QAbstractAnimation::DeleteWhenStopped);
}

void TitleBar::paint(QPainter& p) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(0, 0, 300, 26), 13, 13);
    Theme::glass(p, capsule, 0.38);
    // Width and brightness of the grip glide together.
    const double t = std::clamp((grip_ - 36) / 8, 0.0, 1.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(1, 1, 1, float(0.28 + (0.55 - 0.28) * t)));
    p.drawRoundedRect(QRectF(150 - grip_ / 2, 13 - 2.5, grip_, 5), 2.5, 2.5);
    p.restore();
}

void TitleBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p);
}
void TitleBar::enterEvent(QEnterEvent*) { setHover(true); }
void TitleBar::leaveEvent(QEvent*) { setHover(false); }
void TitleBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) drag_.press(this, event->globalPosition());
}
void TitleBar::mouseMoveEvent(QMouseEvent* event) {
    // For a move event button() is NoButton, so the held buttons are read from buttons().
    if (event->buttons() & Qt::LeftButton) drag_.move(event->globalPosition());
}
void TitleBar::mouseReleaseEvent(QMouseEvent*) { drag_.release(); }

}  // namespace tavo::app
