// The portrait compositor: one 1080 x 1920 canvas frame (or a scaled one) from the latest screen
// picture and camera picture, laid out by the canvas geometry: a dark base or a blurred
// backdrop, the framed screen area as a card, and the camera as a card or a circle on top.
// Works on the CPU on premultiplied BGRA rows, spread over the usable cores by row bands;
// after the first frames of a layout it allocates nothing.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "app/model/geometry.h"
#include "platform/image/image.h"
#include "platform/pixels/pixels.h"
#include "platform/pixels/row_workers.h"

namespace tavo::app {

struct FrameScene {
    Slots slots;
    Rect cam;     // display area shown in the screen card: display points, origin top-left
    Rect source;  // display area the screen picture covers (zero when there is none)
    Rect crop;    // part of the camera picture shown: unit rectangle, origin top-left
    bool mirror = true;
};

// Which pictures a frame is made of: numbers that change whenever a picture's pixels do (the
// sources' sequence numbers); 0 when unknown.
struct PictureVersions {
    std::uint64_t screen = 0, camera = 0;
};

class Compositor {
public:
    // Colours and sizes of the look.
    static constexpr std::uint8_t baseColor[4] = {6, 5, 5, 255};  // B, G, R, A: red 0.02, green 0.02, blue 0.024
    static constexpr double shadowAlpha = 0.5, shadowSigma = 26, shadowDrop = 14, shadowReach = 90;
    static constexpr double strokeAlpha = 0.1;
    static constexpr int backdropDivisor = 12;
    static constexpr double backdropSigma = 5, backdropSaturation = 1.5, backdropBrightness = -0.06;
    static constexpr double backdropDim = 0.5, gradientAlpha = 0.45, gradientReach = 0.4;
    static constexpr std::size_t shadowCacheLimit = 25;

    // `threads` row bands at once; 0 = the usable cores.
    explicit Compositor(int threads = 0);
    ~Compositor();

    int threads() const { return workers_.threads(); }
    // The compositor's row workers, for other work on its frames between two composes (from
    // the thread that composes).
    pixels::RowWorkers& rowWorkers() { return workers_; }

    // round(1080 x scale), round(1920 x scale), rounding halves away from zero.
    static int canvasWidth(double scale);
    static int canvasHeight(double scale);

    // A preview buffer of the canvas size at the scale, from a pool kept per width: a buffer
    // comes back to the pool when the last holder lets it go. Nothing for a scale that gives no
    // pixels.
    std::shared_ptr<Image> previewBuffer(double scale);
    std::size_t poolCount() const { return pools_.size(); }
    std::size_t pooledBuffers(int width) const;

    // Composes one frame into the top-left canvasWidth x canvasHeight pixels of `into` (BGRA,
    // at least that large; throws ImageError otherwise). A picture may be absent. With the
    // pictures' versions, a backdrop made of the same piece of the same picture as the last
    // frame's is kept rather than made again.
    // `held`, when given, says that `into` still holds the frame this compositor made as that
    // number (lastFrame() right after it), and nothing has written to it since: a frame made
    // over a kept layer then lays down again only what differs from it, not the whole layer.
    void compose(const FrameScene& scene, const ImageView* screen, const ImageView* camera, double scale, Image& into,
                 PictureVersions versions = {}, std::optional<std::uint64_t> held = std::nullopt);
    // The number of the last frame composed, counted from 1.
    std::uint64_t lastFrame() const { return frames_; }

    // Card shapes (coverage, stroke and shadow) kept for reuse; emptied as a whole when a new
    // one would be the 26th.
    std::size_t cachedShapes() const { return shapes_.size(); }

    // Keeps what lies under the camera card (the base, the backdrop and the screen card) from
    // one frame to the next, so a frame in which only the camera picture changed (a live camera
    // beside a still screen: 30 times a second) lays down the kept layer and draws the camera
    // card alone. Each frame composed in full then costs a copy of the frame more: with
    // `whenRepeated` the layer is kept only once a frame has been made of the same one before,
    // so a layer new in every frame (a screen that keeps changing) costs nothing more, and a
    // still one is copied from the third frame on.
    void keepLayerUnderCamera(bool on, bool whenRepeated = false);
    // The part of the canvas the last compose may have changed, for a frame that follows the
    // one before it: the camera card and its shadow when only the camera picture changed, else
    // the whole canvas.
    pixels::IntRect changed() const { return changed_; }

private:
    struct Shape;
    struct Card;
    struct Backdrop;
    struct Pyramid;

    std::shared_ptr<const Shape> shape(const Rect& r, double radius, double scale, bool lifted);
    void prepareBackdrop(const ImageView& picture, const Rect& piece, bool mirror, int width, int height);
    // The base where no card covers it fully (with `withBase`), then the cards [firstCard, endCard).
    void drawBand(int y0, int y1, Image& into, bool withBase = true, int firstCard = 0, int endCard = 2);

    pixels::RowWorkers workers_;
    std::map<std::tuple<double, double, double, double, double, double, bool>, std::shared_ptr<Shape>> shapes_;
    std::map<int, std::vector<std::shared_ptr<Image>>> pools_;
    std::unique_ptr<Card> cards_[2];
    std::unique_ptr<Backdrop> backdrop_;
    int frameWidth_ = 0, frameHeight_ = 0;
    bool backdropOn_ = false;
    // What the backdrop in hand was made of, when its picture's version was known.
    struct BackdropKey {
        bool camera = false;
        std::uint64_t version = 0;
        const std::uint8_t* data = nullptr;
        int width = 0, height = 0, frameWidth = 0, frameHeight = 0;
        Rect piece;
        bool mirror = false;
        bool operator==(const BackdropKey&) const = default;
    };
    std::optional<BackdropKey> backdropKey_;
    pixels::IntRect holes_[2];
    // What the layer under the camera card was made of: the same layout, view, screen picture
    // (by version) and frame size make the same layer.
    struct UnderKey {
        Slots slots;
        Rect cam, source;
        const std::uint8_t* data = nullptr;
        int width = 0, height = 0;
        std::uint64_t version = 0;
        int frameWidth = 0, frameHeight = 0;
        bool operator==(const UnderKey&) const = default;
    };
    bool keepsUnder_ = false, keepsRepeated_ = false;
    Image under_;
    std::optional<UnderKey> underKey_;
    std::optional<UnderKey> lastUnder_;  // what the layer of the last frame was made of
    // The last frames made over the kept layer: which making of it (layers_) each holds, and the
    // part drawn over it.
    struct OverLayer {
        std::uint64_t frame = 0, layer = 0;
        const std::uint8_t* data = nullptr;
        int width = 0, height = 0;
        pixels::IntRect over;
    };
    std::vector<OverLayer> overLayer_;
    std::uint64_t frames_ = 0, layers_ = 0;
    pixels::IntRect changed_;
};

}  // namespace tavo::app
