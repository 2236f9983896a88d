// What the review bar under the phone shows for a take and its reel job, as plain functions of
// the take, the job and the reel/take switch, so each case can be checked without drawing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/model/studio.h"
#include "app/reel/reel_maker.h"

namespace tavo::app::ReviewRules {

using Job = ReelMaker::Job;
using Kind = ReelMaker::Stage::Kind;

// The file the share, copy and folder actions act on: the reel while it is shown and exists,
// the take otherwise.
std::filesystem::path item(const Take& take, const std::optional<Job>& job, bool showReel);

// How far the progress capsule is filled for a stage (0…1).
double fill(const ReelMaker::Stage& stage);
// The bar's width in a capsule of the given width: never under 40 points.
double barWidth(const ReelMaker::Stage& stage, double capsuleWidth);

// The line under the headline while the reel is being made.
std::string stageText(Kind kind);
// "1:02 reel  ·  Brand  ·  story by Claude", empty parts dropped.
std::string summary(const Job& job);

struct Header {
    enum class Style { takeLength, headline, ready } style = Style::takeLength;
    std::string first;   // the take's length and size, or the headline
    std::string second;  // the faint line (hint, stage, failure); empty for a ready reel
    double spacing = 3;  // between the lines
    // A ready reel: its summary, the switch between reel and take, and the first flag.
    std::string summary;
    std::string toggle;
    std::optional<std::string> flag;
    std::string flagHelp;  // every flag, separated by a blank line
    bool operator==(const Header&) const = default;
};
Header header(const Take& take, const std::optional<Job>& job, bool showReel);

// The control in the middle of the row.
enum class Primary { copyCaption, progress, done };
Primary primary(const std::optional<Job>& job);
struct PrimaryLook {
    std::string text;  // the pill's text, or the capsule's "Finishing…"
    double width = 0;
    std::string help;
    std::string shortcut;  // "Return", "Ctrl+Return", or none
};
PrimaryLook primaryLook(Primary primary);
// How the middle control changes at a progress of the bar's spring: the old one fades out as the
// new one fades in, and the caption pill scales up from 0.9 as it comes and down to 0.9 as it
// goes. The same control again does not change.
struct Blend {
    double fromOpacity = 0, toOpacity = 1;
    double fromScale = 1, toScale = 1;
};
Blend primaryBlend(Primary from, Primary to, double progress);

// The four circle controls around the primary one, in order: retake, share, copy, and done or
// show-in-folder.
struct Control {
    enum class Action { retake, share, copy, leave, showInFolder } action = Action::retake;
    std::string symbol;
    std::string help;
    std::string shortcut;
};
std::vector<Control> controls(const std::optional<Job>& job, bool copied);

// The entries of the share menu, in order.
std::vector<std::string> shareMenu();

}  // namespace tavo::app::ReviewRules
