/*
 * Draws the control deck and turns clicks on it into preference changes, studio actions or calls
 * through its wiring. Studio signals lead to refresh(), where follow() compares the new look with
 * the last targets and starts a glide for each part that differs; placeBrief() then positions and
 * fades the brief field. The glides' progress values are the shared state: geometry, hit tests and
 * paint() all read them, so what is clicked matches what is drawn. Microphone level changes take a
 * shorter path through followLevel() and showRing(), which repaint only the ring. Painting is done
 * by a transparent child widget that calls back into the deck.
 */
#include "app/deck_and_review/control_deck.h"

#include <QGraphicsOpacityEffect>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/deck_and_review/bar_text.h"
#include "app/deck_and_review/brief_field.h"
#include "app/theme/motion.h"
#include "app/theme/symbols.h"
#include "app/theme/theme.h"

namespace tavo::app {

namespace {
using BarText::qs;
constexpr double pickerHeight = 40, rowHeight = 64, captionHeight = 17, hintHeight = 14, deckSideInset = 16;
// The picker's order from left to right. Both arrays are read with the same index, so a change to
// one needs the same change in the other.
const Layout layouts[] = {Layout::screen, Layout::split, Layout::me};
const char* const layoutNames[] = {"Screen", "Split", "Me"};

// The glyph drawn for a toggle's symbol. A microphone Tavo may not use has a name of its own, so
// a change between it and a microphone turned off animates like any other, but it draws the same
// crossed-out microphone.
std::string drawable(const std::string& name) { return name == "microphone-blocked" ? "microphone-off" : name; }

// The deck's own drawing, laid over its children: the brief row is the first row of the stack,
// so while it fades the picker sliding up over it is drawn on top, as in the stack's order.
// Clicks and tooltips go through to the deck (or to the brief field where it is live).
class Face : public QWidget {
public:
    explicit Face(ControlDeck* deck) : QWidget(deck), deck_(deck) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        // Passing on only the rectangle to be repainted lets the deck skip whatever the ring's
        // small updates do not touch.
        deck_->paint(p, event->rect());
    }

private:
    ControlDeck* deck_;
};
}  // namespace

