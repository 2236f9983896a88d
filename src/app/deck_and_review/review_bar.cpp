/*
 * Draws the review bar and turns clicks, keys and tooltips into actions on the take or its reel.
 * Wording, symbols and the choice of controls come from ReviewRules; this code adds geometry,
 * animation and input. Signals from the reel maker lead to refresh(), which compares a fresh Look
 * with the target in to_ and starts animations whose callbacks store progress and request a
 * repaint; paint() then mixes from_ and to_ by that progress. Input reads the current job instead
 * of the mixed state. Layout sums and header painting must advance by the same amounts, or the
 * text and the row of controls drift apart.
 */
#include "app/deck_and_review/review_bar.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/deck_and_review/bar_text.h"
#include "app/deck_and_review/file_actions.h"
#include "app/overlays/overlay_panel.h"
#include "app/theme/menu_look.h"
#include "app/theme/motion.h"
#include "app/theme/symbols.h"
#include "app/theme/theme.h"

namespace tavo::app {

namespace {
using BarText::qs;
// The layout is summed from these numbers in headerHeight() and heightFor(), and paintHeader()
// steps down by the same line heights, so a changed value has to suit both the sums and the
// drawing.
constexpr double inset = 16, barRowHeight = 40, headerGap = 14, textInset = 18;
constexpr double firstLine = 17, headlineLine = 18, smallLine = 14, flagLine = 14;
const QColor flagColor = QColor::fromRgbF(1.0f, 0.584f, 0.0f, 0.85f);
}  // namespace

ReviewBarView::ReviewBarView(Studio& studio, ReelMaker& reels, Take take, std::function<void()> retake,
                             std::function<void(const std::string&)> unshown, QWidget* parent)
    : QWidget(parent),
      studio_(studio),
      reels_(reels),
      take_(std::move(take)),
      retake_(std::move(retake)),
      unshown_(std::move(unshown)) {
    // The widget paints just its text and controls, so whatever lies behind it has to show through
    // the rest.
    setAttribute(Qt::WA_TranslucentBackground);
    // Without a focus policy that takes keyboard focus, Return and Ctrl+Return would not reach
    // keyPressEvent().
    setFocusPolicy(Qt::StrongFocus);
    // The signals serve only as a nudge: refresh() reads the job and the switch again, so a signal
    // that changes nothing for this take starts no animation.
    connect(&reels_, &ReelMaker::jobsChanged, this, &ReviewBarView::refresh);
    connect(&reels_, &ReelMaker::showReelChanged, this, &ReviewBarView::refresh);
    // The first call fills from_ and to_ and fixes the widget's size before anything is painted.
    refresh();
}

// Safe to call at any time, since it animates only the differences. Three movements run
// independently: the look (header, height, row), the progress bar and the circle symbols, each
// with its own from, to and progress.
void ReviewBarView::refresh() {
    const Look now{job(), reels_.showReel(), heightFor()};
    // The bar is measured against the capsule's width of 128, whichever control is showing.
    // Without a job it rests at 40, the same minimum barWidth() gives, so a new reel's bar starts
    // there without a jump.
    const auto primaryBar = [](const std::optional<ReelMaker::Job>& j) {
        return j ? ReviewRules::barWidth(j->stage, ReviewRules::primaryLook(ReviewRules::Primary::progress).width)
                 : 40.0;
    };
    // Height 0 marks that no look has been stored yet. A computed height always includes the
    // insets and the row, so this branch runs once.
    if (to_.height == 0) {
        // The first look shows as it is.
        from_ = to_ = now;
        barFrom_ = barTo_ = primaryBar(now.job);
        symbolsFrom_ = symbolsTo_ = symbols();
    } else if (now != to_) {
        // The bar moves from what it shows at this moment.
        Look start = change_ < 0.5 ? from_ : to_;
        // Has to be read before from_, to_ and change_ are overwritten, because shownHeight() is
        // computed from all three.
        start.height = shownHeight();
        from_ = start;
        to_ = now;
        change_ = 0;
        // Two running animations would both write change_. Stopping the old one also lets it
        // delete itself, and the QPointer then turns null instead of dangling.
        if (changeMotion_) changeMotion_->stop();
        changeMotion_ = Motion::run(this, Motion::studio(), [this](double p) {
            change_ = p;
            setFixedSize(int(width), int(std::ceil(shownHeight())));
            update();
        });
        changeMotion_->start(QAbstractAnimation::DeleteWhenStopped);
        // A look can change without moving the bar, for example from waiting to listening, where
        // both widths are 40. The bar's animation is then left to run on undisturbed.
        if (const double target = primaryBar(now.job); target != barTo_) {
            // Taken before barTo_ and barProgress_ change, so the bar carries on from its visible
            // width.
            barFrom_ = shownBarWidth();
            barTo_ = target;
            barProgress_ = 0;
            if (barMotion_) barMotion_->stop();
            barMotion_ = Motion::run(this, Motion::reelProgress(), [this](double p) {
                barProgress_ = p;
                update();
            });
            barMotion_->start(QAbstractAnimation::DeleteWhenStopped);
        }
    }
    // Compared apart from the look because copied_ is not part of Look: after a copy only the
    // symbol changes, and neither header nor height should move.
    if (const auto drawn = symbols(); drawn != symbolsTo_) {
        // As with the look, an interrupted swap continues from the symbol that is more visible,
        // the old one before the midpoint and the new one after it.
        symbolsFrom_ = symbolProgress_ < 0.5 ? symbolsFrom_ : symbolsTo_;
        symbolsTo_ = drawn;
        symbolProgress_ = 0;
        if (symbolMotion_) symbolMotion_->stop();
        symbolMotion_ = Motion::run(this, Motion::crossFade(), [this](double p) {
            symbolProgress_ = p;
            update();
        });
        symbolMotion_->start(QAbstractAnimation::DeleteWhenStopped);
    }
    // Rounded up so that a fractional height in mid-change does not cut off the last row of
    // pixels. This also sets the size when nothing is animated.
    setFixedSize(int(width), int(std::ceil(shownHeight())));
    update();
}

// Until the first look is stored there is nothing to mix, so the height is computed directly.
double ReviewBarView::shownHeight() const {
    return to_.height == 0 ? heightFor() : Motion::mix(from_.height, to_.height, change_);
}

double ReviewBarView::shownBarWidth() const { return Motion::mix(barFrom_, barTo_, barProgress_); }

// Relies on ReviewRules::controls() returning exactly four entries in a fixed order. The array is
// what refresh() compares to notice a swapped symbol.
std::array<std::string, 4> ReviewBarView::symbols() const {
    const auto c = ReviewRules::controls(job(), copied_);
    return {c[0].symbol, c[1].symbol, c[2].symbol, c[3].symbol};
}

namespace {
// At most two lines of `width`, the second cut at the tail.
QStringList twoLines(const QString& text, const QFont& font, double width) {
    // Breaks at spaces by measured width. If "Alpha beta gamma" is too wide, cut falls from 16 to
    // the space at 10; "Alpha beta" becomes the first line and "gamma", trimmed, the second. Empty
    // or blank text gives no lines, which callers have to allow for.
    const QFontMetricsF m(font);
    QStringList lines;
    QString rest = text.trimmed();
    while (!rest.isEmpty() && lines.size() < 2) {
        // The second line takes all the remaining text and is elided, so no third line can arise.
        // A first line that already fits ends the loop unbroken.
        if (lines.size() == 1 || m.horizontalAdvance(rest) <= width) {
            lines << (lines.size() == 1 ? m.elidedText(rest, Qt::ElideRight, width) : rest);
            break;
        }
        int cut = int(rest.size());
        while (cut > 0 && m.horizontalAdvance(rest.left(cut)) > width) cut = int(rest.lastIndexOf(' ', cut - 1));
        if (cut <= 0) cut = int(rest.size());  // one long word: cut by the second line's elision
        lines << rest.left(cut);
        rest = rest.mid(cut).trimmed();
    }
    return lines;
}
}  // namespace

// Leaves 316 - 2 * 18 = 280 points for the text. Both the height sum and the painting call this,
// so they agree on the number of lines.
QStringList ReviewBarView::headlineLines(const QString& text) const {
    return twoLines(text, Theme::uiFont(13.5, 600, this), width - 2 * textInset);
}

QStringList ReviewBarView::flagLines(const QString& text) const {
    // The flag symbol takes 16 points before the text.
    return twoLines(text, Theme::uiFont(10.5, 500, this), width - 2 * textInset - 16);
}

// Adds up what paintHeader() will draw. A ready reel with a two-line headline and a one-line flag
// needs 36 + 4 + 14 + 4 + 14 = 72.
double ReviewBarView::headerHeight(const std::optional<ReelMaker::Job>& j, bool showReel) const {
    const auto h = ReviewRules::header(take_, j, showReel);
    switch (h.style) {
    case ReviewRules::Header::Style::takeLength:
        return firstLine + h.spacing + smallLine;
    case ReviewRules::Header::Style::headline:
        // One headline line is reserved even if the text yields none, matching the blank line
        // paintHeader() steps over. The ready style reserves nothing for an empty headline.
        return std::max<qsizetype>(1, headlineLines(qs(h.first)).size()) * headlineLine + h.spacing + smallLine;
    case ReviewRules::Header::Style::ready:
        return headlineLines(qs(h.first)).size() * headlineLine + h.spacing + smallLine +
               (h.flag ? h.spacing + flagLines(qs(*h.flag)).size() * flagLine : 0);
    }
    return 0;
}

// With no job the header is 17 + 3 + 14 = 34 high, so the bar is 16 + 34 + 14 + 40 + 16 = 120.
double ReviewBarView::heightFor() const {
    return inset + headerHeight(job(), reels_.showReel()) + headerGap + barRowHeight + inset;
}

// Works from a stored look, so the row's old and new places can both be found while a change
// plays.
double ReviewBarView::rowTop(const Look& look) const {
    return inset + headerHeight(look.job, look.showReel) + headerGap;
}

// Uses the current job, not the animated position: clicks and tips go by the layout the bar is
// moving towards.
std::vector<QRectF> ReviewBarView::controlFrames() const {
    return framesFor(job(), inset + headerHeight(job(), reels_.showReel()) + headerGap);
}

// Spreads what the five controls leave free over the four gaps. With the 96-wide "Done" pill, 284
// - 256 = 28 gives gaps of 7 and left edges at 16, 63, 110, 213 and 260. With a middle control of
// 128 nothing is left, and the gap stops at 0 so the controls do not overlap.
std::vector<QRectF> ReviewBarView::framesFor(const std::optional<ReelMaker::Job>& j, double y) const {
    const auto look = ReviewRules::primaryLook(ReviewRules::primary(j));
    const double widths[5] = {40, 40, look.width, 40, 40};
    double used = 0;
    for (double w : widths) used += w;
    const double gap = std::max(0.0, (width - 2 * inset - used) / 4);
    std::vector<QRectF> out;
    double x = inset;
    for (double w : widths) {
        out.emplace_back(x, y, w, barRowHeight);
        x += w + gap;
    }
    return out;
}

// Only the studio is told. The reel maker is not called, so leaving does not cancel a reel that is
// still being cut.
void ReviewBarView::leaveReview() {
    studio_.setTake(std::nullopt);
    if (studio_.phase() != Phase::framing) studio_.setPhase(Phase::framing);
}

// No signal reports a copy, so refresh() is called by hand to swap the copy symbol for the check
// mark. The flag is not reset while this view lives.
void ReviewBarView::copyItem() {
    FileActions::copyFile(item());
    copied_ = true;
    refresh();
}

// The choice is made from the job at the moment of the press. The progress capsule takes the click
// and does nothing.
void ReviewBarView::primaryAction() {
    switch (ReviewRules::primary(job())) {
    case ReviewRules::Primary::copyCaption:
        reels_.send(take_);
        break;
    case ReviewRules::Primary::progress:
        break;
    case ReviewRules::Primary::done:
        leaveReview();
        break;
    }
}

// Tests the middle control first, then the circles, then the header. Circles react within 20
// points of their centre, so the corners of their square frames do not count.
void ReviewBarView::press(QPointF p) {
    const auto frames = controlFrames();
    const auto controls = ReviewRules::controls(job(), copied_);
    auto inCircle = [&](const QRectF& r) { return QLineF(p, r.center()).length() <= 20; };
    if (frames[2].contains(p)) return primaryAction();
    // Frames number five and controls four: this maps a control's index to its frame, skipping the
    // middle one at 2. The same mapping is used for painting and tips.
    const int order[4] = {0, 1, 3, 4};
    for (int i = 0; i < 4; ++i) {
        if (!inCircle(frames[std::size_t(order[i])])) continue;
        using A = ReviewRules::Control::Action;
        switch (controls[std::size_t(i)].action) {
        case A::retake:
            if (retake_) retake_();
            break;
        case A::share: {
            // Captured by value in the menu's entries, because popup() returns at once and the job
            // or the switch may change while the menu is open.
            const auto file = item();
            auto* menu = new QMenu(this);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            MenuLook::apply(*menu, OverlayPanel::translucencyBlends());
            const auto names = ReviewRules::shareMenu();
            menu->addAction(qs(names[0]), [file] { FileActions::copyFile(file); });
            menu->addAction(qs(names[1]), [file] { FileActions::openWith(file); });
            menu->addAction(qs(names[2]), [this, file] { FileActions::showInFolder(file, unshown_); });
            menu->popup(mapToGlobal(frames[1].bottomLeft().toPoint()));
            break;
        }
        case A::copy:
            copyItem();
            break;
        case A::leave:
            leaveReview();
            break;
        case A::showInFolder:
            FileActions::showInFolder(item(), unshown_);
            break;
        }
        return;
    }
    // The ready reel's switch between playing the reel and the take.
    const auto h = ReviewRules::header(take_, job(), reels_.showReel());
    // The whole header band acts as the switch, not just the toggle's words; the gap above the row
    // is left out.
    if (h.style == ReviewRules::Header::Style::ready && p.y() > inset && p.y() < frames[0].top() - headerGap)
        reels_.setShowReel(!reels_.showReel());
}

// The two opacities let paint() hold the first line steady while the rest fades. Both multiply the
// opacity the painter came with, which is put back before returning.
void ReviewBarView::paintHeader(QPainter& p, const ReviewRules::Header& h, double firstOpacity,
                                double restOpacity) const {
    const QFont small = Theme::uiFont(11, 500, p.device());
    const double opacity = p.opacity();
    double y = inset;
    auto centred = [&](const QString& text, const QFont& font, const QColor& color, double lineHeight) {
        p.setFont(font);
        p.setPen(color);
        p.drawText(QRectF(0, y, width, lineHeight), Qt::AlignCenter, text);
        y += lineHeight;
    };
    p.setOpacity(opacity * firstOpacity);
    if (h.style == ReviewRules::Header::Style::takeLength) {
        const QFont font = Theme::uiFont(13, 600, p.device());
        p.setFont(font);
        p.setPen(Qt::white);
        const QString text = qs(h.first);
        const double w = Theme::tickingWidth(font, text, p.device());
        const QFontMetricsF m(font);
        // The point is a text baseline: half of line height plus ascent minus descent centres the
        // glyphs. With ascent 12 and descent 3 it lies (17 + 9) / 2 = 13 below y. An invisible
        // line is skipped, but y still advances below.
        if (firstOpacity > 0)
            Theme::drawTicking(p, QPointF((width - w) / 2, y + (firstLine + m.ascent() - m.descent()) / 2), text);
        y += firstLine + h.spacing;
        p.setOpacity(opacity * restOpacity);
        centred(qs(h.second), small, Theme::tertiary(), smallLine);
        p.setOpacity(opacity);
        return;
    }
    const QFont head = Theme::uiFont(13.5, 600, p.device());
    for (const QString& line : headlineLines(qs(h.first))) centred(line, head, Qt::white, headlineLine);
    p.setOpacity(opacity * restOpacity);
    // Puts the opacity back on both remaining ways out, the headline's early return and the end of
    // the function.
    struct Restore {
        QPainter& p;
        double opacity;
        ~Restore() { p.setOpacity(opacity); }
    } restore{p, opacity};
    if (h.style == ReviewRules::Header::Style::headline) {
        if (headlineLines(qs(h.first)).isEmpty()) y += headlineLine;
        y += h.spacing;
        centred(qs(h.second), small, Theme::tertiary(), smallLine);
        return;
    }
    y += h.spacing;
    const QFontMetricsF m(small);
    const QString sum = qs(h.summary), toggle = qs(h.toggle);
    const double ws = m.horizontalAdvance(sum), wt = m.horizontalAdvance(toggle);
    // Centres summary, 10-point gap and toggle as one group: widths of 150 and 60 start at (316 -
    // 220) / 2 = 48.
    const double x0 = (width - ws - 10 - wt) / 2;
    p.setFont(small);
    p.setPen(Theme::tertiary());
    p.drawText(QRectF(x0, y, ws + 1, smallLine), Qt::AlignLeft | Qt::AlignVCenter, sum);
    p.setPen(Theme::secondary());
    p.drawText(QRectF(x0 + ws + 10, y, wt + 1, smallLine), Qt::AlignLeft | Qt::AlignVCenter, toggle);
    y += smallLine;
    if (h.flag) {
        y += h.spacing;
        // Wrapped, not cut: the reason a line was left out is the point of the flag.
        const QFont flagFont = Theme::uiFont(10.5, 500, p.device());
        const QFontMetricsF fm(flagFont);
        const QStringList lines = flagLines(qs(*h.flag));
        double wf = 0;
        // The 16 points for the symbol count towards the width, so symbol and text are centred
        // together and wrapped lines share one left edge. flagLines() subtracts the same 16.
        for (const QString& line : lines) wf = std::max(wf, fm.horizontalAdvance(line) + 16);
        const double fx = (width - wf) / 2;
        Symbols::draw(p, "flag", 10, QPointF(fx + 5, y + flagLine / 2), flagColor, 1, 500);
        p.setFont(flagFont);
        p.setPen(flagColor);
        for (const QString& line : lines) {
            p.drawText(QRectF(fx + 16, y, wf, flagLine), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += flagLine;
        }
    }
}

void ReviewBarView::paintPrimary(QPainter& p, const Look& look, ReviewRules::Primary primary, double opacity,
                                 double scale) const {
    if (opacity <= 0) return;
    const auto shown = ReviewRules::primaryLook(primary);
    // Both outgoing and incoming controls use this mixed centre, so they stay on top of each other
    // while the row glides.
    const QPointF centre(width / 2, Motion::mix(rowTop(from_), rowTop(to_), change_) + barRowHeight / 2);
    const QRectF r(centre.x() - shown.width / 2, centre.y() - barRowHeight / 2, shown.width, barRowHeight);
    p.save();
    p.setOpacity(p.opacity() * std::clamp(opacity, 0.0, 1.0));
    // Moving the origin to the centre before scaling makes the pill shrink and grow in place
    // instead of towards the widget's corner.
    p.translate(centre);
    p.scale(scale, scale);
    p.translate(-centre);
    QPainterPath capsule;
    capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setFont(Theme::uiFont(13, 600, p.device()));
    if (primary == ReviewRules::Primary::progress) {
        // The bar is a plain rectangle, so the clip gives it the capsule's rounded end. It lies 33
        // to 36 points down the 40-point capsule, where the curve takes about 5 to 8 points off
        // its left side.
        p.setClipPath(capsule);
        p.fillPath(capsule, QColor::fromRgbF(1, 1, 1, 0.10f));
        // The bar grows on its own ease-out; a capsule that only fades out keeps its last width.
        const double w =
            look == to_ ? shownBarWidth() : (look.job ? ReviewRules::barWidth(look.job->stage, r.width()) : 40.0);
        // A line along the capsule's foot, never behind the text: a fill behind it turned the
        // letters it reached dark and, narrower than the capsule is high, was a disc over the "F".
        const double line = 3;
        p.fillRect(QRectF(r.left(), r.bottom() - line - 4, w, line), QColor::fromRgbF(1, 1, 1, 0.85f));
        p.setPen(Qt::white);
        p.drawText(r, Qt::AlignCenter, qs(shown.text));
    } else {
        p.fillPath(capsule, Qt::white);
        p.setPen(Qt::black);
        p.drawText(r, Qt::AlignCenter, qs(shown.text));
    }
    p.restore();
}

void ReviewBarView::paint(QPainter& p) const {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Opacities need a value from 0 to 1, whereas positions below use change_ unclamped and follow
    // the motion as it is.
    const double t = std::clamp(change_, 0.0, 1.0);
    const auto before = ReviewRules::header(take_, from_.job, from_.showReel);
    const auto now = ReviewRules::header(take_, to_.job, to_.showReel);
    // A new header cross-fades over the old one; a first line that stays the same (the headline
    // while the reel goes from stage to stage) stays lit.
    if (t < 1 && before != now) {
        // Equal text is not enough: the take's length and a headline are drawn in different fonts,
        // so the line stays lit only if both headers draw it the same way.
        const bool sameFirst = before.first == now.first && (before.style == ReviewRules::Header::Style::takeLength) ==
                                                                (now.style == ReviewRules::Header::Style::takeLength);
        paintHeader(p, before, sameFirst ? 0 : 1 - t, 1 - t);
        paintHeader(p, now, sameFirst ? 1 : t, t);
    } else {
        paintHeader(p, now, 1, 1);
    }

    // The row glides to its new place as the header changes height; the symbols of the circle
    // controls are replaced (the old one shrinks away as the new one grows in).
    const double top = Motion::mix(rowTop(from_), rowTop(to_), change_);
    // Both layouts share the mixed top, so only x differs. Going from "Done" to the capsule, the
    // share control slides from 63 to 56.
    const auto was = framesFor(from_.job, top), frames = framesFor(to_.job, top);
    const int order[4] = {0, 1, 3, 4};
    const double u = std::clamp(symbolProgress_, 0.0, 1.0);
    for (int i = 0; i < 4; ++i) {
        const std::size_t k = std::size_t(order[i]);
        const QRectF r(Motion::mix(was[k].x(), frames[k].x(), change_), top, 40, barRowHeight);
        QPainterPath circle;
        circle.addEllipse(r);
        Theme::glass(p, circle);
        const std::string& old = symbolsFrom_[std::size_t(i)];
        const std::string& is = symbolsTo_[std::size_t(i)];
        // Sizes run between 13.5 and half of it. At u = 0.5 both symbols are 10.125 points at half
        // opacity.
        if (u < 1 && old != is) {
            Symbols::draw(p, old, 13.5 * (1 - 0.5 * u), r.center(), Qt::white, 1 - u, 500);
            Symbols::draw(p, is, 13.5 * (0.5 + 0.5 * u), r.center(), Qt::white, u, 500);
        } else {
            Symbols::draw(p, is, 13.5, r.center(), Qt::white, 1, 500);
        }
    }
    const auto from = ReviewRules::primary(from_.job), to = ReviewRules::primary(to_.job);
    // For an unchanged control the blend is fully opaque at full size, and only the new look is
    // painted.
    const auto blend = ReviewRules::primaryBlend(from, to, change_);
    if (from != to) paintPrimary(p, from_, from, blend.fromOpacity, blend.fromScale);
    paintPrimary(p, to_, to, blend.toOpacity, blend.toScale);
}

QSize ReviewBarView::sizeHint() const { return QSize(int(width), int(std::ceil(shownHeight()))); }

void ReviewBarView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p);
}

