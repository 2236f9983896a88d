// Runs frame suggestions off the interface thread: a half-size picture of the display with the
// app's own windows painted over (and what is found on them dropped), the saliency analysis, then FrameSuggestion::frame. Only the
// newest request's result is applied; an older one that finishes later is dropped, so a stale
// suggestion never replaces a fresher one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QObject>
#include <QThreadPool>

#include "app/app_shell/frame_suggestion.h"
#include "platform/image/image.h"

namespace tavo::app {

class Suggester : public QObject {
    Q_OBJECT
public:
    // A picture of the whole display scaled to width x height pixels; nothing when none can be
    // taken. Called on a worker thread.
    using Grab = std::function<std::optional<Image>(int width, int height)>;
    // The grab of the real display with this id (its first picture from the screen capture).
    static Grab displayGrab(std::uint32_t displayId);

    explicit Suggester(Grab grab, QObject* parent = nullptr);
    ~Suggester() override;

    // Starts a suggestion from `base` (its salient areas are filled in here). `own` are the app's
    // windows in home coordinates, left out of the analysis. `apply` runs on the interface thread
    // with the frame, unless a newer request was made meanwhile.
    void request(FrameSuggestion::Inputs base, std::vector<Rect> own, std::function<void(Rect)> apply);

    // Paints the rectangles (home coordinates of a W x H display) in the picture's mean colour.
    static void mask(Image& picture, const std::vector<Rect>& own, double W, double H);

private:
    Grab grab_;
    std::uint64_t generation_ = 0;  // interface thread only
    QThreadPool pool_;
};

}  // namespace tavo::app
