/*
 * Lays out, paints and drives the recording pill, its row of three buttons and the prompter card.
 * Layout::of is the one source of geometry, so painting, click tests and the panel's input region
 * agree. Phase, preference and hover changes all end in followStudio, which moves the prompter,
 * repaints and emits contentChanged when the outlines differ from the last ones; IslandWindow then
 * hands both outlines to its panel. Two progress values from 0 to 1 carry the buttons' and the
 * prompter's animations, while the status text and the level bars keep timers of their own.
 */
#include "app/studio_chrome/island.h"

#include <cmath>

#include <QCursor>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include "app/theme/motion.h"
#include "app/theme/symbols.h"
#include "app/theme/theme.h"

namespace tavo::app {

namespace {

constexpr double kButtonW = 34, kButtonH = 28, kButtonGap = 4, kRowPad = 5;
constexpr std::array<double, 5> kWeights{0.45, 0.8, 1.0, 0.7, 0.5};

const QColor& orange() {
    static const QColor c = QColor::fromRgbF(1.0f, 0.62f, 0.04f);
    return c;
}

// The system clock counts in whole ticks, and a floating-point duration does not convert to that
// implicitly, hence the cast; it drops any fraction of a tick.
std::chrono::system_clock::duration seconds(double s) {
    return std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(s));
}

}  // namespace

// The default branch also takes the phases in which no take is running, so callers that want to
// keep the last words must test the phase themselves, as refreshStatus and drawPill do.
std::string Island::status(const Studio& studio, Date at) {
    switch (studio.phase()) {
    case Phase::finishing:
        return "Saving";
    case Phase::countdown:
        return "Rolling in " + std::to_string(studio.countdown());
    default:
        return Theme::time(studio.elapsed(at));
    }
}

std::array<double, 5> Island::barHeights(double level, bool active) {
    const double f = active && level >= 0.2 ? level : 0.2;  // a NaN level fails the test: 0.2
    std::array<double, 5> out{};
    // At level 0.5 the bars are 3.15, 5.6, 7, 4.9 and 3.5 high. At the 0.2 floor even the tallest
    // comes to 2.8, so all five rest at 3 and make a flat row. A level above 1 is not cut here.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::max(3.0, 14 * kWeights[i] * f);
    return out;
}

Island::Layout Island::Layout::of(double cutoutWidth, double barHeight, double controlsShown, bool prompterShown) {
    Layout l;
    const double mid = panelWidth / 2;
    // With a cutout the pill gets 92 on each side of it and hangs from the screen's top edge.
    // Without one it floats 5 below the edge, and only its click area is stretched up to 0, so a
    // pointer pushed against the edge still hits it.
    if (cutoutWidth > 0) {
        l.pill = QRectF(mid - (cutoutWidth + 184) / 2, 0, cutoutWidth + 184, barHeight);
        l.pillHit = l.pill;
    } else {
        l.pill = QRectF(mid - 98, 5, 196, 30);
        l.pillHit = QRectF(l.pill.x(), 0, l.pill.width(), l.pill.bottom());
    }
    // The row comes to 3 × 34 + 2 × 4 + 2 × 5 = 120 wide and 28 + 2 × 5 = 38 high.
    const double rowW = 3 * kButtonW + 2 * kButtonGap + 2 * kRowPad, rowH = kButtonH + 2 * kRowPad;
    double y = l.pill.bottom() + spacing;
    // Any positive value gives the row its full rectangles; only the prompter's place depends on
    // how far in it is. Under the plain pill, whose bottom is at 35, the prompter stands at 43
    // with no buttons, at 66 when they are half in and at 89 when they are fully in.
    if (controlsShown > 0) {
        l.controls = QRectF(mid - rowW / 2, y, rowW, rowH);
        for (int i = 0; i < 3; ++i)
            l.buttons[std::size_t(i)] =
                QRectF(l.controls.x() + kRowPad + i * (kButtonW + kButtonGap), y + kRowPad, kButtonW, kButtonH);
        // The prompter moves down as the buttons come in.
        y += controlsShown * (rowH + spacing);
    }
    if (prompterShown) l.prompter = QRectF(mid - Prompter::cardWidth / 2, y, Prompter::cardWidth, Prompter::cardHeight);
    return l;
}

