/*
 * Builds the bar that drags its window and carries the window lights and, when reels are
 * available, the face menu. The widgets keep little state of their own: the lights are worked out
 * from the studio whenever they are drawn, hit or explained, and clicks go out through
 * StudioActions. The face button writes a pick into the studio's preferences and changes its look
 * only when prefsChanged comes back. The face and grip glides run through progress callbacks that
 * store a value and repaint, so a running glide is stopped before the next one starts.
 */
#include "app/studio_chrome/title_bar.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

#include "app/overlays/overlay_panel.h"
#include "app/theme/menu_look.h"
#include "app/theme/motion.h"
#include "app/theme/symbols.h"
#include "app/theme/theme.h"

namespace tavo::app {

// Remembers where the pointer and the window were, in global coordinates, because positions local
// to the widget would shift as the window moves under the pointer.
void WindowDrag::press(QWidget* w, QPointF global) {
    window_ = w ? w->window() : nullptr;
    start_ = global;
    if (window_) origin_ = window_->pos();
}

void WindowDrag::move(QPointF global) {
    if (!window_) return;
    const QPointF d = global - start_;
    // The target is worked out from the start of the drag and not from the last move, so rounding
    // never adds up. With the window at (100, 50), a pointer going from (500, 300) to (510.4, 297)
    // puts it at (110, 47).
    const QPoint to = origin_ + QPoint(int(std::lround(d.x())), int(std::lround(d.y())));
    if (to != window_->pos()) window_->move(to);
}

namespace {
// kHit is a radius, 3 points more than a light's own 6. Centres lie 12 + 8 = 20 apart, so two hit
// circles of 9 never overlap and a point matches at most one light.
constexpr double kLight = 12, kGap = 8, kPad = 4, kHit = 9;
}  // namespace

WindowLights::WindowLights(StudioActions& actions, bool trayRuns, QWidget* parent)
    : QWidget(parent), actions_(actions), trayRuns_(trayRuns) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Without tracking, Qt sends moves only while a button is down, and the tip could not follow
    // the pointer from light to light.
    setMouseTracking(true);
    for (auto signal : {&Studio::phaseChanged, &Studio::compactChanged, &Studio::prefsChanged})
        connect(&actions_.studio(), signal, this, [this] {
            updateGeometry();
            // The compact state changes the number of lights, so the fixed size has to be set
            // again and not just the picture.
            setFixedSize(sizeHint());
            update();
        });
    setFixedSize(sizeHint());
}

const QColor& WindowLights::red() {
    static const QColor c = QColor::fromRgbF(1.0f, 0.37f, 0.34f);
    return c;
}
const QColor& WindowLights::yellow() {
    static const QColor c = QColor::fromRgbF(1.0f, 0.74f, 0.18f);
    return c;
}
const QColor& WindowLights::green() {
    static const QColor c = QColor::fromRgbF(0.16f, 0.78f, 0.25f);
    return c;
}

// Painting, hit testing, tips and presses all read this list, so they agree on which lights exist
// and which are enabled. It is built anew on each call and holds nothing between calls.
std::vector<Light> WindowLights::lights() const {
    const Studio& s = actions_.studio();
    const Phase ph = s.phase();
    // The close light is disabled from the countdown until the take has finished, so a click on it
    // can't leave the studio in the middle of a take.
    const bool busy = ph == Phase::countdown || ph == Phase::recording || ph == Phase::finishing;
    std::vector<Light> out;
    out.push_back({Light::close,
                   red(),
                   "cross",
                   !busy,
                   trayRuns_ ? "Close Tavo  Ctrl+W\nCtrl+Shift+9 or the tray icon brings it back"
                             : "Close Tavo  Ctrl+W\nCtrl+Shift+9 brings it back",
                   {}});
    out.push_back({Light::compact,
                   yellow(),
                   "minus",
                   true,
                   s.compact() ? "Show the phone  Ctrl+M" : "Tuck the phone away  Ctrl+M",
                   {}});
    // This light stays in the list but is disabled outside framing or in the me layout; in compact
    // form it is left out altogether.
    if (!s.compact())
        out.push_back({Light::size,
                       green(),
                       "plus",
                       ph == Phase::framing && s.prefs().layout != Layout::me,
                       "Size the frame so its text reads well on a phone",
                       {}});
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i].frame = QRectF(kPad + double(i) * (kLight + kGap), kPad, kLight, kLight);
    return out;
}

