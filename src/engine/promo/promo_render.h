// The promo film's render: the tight edit of the take becomes the finished portrait film with its
// sound and a cover beside it. The take's pictures are read in film order on one thread (and
// face-finished there, the finish keeping a running mask), drawn by the look on worker threads
// that each own a look, and encoded in order together with the mixed sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/model/brand.h"
#include "engine/model/edit.h"
#include "engine/model/plan.h"
#include "engine/model/promo_copy.h"
#include "engine/model/take_map.h"
#include "engine/promo/copy/promo_script.h"
#include "engine/promo/face/face_pass.h"
#include "engine/promo/film/film_chrome.h"
#include "engine/promo/promo_failure.h"
#include "platform/image/image.h"
#include "platform/media/media.h"

namespace tavo::Promo {

// What every look of the promo film offers the render: the script it was made from and the whole
// 1080 × 1920 canvas at a film time over the creator's picture of that moment (or none).
class Look {
public:
    virtual ~Look() = default;
    virtual const Script& script() const = 0;
    virtual void frame(double t, const ImageView* video, Image& out) = 0;
    // A look of the same film for another drawing thread that shares what this one drew when it
    // was made, or none when this look cannot share it. Safe while this look draws a frame.
    virtual std::unique_ptr<Look> sibling() const { return nullptr; }
};

// The look a brand asks for: "studio" when its look is exactly "studio", else "film".
std::string lookName(const Brand& brand);
// Whether the render can make a look of that name.
bool hasLook(const std::string& name);
// The look the render draws a brand's film with: the one the brand asks for, or "film" while
// that one cannot be made.
std::string chosenLook(const Brand& brand);

// A new look of that name ("film" or "studio") for the script, copy and brand; every look the render makes
// for one film shows the same clock. Throws Failure "no look named NAME" for another name.
std::unique_ptr<Look> makeLook(const std::string& name, const Script& script, const PromoCopy& copy, const Brand& brand,
                               const FilmChrome::ClockReading& clock);

// Makes one more look of the film: each drawing thread owns one.
using LookMaker = std::function<std::unique_ptr<Look>()>;

// The frame rate the film is timed by: a rate written shortened from the broadcast rates
// 24000/1001, 30000/1001 or 60000/1001 (23.976, 29.97, 59.94) is that exact rate, so frame
// times never drift from the frames; any other rate as it is.
double exactRate(double fps);

// Frames of the film: round((talkEnd + 4.4) × fps).
std::int64_t filmFrames(const Script::Times& times, double fps);
// The cover's talk time: the smaller of half the talk and 1.2 s.
double coverTime(double talk);
// The cover beside the film, where the app looks for it: its extension replaced by ".cover.jpg"
// ("film" → "film.cover.jpg").
std::filesystem::path coverPath(const std::filesystem::path& film);

namespace PicturePass {

// A picture of the creator on its way to a drawing thread, held until it is drawn: a picture of its
// own, or a decoder's frame shared with the decoder (which makes the next picture elsewhere while
// it is held), so that no copy is made of it.
class Picture {
public:
    Picture() = default;
    Picture(std::nullptr_t) {}
    Picture(std::shared_ptr<const Image> image);
    Picture(std::shared_ptr<const media::Frame> frame);  // a BGRA frame

    explicit operator bool() const { return holder_ != nullptr; }
    const ImageView& view() const { return view_; }

private:
    std::shared_ptr<const void> holder_;
    ImageView view_{};
};

// The creator's picture of film frame `index`, or none; asked for 0, 1, 2 … in turn on one thread.
using Source = std::function<Picture(std::int64_t index)>;
// Finished frame `index` (1080 × 1920 BGRA), handed over for 0, 1, 2 … in turn on the caller's
// thread.
using Sink = std::function<void(std::int64_t index, const Image& frame)>;

struct Options {
    // Drawing threads; 0: one per two usable cores, 1 to 4 (a look lays each frame's bands on two
    // threads itself, and each more drawing thread holds a look, a canvas and a take picture).
    int workers = 0;
    // Take pictures read beyond those the canvases wait for: 1 for a source slow to make each
    // (the face finish), so that it goes on while the sink takes a frame.
    int readAhead = 0;
    double stallSeconds = 120;                              // longest wait for the next finished frame
    const std::function<void(double)>* progress = nullptr;  // once per second of film: index ÷ frames
};

// Draws frames [0, frames) at film times index ÷ fps. An error of the source, a look or the sink
// stops everything and is thrown here; no finished frame for `stallSeconds` fails with
// Failure "the picture stalled: no frame for N s" (a thread stuck in the source is left
// behind rather than waited for).
void run(const LookMaker& looks, std::int64_t frames, double fps, const Source& source, const Sink& sink,
         const Options& options = {});

}  // namespace PicturePass

// Pictures read on a thread of their own, so that the caller waits for each at most a limited
// time: the face analysis reads the take this way, and a decoder that stalls ends the film with
// Failure "the picture stalled: no frame for N s" instead of a hang (the stuck thread
// is left behind). Errors of the reading are thrown to the caller.
class TimedFrames {
public:
    using Read = std::function<std::shared_ptr<const Image>(double time)>;
    TimedFrames(Read read, double patienceSeconds);
    ~TimedFrames();
    TimedFrames(const TimedFrames&) = delete;
    TimedFrames& operator=(const TimedFrames&) = delete;

    std::shared_ptr<const Image> at(double time);

private:
    struct State;
    std::shared_ptr<State> state_;
    double patience_;
    bool stalled_ = false;
};

struct Output {
    std::filesystem::path video;
    std::filesystem::path cover;
    double duration = 0;  // talkEnd + 4.4
    double bpm = 0;       // tempo of the music bed
};

struct RenderOptions {
    int workers = 0;            // drawing threads of the picture pass (0: by the usable cores)
    double stallSeconds = 120;  // see PicturePass::Options
    // The menu-bar clock of the Film look; the local time when absent.
    std::optional<FilmChrome::ClockReading> clock;
};

// Renders the film to `to` and its cover beside it. Progress goes from 0 towards 1: with a face
// finish the face analysis fills 0…0.2 and the picture 0.2…1, otherwise the picture 0…1. The film
// and the cover are each written under a temporary name and take the place of an older file only
// when complete. Throws Failure (a take without video: "NAME has no video"; a film
// that came out without its pictures: "the film has no picture"), media::MediaError or ImageError.
Output render(const Edit& edit, const TakeMap& take, const std::filesystem::path& video, const PromoCopy& copy,
              const Plan& plan, const Brand& brand, const std::optional<FaceOptions>& face,
              const std::filesystem::path& to, const std::function<void(double)>& progress = {},
              const RenderOptions& options = {});

}  // namespace tavo::Promo
