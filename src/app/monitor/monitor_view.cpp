#include "app/monitor/monitor_view.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/studio_chrome/compact_bar.h"
#include "app/studio_chrome/title_bar.h"
#include "app/theme/theme.h"

namespace tavo::app {
namespace {
constexpr int topPadding = 8, spacing = 12, cardPadding = 16, cardSpacing = 14, noticePadding = 14;
}

MonitorView::MonitorView(StudioActions& actions, Controls controls, bool trayRuns, bool reelsAvailable, QWidget* parent)
    : QWidget(parent),
      actions_(actions),
      studio_(actions.studio()),
      make_(std::move(controls)),
      lastPhase_(studio_.phase()) {
    setAttribute(Qt::WA_TranslucentBackground);
    full_ = new QWidget(this);
    full_->setAttribute(Qt::WA_TranslucentBackground);
    title_ = new TitleBar(actions_, trayRuns, reelsAvailable, full_);
    phone_ = new PhoneView(actions_, full_);
    card_ = new QWidget(full_);
    card_->setAttribute(Qt::WA_TranslucentBackground);
    card_->installEventFilter(this);
    phone_->installEventFilter(this);
    // The column: the title bar, the phone and the card, each centred. The card's height follows
    // its contents (arrange); the column never sets the monitor's size.
    auto* column = new QVBoxLayout(full_);
    column->setSizeConstraint(QLayout::SetNoConstraint);
    column->setContentsMargins(0, topPadding, 0, 0);
    column->setSpacing(spacing);
    for (QWidget* w : {static_cast<QWidget*>(title_), static_cast<QWidget*>(phone_), card_})
        column->addWidget(w, 0, Qt::AlignHCenter);
    column->addStretch(1);
    toast_ = new QLabel(card_);
    toast_->setFont(Theme::uiFont(11.5, 500, toast_));
    QPalette pal = toast_->palette();
    pal.setColor(QPalette::WindowText, Theme::secondary());
    toast_->setPalette(pal);
    toast_->setAlignment(Qt::AlignCenter);
    toast_->setWordWrap(true);
    // A notice stays until the user dismisses it: a banner over the top of the phone's screen,
    // where a phone shows its notifications, with its text over a small button. The card under
    // the phone has no room to spare while the deck shows.
    notice_ = new QWidget(full_);
    notice_->setObjectName(QStringLiteral("notice"));
    notice_->setAttribute(Qt::WA_StyledBackground);
    notice_->setStyleSheet(QStringLiteral(
        "#notice { background: rgb(30, 30, 32); border: 1px solid rgba(255, 255, 255, 0.12); border-radius: 18px; }"));
    notice_->hide();
    noticeText_ = new QLabel(notice_);
    noticeText_->setFont(Theme::uiFont(11.5, 600, noticeText_));
    QPalette noticePal = noticeText_->palette();
    noticePal.setColor(QPalette::WindowText, Qt::white);
    noticeText_->setPalette(noticePal);
    noticeText_->setAlignment(Qt::AlignCenter);
    noticeText_->setWordWrap(true);
    noticeText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* dismiss = new QPushButton(QStringLiteral("Dismiss"), notice_);
    dismiss->setFont(Theme::uiFont(11, 600, dismiss));
    dismiss->setCursor(Qt::PointingHandCursor);
    dismiss->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: rgba(255,255,255,0.16); border: none;"
                       " border-radius: 11px; padding: 3px 14px; }"
                       "QPushButton:hover { background: rgba(255,255,255,0.26); }"));
    connect(dismiss, &QPushButton::clicked, this, [this] { studio_.setNotice(std::nullopt); });
    noticeDismiss_ = dismiss;
    auto* noticeColumn = new QVBoxLayout(notice_);
    noticeColumn->setContentsMargins(noticePadding, noticePadding, noticePadding, noticePadding);
    noticeColumn->setSpacing(10);
    noticeColumn->addWidget(noticeText_);
    noticeColumn->addWidget(noticeDismiss_, 0, Qt::AlignHCenter);
    compact_ = new CompactBarView(actions_, trayRuns, this);
    controlsSwap_ = std::make_unique<Motion::Tween>(
        this, Motion::studio(), [this](double p) { stepControls(p); }, 1);
    auto* toastOpacity = new QGraphicsOpacityEffect(toast_);
    toast_->setGraphicsEffect(toastOpacity);
    toastFade_ = std::make_unique<Motion::Tween>(this, Motion::toast(), [this, toastOpacity](double v) {
        toastOpacity->setOpacity(std::clamp(v, 0.0, 1.0));
        // Gone once faded out; the card then closes up.
        if (v <= 0 && !studio_.toast() && toast_->isVisibleTo(card_)) {
            toast_->hide();
            arrange();
        }
    });

    connect(&studio_, &Studio::phaseChanged, this, [this] {
        // A take that ends while compact is never hidden behind the bar. Only a change of phase
        // does this, not the phase the view was first shown with.
        if (studio_.phase() != lastPhase_ && studio_.phase() == Phase::review && studio_.compact())
            actions_.setCompact(false);
        lastPhase_ = studio_.phase();
        follow();
    });
    for (auto signal : {&Studio::takeChanged, &Studio::toastChanged, &Studio::compactChanged})
        connect(&studio_, signal, this, [this] { follow(); });
    connect(&studio_, &Studio::noticeChanged, this, [this] {
        if (studio_.notice() && studio_.compact()) actions_.setCompact(false);
        follow();
    });
    follow();
}