QSize WindowLights::sizeHint() const {
    // Must match the number of lights that lights() returns. Three need 8 + 36 + 16 = 60 points of
    // width, two need 8 + 24 + 8 = 40.
    const int n = actions_.studio().compact() ? 2 : 3;
    return {int(2 * kPad + n * kLight + (n - 1) * kGap), int(2 * kPad + kLight)};
}

void WindowLights::setHover(bool hover) {
    if (hover == hover_) return;
    hover_ = hover;
    update();
}

// Returns a copy because the list is a temporary. Disabled lights are found too, so their tips
// still show; press() is what refuses them.
std::optional<Light> WindowLights::lightAt(QPointF p) const {
    for (const Light& l : lights())
        if (QLineF(p, l.frame.center()).length() <= kHit) return l;
    return std::nullopt;
}

void WindowLights::press(QPointF p) {
    const auto l = lightAt(p);
    if (!l || !l->enabled) return;
    switch (l->kind) {
    case Light::close:
        actions_.close();
        break;
    case Light::compact:
        actions_.setCompact(!actions_.studio().compact());
        break;
    case Light::size:
        actions_.zoomFrame();
        break;
    }
}

void WindowLights::paint(QPainter& p) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    for (const Light& l : lights()) {
        p.setPen(Qt::NoPen);
        p.setBrush(l.enabled ? l.color : QColor::fromRgbF(1, 1, 1, 0.14f));
        p.drawEllipse(l.frame);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.22f), 0.5));
        // The inset is half the pen's width, which keeps the 0.5 point outline inside the light's
        // edge.
        p.drawEllipse(l.frame.adjusted(0.25, 0.25, -0.25, -0.25));
        // Hovering anywhere on the widget shows the glyphs of all enabled lights at once, not just
        // the one under the pointer.
        if (hover_ && l.enabled) Symbols::draw(p, l.glyph, 6.5, l.frame.center(), Qt::black, 0.55, 800);
    }
    p.restore();
}

void WindowLights::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p);
}
void WindowLights::enterEvent(QEnterEvent*) { setHover(true); }
void WindowLights::leaveEvent(QEvent*) { setHover(false); }
void WindowLights::mouseMoveEvent(QMouseEvent* event) {
    const auto l = lightAt(event->position());
    // The widget has a single tip, so it is swapped as the pointer moves and emptied between
    // lights.
    const QString tip = l ? QString::fromStdString(l->help) : QString();
    if (tip != toolTip()) setToolTip(tip);
}
void WindowLights::mousePressEvent(QMouseEvent* event) {
    // The event stays accepted even when no light is hit, so a press here doesn't reach the title
    // bar and can't start a drag.
    if (event->button() == Qt::LeftButton) press(event->position());
}

std::string FaceMenu::title(FaceLook look) {
    switch (look) {
    case FaceLook::natural:
        return "Natural";
    case FaceLook::sculpted:
        return "Sculpted";
    case FaceLook::off:
        break;
    }
    // Off and any value outside the enum end up here.
    return "Off";
}

std::string FaceMenu::explanation(FaceLook look) {
    switch (look) {
    case FaceLook::natural:
        return "Reels light your face well, even your skin and clear your eyes";
    case FaceLook::sculpted:
        return "Natural, plus a stronger jawline";
    case FaceLook::off:
        break;
    }
    return "Reels show your face as the camera saw it";
}

std::string FaceMenu::help(const Prefs& prefs) {
    // Anything but false counts as on, the same test as in enabledByPrefs(), so the tip and the
    // dimmed button agree.
    if (prefs.reels == false) return "Face finishes your reels; turn on Make a Reel After Each Take to use it";
    return "Face in reels: " + explanation(prefs.face.value_or(FaceLook::off));
}