QRect Island::placement(const QRect& screen, const QRect& frame, bool prompter) {
    // What the island may draw, about its centre line, from the screen's top.
    const Layout most = Layout::of(0, 0, 1, prompter);
    // QRectF() is a null rectangle, which leaves the union as it is. Without a prompter the reach
    // is the 196-wide pill plus margins, 210 in all: 102 to the left of the centre line and 108 to
    // the right.
    const QRectF reach =
        most.pill.united(most.controls).united(prompter ? most.prompter : QRectF()).adjusted(-4, 0, 10, 4);
    auto panelAt = [&](double centre) {
        // The centre may fall on a half: a screen 1367 wide has its middle at 683.5, which puts
        // the panel at 363.5, rounded to 364. Near a screen edge the 640-wide panel may hang over
        // it, since only the drawn part has to fit.
        return QRect(int(std::lround(centre - panelWidth / 2)), screen.y(), int(panelWidth), int(panelHeight));
    };
    auto clear = [&](double centre) {
        // An empty frame means there is nothing to avoid, so the middle is taken at once.
        return frame.isEmpty() || !reach.translated(centre - panelWidth / 2, screen.y()).intersects(QRectF(frame));
    };
    const double middle = screen.x() + screen.width() / 2.0;
    if (clear(middle)) return panelAt(middle);
    // The wider room beside the frame first, where what the island draws fits in it.
    const double left = frame.x() - screen.x(), right = screen.x() + screen.width() - (frame.x() + frame.width());
    // Each pair is a room's width and its centre line. On a screen 1920 wide from 0, a frame from
    // 600 to 1320 leaves 600 on either side, with centres at 300 and 1620; a tie tries the left
    // one first.
    const std::pair<double, double> leftRoom{left, screen.x() + left / 2},
        rightRoom{right, frame.x() + frame.width() + right / 2};
    for (const auto& [room, centre] : left >= right ? std::array{leftRoom, rightRoom} : std::array{rightRoom, leftRoom})
        if (room >= reach.width() && clear(centre)) return panelAt(centre);
    return panelAt(middle);
}

IslandView::IslandView(StudioActions& actions, double cutoutWidth, double barHeight, QWidget* parent)
    : QWidget(parent), actions_(actions), studio_(actions.studio()), cutoutWidth_(cutoutWidth), barHeight_(barHeight) {
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    resize(int(Island::panelWidth), int(Island::panelHeight));
    // Set before followStudio runs at the end of the constructor, since the status text asks it
    // for the time.
    clock = [] { return std::chrono::system_clock::now(); };
    prompter_ = new PrompterView(studio_, this);
    // Reads the island's clock at each call instead of copying it, so a clock replaced later also
    // governs the prompter.
    prompter_->clock = [this] { return clock(); };
    // The prompter is a child widget and gets its own enter and leave events; the filter lets the
    // island keep its hover state right as the pointer passes over the card.
    prompter_->installEventFilter(this);
    prompter_->setMouseTracking(true);
    prompter_->hide();
    prompterFade_ = new QGraphicsOpacityEffect(prompter_);
    prompterFade_->setOpacity(0);
    prompter_->setGraphicsEffect(prompterFade_);
    shownLevel_ = studio_.micLevel();

    // The recorded time changes on its whole seconds, when the phone's does.
    statusTimer_.setSingleShot(true);
    // The timer fires once and is armed anew each time, because the next wait depends on the
    // state: up to the next whole second of a running take, else 250 ms. A signal that changes the
    // text between ticks refreshes it through followStudio and leaves this timer alone.
    connect(&statusTimer_, &QTimer::timeout, this, [this] {
        refreshStatus();
        const bool running = studio_.phase() == Phase::recording && !studio_.isPaused();
        statusTimer_.start(running ? Theme::untilNextSecond(studio_.elapsed(clock())) : 250);
    });
    statusTimer_.start(250);
    // Leaving the recording drops a pending Start over, so it cannot count for the next take.
    // followStudio is called as well as animateControls, which does nothing more when the buttons
    // already stand where they should.
    connect(&studio_, &Studio::phaseChanged, this, [this] {
        if (studio_.phase() != Phase::recording) confirmUntil_.reset();
        animateControls();
        followStudio();
    });
    // One list can hold these signals because they share a signature. A change of microphone
    // matters here only through the repaint at the end of followStudio, which swaps the bars for
    // the crossed-out symbol.
    for (auto signal :
         {&Studio::prefsChanged, &Studio::countdownChanged, &Studio::pausedAtChanged, &Studio::recordingHasMicChanged})
        connect(&studio_, signal, this, [this] { followStudio(); });
    connect(&studio_, &Studio::micLevelChanged, this, [this] {
        // The bars glide to a new level over 0.08 s; a hidden island (framing, the studio at
        // rest) only notes it, with no movement to time.
        if (levelMotion_) levelMotion_->stop();
        if (!isVisible()) {
            shownLevel_ = studio_.micLevel();
            return;
        }
        auto* motion = new QVariantAnimation(this);
        // Starts from the level on show, which may be halfway through the movement just stopped,
        // so the bars do not jump.
        motion->setStartValue(shownLevel_);
        // QVariantAnimation interpolates only between two values of one type, and the start value
        // is a double.
        motion->setEndValue(double(studio_.micLevel()));
        motion->setDuration(80);
        connect(motion, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            shownLevel_ = v.toDouble();
            showBars();
        });
        levelMotion_ = motion;
        motion->start(QAbstractAnimation::DeleteWhenStopped);
    });
    barsLater_.setSingleShot(true);
    connect(&barsLater_, &QTimer::timeout, this, &IslandView::showBars);
    followStudio();
}

