// The cover: a JPEG still of the reel near its start, around the hook caption, at the moment the
// speaker's face is captured best and sits near the middle, drawn by the reel's own look in its
// still mode.
#pragma once

#include <exception>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/model/edit.h"
#include "engine/render/frame_prep.h"
#include "engine/render/timeline.h"
#include "platform/media/media.h"

namespace tavo::Renderer {
class Look;
}

namespace tavo::Renderer::Cover {

// The reel times the cover looks at: every 0.1 s across the window around the first hook caption
// (0.25 to 3.5 s without one), less those within two reel frames of a cut.
std::vector<double> candidates(const Timeline& timeline, const Edit& edit);

// The first of the window's times, where the cover falls back to when no face scores.
double windowStart(const Timeline& timeline, const Edit& edit);

// The search for the cover's moment, one candidate at a time, so that the candidates can share a
// pass over the take with other work. `times` are the candidates' take times (negative where no
// shot shows one), `measure` looks at candidate i (from any thread, each i once) and `best` is
// the chosen reel time once all are measured.
class Search {
public:
    Search(const Timeline& timeline, const Edit& edit);
    const std::vector<double>& times() const { return sources_; }
    void measure(std::size_t i, Prep::Eyes& eyes);
    double best() const;

private:
    double frame_ = 0;             // the take's frame duration: a candidate takes the next frame within it
    double start_ = 0;             // the window's start
    std::vector<double> reel_;     // candidate reel times
    std::vector<double> sources_;  // their take times
    std::vector<double> scores_;   // -1: no frame or no face, never chosen
};

// The chosen reel time: the candidate whose widest face scores best on capture quality, weighted
// towards faces near the middle; the window's start when no candidate shows a face. The
// candidates are looked at on one thread per eyes given.
double choose(const Timeline& timeline, const Edit& edit, std::span<Prep::Eyes* const> eyes);
double choose(const Timeline& timeline, const Edit& edit, Prep::Eyes& eyes);

// The take time a reel time shows in the shot `index`.
double sourceTime(const Timeline& timeline, std::size_t index, double reelTime);

// The cover's moment and the full-size take frame it shows. It is picked while the take is open
// for frame preparation, with the same eyes, drawn as soon as the look exists and written once
// the reel is: the reel's drawing holds a few hundred kilobytes of JPEG rather than a take frame.
struct Choice {
    double time = 0;             // reel seconds
    media::Frame frame;          // the take frame at that time, full size, until drawn
    std::string jpeg;            // the drawn cover, once drawn
    std::exception_ptr failure;  // why there is no frame or picture; `make` raises it
};

// Chooses the moment and grabs its frame. Never throws: "no picture for the cover" (no shot
// there) or the grabber's error is kept in the choice, so a failure still comes after the movies.
Choice pick(const Timeline& timeline, const Edit& edit, std::span<Prep::Eyes* const> eyes);
// The same for a moment already chosen (reel seconds).
Choice pick(const Timeline& timeline, double time, Prep::Eyes& eyes);

// Renders the chosen frame through the look as a JPEG (quality 92) kept in the choice, and lets
// go of the frame. Never throws: a failure is kept in the choice for `make`.
void draw(const Look& look, Choice& choice);

// Writes the drawn cover (drawing it first when it is not) to `to`, replacing an older cover
// only once the new one is complete. Throws the choice's failure, or ImageError "can't write
// <path>".
void make(const Look& look, Choice& choice, const std::filesystem::path& to);

}  // namespace tavo::Renderer::Cover
