/*
 * Checks the studio's command tables, which turn a phase into menu items, a tray icon name and the
 * meaning of a key. They are plain functions of their arguments, so the tests need no window or
 * event loop. The menu and the keys lead to the same Action values, and the record item must agree
 * with recordAction() in every phase.
 */
#include "app/app_shell/studio_commands.h"

#include <gtest/gtest.h>

#include "app/theme/symbols.h"

namespace tavo::app {
namespace {

using StudioCommands::Action;
using StudioCommands::Key;

// Flattens a menu to its texts so that order and grouping can be compared in one go; an item
// without text is a separator and becomes "-".
std::vector<std::string> texts(const StudioCommands::MenuState& s) {
    std::vector<std::string> out;
    for (const auto& item : StudioCommands::menu(s)) out.push_back(item.text.empty() ? "-" : item.text);
    return out;
}

TEST(StudioMenu, FollowsThePhase) {
    using V = std::vector<std::string>;
    // "Show Tavo" only while the studio is closed: open, it is on screen already.
    EXPECT_EQ(texts({Phase::idle}), (V{"Show Tavo", "Record", "-", "Show Takes in Folder", "-", "Quit Tavo"}));
    EXPECT_EQ(texts({Phase::framing}), (V{"Record", "-", "Show Takes in Folder", "Close Tavo", "-", "Quit Tavo"}));
    EXPECT_EQ(texts({Phase::recording}),
              (V{"Stop Recording", "-", "Show Takes in Folder", "Close Tavo", "-", "Quit Tavo"}));
    // The phases whose whole menu is not spelled out above still must not offer to show a studio
    // that is already open.
    for (Phase phase : {Phase::countdown, Phase::finishing, Phase::review})
        for (const auto& item : StudioCommands::menu({phase})) EXPECT_NE(item.text, "Show Tavo");
    // The record item's action and whether it can be chosen, by phase.
    const struct {
        Phase phase;
        Action action;
        bool enabled;
    } cases[] = {{Phase::idle, Action::open, true},
                 {Phase::framing, Action::beginCountdown, true},
                 {Phase::countdown, Action::cancelCountdown, true},
                 {Phase::recording, Action::stopRecording, true},
                 {Phase::finishing, Action::none, false},
                 {Phase::review, Action::backToFraming, true}};
    for (const auto& c : cases) {
        // The idle menu starts with "Show Tavo", which moves the record item to index 1; in the
        // other phases it comes first.
        const auto record = StudioCommands::menu({c.phase})[c.phase == Phase::idle ? 1 : 0];
        EXPECT_EQ(record.action, c.action) << static_cast<int>(c.phase);
        EXPECT_EQ(record.enabled, c.enabled) << static_cast<int>(c.phase);
        // The menu item and recordAction() have to agree, or the same command would do different
        // things depending on where it is given.
        EXPECT_EQ(StudioCommands::recordAction(c.phase), c.action);
    }
    // Quit is the last item, so back() finds it whatever the phase puts before it.
    const auto quit = StudioCommands::menu({Phase::framing}).back();
    EXPECT_EQ(quit.action, Action::quit);
    EXPECT_EQ(quit.shortcut, "Ctrl+Q");
    EXPECT_EQ(StudioCommands::iconName(Phase::recording), "record");
    EXPECT_EQ(StudioCommands::iconName(Phase::review), "portrait-frame");
    // An icon name is only a string, so a misspelt one would compile; looking it up in the symbol
    // table catches that.
    for (Phase phase : {Phase::idle, Phase::framing, Phase::recording, Phase::review})
        EXPECT_TRUE(Symbols::has(StudioCommands::iconName(phase))) << "the tray icon would be an empty tile";
}

TEST(StudioMenu, LatestReelIsHiddenOnlyWhileItsTakeIsUnderReview) {
    const std::filesystem::path a = "/t/a.mov", b = "/t/b.mov";
    // The state holds the phase, the take under review and the latest reel, in that order. The
    // item goes missing when there is no latest reel, or when the phase is review and both paths
    // are equal.
    auto has = [](const StudioCommands::MenuState& s) {
        for (const auto& item : StudioCommands::menu(s))
            if (item.action == Action::openLatestReel) return true;
        return false;
    };
    EXPECT_FALSE(has({Phase::framing, std::nullopt, std::nullopt}));
    EXPECT_TRUE(has({Phase::framing, std::nullopt, a}));
    EXPECT_TRUE(has({Phase::idle, std::nullopt, a}));
    EXPECT_FALSE(has({Phase::review, a, a}));
    // Another take is under review, so the latest reel is not on screen and stays reachable.
    EXPECT_TRUE(has({Phase::review, b, a}));
    EXPECT_TRUE(has({Phase::framing, a, a}));  // a kept take outside review
}

// An action and being consumed are separate results. Space while finishing does nothing but is
// still consumed, so it does not travel on to a widget; Escape while recording is neither acted on
// nor consumed, so it cannot end a take by accident.
TEST(StudioKeys, TableHolds) {
    const struct {
        Key key;
        // Space and P act with or without Ctrl, while W, M and Q need it. Ctrl+W closes in framing
        // and review but is left alone during countdown, recording and finishing.
        bool ctrl;
        Phase phase;
        Action action;
        bool consumed;
    } cases[] = {
        {Key::space, false, Phase::framing, Action::beginCountdown, true},
        {Key::space, true, Phase::countdown, Action::cancelCountdown, true},
        {Key::space, false, Phase::recording, Action::stopRecording, true},
        {Key::space, false, Phase::finishing, Action::none, true},
        {Key::space, false, Phase::review, Action::backToFraming, true},
        {Key::escape, false, Phase::framing, Action::close, true},
        {Key::escape, false, Phase::countdown, Action::cancelCountdown, true},
        {Key::escape, false, Phase::review, Action::backToFraming, true},
        {Key::escape, false, Phase::recording, Action::none, false},
        {Key::escape, false, Phase::finishing, Action::none, false},
        {Key::p, false, Phase::recording, Action::togglePause, true},
        {Key::p, true, Phase::recording, Action::togglePause, true},
        {Key::p, false, Phase::framing, Action::none, false},
        {Key::w, true, Phase::framing, Action::close, true},
        {Key::w, true, Phase::review, Action::close, true},
        {Key::w, true, Phase::countdown, Action::none, false},
        {Key::w, true, Phase::recording, Action::none, false},
        {Key::w, true, Phase::finishing, Action::none, false},
        {Key::w, false, Phase::framing, Action::none, false},
        {Key::m, true, Phase::recording, Action::toggleCompact, true},
        {Key::m, true, Phase::framing, Action::toggleCompact, true},
        {Key::m, false, Phase::framing, Action::none, false},
        {Key::other, true, Phase::framing, Action::none, false},
        // Ctrl+Q quits from every studio window, in every phase.
        {Key::q, true, Phase::framing, Action::quit, true},
        {Key::q, true, Phase::recording, Action::quit, true},
        {Key::q, true, Phase::review, Action::quit, true},
        {Key::q, false, Phase::framing, Action::none, false},
        // Closed studio: keys are not the studio's.
        {Key::space, false, Phase::idle, Action::none, false},
        {Key::m, true, Phase::idle, Action::none, false},
    };
    for (const auto& c : cases) {
        // The last argument says whether a text field has the focus; it is false for the whole
        // table.
        const auto got = StudioCommands::key(c.key, c.ctrl, c.phase, false);
        // The enums are cast to int so that a failing row can print its key and phase.
        EXPECT_EQ(got.action, c.action) << static_cast<int>(c.key) << " in " << static_cast<int>(c.phase);
        EXPECT_EQ(got.consumed, c.consumed) << static_cast<int>(c.key) << " in " << static_cast<int>(c.phase);
    }
    // A text field with focus takes every key as typing.
    for (Key k : {Key::space, Key::escape, Key::p, Key::w, Key::m})
        EXPECT_EQ(StudioCommands::key(k, k == Key::w || k == Key::m, Phase::recording, true),
                  StudioCommands::KeyResult{});
    // Ctrl+Q is the exception: it quits even while a text field has the focus, so it has to be
    // decided before the rule for typing.
    EXPECT_EQ(StudioCommands::key(Key::q, true, Phase::framing, true), (StudioCommands::KeyResult{Action::quit, true}));
}

}  // namespace
}  // namespace tavo::app