void ReviewBarView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) press(event->position());
}

// With Ctrl, Return copies the caption of a ready reel and is otherwise swallowed. Without Ctrl it
// leaves review in every state: having no job already means the "Done" pill, and the other states
// have a job.
void ReviewBarView::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter) return QWidget::keyPressEvent(event);
    const auto primary = ReviewRules::primary(job());
    if (event->modifiers() & Qt::ControlModifier) {
        if (primary == ReviewRules::Primary::copyCaption) primaryAction();
    } else if (primary == ReviewRules::Primary::done || job()) {
        // Return is the default action: "Done" pill, or the done control while a job exists.
        leaveReview();
    }
}

// Handles tooltips alone. Tips go by the full frames, corners included, unlike presses.
bool ReviewBarView::event(QEvent* e) {
    if (e->type() != QEvent::ToolTip) return QWidget::event(e);
    auto* help = static_cast<QHelpEvent*>(e);
    const QPointF at = help->pos();
    const auto frames = controlFrames();
    const auto controls = ReviewRules::controls(job(), copied_);
    const int order[4] = {0, 1, 3, 4};
    QString text;
    if (frames[2].contains(at)) text = qs(ReviewRules::primaryLook(ReviewRules::primary(job())).help);
    for (int i = 0; i < 4; ++i)
        if (frames[std::size_t(order[i])].contains(at)) text = qs(controls[std::size_t(i)].help);
    const auto h = ReviewRules::header(take_, job(), reels_.showReel());
    // The flag's lines are the last in the header, so their band is measured upwards from the gap
    // above the row: two lines make it 28 points high. The tip then gives all flags in full.
    if (text.isEmpty() && h.flag && at.y() < frames[0].top() - headerGap &&
        at.y() > frames[0].top() - headerGap - flagLines(qs(*h.flag)).size() * flagLine)
        text = qs(h.flagHelp);
    BarText::showTip(*help, text, this);
    return true;
}

}  // namespace tavo::app