// The bars as drawn, to a quarter of a point each.
std::array<int, 5> IslandView::drawnBars(double level) const {
    const bool active = studio_.phase() == Phase::recording && !studio_.isPaused();
    std::array<int, 5> drawn{};
    const auto heights = Island::barHeights(level, active);
    // Rounding to quarters hides changes too small to see: heights of 7.0 and 7.1 both give 28,
    // and no repaint follows.
    for (std::size_t i = 0; i < drawn.size(); ++i) drawn[i] = static_cast<int>(std::lround(heights[i] * 4));
    return drawn;
}

// Called for each step of the level's glide and again when barsLater_ fires. Bars never painted
// count as painted ages ago, so the first change does not have to wait.
void IslandView::showBars() {
    const double since = barsPainted_.isValid() ? barsPainted_.nsecsElapsed() / 1e9 : 1e9;
    const auto paint = Motion::meterPaint(drawnBars(shownLevel_) != barsShown_, since);
    if (paint.now) {
        barsLater_.stop();
        // Noted when the repaint is asked for, not when it happens, so calls that come before the
        // paint event compare with the bars about to be drawn.
        barsShown_ = drawnBars(shownLevel_);
        barsPainted_.start();
        update();
    } else if (paint.wait > 0 && !barsLater_.isActive()) {
        barsLater_.start(static_cast<int>(std::ceil(paint.wait * 1000)));
    }
}

bool IslandView::controlsShown() const { return hover_ && studio_.phase() == Phase::recording; }

// Saving is left out, so the prompter begins to leave as soon as the take is stopped.
bool IslandView::prompterShown() const {
    return !studio_.prefs().script.empty() &&
           (studio_.phase() == Phase::countdown || studio_.phase() == Phase::recording);
}

Island::Layout IslandView::layout() const {
    // Shown buttons take clicks at once, while their spring is still bringing them in.
    const double controls = controlsShown() ? std::max(controlsProgress_, 1e-9) : controlsProgress_;
    return Island::Layout::of(cutoutWidth_, barHeight_, controls, prompterShown());
}

std::vector<QRect> IslandView::contentRegion() const {
    const Island::Layout l = layout();
    std::vector<QRect> out{l.pillHit.toAlignedRect()};
    // Buttons that are fading out still have a rectangle in the layout, but the second test stops
    // them from taking the pointer.
    if (!l.controls.isEmpty() && controlsShown()) out.push_back(l.controls.toAlignedRect());
    if (!l.prompter.isEmpty()) {
        // The nudge buttons reach past the card's right edge.
        out.push_back(l.prompter.adjusted(0, 0, 6, 0).toAlignedRect());
    }
    return out;
}

