// The tray's commands while the studio's state keeps changing under them: a reel being made
// refreshes the tray at every engine event, and an open menu (or the stand-in window) must stay
// open with the same items, so the click the user is making still lands.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include <string>
#include <vector>

#include "app/app_shell/tray.h"

namespace tavo::app {
namespace {

using StudioCommands::Action;
using StudioCommands::MenuState;

// The states a take and its reel pass through while the menu may be open.
const std::vector<MenuState> kStates = {
    {Phase::framing, std::nullopt, std::nullopt},   {Phase::countdown, std::nullopt, std::nullopt},
    {Phase::recording, std::nullopt, std::nullopt}, {Phase::finishing, std::nullopt, std::nullopt},
    {Phase::review, "/t/a.mp4", std::nullopt},      {Phase::review, "/t/a.mp4", "/t/a.mp4"},
    {Phase::framing, std::nullopt, "/t/a.mp4"},     {Phase::idle, std::nullopt, "/t/a.mp4"},
    {Phase::framing, std::nullopt, std::nullopt},
};

std::vector<std::string> shownTexts(const QList<QAction*>& actions) {
    std::vector<std::string> out;
    for (QAction* a : actions)
        if (a->isVisible()) out.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    return out;
}

std::vector<std::string> expectedTexts(const MenuState& state) {
    std::vector<std::string> out;
    for (const auto& item : StudioCommands::menu(state)) out.push_back(item.text.empty() ? "-" : item.text);
    return out;
}

// The open menu through a take and its reel: the same items, still open, each line saying what
// the state asks; a click started before a refresh lands on the line's present command.
TEST(TrayMenu, AnOpenMenuIsUpdatedInPlace) {
    std::vector<Action> performed;
    TrayMenu tray([&](Action a) { performed.push_back(a); });
    QMenu& menu = tray.menu();
    EXPECT_TRUE(tray.update(StudioCommands::lines(kStates.front())));
    menu.popup(QPoint(40, 40));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    const QList<QAction*> before = menu.actions();
    for (const MenuState& s : kStates) {
        tray.update(StudioCommands::lines(s));
        QCoreApplication::processEvents();
        EXPECT_EQ(menu.actions(), before) << int(s.phase);
        EXPECT_TRUE(menu.isVisible()) << int(s.phase);
        EXPECT_EQ(shownTexts(menu.actions()), expectedTexts(s)) << int(s.phase);
    }
    // The engine's events that change nothing the menu shows change nothing in it.
    EXPECT_FALSE(tray.update(StudioCommands::lines(kStates.back())));

    // "Record" pressed while framing, the countdown begun (by the hot key) before the release:
    // the same item, now cancelling.
    QAction* record = before[1];
    ASSERT_EQ(record->text(), "Record");
    const QPoint at = menu.actionGeometry(record).center();
    QTest::mouseMove(&menu, at);
    QTest::mousePress(&menu, Qt::LeftButton, {}, at);
    tray.update(StudioCommands::lines({Phase::countdown, std::nullopt, std::nullopt}));
    QTest::mouseRelease(&menu, Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
    EXPECT_EQ(performed, std::vector<Action>{Action::cancelCountdown});
    // Disabled while the take is saved.
    tray.update(StudioCommands::lines({Phase::finishing, std::nullopt, std::nullopt}));
    EXPECT_FALSE(record->isEnabled());
}

// The stand-in window (no tray host here): its buttons are the same widgets from one state to
// the next, and a press made before a refresh is a click once released after it.
TEST(TrayWindow, ButtonsStayPutThroughRefreshes) {
    MenuState state = kStates.front();
    std::vector<Action> performed;
    Tray tray([&] { return state; }, [&](Action a) { performed.push_back(a); });
    ASSERT_TRUE(tray.usesWindow());
    QWidget* window = tray.window();
    const QList<QAbstractButton*> before = window->findChildren<QAbstractButton*>();
    ASSERT_FALSE(before.isEmpty());
    for (const MenuState& s : kStates) {
        state = s;
        tray.refresh();
        EXPECT_EQ(window->findChildren<QAbstractButton*>(), before) << int(s.phase);
        std::vector<std::string> shown, expected;
        for (QAbstractButton* b : before)
            if (b->isVisibleTo(window)) shown.push_back(b->text().toStdString());
        for (const std::string& t : expectedTexts(s))
            if (t != "-") expected.push_back(t);
        EXPECT_EQ(shown, expected) << int(s.phase);
    }

    // "Record" pressed while framing; an engine event refreshes the window before the release.
    state = {Phase::framing, std::nullopt, std::nullopt};
    tray.refresh();
    // A reel's progress in the same phase draws no new icon.
    const qint64 icon = window->windowIcon().cacheKey();
    tray.refresh();
    EXPECT_EQ(window->windowIcon().cacheKey(), icon);
    QAbstractButton* record = nullptr;
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
        if (b->text() == "Record" && b->isVisibleTo(window)) record = b;
    ASSERT_NE(record, nullptr);
    window->show();
    QTest::mousePress(record, Qt::LeftButton);
    state.latestReelTake = "/t/b.mp4";
    tray.refresh();
    ASSERT_TRUE(window->findChildren<QAbstractButton*>().contains(record)) << "the pressed button was dropped";
    QTest::mouseRelease(record, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(performed, std::vector<Action>{Action::beginCountdown});
}

}  // namespace
}  // namespace tavo::app

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