ControlDeck::ControlDeck(StudioActions& actions, Wiring wiring, QWidget* parent)
    : QWidget(parent),
      actions_(actions),
      studio_(actions.studio()),
      wiring_(std::move(wiring)),
      brief_(new BriefField(studio_, this)),
      face_(new Face(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    face_->raise();
    // These signals can change symbols, captions or the row's height, so they take the full
    // refresh. The level signal has its own slot below, which leaves the layout alone.
    for (auto signal : {&Studio::prefsChanged, &Studio::phaseChanged, &Studio::micAccessChanged,
                        &Studio::micNameChanged, &Studio::soundServerChanged})
        connect(&studio_, signal, this, &ControlDeck::refresh);
    connect(&studio_, &Studio::micLevelChanged, this, &ControlDeck::followLevel);
    ringLater_.setSingleShot(true);
    connect(&ringLater_, &QTimer::timeout, this, &ControlDeck::showRing);
    // The first refresh comes last: it records the current look as both start and target of every
    // part, so the deck appears without animating.
    refresh();
}

DeckRules::Toggle ControlDeck::micToggle() const {
    return DeckRules::microphone(studio_.prefs(), studio_.micAccess(), studio_.micName(), studio_.micLevel(),
                                 studio_.soundServer());
}

bool ControlDeck::briefShown() const {
    return DeckRules::showsBrief(studio_.phase(), studio_.prefs(), wiring_.reelsAvailable);
}

// Not clamped: a spring may carry it past 0 or 1, and the row's height and the gaps follow it
// there. Only the opacity is held to its range.
double ControlDeck::briefAmount() const { return Motion::mix(briefFrom_, briefTo_, row_.progress); }

double ControlDeck::briefOpacity() const { return std::clamp(briefAmount(), 0.0, 1.0); }

// The row's height and the spacing follow the same spring as its opacity.
double ControlDeck::top() const { return topAt(briefAmount()); }
// With the brief gone this is 0 and the picker sits at the top edge; with it fully shown the
// picker starts below the field's 34 pixels and one spacing.
double ControlDeck::topAt(double brief) { return brief * (BriefField::height + DeckRules::spacing(true)); }

double ControlDeck::gap() const { return gapAt(briefAmount()); }
double ControlDeck::gapAt(double brief) {
    return Motion::mix(DeckRules::spacing(false), DeckRules::spacing(true), brief);
}

QSize ControlDeck::sizeHint() const {
    // Adds up the rows from top to bottom, the 5 being the space between the controls and their
    // captions. Rounding up keeps a fractional height in mid-glide from cutting off the hint.
    // paint() places the hint by the same sum, so the two must change together.
    return QSize(340,
                 int(std::ceil(top() + pickerHeight + gap() + rowHeight + 5 + captionHeight + gap() + hintHeight)));
}

// Restarts one part's progress from 0 along the curve, stopping any motion it already has so that
// two animations never write the same progress. The caller must set the part's start and target
// values first, reading the current look before this reset. The glide is captured by reference and
// so has to live as long as the animation. Without a step of its own, each tick repaints the whole
// deck.
void ControlDeck::glide(Glide& g, const Motion::Curve& curve, std::function<void()> step) {
    if (g.motion) g.motion->stop();
    g.progress = 0;
    g.motion = Motion::run(this, curve, [this, &g, step = std::move(step)](double p) {
        g.progress = p;
        if (step)
            step();
        else
            update();
    });
    g.motion->start(QAbstractAnimation::DeleteWhenStopped);
}

void ControlDeck::follow() {
    const Prefs& prefs = studio_.prefs();
    const std::string hint = DeckRules::hint(studio_.phase(), prefs.layout);
    const DeckRules::RecordLook record = DeckRules::record(studio_.phase());
    const auto mic = micToggle();
    const double level = mic.level;
    const std::array<std::string, 3> symbols{DeckRules::camera(prefs).symbol, mic.symbol,
                                             DeckRules::follow(prefs).symbol};
    const double brief = briefShown() ? 1 : 0;
    if (!followed_) {
        // The first look shows as it is.
        followed_ = true;
        symbolsFrom_ = symbolsTo_ = symbols;
        micMissing_ = DeckRules::missingAccess(mic);
        hintFrom_ = hintTo_ = hint;
        recordFrom_ = recordTo_ = record;
        selectionFrom_ = selectionTo_ = prefs.layout;
        levelFrom_ = levelTo_ = level;
        briefFrom_ = briefTo_ = brief;
        return;
    }
    if (brief != briefTo_) {
        // From wherever the row is, so a change of mind half-way turns it round smoothly.
        briefFrom_ = briefAmount();
        briefTo_ = brief;
        glide(row_, Motion::studio(), [this] {
            placeBrief();
            update();
        });
    }
    if (hint != hintTo_) {
        // Two texts can cross-fade but not three, so an interrupted fade starts again from
        // whichever text is the more visible. If A is turning into B at 0.3 when C arrives, the
        // fade runs from A to C; at 0.7 it runs from B to C.
        hintFrom_ = hint_.progress < 0.5 ? hintFrom_ : hintTo_;
        hintTo_ = hint;
        glide(hint_, Motion::hint());
    }
    // Only what is drawn is compared. A look that differs just in its click or help starts no
    // glide, and needs none, since press() and the tooltip ask DeckRules afresh.
    if (record.side != recordTo_.side || record.radius != recordTo_.radius || record.caption != recordTo_.caption) {
        // The shape must be read before recordFrom_ is overwritten, because it is mixed from the
        // old pair. The new morph then starts at the size on screen, while its outgoing caption is
        // the previous target's.
        const auto [side, radius] = recordShape();
        recordFrom_ = recordTo_;
        recordFrom_.side = side;
        recordFrom_.radius = radius;
        recordTo_ = record;
        glide(record_, Motion::recordMorph());
    }
    if (prefs.layout != selectionTo_) {
        selectionFrom_ = selection_.progress < 0.5 ? selectionFrom_ : selectionTo_;
        selectionTo_ = prefs.layout;
        glide(selection_, Motion::studio());
    }
    // The missing-access control is another control, swapped in rather than animated.
    const bool micSwapped = DeckRules::missingAccess(mic) != micMissing_;
    micMissing_ = DeckRules::missingAccess(mic);
    if (level != levelTo_) {
        // A swapped control starts at its own level, so the ring does not sweep over from the
        // control it replaced. Otherwise the ring goes on from where it stands.
        levelFrom_ = micSwapped ? level : ringLevel();
        levelTo_ = level;
        glide(level_, Motion::levelRing(), [this] { showRing(); });
    }
    if (symbols != symbolsTo_) {
        symbolsFrom_ = symbols_.progress < 0.5 ? symbolsFrom_ : symbolsTo_;
        symbolsTo_ = symbols;
        // Equal start and target names make paint() draw the microphone's new symbol at once,
        // while the other toggles may still cross-fade.
        if (micSwapped) symbolsFrom_[1] = symbols[1];
        glide(symbols_, Motion::crossFade());
    }
}

QVariantAnimation* ControlDeck::motion(Part part) const {
    switch (part) {
    case Part::hint:
        return hint_.motion;
    case Part::record:
        return record_.motion;
    case Part::selection:
        return selection_.motion;
    case Part::level:
        return level_.motion;
    case Part::symbols:
        return symbols_.motion;
    case Part::brief:
        return row_.motion;
    }
    return nullptr;
}

std::pair<double, double> ControlDeck::recordShape() const {
    const double side = Motion::mix(recordFrom_.side, recordTo_.side, record_.progress);
    // Corner radii past half the side all draw a disc, so the morph runs on the radius that shows.
    const double from = std::min(recordFrom_.radius, recordFrom_.side / 2),
                 to = std::min(recordTo_.radius, recordTo_.side / 2);
    // The clamp keeps the corners valid when the curve overshoots. A start of side 50 and radius
    // 80 counts as radius 25, so a morph to a small radius changes the corners from its first step
    // instead of staying a disc for a while.
    return {side, std::clamp(Motion::mix(from, to, record_.progress), 0.0, side / 2)};
}

QRectF ControlDeck::selectionRect() const {
    // Both ends are measured anew on each call, so the highlight stays in line with the buttons if
    // the deck is resized or the brief row moves during the slide.
    const QRectF a = layoutButton(selectionFrom_), b = layoutButton(selectionTo_);
    const double t = selection_.progress;
    return {Motion::mix(a.x(), b.x(), t), Motion::mix(a.y(), b.y(), t), Motion::mix(a.width(), b.width(), t),
            Motion::mix(a.height(), b.height(), t)};
}

double ControlDeck::ringLevel() const { return Motion::mix(levelFrom_, levelTo_, level_.progress); }

double ControlDeck::hintOpacity() const { return std::clamp(hint_.progress, 0.0, 1.0); }

void ControlDeck::followLevel() {
    const double level = micToggle().level;
    if (!followed_ || level == levelTo_) return;
    // The ring's present position has to be taken before the target changes, or it would jump to a
    // point between the old start and the new target.
    levelFrom_ = ringLevel();
    levelTo_ = level;
    glide(level_, Motion::levelRing(), [this] { showRing(); });
}

// Limits how often the ring is painted. The level is compared in whole ring steps, so a change too
// small to alter the arc does not count as one. meterPaint() decides from that and from the time
// since the last painting whether to paint now, wait or do nothing.
void ControlDeck::showRing() {
    // A ring that has never been painted counts as painted very long ago.
    const double since = ringPainted_.isValid() ? ringPainted_.nsecsElapsed() / 1e9 : 1e9;
    const auto paint = Motion::meterPaint(DeckRules::ringStep(ringLevel()) != ringShown_, since);
    if (paint.now) {
        ringLater_.stop();
        // Noted here as well as when drawn: an update of a hidden deck draws nothing.
        ringShown_ = DeckRules::ringStep(ringLevel());
        ringPainted_.start();
        update(ringArea());
    } else if (paint.wait > 0 && !ringLater_.isActive()) {
        // A timer already running is left alone, so a steady stream of levels cannot keep pushing
        // the painting back. Rounding up keeps it from firing early: 0.0123 s becomes 13 ms. When
        // it fires, showRing() judges again by the level of that moment.
        ringLater_.start(static_cast<int>(std::ceil(paint.wait * 1000)));
    }
}

QRect ControlDeck::ringArea() const {
    // The ring's stroke with its smoothing lies inside the toggle's circle.
    return control(1).adjusted(-1, -1, 1, 1).toAlignedRect();
}

void ControlDeck::refresh() {
    follow();
    placeBrief();
    update();
}

void ControlDeck::placeBrief() {
    // The row stays at the top while it fades; it is there to type in only while it belongs to
    // the deck, and one that is going gives up the keyboard at once, so the keys that cancel or
    // stop a take reach the studio again.
    const double opacity = briefOpacity();
    const bool going = briefTo_ < 1;
    // A row that is leaving stays visible until its opacity reaches 0, so the fade can be seen;
    // one that is arriving is shown from its first step.
    brief_->setVisible(!going || opacity > 0);
    brief_->move(int((width() - BriefField::width) / 2), 0);
    for (QWidget* w : {static_cast<QWidget*>(brief_), static_cast<QWidget*>(brief_->edit())})
        w->setAttribute(Qt::WA_TransparentForMouseEvents, going);
    if (going && brief_->edit()->hasFocus()) brief_->edit()->clearFocus();
    if (opacity >= 1) {
        brief_->setGraphicsEffect(nullptr);  // in place, it draws as itself
    } else {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(brief_->graphicsEffect());
        if (!effect) brief_->setGraphicsEffect(effect = new QGraphicsOpacityEffect(brief_));
        effect->setOpacity(opacity);
    }
    // The card around the deck follows its height at each step.
    const int height = sizeHint().height();
    // Setting the height only when it differs avoids asking the parent for a new layout at each
    // step that rounds to the same pixel.
    if (minimumHeight() != height) {
        setMinimumHeight(height);
        updateGeometry();
    }
}

void ControlDeck::resizeEvent(QResizeEvent*) {
    face_->setGeometry(rect());
    // The brief field is centred by hand, so a new width has to place it again: at 340 wide it
    // sits at (340 - 284) / 2 = 28.
    refresh();
}

QRectF ControlDeck::layoutButton(Layout layout) const {
    const QFont font = Theme::uiFont(12.5, 500, this);
    const QFontMetricsF m(font);
    double widths[3];
    // The capsule's inset of 3 on each side and the two gaps of 2 between the buttons. Each button
    // is an 11 wide glyph, 7 of space and its name, with 15 at either end; paint() uses the same
    // numbers.
    double total = 6 + 2 * 2;
    for (int i = 0; i < 3; ++i) total += widths[i] = 15 + 11 + 7 + m.horizontalAdvance(layoutNames[i]) + 15;
    double x = (width() - total) / 2 + 3;
    for (int i = 0; i < 3; ++i) {
        if (layouts[i] == layout) return {x, top() + 3, widths[i], 34};
        x += widths[i] + 2;
    }
    return {};
}

QRectF ControlDeck::control(int index) const { return controlAt(index, briefAmount()); }

// Places control 0 to 4 (camera, microphone, record, follow, More) for a given amount of brief
// row, not just the present one. The sides add up to 224 and the spare width is split into four
// gaps: at 340 wide that is (340 - 32 - 224) / 4 = 21, which puts the record button's centre at
// 170, the middle of the deck. The index must stay within 0 to 4.
QRectF ControlDeck::controlAt(int index, double brief) const {
    const double y = topAt(brief) + pickerHeight + gapAt(brief);
    const double sides[5] = {40, 40, 64, 40, 40};
    const double free = std::max(0.0, width() - 2 * deckSideInset - 224) / 4;
    double x = deckSideInset;
    for (int i = 0; i < index; ++i) x += sides[i] + free;
    const double s = sides[index];
    return {x, y + (rowHeight - s) / 2, s, s};
}

// Changes a copy of the preferences and hands it back whole, so the other settings keep their
// values. The deck's own look follows through prefsChanged.
void ControlDeck::write(const std::function<void(Prefs&)>& change) {
    Prefs p = studio_.prefs();
    change(p);
    studio_.setPrefs(p);
}

void ControlDeck::press(QPointF p) {
    for (Layout l : layouts)
        if (layoutButton(l).contains(p)) return write([l](Prefs& prefs) { prefs.layout = l; });
    // The controls are hit by their circle, not their square, so a click in a corner between two
    // of them does nothing.
    auto inCircle = [&](const QRectF& r) { return QLineF(p, r.center()).length() <= r.width() / 2; };
    auto in = [&](int i) { return inCircle(control(i)); };
    using Click = DeckRules::Toggle::Click;
    auto run = [&](Click c) {
        switch (c) {
        case Click::flipCameraOn:
            write([](Prefs& prefs) { prefs.cameraOn = !prefs.cameraOn; });
            break;
        case Click::flipMicOn:
            write([](Prefs& prefs) { prefs.micOn = !prefs.micOn; });
            break;
        case Click::flipFollow:
            write([](Prefs& prefs) { prefs.follow = !prefs.follow; });
            break;
        case Click::resolveMicAccess:
            if (wiring_.resolveMicAccess) wiring_.resolveMicAccess();
            break;
        case Click::nothing:
            break;
        }
    };
    const Prefs& prefs = studio_.prefs();
    if (in(0)) return run(DeckRules::camera(prefs).click);
    if (in(1)) return run(micToggle().click);
    if (in(3)) return run(DeckRules::follow(prefs).click);
    // The brief row leaves at the countdown, and the record button glides up from under the
    // pointer that has just started it: a second click on that spot still cancels.
    const bool cancels = DeckRules::record(studio_.phase()).click == DeckRules::RecordLook::Click::cancelCountdown;
    // Where the button stood during framing is worked out from the preferences as they are now,
    // with the row either fully there or fully gone.
    const double framingBrief = DeckRules::showsBrief(Phase::framing, prefs, wiring_.reelsAvailable) ? 1 : 0;
    if (in(2) || (cancels && inCircle(controlAt(2, framingBrief)))) {
        switch (DeckRules::record(studio_.phase()).click) {
        case DeckRules::RecordLook::Click::beginCountdown:
            actions_.beginCountdown();
            break;
        case DeckRules::RecordLook::Click::cancelCountdown:
            actions_.cancelCountdown();
            break;
        case DeckRules::RecordLook::Click::stopRecording:
            actions_.stopRecording();
            break;
        case DeckRules::RecordLook::Click::nothing:
            break;
        }
        return;
    }
    // The settings get the button's lower left corner in screen coordinates, as a place to open
    // from.
    if (in(4) && wiring_.openSettings) wiring_.openSettings(mapToGlobal(control(4).bottomLeft().toPoint()));
}

void ControlDeck::paint(QPainter& p, const QRectF& area) const {
    p.setRenderHint(QPainter::Antialiasing);
    const Prefs& prefs = studio_.prefs();
    // What lies outside the area asked for is left out: the level ring alone is painted many
    // times a second.
    const auto reaches = [&area](const QRectF& r) {
        // An empty area means paint everything. The margin of 2 takes in strokes and smoothing
        // that spill over a part's edge.
        return area.isEmpty() || area.intersects(r.adjusted(-2, -2, 2, 2));
    };
    // Layout picker.
    const bool pickerReached = reaches(QRectF(0, top(), width(), pickerHeight));
    const QRectF first = pickerReached ? layoutButton(Layout::screen) : QRectF(),
                 last = pickerReached ? layoutButton(Layout::me) : QRectF();
    QPainterPath picker;
    const QRectF pickerRect(first.left() - 3, first.top() - 3, last.right() - first.left() + 6, 40);
    picker.addRoundedRect(pickerRect, 20, 20);
    if (pickerReached) Theme::glass(p, picker);
    const QFont nameFont = Theme::uiFont(12.5, 500, p.device());
    for (int i = 0; i < 3 && pickerReached; ++i) {
        const QRectF r = layoutButton(layouts[i]);
        const bool selected = prefs.layout == layouts[i];
        // Drawn once, before the first glyph and name, so that it lies under all three even while
        // it slides across them.
        if (i == 0) {
            // The highlight slides from the old layout to the new one.
            QPainterPath pill;
            pill.addRoundedRect(selectionRect(), 17, 17);
            p.fillPath(pill, QColor::fromRgbF(1, 1, 1, 0.15f));
        }
        const QColor c = selected ? QColor(Qt::white) : QColor::fromRgbF(1, 1, 1, 0.55f);
        // The glyph: the phone outline and what the layout puts in it.
        const QRectF g = QRectF(r.left() + 15, r.center().y() - 9.5, 11, 19).adjusted(0.7, 0.7, -0.7, -0.7);
        p.setPen(QPen(c, 1.3));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(g, 2.6, 2.6);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        if (layouts[i] == Layout::screen) p.drawRoundedRect(g.adjusted(2.3, 3.4, -2.3, -3.4), 1, 1);
        if (layouts[i] == Layout::split) {
            p.drawRoundedRect(QRectF(g.left() + 2.3, g.top() + 2.3, g.width() - 4.6, g.height() * 0.5 - 3.0), 1, 1);
            p.drawEllipse(QRectF(g.center().x() - 1.9, g.bottom() - g.height() * 0.25 - 2.4, 3.8, 3.8));
        }
        if (layouts[i] == Layout::me) {
            p.drawEllipse(QRectF(g.center().x() - 2.2, g.center().y() - 4.5, 4.4, 4.4));
            QPainterPath shoulders;
            const QPointF c0(g.center().x(), g.center().y() + 5.2);
            shoulders.moveTo(c0 + QPointF(-3.8, 0));
            // Runs from the left end over the top to the right end; closing the path gives a half
            // disc with a flat base.
            shoulders.arcTo(QRectF(c0.x() - 3.8, c0.y() - 3.8, 7.6, 7.6), 180, -180);
            shoulders.closeSubpath();
            p.drawPath(shoulders);
        }
        p.setFont(nameFont);
        p.setPen(c);
        p.drawText(QRectF(r.left() + 15 + 11 + 7, r.top(), r.width(), r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   layoutNames[i]);
    }

    // Controls row.
    const QFont captionFont = Theme::uiFont(10, 500, p.device());
    auto caption = [&](const QRectF& r, const std::string& text, bool dim) {
        p.setFont(captionFont);
        p.setPen(dim ? Theme::tertiary() : Theme::secondary());
        // Captions hang from the record button, the tallest control, so they share one line
        // although the toggles end higher up.
        const double y = control(2).bottom() + 5;
        p.drawText(QRectF(r.center().x() - 50, y, 100, captionHeight), Qt::AlignHCenter | Qt::AlignTop, qs(text));
    };
    // A control with its caption under it.
    const auto controlArea = [&](int i) {
        const QRectF r = control(i);
        return QRectF(r.center().x() - 50, r.top(), 100, control(2).bottom() + 5 + captionHeight - r.top());
    };
    auto toggle = [&](int i, const DeckRules::Toggle& t) {
        if (!reaches(controlArea(i))) return;
        const QRectF r = control(i);
        QPainterPath circle;
        circle.addEllipse(r);
        const double opacity = DeckRules::strength(t);
        p.setOpacity(opacity);
        const QColor ink = t.on ? t.tint : QColor::fromRgbF(1, 1, 1, 0.42f);
        // The symbol arrays have no place for the record button, so control 3 uses slot 2.
        const std::size_t k = i == 0 ? 0 : i == 1 ? 1 : 2;
        const double u = std::clamp(symbols_.progress, 0.0, 1.0);
        // One progress serves all three symbols, so a toggle whose name did not change must be
        // told apart here or it would fade into itself.
        const bool replacing = u < 1 && symbolsFrom_[k] != symbolsTo_[k];
        if (i == 1 && !replacing) {
            // The microphone's ring alone is painted many times a second: the glass and symbol
            // under it are laid down from a picture, made again when they change.
            const QRect box = r.adjusted(-1, -1, 1, 1).toAlignedRect();
            // The key holds everything the picture depends on besides its size and scale: the
            // symbol, and the ink in the upper 32 bits. Anything new that alters the picture has
            // to go into it, or an old picture would be shown.
            const std::uint64_t key = qHash(QString::fromStdString(t.symbol)) ^ (std::uint64_t(ink.rgba()) << 32);
            p.save();
            // The toggle's opacity is given to micFace_.paint() instead, and restore() brings it
            // back for the ring and caption.
            p.setOpacity(1);
            p.translate(box.topLeft());
            micFace_.paint(
                p, box.size(), p.device()->devicePixelRatioF(), key,
                [&](QPainter& q) {
                    q.setRenderHint(QPainter::Antialiasing);
                    q.translate(-box.topLeft());
                    Theme::glass(q, circle);
                    Symbols::draw(q, drawable(t.symbol), 14, r.center(), ink, 1, 500);
                },
                opacity);
            p.restore();
        } else if (replacing) {
            Theme::glass(p, circle);
            // The old symbol shrinks from 14 to 7 as it fades and the new one grows from 7 to 14;
            // half-way both are 10.5 at half strength.
            Symbols::draw(p, drawable(symbolsFrom_[k]), 14 * (1 - 0.5 * u), r.center(), ink, 1 - u, 500);
            Symbols::draw(p, drawable(t.symbol), 14 * (0.5 + 0.5 * u), r.center(), ink, u, 500);
        } else {
            Theme::glass(p, circle);
            Symbols::draw(p, drawable(t.symbol), 14, r.center(), ink, 1, 500);
        }
        const int step = DeckRules::ringStep(i == 1 ? ringLevel() : t.level);
        if (i == 1) {
            // A full repaint draws the ring too, so it is noted here; showRing() then measures
            // change and time from what is really on screen.
            ringShown_ = step;
            ringPainted_.start();
        }
        if (const double f = double(step) / DeckRules::kRingSteps; f > 0) {
            p.setPen(QPen(QColor::fromRgbF(0.52f, 0.88f, 0.62f, 0.9f), 2, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            // Qt counts arcs in sixteenths of a degree, anticlockwise. The arc starts at twelve
            // o'clock and the minus sign runs it clockwise, so a quarter level spans -1440 and
            // ends at three o'clock.
            p.drawArc(r.adjusted(1.5, 1.5, -1.5, -1.5), 90 * 16, -int(f * 360 * 16));
        }
        caption(r, t.label, !t.on);
        p.setOpacity(1);
    };
    toggle(0, DeckRules::camera(prefs));
    toggle(1, micToggle());
    toggle(3, DeckRules::follow(prefs));
    if (reaches(controlArea(4))) {
        const QRectF r = control(4);
        QPainterPath circle;
        circle.addEllipse(r);
        Theme::glass(p, circle);
        Symbols::draw(p, "ellipsis", 14, r.center(), Qt::white, 1, 500);
        caption(r, "More", false);
    }
    if (reaches(controlArea(2))) {
        const QRectF r = control(2);
        p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.92f), 3));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(r.adjusted(1.5, 1.5, -1.5, -1.5));
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::red());
        const auto [side, radius] = recordShape();
        const QRectF core(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
        p.drawRoundedRect(core, radius, radius);
        // The caption cross-fades with the morph.
        const double t = std::clamp(record_.progress, 0.0, 1.0);
        if (t < 1 && recordFrom_.caption != recordTo_.caption) {
            p.setOpacity(1 - t);
            caption(r, recordFrom_.caption, false);
            p.setOpacity(t);
        }
        caption(r, recordTo_.caption, false);
        p.setOpacity(1);
    }

    // Hint.
    p.setFont(Theme::uiFont(11, 500, p.device()));
    p.setPen(Theme::tertiary());
    const double y = control(2).bottom() + 5 + captionHeight + gap();
    const QRectF line(0, y, width(), hintHeight);
    // Leaving here is harmless only because the hint is the last thing drawn; anything added after
    // it would be skipped too.
    if (!reaches(line)) return;
    const double t = hintOpacity();
    if (t < 1) {
        p.setOpacity(1 - t);
        p.drawText(line, Qt::AlignCenter, qs(hintFrom_));
        p.setOpacity(t);
    }
    p.drawText(line, Qt::AlignCenter, qs(hintTo_));
    p.setOpacity(1);
}

void ControlDeck::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) press(event->position());
}

bool ControlDeck::event(QEvent* e) {
    if (e->type() != QEvent::ToolTip) return QWidget::event(e);
    auto* help = static_cast<QHelpEvent*>(e);
    const Prefs& prefs = studio_.prefs();
    const QPointF at = help->pos();
    QString text;
    // Tooltips go by the control's square, a little more generous than clicks. More and the layout
    // buttons set no text, so resting on them hides the tooltip.
    if (control(0).contains(at)) text = qs(DeckRules::camera(prefs).help);
    if (control(1).contains(at)) text = qs(micToggle().help);
    if (control(2).contains(at)) text = qs(DeckRules::record(studio_.phase()).help);
    if (control(3).contains(at)) text = qs(DeckRules::follow(prefs).help);
    BarText::showTip(*help, text, this);
    return true;
}

}  // namespace tavo::app