std::vector<QRect> IslandView::drawnRegion() const {
    // Asks for every part, so each has a rectangle, and leaves it to the tests below to choose
    // those on show.
    const Island::Layout l = Island::Layout::of(cutoutWidth_, barHeight_, std::max(controlsProgress_, 1e-9), true);
    // The pill with its red glow; the buttons while any of their fade shows; the prompter from
    // the top edge it slides in from, with the nudge buttons past its right edge.
    std::vector<QRect> out{l.pill.adjusted(-1, -1, 1, 1).toAlignedRect()};
    if (controlsProgress_ > 0) out.push_back(l.controls.adjusted(-1, -1, 1, 1).toAlignedRect());
    if (!prompter_->isHidden()) {
        const QRect card = prompter_->geometry();
        // Uses the card's present geometry, as it may be in mid-slide. QRect::bottom() is the last
        // row inside the card, so a height of bottom() + 2 covers the card and one row more; the
        // width runs 7 past the right edge.
        out.push_back(QRect(card.x() - 1, 0, card.width() + 8, card.bottom() + 2));
    }
    return out;
}

std::vector<QRect> IslandView::reachRegion() const {
    const Island::Layout l = Island::Layout::of(cutoutWidth_, barHeight_, 1, true);
    std::vector<QRect> out{l.pill.adjusted(-1, -1, 1, 1).toAlignedRect(),
                           l.controls.adjusted(-1, -1, 1, 1).toAlignedRect()};
    if (prompterShown() || !prompter_->isHidden()) out.push_back(l.prompter.adjusted(-1, -1, 7, 1).toAlignedRect());
    return out;
}

// The window closes by itself as the clock passes it, its last instant included; nothing has to
// clear confirmUntil_ for that.
bool IslandView::confirmingRestart() const { return confirmUntil_ && clock() <= *confirmUntil_; }

namespace {
// The phases the island stands for; in any other it is on its way out.
bool islandPhase(Phase phase) {
    return phase == Phase::countdown || phase == Phase::recording || phase == Phase::finishing;
}
}  // namespace

void IslandView::refreshStatus() {
    // Leaving (the take saved, the countdown called off) it fades with the words it had, rather
    // than rolling to a time no one asked for.
    if (!islandPhase(studio_.phase())) return;
    const QString text = QString::fromStdString(Island::status(studio_, clock()));
    // The countdown's digit changes with the frame's and the phone's, not a roll later.
    if (studio_.phase() == Phase::countdown)
        status_.set(this, text);
    else
        status_.show(this, text);
}

void IslandView::followStudio() {
    // A new phase, digit or pause rolls the text at once rather than at the next tick.
    refreshStatus();
    const bool show = prompterShown();
    if (show != prompterWanted_) {
        // The prompter fades in while sliding down from the top edge, and leaves the same way.
        prompterWanted_ = show;
        if (prompterMotion_) prompterMotion_->stop();
        auto* motion = new QVariantAnimation(this);
        // A change of mind midway turns round from where the card is.
        motion->setStartValue(prompterProgress_);
        motion->setEndValue(show ? 1.0 : 0.0);
        motion->setDuration(Theme::springMilliseconds());
        motion->setEasingCurve(Theme::springCurve());
        connect(motion, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            // The spring can overshoot its end, and the value serves as an opacity and as a test
            // for being gone, so it is held to 0…1.
            prompterProgress_ = std::clamp(v.toDouble(), 0.0, 1.0);
            followStudio();
        });
        prompterMotion_ = motion;
        motion->start(QAbstractAnimation::DeleteWhenStopped);
    }
    // Unlike layout(), always asks for the prompter's rectangle, since the card needs a place
    // while it fades out, when prompterShown() is already false.
    const Island::Layout l = Island::Layout::of(
        cutoutWidth_, barHeight_, controlsShown() ? std::max(controlsProgress_, 1e-9) : controlsProgress_, true);
    const double p = prompterProgress_;
    // At p = 0 the card is raised by its own bottom, which puts it just above the top edge; at p =
    // 1 it stands at its layout place. As the buttons come in, the same line carries it down with
    // them.
    prompter_->move(QPoint(int(l.prompter.x()), int(std::lround(l.prompter.y() - (1 - p) * l.prompter.bottom()))));
    prompterFade_->setOpacity(p);
    const bool visible = show || p > 0;
    // isHidden() reads the card's own flag. isVisible() would also be false while the island
    // itself is not shown, as during construction.
    if (visible == prompter_->isHidden()) prompter_->setVisible(visible);
    const auto region = contentRegion();
    const auto drawn = drawnRegion();
    // This runs at every animation step, so listeners hear only of real changes in either outline.
    if (region != lastRegion_ || drawn != lastDrawn_) {
        lastRegion_ = region;
        lastDrawn_ = drawn;
        Q_EMIT contentChanged();
    }
    update();
}

