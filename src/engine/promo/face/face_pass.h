#pragma once
// The promo film's optional face pass: reads the creator's clip once for the face's landmarks,
// light and shot of every frame, smooths them over time, then finishes each picture's camera
// region with the face and room finish.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/promo/face/face_masks.h"
#include "engine/promo/face/finish_apply.h"
#include "platform/faces/faces.h"
#include "platform/image/image.h"
#include "platform/segmentation/segmentation.h"

namespace tavo::Promo {

struct FaceOptions {
    double strength = 0.75;       // the finish strength on every frame
    double shape = 0;             // the face-slimming amount
    UnitRect camera{0, 0, 1, 1};  // the camera's part of the picture (unit, top-left origin)

    // The preset of that name ("natural", "sculpted"; any case) over the camera region (the
    // whole picture without one); nothing for another name.
    static std::optional<FaceOptions> look(const std::string& name, std::optional<UnitRect> camera = std::nullopt);
};

class FacePass {
public:
    // The clip's picture (opaque BGRA) at a talk time, or nothing.
    using Frames = std::function<std::shared_ptr<const Image>(double time)>;

    // Reads samples 0…n (n = talk × fps rounded, at least 1) at talk times max(i / fps, 0.02);
    // `cuts` are the talk times where shots start. A detector and a segmenter may be given (tests
    // inject them); otherwise the platform's are made. Progress goes from 0 to 1.
    static FacePass analyse(const Frames& frames, double talk, double fps, const std::vector<double>& cuts,
                            const FaceOptions& options, const std::function<void(double)>& progress = {},
                            std::shared_ptr<PersonSegmenter> segmenter = nullptr,
                            std::shared_ptr<FaceDetector> detector = nullptr);
    // The same, with up to `threads` threads following stretches of the clip side by side, each
    // reading with a reader of its own from `readers` (an injected detector keeps it to one); the
    // result is the same as one thread's. Progress comes one call at a time.
    using FrameReaders = std::function<Frames()>;
    static FacePass analyse(const FrameReaders& readers, int threads, double talk, double fps,
                            const std::vector<double>& cuts, const FaceOptions& options,
                            const std::function<void(double)>& progress = {},
                            std::shared_ptr<PersonSegmenter> segmenter = nullptr,
                            std::shared_ptr<FaceDetector> detector = nullptr);

    // The finished picture at a talk time (same size). A picture whose shot has no face is
    // returned unchanged, bit for bit. Not for use from several threads at once (it keeps the
    // running person mask).
    Image apply(const ImageView& picture, double time);

    // `apply` in two steps, so that pictures can be finished side by side: `prepare` keeps the
    // running person mask and must see the pictures one at a time, in the order they are shown;
    // `finished` then works on what it gave and may run on several threads at once.
    struct Prepared {
        double time = 0;
        long sample = 0;
        bool changes = false;                    // false: the picture comes back unchanged
        std::shared_ptr<const PersonMask> mask;  // the person mask for this picture, if any
    };
    Prepared prepare(const ImageView& picture, double time);
    Image finished(const ImageView& picture, const Prepared& prepared) const;

    // The camera region of a picture of that size in pixels, rows down.
    struct Box {
        int x = 0, y = 0, w = 0, h = 0;
    };
    Box area(int width, int height) const;

    const std::vector<std::optional<FaceShape>>& faces() const { return faces_; }
    const std::vector<std::optional<FaceLight>>& lights() const { return lights_; }
    const std::vector<double>& presence() const { return presence_; }
    const std::vector<int>& shots() const { return shots_; }
    Finish& finish() { return *finish_; }

    static std::vector<double> gaussian(const std::vector<double>& values, double sigma);

    // Builds a pass from analysed samples directly (for tests); smooths them as the analysis does.
    static FacePass fromSamples(std::vector<std::optional<FaceShape>> faces,
                                std::vector<std::optional<FaceLight>> lights, std::vector<int> shots, double fps,
                                const FaceOptions& options, std::shared_ptr<PersonSegmenter> segmenter);

private:
    FacePass() = default;
    struct Track;
    // Follows the face through samples [from, to) from `track`, filling their faces and lights;
    // `cut` marks the samples that start a shot and `started` is called as each sample begins.
    // Returns the first sample whose picture could be read (-1: none).
    long follow(long from, long to, Track& track, const Frames& frames, FaceDetector& detector,
                const std::vector<bool>& cut, const std::function<void()>& started);
    void smooth();

    FaceOptions options_;
    double fps_ = 30;
    std::vector<std::optional<FaceShape>> faces_;
    std::vector<std::optional<FaceLight>> lights_;
    std::vector<double> presence_;
    std::vector<int> shots_;
    std::unique_ptr<Finish> finish_ = std::make_unique<Finish>();
    std::shared_ptr<PersonSegmenter> segmenter_;
    std::optional<std::pair<std::shared_ptr<const PersonMask>, int>> mask_;
};

}  // namespace tavo::Promo
