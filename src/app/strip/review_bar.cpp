/*
 * Draws a header above a row of four round buttons with a pill in the middle, and carries out what
 * is pressed there. No layout is stored: ReviewRules turns the take, its job and the reel switch
 * into texts and controls, and painting, clicks and tooltips each work out the frames afresh from
 * these. Changes in the jobs or the switch arrive through refresh(), which fits the height again.
 * paint() steps down the header with the same sums as headerHeight(), so the two must change
 * together or the texts run into the buttons.
 */
#include "app/strip/review_bar.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include "app/strip/file_actions.h"
#include "app/theme/symbols.h"
#include "app/theme/theme.h"

namespace tavo::app {

namespace {
// The line heights below are added up by headerHeight() and stepped through by paint(). They are
// fixed, not measured from the fonts, so a larger font needs a larger value here.
constexpr double inset = 16, rowHeight = 40, headerGap = 14, textInset = 18;
constexpr double firstLine = 17, headlineLine = 18, smallLine = 14, flagLine = 14;
const QColor flagColor = QColor::fromRgbF(1.0f, 0.584f, 0.0f, 0.85f);

QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

ReviewBarView::ReviewBarView(Studio& studio, ReelMaker& reels, Take take, std::function<void()> retake, QWidget* parent)
    : QWidget(parent), studio_(studio), reels_(reels), take_(std::move(take)), retake_(std::move(retake)) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Focus by click as well as by Tab, so that Return can reach keyPressEvent().
    setFocusPolicy(Qt::StrongFocus);
    connect(&reels_, &ReelMaker::jobsChanged, this, &ReviewBarView::refresh);
    connect(&reels_, &ReelMaker::showReelChanged, this, &ReviewBarView::refresh);
    refresh();
}

void ReviewBarView::refresh() {
    // The header's style and its number of lines decide the height, so the size is set again
    // before repainting. Rounding up keeps a fractional height from cutting off the bottom edge.
    setFixedSize(int(width), int(std::ceil(heightFor())));
    update();
}

QStringList ReviewBarView::headlineLines(const QString& text) const {
    // At most two lines, the second cut at the tail.
    const QFont font = Theme::uiFont(13.5, 600, this);
    const QFontMetricsF m(font);
    const double w = width - 2 * textInset;
    QStringList lines;
    QString rest = text.trimmed();
    while (!rest.isEmpty() && lines.size() < 2) {
        if (lines.size() == 1 || m.horizontalAdvance(rest) <= w) {
            lines << (lines.size() == 1 ? m.elidedText(rest, Qt::ElideRight, w) : rest);
            break;
        }
        // Steps back from space to space until the part before the cut fits. If only "one two" of
        // "one two three" fits, the cut goes from 13 to 7; the space at 7 stays with the rest and
        // is trimmed there. Without a space, lastIndexOf gives -1 and the search ends.
        int cut = int(rest.size());
        while (cut > 0 && m.horizontalAdvance(rest.left(cut)) > w) cut = int(rest.lastIndexOf(' ', cut - 1));
        if (cut <= 0) cut = int(rest.size());  // one long word: cut by the second line's elision
        lines << rest.left(cut);
        rest = rest.mid(cut).trimmed();
    }
    return lines;
}

double ReviewBarView::headerHeight() const {
    const auto h = ReviewRules::header(take_, job(), reels_.showReel());
    switch (h.style) {
    case ReviewRules::Header::Style::takeLength: return firstLine + h.spacing + smallLine;
    case ReviewRules::Header::Style::headline:
        // An empty headline still takes up one line, as it does in paint().
        return std::max<qsizetype>(1, headlineLines(q(h.first)).size()) * headlineLine + h.spacing + smallLine;
    case ReviewRules::Header::Style::ready:
        return headlineLines(q(h.first)).size() * headlineLine + h.spacing + smallLine +
               (h.flag ? h.spacing + flagLine : 0);
    }
    return 0;
}

// For a take length header with a spacing of 3, the header is 17 + 3 + 14 = 34 and the bar 16 + 34
// + 14 + 40 + 16 = 120.
double ReviewBarView::heightFor() const { return inset + headerHeight() + headerGap + rowHeight + inset; }

// Frames from left to right, in widget coordinates; index 2 is the pill, the others are the round
// buttons. ReviewRules::controls() has no entry for the pill, which is why the callers map its
// entries 0 to 3 to the frames 0, 1, 3 and 4.
std::vector<QRectF> ReviewBarView::controlFrames() const {
    const auto look = ReviewRules::primaryLook(ReviewRules::primary(job()));
    const double widths[5] = {40, 40, look.width, 40, 40};
    double used = 0;
    for (double w : widths) used += w;
    // What the five widths leave is shared among the four gaps. At a width of 380 with a pill of
    // 140, 348 - 300 leaves gaps of 12 and the frames start at 16, 68, 120, 272 and 324. The gap
    // is never negative, so a very wide pill pushes the row past the right margin instead of
    // making the frames overlap.
    const double gap = std::max(0.0, (width - 2 * inset - used) / 4);
    const double y = inset + headerHeight() + headerGap;
    std::vector<QRectF> out;
    double x = inset;
    for (double w : widths) {
        out.emplace_back(x, y, w, rowHeight);
        x += w + gap;
    }
    return out;
}

void ReviewBarView::leaveReview() {
    studio_.setTake(std::nullopt);
    if (studio_.phase() != Phase::framing) studio_.setPhase(Phase::framing);
}

void ReviewBarView::copyItem() {
    FileActions::copyFile(item());
    copied_ = true;
    // A repaint is enough: copied_ changes what the controls show, not the header, so the height
    // stays.
    update();
}

void ReviewBarView::primaryAction() {
    switch (ReviewRules::primary(job())) {
    case ReviewRules::Primary::copyCaption: reels_.send(take_); break;
    // The pill ignores presses while it shows progress, so a second click cannot send the take
    // again.
    case ReviewRules::Primary::progress: break;
    case ReviewRules::Primary::done: leaveReview(); break;
    }
}

void ReviewBarView::press(QPointF p) {
    const auto frames = controlFrames();
    const auto controls = ReviewRules::controls(job(), copied_);
    // The radius is half of the 40 point frame, so a click in a corner of the square, outside the
    // drawn circle, does not count.
    auto inCircle = [&](const QRectF& r) { return QLineF(p, r.center()).length() <= 20; };
    if (frames[2].contains(p)) return primaryAction();
    const int order[4] = {0, 1, 3, 4};
    for (int i = 0; i < 4; ++i) {
        if (!inCircle(frames[std::size_t(order[i])])) continue;
        using A = ReviewRules::Control::Action;
        switch (controls[std::size_t(i)].action) {
        case A::retake:
            if (retake_) retake_();
            break;
        case A::share: {
            // Taken now and copied into the actions: popup() returns at once, and item() could
            // name another file by the time an entry is chosen. The names are read by position, so
            // their order must match the three actions.
            const auto file = item();
            auto* menu = new QMenu(this);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            const auto names = ReviewRules::shareMenu();
            menu->addAction(q(names[0]), [file] { FileActions::copyFile(file); });
            menu->addAction(q(names[1]), [file] { FileActions::openWith(file); });
            menu->addAction(q(names[2]), [file] { FileActions::showInFolder(file); });
            menu->popup(mapToGlobal(frames[1].bottomLeft().toPoint()));
            break;
        }
        case A::copy: copyItem(); break;
        case A::leave: leaveReview(); break;
        case A::showInFolder: FileActions::showInFolder(item()); break;
        }
        return;
    }
    // The ready reel's switch between playing the reel and the take.
    const auto h = ReviewRules::header(take_, job(), reels_.showReel());
    // The header's band ends headerGap above the buttons. With a header 50 high it runs from 16 to
    // 66, over the full width of the bar, not just over the toggle's text.
    if (h.style == ReviewRules::Header::Style::ready && p.y() > inset && p.y() < frames[0].top() - headerGap)
        reels_.setShowReel(!reels_.showReel());
}

void ReviewBarView::paint(QPainter& p) const {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const auto j = job();
    const auto h = ReviewRules::header(take_, j, reels_.showReel());
    const QFont small = Theme::uiFont(11, 500, p.device());
    double y = inset;
    // Draws one line and moves y below it, so the order of the calls is the order on screen.
    auto centred = [&](const QString& text, const QFont& font, const QColor& color, double lineHeight) {
        p.setFont(font);
        p.setPen(color);
        p.drawText(QRectF(0, y, width, lineHeight), Qt::AlignCenter, text);
        y += lineHeight;
    };
    if (h.style == ReviewRules::Header::Style::takeLength) {
        const QFont font = Theme::uiFont(13, 600, p.device());
        p.setFont(font);
        p.setPen(Qt::white);
        const QString text = q(h.first);
        const double w = Theme::tickingWidth(font, text, p.device());
        const QFontMetricsF m(font);
        // The height is that of the baseline which centres the text in its line: with an ascent of
        // 12 and a descent of 3 it lies (17 + 12 - 3) / 2 = 13 down, leaving 1 above and 1 below.
        Theme::drawTicking(p, QPointF((width - w) / 2, y + (firstLine + m.ascent() - m.descent()) / 2), text);
        y += firstLine + h.spacing;
        centred(q(h.second), small, Theme::tertiary(), smallLine);
    } else {
        const QFont head = Theme::uiFont(13.5, 600, p.device());
        for (const QString& line : headlineLines(q(h.first))) centred(line, head, Qt::white, headlineLine);
        if (h.style == ReviewRules::Header::Style::headline) {
            if (headlineLines(q(h.first)).isEmpty()) y += headlineLine;
            y += h.spacing;
            centred(q(h.second), small, Theme::tertiary(), smallLine);
        } else {
            y += h.spacing;
            const QFontMetricsF m(small);
            const QString sum = q(h.summary), toggle = q(h.toggle);
            const double ws = m.horizontalAdvance(sum), wt = m.horizontalAdvance(toggle);
            // Summary and toggle are centred as one piece with 10 between them. At a width of 380
            // with texts of 120 and 70, the first starts at 90 and the second at 220, ending at
            // 290. The extra unit in each rectangle keeps rounding from clipping the last letter.
            const double x0 = (width - ws - 10 - wt) / 2;
            p.setFont(small);
            p.setPen(Theme::tertiary());
            p.drawText(QRectF(x0, y, ws + 1, smallLine), Qt::AlignLeft | Qt::AlignVCenter, sum);
            p.setPen(Theme::secondary());
            p.drawText(QRectF(x0 + ws + 10, y, wt + 1, smallLine), Qt::AlignLeft | Qt::AlignVCenter, toggle);
            y += smallLine;
            if (h.flag) {
                y += h.spacing;
                const QFont flagFont = Theme::uiFont(10.5, 500, p.device());
                const QFontMetricsF fm(flagFont);
                // The 16 is the room for the flag symbol left of the text. It is taken off before
                // shortening and added again to wf, so symbol and text together stay within
                // textInset on both sides.
                const double room = width - 2 * textInset - 16;
                const QString text = fm.elidedText(q(*h.flag), Qt::ElideRight, room);
                const double wf = fm.horizontalAdvance(text) + 16;
                const double fx = (width - wf) / 2;
                Symbols::draw(p, "flag.fill", 10, QPointF(fx + 5, y + flagLine / 2), flagColor, 1, 500);
                p.setFont(flagFont);
                p.setPen(flagColor);
                p.drawText(QRectF(fx + 16, y, wf, flagLine), Qt::AlignLeft | Qt::AlignVCenter, text);
                y += flagLine;
            }
        }
    }

    const auto frames = controlFrames();
    const auto controls = ReviewRules::controls(j, copied_);
    const int order[4] = {0, 1, 3, 4};
    for (int i = 0; i < 4; ++i) {
        const QRectF r = frames[std::size_t(order[i])];
        QPainterPath circle;
        circle.addEllipse(r);
        Theme::glass(p, circle);
        Symbols::draw(p, controls[std::size_t(i)].symbol, 13.5, r.center(), Qt::white, 1, 500);
    }
    const auto primary = ReviewRules::primary(j);
    const auto look = ReviewRules::primaryLook(primary);
    const QRectF r = frames[2];
    QPainterPath capsule;
    capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
    const QFont label = Theme::uiFont(13, 600, p.device());
    p.setFont(label);
    // The stage is read from the job without a check, so ReviewRules must give progress only while
    // there is one.
    if (primary == ReviewRules::Primary::progress) {
        p.save();
        // Keeps the bar's left end inside the rounded pill while the bar is still narrow.
        p.setClipPath(capsule);
        p.fillPath(capsule, QColor::fromRgbF(1, 1, 1, 0.10f));
        const double w = ReviewRules::barWidth(j->stage, r.width());
        QPainterPath bar;
        bar.addRoundedRect(QRectF(r.left(), r.top(), w, r.height()), r.height() / 2, r.height() / 2);
        p.fillPath(bar, QColor::fromRgbF(1, 1, 1, 0.85f));
        // White text in this mode inverts what lies beneath: a bar pixel of 0.9 turns to 0.1, a
        // dark one of 0.1 to 0.9. One drawing thus stays readable on both sides of the bar's edge.
        // restore() ends the mode and the clip.
        p.setCompositionMode(QPainter::CompositionMode_Difference);
        p.setPen(Qt::white);
        p.drawText(r, Qt::AlignCenter, q(look.text));
        p.restore();
    } else {
        p.fillPath(capsule, Qt::white);
        p.setPen(Qt::black);
        p.drawText(r, Qt::AlignCenter, q(look.text));
    }
}

QSize ReviewBarView::sizeHint() const { return QSize(int(width), int(std::ceil(heightFor()))); }

void ReviewBarView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p);
}