void IslandView::animateControls() {
    const double target = controlsShown() ? 1.0 : 0.0;
    if (controlsMotion_) controlsMotion_->stop();
    // An exact comparison works because the progress is clamped to 0…1. It comes after the stop,
    // so an old movement cannot carry on towards the other end.
    if (controlsProgress_ == target) return;
    auto* motion = new QVariantAnimation(this);
    motion->setStartValue(controlsProgress_);
    motion->setEndValue(target);
    motion->setDuration(Theme::springMilliseconds());
    motion->setEasingCurve(Theme::springCurve());
    connect(motion, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // The spring may pass its end a little; the layout keeps to 0…1.
        controlsProgress_ = std::clamp(v.toDouble(), 0.0, 1.0);
        followStudio();
    });
    controlsMotion_ = motion;
    motion->start(QAbstractAnimation::DeleteWhenStopped);
}

void IslandView::setHover(bool hover) {
    if (hover == hover_) return;
    hover_ = hover;
    animateControls();
    // Hover changes which parts take clicks at once, before the first step of the animation, so
    // the outlines are compared here too.
    followStudio();
}

void IslandView::pointerAt(QPointF p) {
    bool inside = false;
    for (const QRect& r : contentRegion()) inside = inside || QRectF(r).contains(p);
    // Has to come before the tooltip: layout() and controlsShown() both read the hover state set
    // here.
    setHover(inside);
    // The tooltip of the button under the pointer.
    const Island::Layout l = layout();
    QString tip;
    if (controlsShown()) {
        if (l.buttons[0].contains(p))
            tip = confirmingRestart() ? QStringLiteral("Click again to drop this take") : QStringLiteral("Start over");
        else if (l.buttons[1].contains(p))
            tip = studio_.isPaused() ? QStringLiteral("Resume") : QStringLiteral("Pause");
        else if (l.buttons[2].contains(p))
            tip = QStringLiteral("Stop");
    }
    if (tip != toolTip()) setToolTip(tip);
}

void IslandView::pointerLeft() { setHover(false); }

void IslandView::click(QPointF p) {
    const Island::Layout l = layout();
    if (controlsShown()) {
        if (l.buttons[0].contains(p)) {
            const Date now = clock();
            // With a take of 12 s, a first click opens a 3 s window; a click 2 s later falls
            // through and restarts, while one 4 s later finds the window closed and asks again. A
            // take of 5 s or less restarts on the first click.
            if (studio_.elapsed(now) > Island::confirmAfter && !(confirmUntil_ && now <= *confirmUntil_)) {
                // A long take is not dropped by one stray click: the button asks again.
                confirmUntil_ = now + seconds(Island::confirmWindow);
                QPointer<IslandView> self(this);
                // Repaints 20 ms after the window has closed, so confirmingRestart() is false by
                // then and the button loses its red even if nothing else changes.
                QTimer::singleShot(int(Island::confirmWindow * 1000) + 20, this, [self] {
                    if (self) self->update();
                });
                // The pointer has not moved, so the tooltip is brought up to date by hand.
                pointerAt(p);
                update();
                return;
            }
            confirmUntil_.reset();
            actions_.restartTake();
            return;
        }
        if (l.buttons[1].contains(p)) {
            actions_.togglePause();
            return;
        }
        if (l.buttons[2].contains(p)) {
            actions_.stopRecording();
            return;
        }
    }
    // Outside a recording the pill still swallows the click, without acting on it.
    if (l.pillHit.contains(p)) {
        if (studio_.phase() == Phase::recording) actions_.stopRecording();
        return;
    }
    if (!l.prompter.isEmpty() && !prompter_->isHidden()) {
        const QPointF local = p - l.prompter.topLeft();
        prompter_->setHover(true);
        // The point is measured in the card's own coordinates against a circle, so the corners of
        // a nudge button's square do not count.
        auto inCircle = [&](const QRectF& r) { return QLineF(local, r.center()).length() <= r.width() / 2; };
        if (inCircle(PrompterView::upButton()))
            prompter_->nudgeBack();
        else if (inCircle(PrompterView::downButton()))
            prompter_->nudgeAhead();
    }
}

void IslandView::mouseMoveEvent(QMouseEvent* event) { pointerAt(event->position()); }

void IslandView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) click(event->position());
}

void IslandView::leaveEvent(QEvent*) {
    // Moving onto the prompter is not leaving the island.
    if (!prompter_->isHidden() && prompter_->underMouse()) return;
    pointerLeft();
}