FaceMenu::Capsule FaceMenu::capsule(FaceLook look, bool hover) {
    if (look != FaceLook::off) return {8, 0.16, 0.95};
    // Hover changes the fill and the foreground but not the padding. widthFor() counts on this
    // when it passes false for hover; a padding that varied with hover would make the widget's
    // size disagree with its drawing.
    return {5, hover ? 0.1 : 0, hover ? 0.8 : 0.5};
}

FaceMenu::Capsule FaceMenu::mix(const Capsule& a, const Capsule& b, double t) {
    return {Motion::mix(a.padding, b.padding, t), Motion::mix(a.fill, b.fill, t),
            Motion::mix(a.foreground, b.foreground, t)};
}

FaceMenuButton::FaceMenuButton(Studio& studio, QWidget* parent)
    : QWidget(parent), studio_(studio), shown_(look()), from_(shown_) {
    setAttribute(Qt::WA_TranslucentBackground);
    connect(&studio_, &Studio::prefsChanged, this, [this] { refresh(); });
    refresh();
}

bool FaceMenuButton::enabledByPrefs() const { return studio_.prefs().reels != false; }
FaceLook FaceMenuButton::look() const { return studio_.prefs().face.value_or(FaceLook::off); }

double FaceMenuButton::widthFor(FaceLook l) const {
    double w = 10;
    if (l != FaceLook::off) {
        const QFontMetricsF m(Theme::uiFont(10.5, 600, this), this);
        // The 10 point symbol and this gap of 4 match the padding + 14 at which paint() places the
        // title. A title 40 points wide gives 10 + 4 + 40 + 2 × 8 = 70, while Off takes 10 + 2 × 5
        // = 20.
        w += 4 + m.horizontalAdvance(QString::fromStdString(FaceMenu::title(l)));
    }
    return w + 2 * FaceMenu::capsule(l, false).padding;
}

QSize FaceMenuButton::sizeHint() const {
    return {int(std::ceil(Motion::mix(widthFor(from_), widthFor(shown_), progress_))), 18};
}

void FaceMenuButton::refresh() {
    setToolTip(QString::fromStdString(FaceMenu::help(studio_.prefs())));
    if (look() != shown_) {
        // The capsule glides from what it shows now to the new look.
        from_ = progress_ < 0.5 ? from_ : shown_;
        shown_ = look();
        progress_ = 0;
        // Two running glides would both write progress_. The animation deletes itself once
        // stopped, so this test relies on lookMotion_ being cleared at that moment, as a QPointer
        // is.
        if (lookMotion_) lookMotion_->stop();
        lookMotion_ = Motion::run(this, Motion::faceLook(), [this](double p) {
            progress_ = p;
            setFixedSize(sizeHint());
            update();
        });
        lookMotion_->start(QAbstractAnimation::DeleteWhenStopped);
    }
    setFixedSize(sizeHint());
    update();
}

void FaceMenuButton::setHover(bool hover) {
    if (hover == hover_) return;
    hover_ = hover;
    update();
}

// Changes only the face in a copy of the preferences. The button's own picture is left to
// refresh(), so a pick looks the same as a change made elsewhere.
void FaceMenuButton::pick(FaceLook look) {
    Prefs p = studio_.prefs();
    p.face = look;
    studio_.setPrefs(p);
}

