/*
 * Draws parts of the interface off screen in fixed states and saves each as a PNG, without showing
 * a window. The run function builds a studio and reel queue over a scratch folder, steps one
 * made-up job through its stages, then changes the preferences before each further widget is
 * built. Every save is folded into one flag, so a failed picture does not stop the later ones. The
 * studio and queue live in an inner block and are gone before the scratch folder is removed.
 */
#include "app/checks/ui_check.h"

#include <cstdio>
#include <memory>

#include <QImage>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>

#include "app/deck_and_review/brief_field.h"
#include "app/deck_and_review/review_bar.h"
#include "app/reel/reel_maker.h"
#include "app/studio_chrome/studio_actions.h"
#include "app/studio_chrome/title_bar.h"
#include "platform/log/log.h"
#include "platform/tempfile/temporary_file.h"

namespace tavo::app::UiCheck {

namespace fs = std::filesystem;

namespace {

// The title bar's buttons only need something to call; the check never presses them.
class InertActions : public StudioActions {
public:
    explicit InertActions(Studio& studio) : studio_(studio) {}
    // Hands the title bar the check's private studio, which must outlive this object because only
    // a reference is held.
    Studio& studio() override { return studio_; }
    void open() override {}
    void close() override {}
    void beginCountdown() override {}
    void cancelCountdown() override {}
    void stopRecording() override {}
    void restartTake() override {}
    void togglePause() override {}
    void setCompact(bool) override {}
    void zoomFrame() override {}
    void retryAccess() override {}

private:
    Studio& studio_;
};

// Level runs from 0 (black) to 1 (white); 0.05 gives about 13 of 255.
QColor grey(double level) { return QColor::fromRgbF(float(level), float(level), float(level)); }

// A picture of `points` at two pixels per point, filled with the background.
QImage canvas(QSizeF points, const QColor& background) {
    // Rounded up so a fractional size loses no edge: 100.25 points become 200.5, then 201 pixels.
    QImage img(int(std::ceil(points.width() * 2)), int(std::ceil(points.height() * 2)),
               QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, painters on this image work in points, so callers never double their
    // coordinates.
    img.setDevicePixelRatio(2);
    img.fill(background);
    return img;
}

bool save(const QImage& img, const fs::path& file) {
    if (img.save(QString::fromStdString(file.string()), "PNG")) return true;
    Log::line("Tavo", "could not write " + file.string());
    return false;
}

// DrawChildren alone leaves out the widget's own window background, so the canvas colour shows
// behind it. The empty region means the whole widget.
void renderWidget(QPainter& p, QWidget& w, QPointF at) { w.render(&p, at.toPoint(), QRegion(), QWidget::DrawChildren); }

// Owns the temporary folder for one run; an empty path means there is none.
struct Scratch {
    std::string path;
    Scratch() {
        path = (fs::temp_directory_path() / "tavo-ui-check-XXXXXX").string();
        // Clearing the path both tells run to give up and keeps the destructor from removing a
        // folder that was not made.
        if (!TemporaryFile::createListedFolder(path)) path.clear();
    }
    ~Scratch() {
        if (!path.empty()) TemporaryFile::removeListedFolder(path);
    }
};

}  // namespace

// Kept by hand in step with the names and the order that run builds from its states and face
// looks.
std::vector<std::string> fileNames() {
    return {"review-no-reel.png",        "review-listening.png",      "review-story.png", "review-rendering.png",
            "review-ready.png",          "review-failed.png",         "brief.png",        "titlebar-face-off.png",
            "titlebar-face-natural.png", "titlebar-face-sculpted.png"};
}

int run(const fs::path& folder) {
    std::error_code ec;
    // The error code keeps this from throwing; a folder that can't be made shows up later as
    // failed saves.
    fs::create_directories(folder, ec);
    Scratch scratch;
    if (scratch.path.empty()) {
        Log::line("Tavo", "no temporary folder for the interface check");
        return 1;
    }
    const fs::path root = scratch.path;
    bool ok = true;
    {
        // A private studio over defaults of its own and a private reels folder: the check
        // passes its fixture values through these, never through the user's.
        Studio studio(std::make_shared<DefaultsStore>(root / "defaults.json"));
        ReelMaker reels(studio, root / "Reels");
        InertActions actions(studio);

        const Take take{"/tmp/Tavo test take.mp4", 159.0};
        // One job serves all the states, so fields set for an earlier one stay: the failed
        // picture's job still carries the headline, duration and flags. Reordering the states
        // would change the pictures.
        ReelMaker::Job job;
        job.take = take;
        job.theme = "how I hacked my X100V";
        struct State {
            std::string name;
            bool hasJob;
        };
        // The name both selects the stage below and becomes part of the file name.
        const std::vector<State> states{{"no-reel", false},  {"listening", true}, {"story", true},
                                        {"rendering", true}, {"ready", true},     {"failed", true}};
        for (const auto& state : states) {
            if (state.name == "listening") job.stage = ReelMaker::Stage::of(ReelMaker::Stage::Kind::listening);
            if (state.name == "story") job.stage = ReelMaker::Stage::of(ReelMaker::Stage::Kind::story);
            if (state.name == "rendering") {
                job.stage = ReelMaker::Stage::rendering(0.55);
                job.headline = {"He rebuilt a camera maker's app.", "Now it runs his whole shoot."};
            }
            if (state.name == "ready") {
                job.stage = ReelMaker::Stage::of(ReelMaker::Stage::Kind::ready);
                job.duration = 62.9;
                job.brand = "Fuji Lab";
                job.flags = {"Left out \"the fastest app ever made\": no source backs it up"};
                job.video = "/tmp/reel.mp4";
            }
            if (state.name == "failed")
                job.stage = ReelMaker::Stage::failed("No voice in this take, so there's no story to cut.");
            if (state.hasJob)
                reels.store(job);
            else
                reels.discard(take);

            ReviewBarView bar(studio, reels, take, nullptr);
            // The extra 40 leaves a margin of 20 points on each side.
            const QSizeF size(ReviewBarView::width + 40, bar.heightFor() + 40);
            QImage img = canvas(size, grey(0.05));
            {
                // The painter's own block ends it before the image is saved.
                QPainter p(&img);
                p.setRenderHint(QPainter::Antialiasing);
                QPainterPath card;
                card.addRoundedRect(QRectF(20, 20, ReviewBarView::width, bar.heightFor()), 30, 30);
                p.fillPath(card, grey(0.13));
                p.translate(20, 20);
                bar.paint(p);
            }
            // The save stands first so that it still runs after an earlier failure; the other way
            // round, && would skip it.
            ok = save(img, folder / ("review-" + state.name + ".png")) && ok;
        }

        Prefs prefs = studio.prefs();
        prefs.brief = "how I hacked my X100V";
        studio.setPrefs(prefs);
        {
            BriefField brief(studio);
            QImage img = canvas(QSizeF(BriefField::width + 40, BriefField::height + 40), grey(0.13));
            QPainter p(&img);
            renderWidget(p, brief, QPointF(20, 20));
            // This painter is still in scope at the save, so it is ended by hand.
            p.end();
            ok = save(img, folder / "brief.png") && ok;
        }

        prefs.layout = Layout::me;
        studio.setPrefs(prefs);
        prefs.reels = true;
        studio.setPrefs(prefs);
        for (auto [look, name] : {std::pair{FaceLook::off, "off"}, std::pair{FaceLook::natural, "natural"},
                                  std::pair{FaceLook::sculpted, "sculpted"}}) {
            // Only the look changes from here on; the brief, layout and reels settings carry over.
            prefs.face = look;
            studio.setPrefs(prefs);
            TitleBar bar(actions, true, true);
            // A widget that is never shown gets no layout pass by itself. The first activation
            // settles the size hint, and the one after the resize places the children in the final
            // size.
            if (bar.layout()) bar.layout()->activate();
            bar.resize(bar.sizeHint());
            if (bar.layout()) bar.layout()->activate();
            QImage img = canvas(QSizeF(bar.width() + 40, bar.height() + 40), grey(0.2));
            QPainter p(&img);
            renderWidget(p, bar, QPointF(20, 20));
            p.end();
            ok = save(img, folder / (std::string("titlebar-face-") + name + ".png")) && ok;
        }
    }
    // Printed even when a picture failed; only the return value tells the two apart.
    std::printf("wrote review states to %s\n", fs::absolute(folder).lexically_normal().c_str());
    // Which engine the app would run: an installation's, a build tree's, or none.
    std::printf("%s\n", ReelMaker::findEngine().describe().c_str());
    std::fflush(stdout);
    return ok ? 0 : 1;
}

}  // namespace tavo::app::UiCheck