void ReviewBarView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) press(event->position());
}

void ReviewBarView::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Passed on so that a parent widget can still act on keys not used here.
    if (!enter) return QWidget::keyPressEvent(event);
    const auto primary = ReviewRules::primary(job());
    if (event->modifiers() & Qt::ControlModifier) {
        // With Ctrl held, Return stands for the pill while it offers copyCaption and does nothing
        // otherwise; in particular it does not leave the review.
        if (primary == ReviewRules::Primary::copyCaption) primaryAction();
    } else if (primary == ReviewRules::Primary::done || job()) {
        // Return is the default action: "Done" pill, or the done control while a job exists.
        leaveReview();
    }
}

bool ReviewBarView::event(QEvent* e) {
    if (e->type() != QEvent::ToolTip) return QWidget::event(e);
    auto* help = static_cast<QHelpEvent*>(e);
    const QPointF at = help->pos();
    const auto frames = controlFrames();
    const auto controls = ReviewRules::controls(job(), copied_);
    const int order[4] = {0, 1, 3, 4};
    QString text;
    if (frames[2].contains(at)) text = q(ReviewRules::primaryLook(ReviewRules::primary(job())).help);
    for (int i = 0; i < 4; ++i)
        if (frames[std::size_t(order[i])].contains(at)) text = q(controls[std::size_t(i)].help);
    const auto h = ReviewRules::header(take_, job(), reels_.showReel());
    // The flag is the header's last line: with the buttons at 100 it lies between 72 and 86. A
    // control's help found above takes precedence.
    if (text.isEmpty() && h.flag && at.y() < frames[0].top() - headerGap && at.y() > frames[0].top() - headerGap - flagLine)
        text = q(h.flagHelp);
    if (text.isEmpty()) QToolTip::hideText();
    else QToolTip::showText(help->globalPos(), text, this);
    return true;
}

}  // namespace tavo::app
