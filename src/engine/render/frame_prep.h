// Frame preparation: before the reel is written the renderer looks at a few pictures of the take.
// It moves every held shot (a freeze frame) to the nearby frame that captures the speaker's face
// best, finds the speaker's face in every shot, and cuts the speaker out of the held frames that
// are dimmed, so the look can aim its camera at the face and lift the person out of a dimmed still.
// Nothing here fails a render: a frame that cannot be read or analysed gives no better frame, no
// face point and no cut-out.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/render/look.h"
#include "engine/render/timeline.h"
#include "platform/faces/faces.h"
#include "platform/image/image.h"
#include "platform/media/media.h"

namespace tavo::Renderer {

namespace Prep {

// The take's frames and what can be seen in them. The standard eyes read the take movie and look
// with the face detector and the person segmenter; tests give their own. Each call may throw; the
// callers decide whether a failure is absorbed.
class Eyes {
public:
    virtual ~Eyes() = default;
    // The upright frame on screen at `time` (take seconds), or with `toleranceAfter` the first frame
    // that starts within that much after it; scaled down to fit maxWidth x maxHeight (0: full
    // size). The frame stays the eyes' own, and valid, until their next grab: each grab reuses its
    // pixels instead of taking fresh memory, which the system hands over page by page.
    virtual const media::Frame& grab(double time, int maxWidth, int maxHeight, double toleranceAfter) = 0;
    // The faces in a picture (unit boxes from the top-left), each with its capture quality when
    // `quality` is set; with `near`, only faces inside that part of the picture (much cheaper).
    virtual std::vector<Face> faces(const ImageView& picture, bool quality,
                                    const std::optional<UnitRect>& near = std::nullopt) = 0;
    // A GRAY8 mask of the person covering the whole picture (at any resolution), or nothing.
    virtual std::optional<Image> person(const ImageView& picture) = 0;
};

// Eyes on the take movie at `take`. The movie is opened on the first grab, so a take that cannot
// be read gives eyes whose every grab throws.
std::unique_ptr<Eyes> standardEyes(const std::filesystem::path& take);

// One standard eyes per thread that frame preparation may use on this machine (1 to 4).
std::vector<std::unique_ptr<Eyes>> standardCrew(const std::filesystem::path& take);
std::vector<Eyes*> pointers(const std::vector<std::unique_ptr<Eyes>>& crew);

// Calls `job(i, eyes)` for every i of `times` (the take time job i looks at), spread over one
// thread per eyes (the calling thread is one of them). Jobs less than a second apart in take time
// form runs; each thread takes the next run in order of take time and does its jobs in that
// order, so each eyes is asked for ever later frames and a stretch of the take is read by one eyes
// (a long stretch is cut into a few runs, so that the threads share it). Jobs must not throw.
void spread(std::span<const double> times, std::span<Eyes* const> eyes,
            const std::function<void(std::size_t, Eyes&)>& job);

// A grabbed frame as a picture for the vision services.
ImageView view(const media::Frame& frame);

// Moves every freeze frame of the timeline to the frame within 18 take frames of it that captures
// the face best (a small penalty per step away breaks near ties towards the held time). A held
// frame in which no candidate shows a measured face keeps its time. Changes only the source times
// of freeze frames. When the held frame shows a face, the candidates are measured around it (three
// face sizes across), where the face is within a third of a second, at a fifth of the cost. The candidates are looked at on one thread per eyes given; the choice does
// not depend on how many there are.
void sharpenHolds(Timeline& timeline, std::span<Eyes* const> eyes);
void sharpenHolds(Timeline& timeline, Eyes& eyes);

struct Prepared {
    std::vector<std::optional<UnitPoint>> faces;  // one per shot, in shot order
    std::map<int, Cutout> cutouts;                // by shot index: held frames under a dim move
};

// The face point of every shot and the cut-outs of the held frames that a dim move covers, looked
// for on one thread per eyes given.
Prepared run(const Timeline& timeline, std::span<Eyes* const> eyes);
Prepared run(const Timeline& timeline, Eyes& eyes);

// Other work on the take for the pass after the held frames have moved: `times` gives its jobs'
// take times (a negative one reads nothing) from the timeline as it now is, and `job(i, eyes)`
// does job i.
struct Beside {
    std::function<std::vector<double>(const Timeline&)> times;
    std::function<void(std::size_t, Eyes&)> job;
};

// sharpenHolds followed by run, with the same results, in an order that keeps the eyes busy:
// the face points of the moving shots, which the held frames' moves do not change, are found
// beside the held frames' faces, before anything asks for capture quality and so while the
// landmark model that capture quality needs is still being read. The jobs `beside` (the cover's
// candidates) share the last pass, with the held frames' face points and cut-outs.
Prepared prepare(Timeline& timeline, std::span<Eyes* const> eyes, const Beside& beside = {});

// The centre of the largest face in the picture (unit coordinates, y from the top), or nothing.
std::optional<UnitPoint> face(const ImageView& picture, Eyes& eyes);

// The person cut out of a picture, or nothing when no row of the mask holds more than a sliver
// (a fortieth of its width) of person.
std::optional<Cutout> cutout(const ImageView& picture, Eyes& eyes);

}  // namespace Prep
}  // namespace tavo::Renderer