bool IslandView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == prompter_) {
        if (event->type() == QEvent::Enter) setHover(true);
        // A leave event carries no position, so the cursor is asked for: the pointer may have
        // moved to the pill or the buttons, where the hover stays on.
        if (event->type() == QEvent::Leave) pointerAt(mapFromGlobal(QCursor::pos()));
    }
    return QWidget::eventFilter(watched, event);
}

void IslandView::drawPill(QPainter& p, const Island::Layout& l, Date at) const {
    const bool cutout = cutoutWidth_ > 0;
    const QRectF pill = l.pill;
    QPainterPath shape;
    // Square corners at the top meet the screen's edge; only the two lower ones are curved.
    if (cutout) {
        const double r = 14;
        shape.moveTo(pill.topLeft());
        shape.lineTo(pill.topRight());
        shape.lineTo(pill.right(), pill.bottom() - r);
        shape.quadTo(pill.bottomRight(), QPointF(pill.right() - r, pill.bottom()));
        shape.lineTo(pill.left() + r, pill.bottom());
        shape.quadTo(pill.bottomLeft(), QPointF(pill.left(), pill.bottom() - r));
        shape.closeSubpath();
    } else {
        shape.addRoundedRect(pill, 15, 15);
    }
    p.fillPath(shape, Qt::black);

    const QRectF content = pill.adjusted(16, 0, -16, 0);
    // With a cutout, the 184 extra less 32 of padding leaves 76 on each side of it, text on the
    // left and bars on the right. Without one, the 164 inside the padding is split into 128 for
    // dot and text and 36 for the bars.
    const double levelW = cutout ? (content.width() - cutoutWidth_) / 2 : 36;
    const QRectF group(content.x(), content.y(),
                       cutout ? (content.width() - cutoutWidth_) / 2 : content.width() - levelW, content.height());
    const QRectF level(content.right() - levelW, content.y(), levelW, content.height());

    const Phase phase = studio_.phase();
    // Once the take is over, the pill keeps the words it last showed while it fades, in step with
    // refreshStatus; with no words yet it falls back to the current status.
    const QString text = islandPhase(phase) || status_.text().isEmpty()
                             ? QString::fromStdString(Island::status(studio_, at))
                             : status_.text();
    const QFont font = Theme::uiFont(12.5, 600, p.device());
    const double textW = Theme::tickingWidth(font, text, p.device());
    // The dot is 8 wide and 7 from the text, which is why the text starts at gx + 15. The group is
    // centred in the plain pill but starts at the left beside a cutout.
    const double groupW = 8 + 7 + textW;
    const double gx = cutout ? group.x() : group.x() + (group.width() - groupW) / 2;
    const QPointF dot(gx + 4, group.center().y());
    if (phase == Phase::recording) {
        // The glow: a red haze of radius 4 around the dot.
        QRadialGradient glow(dot, 8);
        // 0.45 of the radius 8 is 3.6, just inside the dot's edge at 4, so no gap shows between
        // dot and haze.
        glow.setColorAt(0.45, QColor::fromRgbF(Theme::red().redF(), Theme::red().greenF(), Theme::red().blueF(), 0.8f));
        glow.setColorAt(1, Qt::transparent);
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(dot, 8, 8);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(studio_.isPaused() ? orange() : Theme::red());
    p.drawEllipse(dot, 4, 4);
    p.setFont(font);
    p.setPen(Qt::white);
    const QFontMetricsF fm(font, p.device());
    // Sets the baseline so that the line's box is centred: with an ascent of 12 and a descent of 3
    // it lies 4.5 below the centre, leaving 7.5 above and below.
    status_.draw(p, QPointF(gx + 15, group.center().y() + (fm.ascent() - fm.descent()) / 2), text);

    if (phase == Phase::recording && !studio_.recordingHasMic()) {
        Symbols::draw(p, "microphone-off", 11, QPointF(level.right() - 7, level.center().y()), orange(), 1, 600);
    } else {
        const bool active = phase == Phase::recording && !studio_.isPaused();
        const auto heights = Island::barHeights(shownLevel_, active);
        // Whatever caused this repaint, the bars are now fresh, so showBars must measure its next
        // change and its pace from here. That is why these two fields are mutable.
        barsShown_ = drawnBars(shownLevel_);
        barsPainted_.start();
        QColor green = Theme::green();
        green.setAlphaF(active ? 0.95f : 0.35f);
        p.setPen(Qt::NoPen);
        p.setBrush(green);
        // Five bars 2.5 wide at steps of 5 take 4 × 5 + 2.5 = 22.5, so the last one ends at the
        // right edge.
        double x = level.right() - 22.5;
        for (double h : heights) {
            p.drawRoundedRect(QRectF(x, level.center().y() - h / 2, 2.5, h), 1.25, 1.25);
            x += 5;
        }
    }
}

void IslandView::drawControls(QPainter& p, const Island::Layout& l) const {
    if (l.controls.isEmpty() || controlsProgress_ <= 0) return;
    p.save();
    // Fades in while growing from 0.92 of its size, anchored at its top.
    const double k = 0.92 + 0.08 * controlsProgress_;
    p.setOpacity(p.opacity() * controlsProgress_);
    // Moving to the top centre, scaling and moving back keeps that point fixed. At progress 0.5
    // the scale is 0.96, so the row is 115.2 wide; the click areas stay at full size.
    p.translate(l.controls.center().x(), l.controls.top());
    p.scale(k, k);
    p.translate(-l.controls.center().x(), -l.controls.top());
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRoundedRect(l.controls, l.controls.height() / 2, l.controls.height() / 2);
    const bool confirming = confirmingRestart();
    const std::array<std::string, 3> symbols{"restart", studio_.isPaused() ? "play" : "pause", "stop"};
    for (std::size_t i = 0; i < 3; ++i) {
        const QRectF b = l.buttons[i];
        QColor fill = QColor::fromRgbF(1, 1, 1, 0.08f);
        QColor tint = i == 2 ? Theme::red() : QColor(Qt::white);
        if (i == 0 && confirming) {
            // Waiting for the second click: the button turns red and says so in its tooltip.
            fill = QColor::fromRgbF(Theme::red().redF(), Theme::red().greenF(), Theme::red().blueF(), 0.3f);
            tint = Theme::red();
        }
        p.setBrush(fill);
        p.drawRoundedRect(b, b.height() / 2, b.height() / 2);
        Symbols::draw(p, symbols[i], 12, b.center(), tint, 1, 600);
    }
    p.restore();
}

void IslandView::paint(QPainter& p, Date at) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const Island::Layout l = layout();
    drawPill(p, l, at);
    drawControls(p, l);
    p.restore();
}