void FaceMenuButton::paint(QPainter& p) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Multiplying keeps whatever opacity the caller's painter already had.
    if (!enabledByPrefs()) p.setOpacity(p.opacity() * 0.4);
    const double t = std::clamp(progress_, 0.0, 1.0);
    const FaceMenu::Capsule c = FaceMenu::mix(FaceMenu::capsule(from_, hover_), FaceMenu::capsule(shown_, hover_), t);
    const double w = Motion::mix(widthFor(from_), widthFor(shown_), t);
    const QRectF r(0, 0, w, 18);
    if (c.fill > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(1, 1, 1, float(c.fill)));
        p.drawRoundedRect(r, 9, 9);
    }
    Symbols::draw(p, "magic-wand-sparkles", 10, QPointF(c.padding + 5, 9), Qt::white, c.foreground, 600);
    // The old title fades out as the new one fades in, both at the title's place.
    const QFont f = Theme::uiFont(10.5, 600, p.device());
    const QFontMetricsF m(f, p.device());
    p.setFont(f);
    p.save();
    // While the capsule is narrower than a title, the clip cuts the text off before the right
    // padding, with 1 point to spare for the last glyph's edge.
    p.setClipRect(QRectF(0, 0, w - c.padding + 1, 18));
    // Centres the text on the capsule's middle at 9. With an ascent of 10 and a descent of 3 the
    // baseline is 12.5, and the text spans 2.5 to 15.5.
    const double baseline = 9 + (m.ascent() - m.descent()) / 2;
    auto title = [&](FaceLook l, double opacity) {
        if (l == FaceLook::off || opacity <= 0) return;
        p.setPen(QColor::fromRgbF(1, 1, 1, float(c.foreground * opacity)));
        p.drawText(QPointF(c.padding + 14, baseline), QString::fromStdString(FaceMenu::title(l)));
    };
    // Going back to the old look early in a glide leaves both ends equal; the title is then drawn
    // once at full strength instead of fading in again.
    if (from_ != shown_) title(from_, 1 - t);
    title(shown_, from_ == shown_ ? 1 : t);
    p.restore();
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
    // exec() returns only when the menu closes, and the temporary pointer keeps the menu alive
    // until then.
    makeMenu()->exec(mapToGlobal(QPoint(0, height())));
}

std::unique_ptr<QMenu> FaceMenuButton::makeMenu() {
    // The menu has both a parent and an owning pointer. This works because deleting a QObject
    // takes it out of its parent's children, so it isn't deleted twice.
    auto menu = std::make_unique<QMenu>(this);
    MenuLook::apply(*menu, OverlayPanel::translucencyBlends());
    menu->addSection(QStringLiteral("Face in Reels"));
    for (FaceLook l : {FaceLook::off, FaceLook::natural, FaceLook::sculpted}) {
        QAction* a = menu->addAction(QString::fromStdString(FaceMenu::title(l)));
        a->setCheckable(true);
        a->setChecked(l == look());
        // The look is captured by value, since the action fires long after the loop variable is
        // gone.
        connect(a, &QAction::triggered, this, [this, l] { pick(l); });
    }
    return menu;
}

TitleBar::TitleBar(StudioActions& actions, bool trayRuns, bool reelsAvailable, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(300, 26);
    setToolTip(QStringLiteral("Drag to move"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(7, 0, 7, 0);
    lights_ = new WindowLights(actions, trayRuns, this);
    row->addWidget(lights_, 0, Qt::AlignVCenter);
    // The stretch holds the lights at the left edge and pushes the face button, when there is one,
    // to the right.
    row->addStretch(1);
    if (reelsAvailable) {
        face_ = new FaceMenuButton(actions.studio(), this);
        row->addWidget(face_, 0, Qt::AlignVCenter);
    }
}

void TitleBar::setHover(bool hover) {
    if (hover == hover_) return;
    hover_ = hover;
    if (gripMotion_) gripMotion_->stop();
    // Starts from the grip's present width, so a pointer that leaves when it is 40 wide makes it
    // glide from 40 to 36 without a jump.
    const double from = grip_, to = hover ? 44.0 : 36.0;
    gripMotion_ = Motion::run(this, Motion::grip(), [this, from, to](double p) {
        grip_ = Motion::mix(from, to, p);
        update();
    });
    gripMotion_->start(QAbstractAnimation::DeleteWhenStopped);
}

void TitleBar::paint(QPainter& p) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(0, 0, 300, 26), 13, 13);
    Theme::glass(p, capsule, 0.38, Theme::Behind::desktop);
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
    // A move event reports no single button, so the held ones must be read from buttons().
    if (event->buttons() & Qt::LeftButton) drag_.move(event->globalPosition());
}
void TitleBar::mouseReleaseEvent(QMouseEvent*) { drag_.release(); }

}  // namespace tavo::app
