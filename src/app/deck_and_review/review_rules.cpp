/*
 * Decides what the review bar says and offers for a given take, job and switch, without keeping
 * state or drawing. The job's stage drives nearly everything: cutting() groups the unfinished
 * stages, primary() picks the middle control from that, and controls() follows primary() for its
 * last entry, so the parts agree. A failed job is treated much like none, with the take's length
 * and "Done", but shows its failure message. The view uses controls and menu entries by position,
 * so their order matters.
 */
#include "app/deck_and_review/review_rules.h"

#include <algorithm>

#include "app/theme/theme.h"
#include "platform/engine_events/engine_events.h"

namespace tavo::app::ReviewRules {

namespace {
const std::string dot = "  \xC2\xB7  ";  // two spaces, a middle dot, two spaces

// The separator is added once something has been written, so empty parts at the front leave no
// trace, while a later empty part still brings its separator.
std::string joined(const std::vector<std::string>& parts, const std::string& sep) {
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += sep;
        out += p;
    }
    return out;
}

// Ready and failed are the two stages left out. header() and primary() both ask here, so the
// "Finishing" capsule and the stage line appear together.
bool cutting(Kind k) { return k == Kind::waiting || k == Kind::listening || k == Kind::story || k == Kind::rendering; }
}  // namespace

std::filesystem::path item(const Take& take, const std::optional<Job>& job, bool showReel) {
    if (showReel && job && job->video) return *job->video;
    return take.url;
}

// The early stages have fixed steps and rendering covers the rest: progress 0.5 gives 0.3 + 0.35 =
// 0.65. Clamping keeps a stray progress value from moving the bar outside that range.
double fill(const ReelMaker::Stage& stage) {
    switch (stage.kind) {
    case Kind::waiting:
        return 0;
    case Kind::listening:
        return 0.08;
    case Kind::story:
        return 0.2;
    case Kind::rendering:
        return 0.3 + 0.7 * std::clamp(stage.progress, 0.0, 1.0);
    case Kind::ready:
        return 1.0;
    case Kind::failed:
        return 0;
    }
    return 0;
}

// In a capsule of 128, the story stage's 25.6 is raised to 40, while half-finished rendering gives
// 83.2.
double barWidth(const ReelMaker::Stage& stage, double capsuleWidth) {
    return std::max(40.0, capsuleWidth * fill(stage));
}

std::string stageText(Kind kind) {
    switch (kind) {
    case Kind::waiting:
        return "Waiting for the last reel to finish";
    case Kind::listening:
        return "Listening to your take";
    case Kind::story:
        return "Finding the story";
    case Kind::rendering:
        return "Scoring and rendering";
    default:
        return "";
    }
}

// The duration is always present, so the line is never empty; brand and writer are added when they
// apply.
std::string summary(const Job& job) {
    std::vector<std::string> parts{Theme::time(job.duration) + " reel"};
    if (!job.brand.empty()) parts.push_back(job.brand);
    if (job.brain == engine_events::Writer::claude) parts.push_back("story by Claude");
    return joined(parts, dot);
}

Header header(const Take& take, const std::optional<Job>& job, bool showReel) {
    Header h;
    const std::string length = Theme::time(take.duration) + dot + "1080 \xC3\x97 1920";
    if (!job) {
        h.first = length;
        h.second = "Drag the phone anywhere to share it";
        return h;
    }
    // With a job the lines stand 4 apart instead of the default 3, which the view's height sum
    // picks up through spacing.
    h.spacing = 4;
    if (job->stage.kind == Kind::failed) {
        h.first = length;
        h.second = job->stage.message;
    } else if (cutting(job->stage.kind)) {
        h.style = Header::Style::headline;
        h.first = job->headline.empty() ? "Making your reel" : joined(job->headline, " ");
        h.second = stageText(job->stage.kind);
    } else {
        h.style = Header::Style::ready;
        h.first = joined(job->headline, " ");
        h.summary = summary(*job);
        h.toggle = showReel ? "Show take" : "Show reel";
        if (!job->flags.empty()) {
            h.flag = job->flags.front();
            h.flagHelp = joined(job->flags, "\n\n");
        }
    }
    return h;
}

// No job and a failed job both end in "Done", as there is neither a caption to copy nor progress
// to show.
Primary primary(const std::optional<Job>& job) {
    if (job && job->stage.kind == Kind::ready) return Primary::copyCaption;
    if (job && cutting(job->stage.kind)) return Primary::progress;
    return Primary::done;
}

// The caption pill and the capsule have the same width, so the circles beside them stay put when a
// reel becomes ready.
PrimaryLook primaryLook(Primary p) {
    switch (p) {
    // No phone-sending service exists here: the reel's caption is copied, and the film itself is
    // shared by dragging the phone or through the share menu.
    case Primary::copyCaption:
        return {"Copy Caption", 128, "Copy the reel's caption (Ctrl+Return)", "Ctrl+Return"};
    case Primary::progress:
        return {"Finishing\xE2\x80\xA6", 128, "Tavo is cutting your reel. You can close this; it keeps going.", ""};
    case Primary::done:
        return {"Done", 96, "", "Return"};
    }
    return {};
}

// Always returns four entries. The view pairs them by index with the frames around the middle
// control, so one added or moved here needs the same change there.
std::vector<Control> controls(const std::optional<Job>& job, bool copied) {
    std::vector<Control> out{
        {Control::Action::retake, "restart", "Retake (moves this take and its reel to the Trash)", ""},
        {Control::Action::share, "share", "Share: copy the file, open it with an app or show it in its folder", ""},
        {Control::Action::copy, copied ? "check" : "copy", "Copy the file, then paste it into an upload box", ""},
    };
    // Beside a "Done" pill a check mark would say the same twice: it stands only beside the
    // capsule and the caption pill.
    if (job && primary(job) != Primary::done)
        out.push_back({Control::Action::leave, "check", "Done: the reel keeps cutting in the background", "Return"});
    else
        out.push_back({Control::Action::showInFolder, "folder-outline", "Show in Folder", ""});
    return out;
}

// The view attaches its actions to these by index, so reordering them would put a label on the
// wrong action.
std::vector<std::string> shareMenu() { return {"Copy File", "Open With\xE2\x80\xA6", "Show in Folder"}; }

// Halfway from the caption pill to "Done" both are at opacity 0.5, the pill at scale 0.95 and
// "Done" at 1.
Blend primaryBlend(Primary from, Primary to, double progress) {
    if (from == to) return {};
    const double p = std::clamp(progress, 0.0, 1.0);
    Blend b{1 - p, p, 1, 1};
    if (from == Primary::copyCaption) b.fromScale = 1 - 0.1 * p;
    if (to == Primary::copyCaption) b.toScale = 0.9 + 0.1 * p;
    return b;
}

}  // namespace tavo::app::ReviewRules
