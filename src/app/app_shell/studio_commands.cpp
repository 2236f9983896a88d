/*
 * Decides which command a menu line or a key stands for in a given phase; the caller carries it
 * out. recordAction() serves both the Record line and the Space key, so the two agree in a phase.
 * lines() builds the full menu and menu() filters it, which keeps texts and conditions in one
 * place.
 */
#include "app/app_shell/studio_commands.h"

namespace tavo::app::StudioCommands {

Action recordAction(Phase phase) {
    switch (phase) {
    case Phase::idle:
        return Action::open;
    case Phase::framing:
        return Action::beginCountdown;
    case Phase::countdown:
        return Action::cancelCountdown;
    case Phase::recording:
        return Action::stopRecording;
    case Phase::finishing:
        return Action::none;
    case Phase::review:
        return Action::backToFraming;
    }
    return Action::none;
}

std::vector<MenuItem> lines(const MenuState& s) {
    // Both paths must be set before they are compared. With latest take a, reviewing a hides the
    // reel line and reviewing b shows it.
    const bool latestUnderReview =
        s.phase == Phase::review && s.latestReelTake && s.reviewedTake && *s.reviewedTake == *s.latestReelTake;
    // An empty entry is a divider, with no text and Action::none; the tray tells dividers by the
    // empty text.
    return {
        {Action::open, "Show Tavo", true, "", s.phase == Phase::idle},
        // While a take is finishing the item stays, disabled, so the menu keeps its shape.
        {recordAction(s.phase), s.phase == Phase::recording ? "Stop Recording" : "Record", s.phase != Phase::finishing},
        {},
        {Action::showTakes, "Show Takes in Folder"},
        {Action::openLatestReel, "Open Latest Reel", true, "", s.latestReelTake && !latestUnderReview},
        {Action::close, "Close Tavo", true, "", s.phase != Phase::idle},
        {},
        {Action::quit, "Quit Tavo", true, "Ctrl+Q"},
    };
}

std::vector<MenuItem> menu(const MenuState& s) {
    std::vector<MenuItem> items;
    for (MenuItem& item : lines(s))
        if (item.shown) items.push_back(std::move(item));
    return items;
}

std::string iconName(Phase phase) { return phase == Phase::recording ? "record" : "portrait-frame"; }

KeyResult key(Key k, bool ctrl, Phase phase, bool textFieldFocused) {
    // Must stay ahead of the guard below, which would swallow it in the idle phase or in a text
    // field.
    if (k == Key::q && ctrl) return {Action::quit, true};
    // No other key is the studio's while it is closed, nor while a text field takes the typing.
    if (textFieldFocused || phase == Phase::idle) return {};
    switch (k) {
    case Key::space:
        // While finishing this gives Action::none yet counts as consumed, so Space does nothing
        // rather than passing on.
        return {recordAction(phase), true};
    case Key::escape:
        // During recording and finishing Escape is not consumed, so it does not stop a running
        // take.
        switch (phase) {
        case Phase::framing:
            return {Action::close, true};
        case Phase::countdown:
            return {Action::cancelCountdown, true};
        case Phase::review:
            return {Action::backToFraming, true};
        default:
            return {};
        }
    case Key::p:
        // Pausing acts only on a running take; otherwise P passes on to whoever wants it.
        if (phase == Phase::recording) return {Action::togglePause, true};
        return {};
    case Key::w:
        if (ctrl && (phase == Phase::framing || phase == Phase::review)) return {Action::close, true};
        return {};
    case Key::m:
        if (ctrl) return {Action::toggleCompact, true};
        return {};
    case Key::q:
    case Key::other:
        return {};
    }
    return {};
}

}  // namespace tavo::app::StudioCommands
