#include "app/monitor/phone_view.h"

#include <chrono>
#include <cmath>
#include <fstream>

#include <QDrag>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QUrl>

#include "app/studio_chrome/cards.h"
#include "app/studio_chrome/platform_mock.h"
#include "app/theme/motion.h"
#include "app/theme/symbols.h"
#include "app/theme/theme.h"

namespace tavo::app {
namespace {

constexpr double screenWidth = PhoneView::liveWidth, screenHeight = 512, screenRadius = 41, bodyRadius = 47;

QPainterPath rounded(const QRectF& r, double radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

// The veils over the picture: the countdown digit, saving, paused. Only the saving veil takes
// the pointer (so nothing under it can be pressed while the take is written). The countdown and
// saving veils fade in and out with the phase; the paused veil comes and goes at once. Each new
// countdown digit drops in from above as the old one drops out below.
class Veils : public QWidget {
public:
    static constexpr double digitDrop = 40;

    Veils(Studio& studio, QWidget* parent)
        : QWidget(parent),
          studio_(studio),
          countdownFade_(this, Motion::phaseChange(), [this](double) { update(); }),
          savingFade_(this, Motion::phaseChange(), [this](double) { update(); }),
          digitChange_(
              this, Motion::digit(), [this](double) { update(); }, 1),
          digit_(studio.countdown()),
          previousDigit_(digit_) {
        setAttribute(Qt::WA_TranslucentBackground);
        countdownFade_.set(studio_.phase() == Phase::countdown ? 1 : 0);
        savingFade_.set(studio_.phase() == Phase::finishing ? 1 : 0);
        follow();
    }
    void follow() {
        setAttribute(Qt::WA_TransparentForMouseEvents, studio_.phase() != Phase::finishing);
        countdownFade_.moveTo(studio_.phase() == Phase::countdown ? 1 : 0);
        savingFade_.moveTo(studio_.phase() == Phase::finishing ? 1 : 0);
        // A digit that fades out with its veil stays as it was.
        if (studio_.phase() == Phase::countdown && studio_.countdown() != digit_) {
            previousDigit_ = digit_;
            digit_ = studio_.countdown();
            digitChange_.set(0);
            digitChange_.moveTo(1);
        }
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // Painted again with every live picture beneath: with no veil up, not even the clip to
        // the rounded screen is made.
        const bool paused = studio_.phase() == Phase::recording && studio_.isPaused();
        if (countdownFade_.value() <= 0 && savingFade_.value() <= 0 && !paused) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setClipPath(rounded(rect(), screenRadius));
        const QRectF r = rect();
        if (const double o = countdownFade_.value(); o > 0) {
            p.setOpacity(o);
            p.fillRect(r, QColor(0, 0, 0, int(0.28 * 255)));
            // Where the capture frame shows its own digit, the live picture holds it: a digit of
            // the phone's own over it read as two numbers at once, a moment apart.
            if (studio_.prefs().layout == Layout::me) {
                p.setFont(Theme::uiFont(120, 200, this));
                p.setPen(Qt::white);
                const double t = digitChange_.value();
                auto digit = [&](int value, const Motion::Look& look) {
                    if (look.opacity <= 0) return;
                    p.setOpacity(o * look.opacity);
                    p.drawText(r.translated(0, look.dy), Qt::AlignCenter, QString::number(value));
                };
                if (t < 1 && previousDigit_ != digit_) digit(previousDigit_, Motion::countingDown(t, false, digitDrop));
                digit(digit_,
                      t < 1 && previousDigit_ != digit_ ? Motion::countingDown(t, true, digitDrop) : Motion::Look{});
            }
            p.setOpacity(1);
        }
        if (const double o = savingFade_.value(); o > 0) {
            p.setOpacity(o);
            p.fillRect(r, QColor(0, 0, 0, int(0.5 * 255)));
            // A small spinner of twelve spokes, then "Saving" 10 points below.
            const QPointF c(r.center().x(), r.center().y() - 12);
            for (int i = 0; i < 12; ++i) {
                const double a = i * M_PI / 6;
                QColor col = Theme::secondary();
                col.setAlphaF(0.25f + 0.75f * float(i) / 11.0f);
                p.setPen(QPen(col, 1.6, Qt::SolidLine, Qt::RoundCap));
                p.drawLine(c + QPointF(std::cos(a) * 4, std::sin(a) * 4),
                           c + QPointF(std::cos(a) * 8, std::sin(a) * 8));
            }
            p.setFont(Theme::uiFont(12, 500, this));
            p.setPen(Theme::secondary());
            p.drawText(QRectF(r.left(), c.y() + 18, r.width(), 16), Qt::AlignHCenter | Qt::AlignTop, "Saving");
            p.setOpacity(1);
        }
        if (studio_.phase() == Phase::recording && studio_.isPaused()) {
            p.fillRect(r, QColor(0, 0, 0, int(0.45 * 255)));
            const QFont font = Theme::uiFont(14, 600, this);
            p.setFont(font);
            const QString label = "Paused";
            const double textW = QFontMetricsF(font).horizontalAdvance(label);
            const double total = 14 + 6 + textW;
            const double x = r.center().x() - total / 2;
            Symbols::draw(p, "pause", 14, QPointF(x + 7, r.center().y()), Qt::white);
            p.setPen(Qt::white);
            p.drawText(QRectF(x + 20, r.center().y() - 10, textW + 2, 20), Qt::AlignVCenter | Qt::AlignLeft, label);
        }
    }

private:
    Studio& studio_;
    Motion::Tween countdownFade_, savingFade_, digitChange_;
    int digit_, previousDigit_;
};

// The black pill at the top: a red (orange when paused) dot and the recording time while
// recording, empty otherwise. It never takes the pointer.
class IslandPill : public QWidget {
public:
    static constexpr double idleWidth = 82, recordingWidth = 96;

    IslandPill(Studio& studio, QWidget* parent)
        : QWidget(parent), studio_(studio), grow_(this, Motion::studio(), [this](double) { update(); }) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
        grow_.set(studio_.phase() == Phase::recording ? 1 : 0);
    }
    std::function<Date()> now = [] { return std::chrono::system_clock::now(); };
    // The pill grows when recording starts and shrinks back when it ends, on the shared spring.
    void follow() {
        grow_.moveTo(studio_.phase() == Phase::recording ? 1 : 0);
        update();
    }
    double pillWidth() const { return idleWidth + (recordingWidth - idleWidth) * grow_.value(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool recording = studio_.phase() == Phase::recording;
        const double w = pillWidth(), h = 25;
        const QRectF pill((width() - w) / 2, 0, w, h);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(pill, h / 2, h / 2);
        if (!recording) return;
        const QFont font = Theme::uiFont(11, 600, this);
        const QString text = QString::fromStdString(Theme::time(studio_.elapsed(now())));
        const double textW = Theme::tickingWidth(font, text, this);
        const double rowW = 6 + 6 + textW;
        const double x = pill.center().x() - rowW / 2;
        p.setBrush(studio_.isPaused() ? QColor(255, 159, 10) : Theme::red());
        p.drawEllipse(QRectF(x, pill.center().y() - 3, 6, 6));
        p.setFont(font);
        p.setPen(Qt::white);
        const QFontMetricsF m(font);
        Theme::drawTicking(p, QPointF(x + 12, pill.center().y() + (m.ascent() - m.descent()) / 2), text);
    }

private:
    Studio& studio_;
    Motion::Tween grow_;
};

}  // namespace

PhoneView::PhoneView(StudioActions& actions, QWidget* parent)
    : QWidget(parent), actions_(actions), studio_(actions.studio()) {
    setFixedSize(phoneWidth, phoneHeight);
    setAttribute(Qt::WA_TranslucentBackground);
    player_ = new TakePlayer(this);
    // A new frame changes the screen only, not the body around it.
    connect(player_, &TakePlayer::pictureChanged, this,
            [this] { update(QRect(bezel, bezel, int(screenWidth), int(screenHeight))); });
    handles_ = new LayoutHandles(studio_, this);
    handles_->move(bezel, bezel);
    platformMock_ = new PlatformMockView(this);
    platformMock_->setGeometry(bezel, bezel, int(screenWidth), int(screenHeight));
    platformMock_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The mock's shading reaches its corners; the screen's rounded corners cut it off.
    platformMock_->setMask(
        QRegion(rounded(QRectF(0, 0, screenWidth, screenHeight), screenRadius).toFillPolygon().toPolygon()));
    chromeFade_ = std::make_unique<Motion::Tween>(this, Motion::phaseChange(),
                                                  [this](double v) { platformMock_->setOpacity(v); });
    chromeFade_->set(studio_.phase() == Phase::framing ? 0.85 : 0.5);
    veils_ = new Veils(studio_, this);
    veils_->setGeometry(bezel, bezel, int(screenWidth), int(screenHeight));
    island_ = new IslandPill(studio_, this);
    island_->setGeometry(0, 16, phoneWidth, 25);
    // The take's time changes on its whole seconds, when the status island's does.
    clock_.setSingleShot(true);
    connect(&clock_, &QTimer::timeout, island_, [this] {
        island_->update();
        const auto* pill = static_cast<IslandPill*>(island_);
        clock_.start(studio_.isPaused() ? 250 : Theme::untilNextSecond(studio_.elapsed(pill->now())));
    });
    for (auto signal : {&Studio::phaseChanged, &Studio::takeChanged, &Studio::prefsChanged, &Studio::welcomedChanged,
                        &Studio::screenAccessChanged, &Studio::cameraAccessChanged, &Studio::cameraTroubleChanged,
                        &Studio::pausedAtChanged, &Studio::countdownChanged})
        connect(&studio_, signal, this, [this] { follow(); });
    follow();
}

std::optional<std::filesystem::path> PhoneView::shownMovie() const {
    if (studio_.phase() != Phase::review || !studio_.take()) return std::nullopt;
    if (reviewMovie) return reviewMovie(*studio_.take());
    return studio_.take()->url;
}

void PhoneView::refreshReview() { follow(); }

void PhoneView::showEvent(QShowEvent*) {
    // The take's loop plays only while the phone can be seen.
    player_->setPaused(false);
}

void PhoneView::hideEvent(QHideEvent*) { player_->setPaused(true); }

void PhoneView::tellShownSize() {
    // The take's frames come at the size the screen shows them, at the ratio of the screen the
    // phone is on now.
    const double ratio = devicePixelRatioF();
    player_->setShownSize(int(std::lround(screenWidth * ratio)), int(std::lround(screenHeight * ratio)));
}

void PhoneView::follow() {
    tellShownSize();
    const auto movie = shownMovie();
    if (movie)
        player_->play(*movie);
    else if (player_->url())
        player_->stop();

    platformMock_->setPlatform(studio_.prefs().platform);
    // The card for the studio's state, made afresh when it changes.
    const Cards::Shown want = Cards::choose(studio_.welcomed(), studio_.prefs().layout, studio_.screenAccess(),
                                            studio_.cameraAccess(), studio_.phase());
    // A camera card whose cause changed is made again with the new words.
    const QString kind = QString::number(int(want)) +
                         (want == Cards::Shown::camera ? "-" + QString::number(int(studio_.cameraTrouble())) : "");
    if (!card_ || card_->objectName() != kind) {
        delete card_;
        card_ = nullptr;
        if (want == Cards::Shown::welcome)
            card_ = new WelcomeCard(studio_, this);
        else if (want == Cards::Shown::screen)
            card_ = new PermissionCard(actions_, Cards::screen(), this);
        else if (want == Cards::Shown::camera)
            card_ = new PermissionCard(actions_, Cards::camera(studio_.cameraTrouble()), this);
        if (card_) {
            card_->setObjectName(kind);
            card_->setGeometry(bezel, bezel, int(screenWidth), int(screenHeight));
            // A card dims the whole screen: cut to its rounded corners, or its square corners would
            // stand out past the phone's glass. A mask has whole pixels only; cut two pixels wider than
            // the screen, it also dims the picture's smoothed rim, which would otherwise show as a
            // light arc between the dim and the black bezel.
            card_->setMask(QRegion(rounded(QRectF(-2, -2, screenWidth + 4, screenHeight + 4), screenRadius + 2)
                                       .toFillPolygon()
                                       .toPolygon()));
            card_->show();
        }
    }
    // Back to front: picture, handles, mock, cards, veils, island.
    platformMock_->raise();
    if (card_) card_->raise();
    veils_->raise();
    static_cast<Veils*>(veils_)->follow();
    island_->raise();
    if (studio_.phase() == Phase::recording)
        clock_.start(Theme::untilNextSecond(studio_.elapsed(static_cast<IslandPill*>(island_)->now())));
    else
        clock_.stop();
    static_cast<IslandPill*>(island_)->follow();
    followChrome();
    update();
}

void PhoneView::followChrome() {
    // The platform's mock is clear while framing and fades back when the take starts, with the
    // rest of the screen's change of phase.
    chromeFade_->moveTo(studio_.phase() == Phase::framing ? 0.85 : 0.5);
}

void PhoneView::setLivePicture(QImage picture, QRect changed) {
    const bool sameSize = !live_.isNull() && live_.size() == picture.size();
    live_ = std::move(picture);
    if (player_->url()) return;
    const QRect screen(bezel, bezel, int(screenWidth), int(screenHeight));
    if (!sameSize || changed.isNull() || live_.isNull()) return update(screen);
    // Image pixels to points, outward, with a point more for the smoothing of a scaled picture.
    const double kx = screenWidth / live_.width(), ky = screenHeight / live_.height();
    const int x0 = int(std::floor(changed.x() * kx)) - 1, y0 = int(std::floor(changed.y() * ky)) - 1;
    const int x1 = int(std::ceil((changed.x() + changed.width()) * kx)) + 1;
    const int y1 = int(std::ceil((changed.y() + changed.height()) * ky)) + 1;
    const QRect area = QRect(bezel + x0, bezel + y0, x1 - x0, y1 - y0).intersected(screen);
    if (!area.isEmpty()) update(area);
}

void PhoneView::paintPicture(QPainter& p, const QRectF& screen) const {
    const QImage& img = player_->url() ? player_->picture() : live_;
    if (img.isNull()) return;
    const double ratio = devicePixelRatioF();
    if (img.width() == std::lround(screen.width() * ratio) && img.height() == std::lround(screen.height() * ratio)) {
        // A live picture or a take's frame made at the size it is shown, up to 60 times a
        // second: laid down as plain copies of its pixels. Only its four corners are cut to the rounded screen, each
        // through a mask made once: a clip to the rounded screen makes every row of the picture
        // a separate blend, which costs many times a copy.
        const double c = std::ceil(screenRadius), w = screen.width(), h = screen.height();
        const QRectF pieces[] = {{c, 0, w - 2 * c, h}, {0, c, c, h - 2 * c}, {w - c, c, c, h - 2 * c}};
        for (const QRectF& piece : pieces)
            drawInBands(p, piece.translated(screen.topLeft()), img,
                        QRectF(piece.x() * ratio, piece.y() * ratio, piece.width() * ratio, piece.height() * ratio));
        if (cornerRatio_ != ratio) {
            // The share of each corner's pixels inside the rounded screen.
            const int side = static_cast<int>(std::lround(c * ratio));
            for (int i = 0; i < 4; ++i) {
                QImage mask(side, side, QImage::Format_Alpha8);
                mask.fill(Qt::transparent);
                QPainter m(&mask);
                m.setRenderHint(QPainter::Antialiasing);
                m.scale(ratio, ratio);
                m.translate(-(i % 2 ? w - c : 0), -(i / 2 ? h - c : 0));
                m.fillPath(rounded(QRectF(0, 0, w, h), screenRadius), Qt::white);
                cornerMasks_[i] = mask;
            }
            cornerRatio_ = ratio;
        }
        for (int i = 0; i < 4; ++i) {
            const QRectF piece(i % 2 ? w - c : 0, i / 2 ? h - c : 0, c, c);
            const QRect pixels(static_cast<int>(std::lround(piece.x() * ratio)),
                               static_cast<int>(std::lround(piece.y() * ratio)), cornerMasks_[i].width(),
                               cornerMasks_[i].height());
            QImage corner = img.copy(pixels).convertToFormat(QImage::Format_ARGB32_Premultiplied);
            {
                QPainter m(&corner);
                m.setCompositionMode(QPainter::CompositionMode_DestinationIn);
                m.drawImage(0, 0, cornerMasks_[i]);
            }
            corner.setDevicePixelRatio(ratio);
            p.drawImage(piece.topLeft() + screen.topLeft(), corner);
        }
        return;
    }
    // Fill the screen, cropping a picture of another shape.
    p.save();
    p.setClipPath(rounded(screen, screenRadius));
    const double scale = std::max(screen.width() / img.width(), screen.height() / img.height());
    const QSizeF size(img.width() * scale, img.height() * scale);
    const QRectF target(screen.center().x() - size.width() / 2, screen.center().y() - size.height() / 2, size.width(),
                        size.height());
    p.drawImage(target, img);
    p.restore();
}

void PhoneView::paintEvent(QPaintEvent*) {
    tellShownSize();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF screen(bezel, bezel, screenWidth, screenHeight);
    // The body and the empty screen look the same under every picture: drawn once and kept.
    chrome_.paint(p, size(), devicePixelRatioF(), 0, [screen](QPainter& q) {
        q.setRenderHint(QPainter::Antialiasing);
        // The body casts no shadow of its own: the widget is exactly the body's size, and a
        // shadow cut at its edges shows as a hard-edged box.
        const QRectF body(0, 0, phoneWidth, phoneHeight);
        q.setPen(Qt::NoPen);
        q.setBrush(QColor::fromRgbF(0.012f, 0.012f, 0.012f));
        q.drawRoundedRect(body, bodyRadius, bodyRadius);
        QLinearGradient edge(body.topLeft(), body.bottomRight());
        edge.setColorAt(0, QColor(255, 255, 255, int(0.42 * 255)));
        edge.setColorAt(1 / 3.0, QColor(255, 255, 255, int(0.07 * 255)));
        edge.setColorAt(2 / 3.0, QColor(255, 255, 255, int(0.18 * 255)));
        edge.setColorAt(1, QColor(255, 255, 255, int(0.05 * 255)));
        q.setBrush(Qt::NoBrush);
        q.setPen(QPen(QBrush(edge), 1.4));
        q.drawRoundedRect(body.adjusted(0.7, 0.7, -0.7, -0.7), bodyRadius - 0.7, bodyRadius - 0.7);
        q.setClipPath(rounded(screen, screenRadius));
        q.fillRect(screen, QColor::fromRgbF(0.03f, 0.03f, 0.03f));
    });
    paintPicture(p, screen);
}

std::unique_ptr<QMimeData> PhoneView::dragData() const {
    const auto movie = shownMovie();
    if (!movie) return nullptr;
    std::ifstream probe(*movie, std::ios::binary);
    if (!probe) return nullptr;
    auto mime = std::make_unique<QMimeData>();
    mime->setUrls({QUrl::fromLocalFile(QString::fromStdString(std::filesystem::absolute(*movie).string()))});
    return mime;
}

void PhoneView::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton && studio_.phase() == Phase::review;
    pressAt_ = event->position();
}

void PhoneView::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_ || (event->position() - pressAt_).manhattanLength() < 4) return;
    pressed_ = false;
    auto mime = dragData();
    if (!mime) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(mime.release());
    // Offered as a copy only, so a drop never moves the take out of its folder.
    drag->exec(dragActions, Qt::CopyAction);
}

}  // namespace tavo::app