void MonitorView::placeControls() {
    const bool review = studio_.phase() == Phase::review && studio_.take();
    if (controls_ && review == showingReview_) return;
    QWidget* old = controls_;
    controls_ = nullptr;
    showingReview_ = review;
    if (review && make_.reviewBar)
        controls_ = make_.reviewBar(card_, *studio_.take());
    else if (!review && make_.deck)
        controls_ = make_.deck(card_);
    if (controls_) controls_->show();
    swapControls(old);
}

void MonitorView::swapControls(QWidget* leaving) {
    // Only a replacement moves: the first controls are simply there.
    if (!leaving) return;
    delete leaving_;
    leaving_ = leaving;
    leaving_->setAttribute(Qt::WA_TransparentForMouseEvents);
    leaving_->setGraphicsEffect(new QGraphicsOpacityEffect(leaving_));
    if (controls_) controls_->setGraphicsEffect(new QGraphicsOpacityEffect(controls_));
    controlsSwap_->set(0);
    controlsSwap_->moveTo(1);
}

void MonitorView::stepControls(double progress) {
    auto look = [](QWidget* w, const Motion::Look& l) {
        if (auto* e = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect())) e->setOpacity(l.opacity);
    };
    if (leaving_) {
        look(leaving_, Motion::fadeAndMove(progress, false));
        if (progress >= 1 && !controlsSwap_->running()) {
            delete leaving_;
            leaving_ = nullptr;
        }
    }
    if (controls_) {
        look(controls_, Motion::fadeAndMove(progress, true));
        // The effect is dropped once in, so the controls draw as themselves.
        if (progress >= 1 && !controlsSwap_->running()) controls_->setGraphicsEffect(nullptr);
    }
    arrange();
}

void MonitorView::followToast() {
    if (studio_.toast()) {
        toastText_ = QString::fromStdString(*studio_.toast());
        toast_->setText(toastText_);
        if (!toast_->isVisibleTo(card_)) toastFade_->set(0);
        toast_->setVisible(true);
        toastFade_->moveTo(1);
    } else if (toastFade_->value() <= 0 && !toastFade_->running()) {
        toast_->hide();
    } else {
        // The last text stays while it fades.
        toastFade_->moveTo(0);
    }
}

