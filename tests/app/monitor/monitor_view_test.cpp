// The monitor's root view: which form and which controls it shows, leaving compact form when a
// take ends, and pictures of the full monitor and the compact bar (build/monitor-pictures).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "app/monitor/monitor_view.h"
#include "app/studio_chrome/compact_bar.h"
#include "app/studio_chrome/studio_chrome_test_support.h"

namespace tavo::app {
namespace {

namespace fs = std::filesystem;

QWidget* stand(QWidget* parent, const char* text, QColor colour) {
    auto* l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignCenter);
    l->setFixedSize(284, 96);
    l->setAutoFillBackground(true);
    QPalette pal = l->palette();
    pal.setColor(QPalette::Window, colour);
    pal.setColor(QPalette::WindowText, Qt::white);
    l->setPalette(pal);
    return l;
}

struct Rig {
    bool appMade = (testing::qtApp(), true);
    std::unique_ptr<Studio> studio = testing::makeStudio();
    testing::FakeStudioActions actions{*studio};
    std::unique_ptr<MonitorView> view;
    Rig() {
        studio->setWelcomed(true);
        studio->setPhase(Phase::framing);
    }
    void make() {
        MonitorView::Controls c;
        c.deck = [](QWidget* p) { return stand(p, "deck", QColor(60, 60, 70)); };
        c.reviewBar = [](QWidget* p, const Take&) { return stand(p, "review", QColor(30, 90, 60)); };
        view = std::make_unique<MonitorView>(actions, c, false, false);
    }
    QImage shot(const std::string& name, int w, int h) {
        view->resize(w, h);
        QImage img(w * 2, h * 2, QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(2);
        QPainter p(&img);
        QLinearGradient g(0, 0, w, h);
        g.setColorAt(0, QColor(64, 92, 132));
        g.setColorAt(1, QColor(150, 120, 110));
        p.fillRect(QRectF(0, 0, w, h), g);
        p.end();
        view->render(&img);
        const fs::path f = fs::path(TAVO_BINARY_DIR) / "monitor-pictures";
        fs::create_directories(f);
        EXPECT_TRUE(img.save(QString::fromStdString((f / ("monitor-" + name + ".png")).string())));
        return img;
    }
};

TEST(MonitorView, ATakeEndingWhileCompactBringsTheFullMonitorBack) {
    Rig rig;
    rig.studio->setCompact(true);
    rig.make();
    for (Phase ph : {Phase::countdown, Phase::recording, Phase::finishing, Phase::framing}) rig.studio->setPhase(ph);
    EXPECT_TRUE(rig.actions.calls.empty()) << "other phase changes leave it compact";
    rig.studio->setPhase(Phase::review);
    ASSERT_EQ(rig.actions.calls, std::vector<std::string>{"setCompact(false)"});

    // First shown in review while compact: it stays compact.
    Rig again;
    again.studio->setPhase(Phase::review);
    again.studio->setCompact(true);
    again.make();
    EXPECT_TRUE(again.actions.calls.empty());
    EXPECT_TRUE(again.view->compactBar()->isVisibleTo(again.view.get()));
}

TEST(MonitorView, ControlsFollowThePhaseAndTheTake) {
    Rig rig;
    rig.make();
    auto text = [&] { return static_cast<QLabel*>(rig.view->controls())->text().toStdString(); };
    EXPECT_EQ(text(), "deck");
    rig.studio->setPhase(Phase::review);
    EXPECT_EQ(text(), "deck") << "review without a take keeps the deck";
    rig.studio->setTake(Take{"/tmp/take.mov", 3});
    EXPECT_EQ(text(), "review");
    rig.studio->setPhase(Phase::framing);
    EXPECT_EQ(text(), "deck");
}

TEST(MonitorView, ControlsSwapAndTheToastFadeWithoutJumps) {
    Rig rig;
    rig.make();
    auto labelled = [&](const char* text) {
        int n = 0;
        for (auto* l : rig.view->findChildren<QLabel*>())
            if (l->text() == text) ++n;
        return n;
    };
    auto settle = [](double seconds) { QTest::qWait(int(seconds * 1000) + 150); };
    rig.studio->setTake(Take{"/tmp/take.mov", 3});
    rig.studio->setPhase(Phase::review);
    settle(Motion::studio().seconds);
    ASSERT_EQ(labelled("review"), 1);
    ASSERT_EQ(labelled("deck"), 0);
    const QRect settled = rig.view->controls()->geometry();
    // Retaking: the deck comes in from a few points below while the review bar goes, and only
    // once the spring has settled is the review bar gone and the deck in its place.
    rig.studio->setPhase(Phase::framing);
    EXPECT_EQ(labelled("review"), 1) << "the review bar stays while it fades";
    EXPECT_EQ(labelled("deck"), 1);
    EXPECT_EQ(rig.view->controls()->geometry().top(), settled.top() + 6);
    QTest::qWait(60);
    EXPECT_LT(rig.view->controls()->geometry().top(), settled.top() + 6);
    settle(Motion::studio().seconds);
    EXPECT_EQ(labelled("review"), 0);
    EXPECT_EQ(rig.view->controls()->geometry(), settled);
    EXPECT_EQ(rig.view->controls()->graphicsEffect(), nullptr) << "drawn as itself once in";

    // The toast fades in and out over 0.2 s; while it fades out it keeps its text and its room.
    const int bare = rig.view->controls()->parentWidget()->height();
    rig.studio->setToast("Saved to Movies");
    EXPECT_TRUE(rig.view->toast()->isVisibleTo(rig.view.get()));
    const int withToast = rig.view->controls()->parentWidget()->height();
    EXPECT_GT(withToast, bare);
    settle(Motion::toast().seconds);
    rig.studio->setToast(std::nullopt);
    EXPECT_TRUE(rig.view->toast()->isVisibleTo(rig.view.get()));
    EXPECT_EQ(rig.view->toast()->text(), "Saved to Movies");
    settle(Motion::toast().seconds);
    EXPECT_FALSE(rig.view->toast()->isVisibleTo(rig.view.get()));
    EXPECT_EQ(rig.view->controls()->parentWidget()->height(), bare);
}

TEST(MonitorView, PicturesOfTheFullMonitorAndTheCompactBar) {
    Rig rig;
    rig.make();
    rig.studio->setToast("Saved to Movies");
    QTest::qWait(int(Motion::toast().seconds * 1000) + 100);
    const QImage full = rig.shot("full", MonitorView::fullWidth, MonitorView::fullHeight);
    EXPECT_TRUE(rig.view->toast()->isVisibleTo(rig.view.get()));
    // The card sits under the phone, 316 wide, and holds the deck and the toast.
    const QRect card = rig.view->controls()->parentWidget()->geometry();
    EXPECT_EQ(card.width(), MonitorView::cardWidth);
    EXPECT_EQ(card.left(), 22);
    EXPECT_GT(card.top(), 8 + 26 + 12 + 524);
    EXPECT_LE(card.bottom(), MonitorView::fullHeight);
    const QColor deck = full.pixelColor((card.left() + 30) * 2, (card.top() + 16 + 48) * 2);
    EXPECT_EQ(deck, QColor(60, 60, 70));

    // A notice: a banner over the top of the phone's screen, its text over a centred button.
    rig.studio->setToast(std::nullopt);
    rig.studio->addNotice("Recovered an unfinished take: 2026-12-16 02.14.09.mp4");
    rig.shot("notice", MonitorView::fullWidth, MonitorView::fullHeight);
    const auto* notice = rig.view->findChild<QWidget*>(QStringLiteral("notice"));
    ASSERT_TRUE(notice && notice->isVisibleTo(rig.view.get()));
    const auto* text = notice->findChild<QLabel*>();
    const auto* dismiss = notice->findChild<QPushButton*>();
    ASSERT_TRUE(text && dismiss);
    const QRect banner = notice->geometry();
    EXPECT_EQ(banner.width(), PhoneView::phoneWidth - 24);
    EXPECT_EQ(banner.left(), (MonitorView::fullWidth - PhoneView::phoneWidth) / 2 + 12);
    EXPECT_EQ(text->geometry(), QRect(14, 14, banner.width() - 28, text->heightForWidth(banner.width() - 28)));
    EXPECT_GT(text->height(), text->fontMetrics().height());  // the long line wraps
    EXPECT_EQ(dismiss->geometry().top(), text->geometry().bottom() + 1 + 10);
    const int leftOfButton = dismiss->x(), rightOfButton = banner.width() - dismiss->x() - dismiss->width();
    EXPECT_LE(std::abs(leftOfButton - rightOfButton), 1);
    EXPECT_EQ(banner.height(), dismiss->geometry().bottom() + 1 + 14);

    rig.studio->setCompact(true);
    const QImage compact = rig.shot("compact", MonitorView::compactWidth, MonitorView::compactHeight);
    EXPECT_TRUE(rig.view->compactBar()->isVisibleTo(rig.view.get()));
    EXPECT_EQ(rig.view->compactBar()->geometry(), QRect(0, 0, 250, 68));
}

// A notice that is there before the monitor first shows (a take recovered at launch) lies over
// the phone where the phone ends up, as one that comes later does; and it follows the phone. The
// view sits in a panel as the monitor window puts it: a layout gives it the panel's size on showing.
TEST(MonitorView, ANoticeLiesOverThePhoneWhereverThePhoneIs) {
    for (const bool before : {true, false}) {
        SCOPED_TRACE(before ? "notice before showing" : "notice while shown");
        Rig rig;
        const auto notify = [&] {
            rig.studio->addNotice("Recovered an unfinished take: Tavo 2026-12-16 at 05.14.43.mp4");
        };
        if (before) notify();
        QWidget panel;
        auto* layout = new QVBoxLayout(&panel);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSizeConstraint(QLayout::SetNoConstraint);
        rig.make();
        MonitorView* view = rig.view.release();  // the panel owns it
        layout->addWidget(view);
        panel.setGeometry(100, 100, MonitorView::fullWidth, MonitorView::fullHeight);
        panel.show();
        QTest::qWait(50);
        if (!before) notify();
        QTest::qWait(50);
        const auto* notice = view->findChild<QWidget*>(QStringLiteral("notice"));
        ASSERT_TRUE(notice && notice->isVisible());
        const auto at = [&](const QWidget* w) { return w->mapTo(view, QPoint(0, 0)); };
        EXPECT_EQ(at(notice), at(view->phone()) + QPoint(12, 52));
        // The panel made wider: the column centres the phone again, and the notice goes with it.
        panel.resize(MonitorView::fullWidth + 40, MonitorView::fullHeight);
        QTest::qWait(50);
        EXPECT_EQ(at(notice), at(view->phone()) + QPoint(12, 52));
    }
}

}  // namespace
}  // namespace tavo::app