void IslandView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, clock());
}

// The view is a child of the panel and goes with it. If the panel has already been deleted
// elsewhere, the pointer is null and nothing happens.
IslandWindow::~IslandWindow() { delete panel_.data(); }

void IslandWindow::show(const QRect& screen, StudioActions& actions, const QRect& frame) {
    if (!panel_) panel_ = new OverlayPanel(panels_, PanelLevel::island, OverlayPanel::Input::region);
    // Each show starts a fresh view: no hover and no nudge carried over.
    delete view_.data();
    view_ = new IslandView(actions, 0, 0, panel_);
    view_->move(0, 0);
    // IslandWindow is not a QObject, so the panel serves as the context: once it is gone, the
    // handler can no longer run.
    QObject::connect(view_, &IslandView::contentChanged, panel_, [this] { applyRegion(); });
    // Room for the prompter is kept whenever there is a script, whatever the phase, so the panel
    // need not move when the card appears.
    panel_->setGeometry(Island::placement(screen, frame, !actions.studio().prefs().script.empty()));
    // The view worked out its outlines in its constructor, before the signal was connected, so
    // they are passed on here once by hand.
    applyRegion();
    view_->show();
    // Made transparent before it is brought to the front, so it does not flash at full strength
    // ahead of the fade.
    panel_->fade(0, 0);
    panel_->orderFront();
    panel_->fade(1, 0.3);
}

void IslandWindow::hide() {
    if (!panel_ || !panel_->isVisible()) return;
    // The callback runs when the fade is over, by which time the panel may have been deleted, so
    // it holds a guarded pointer rather than this object.
    QPointer<OverlayPanel> panel = panel_;
    panel_->fade(0, 0.25, [panel] {
        if (panel) panel->orderOut();
    });
}

void IslandWindow::applyRegion() {
    if (!panel_ || !view_) return;
    panel_->setInputRegion(view_->contentRegion());
    panel_->setVisibleShape(view_->drawnRegion());
}

}  // namespace tavo::app