void MonitorView::followNotice() {
    const bool shown = studio_.notice() && !studio_.notice()->empty();
    if (shown) noticeText_->setText(QString::fromStdString(*studio_.notice()));
    notice_->setVisible(shown);
}

void MonitorView::follow() {
    const bool compact = studio_.compact();
    full_->setVisible(!compact);
    compact_->setVisible(compact);
    placeControls();
    followToast();
    followNotice();
    arrange();
    update();
}

void MonitorView::arrange() {
    compact_->move((width() - compactWidth) / 2, (height() - compactHeight) / 2);
    full_->setGeometry(0, 0, width(), height());
    // The card's contents are placed by hand: the controls slide as they swap and the toast
    // follows them, step by step.
    int inner = cardPadding;
    const int innerWidth = cardWidth - 2 * cardPadding;
    if (controls_) {
        const int h = controls_->sizeHint().height();
        const int w = std::min(cardWidth, std::max(controls_->sizeHint().width(), 0));
        const double p = controlsSwap_->value();
        const int dy = leaving_ || controlsSwap_->running() ? int(std::lround(Motion::fadeAndMove(p, true).dy)) : 0;
        controls_->setGeometry((cardWidth - w) / 2, inner + dy, w, h);
        if (leaving_) {
            const QSize was = leaving_->size();
            leaving_->move((cardWidth - was.width()) / 2, inner + int(std::lround(Motion::fadeAndMove(p, false).dy)));
        }
        inner += h;
    }
    if (toast_->isVisibleTo(card_)) {
        if (controls_) inner += cardSpacing;
        const int h =
            toast_->heightForWidth(innerWidth) > 0 ? toast_->heightForWidth(innerWidth) : toast_->sizeHint().height();
        toast_->setGeometry(cardPadding, inner, innerWidth, h);
        inner += h;
    }
    inner += cardPadding;
    card_->setFixedSize(cardWidth, inner);
    full_->layout()->activate();
    placeNotice();
    Q_EMIT arranged();
}

void MonitorView::placeNotice() {
    if (!notice_ || !notice_->isVisibleTo(full_)) return;
    // The banner lies over the phone's screen, which is no part of this column.
    constexpr int margin = 12, top = 52;  // under the phone's camera island
    const int w = PhoneView::phoneWidth - 2 * margin;
    notice_->setGeometry(phone_->x() + margin, phone_->y() + top, w, notice_->layout()->heightForWidth(w));
    notice_->layout()->activate();  // a new text of the same height moves nothing else
    notice_->raise();
}

QRegion MonitorView::drawnRegion() const {
    const auto rounded = [](const QRectF& r, double radius) {
        QPainterPath path;
        path.addRoundedRect(r, radius, radius);
        return QRegion(path.toFillPolygon().toPolygon());
    };
    if (studio_.compact()) return rounded(QRectF(compact_->geometry()).adjusted(10, 10, -10, -10), 24);
    QRegion shown = rounded(QRectF(title_->geometry()), title_->height() / 2.0);
    shown += rounded(QRectF(phone_->geometry()), 47);
    shown += rounded(QRectF(card_->geometry()), 30);
    return shown;
}

void MonitorView::resizeEvent(QResizeEvent*) { arrange(); }

bool MonitorView::eventFilter(QObject* watched, QEvent* event) {
    // A child of the card whose size hint changed asks the card to lay it out again.
    if (watched == card_ && event->type() == QEvent::LayoutRequest) arrange();
    // The column may move the phone after arrange() ran: a view built hidden gets its size, and
    // the column its place, only when first shown. The notice and the drawn shape go with it.
    if (watched == phone_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        placeNotice();
        Q_EMIT arranged();
    }
    return QWidget::eventFilter(watched, event);
}

void MonitorView::paintEvent(QPaintEvent*) {
    if (studio_.compact()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(card_->geometry()), 30, 30);
    Theme::glass(p, shape, 0.38, Theme::Behind::desktop);
}

}  // namespace tavo::app
