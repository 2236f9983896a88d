// The 60 Hz heart of the recording app. On its own thread, on absolute deadlines of the
// monotonic clock, it reads the inputs the controller publishes, moves a virtual camera over the
// display (gliding to the capture frame, following the cursor and zooming into clicks while
// recording), moves a crop over the camera picture to frame the speaker's face, steers the
// screen capture to the area it needs, composes the frame, hands it to the take writer while
// recording and to the live preview, and skips frames in which nothing changed.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "app/capture/camera_source.h"
#include "app/capture/locked.h"
#include "app/capture/screen_source.h"
#include "app/compositor/compositor.h"
#include "app/model/geometry.h"
#include "app/render_loop/picture_clock.h"
#include "platform/audio_capture/audio_capture.h"
#include "platform/image/image.h"
#include "platform/pixels/pixels.h"

namespace tavo::app {

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

// The controller's state as the render loop reads it; written as a whole.
struct RenderInputs {
    Rect home;               // the capture frame, display points
    bool dragging = false;   // the user is moving or resizing the frame
    bool recording = false;  // the phase is recording (paused or not)
    bool live = false;       // countdown or recording: capture at native resolution
    bool writing = false;    // recording and not paused: frames go to the writer
    bool follow = true;      // follow the cursor while recording
    // The app's own windows (display points): capture cannot see beneath them, so they are no
    // part of the user's screen. Following never takes the view onto one, nor after a pointer
    // resting on one.
    std::vector<Rect> ownWindows;
    // The display's part free of desktop panels and docks (display points; empty: all of it).
    // A pointer beyond it is on its way to a panel's menu, not showing anything.
    Rect userArea;
    bool clickZoom = false;  // zoom into clicks while recording
    double aspect = 0.5625;  // width / height of the screen slot
    Rect displaySize;        // (0, 0, width, height) of the display in points
    Point displayOrigin;     // the display's top-left corner in the pointer's coordinates
    Slots slots{std::nullopt, std::nullopt, false, 0, false, 0.3};
    bool mirror = true;
    int fps = 60;          // recording frame rate: 30 or 60
    Point clickPoint;      // the last click inside the shown area while recording
    double clickTime = 0;  // monotonic time of that click
    // The live preview's size, as a share of the canvas: the pixels it is shown at, so neither
    // composing nor showing it works on pixels no one sees (at most RenderLoop::previewScale).
    double previewScale = 0.5;
};

// What the render loop and the sound handlers need of the take writer.
class TakeSink {
public:
    virtual ~TakeSink() = default;
    // A 1080 x 1920 BGRA buffer to compose the next recorded frame into; null when none can be had.
    virtual std::shared_ptr<Image> videoBuffer() = 0;
    // A composed frame and the monotonic time at which what it shows was taken (PictureClock).
    // Must not wait.
    virtual void appendVideo(std::shared_ptr<Image> frame, double hostTime) = 0;
    // A sound buffer and the monotonic time of its first sample; `system` for the system's
    // sound, else the microphone. Must not wait.
    virtual void appendAudio(const audio_capture::AudioBuffer& buffer, double hostTime, bool system) = 0;
    // A monotonic time at which one of the take's frames begins (they follow each other at the
    // take's rate); none when the frames keep to no grid known beforehand.
    virtual std::optional<double> frameOrigin() const { return std::nullopt; }
    // The take's frames a second; 0 when the sink does not say, and the loop goes by the rate
    // its inputs ask for. The writer's own rate wins: a take the controller slowed to 30 on a
    // computer that can't keep up with 60 is written at 30 whatever the preferences say.
    virtual int frameRate() const { return 0; }
};

class RenderLoop {
public:
    static constexpr double interval = 1.0 / 60;
    static constexpr double maxStep = 0.05;
    static constexpr double glideRate = 20, recordingGlideRate = 5.5;
    static constexpr double deadZoneX = 0.22, deadZoneY = 0.20;
    static constexpr double clickZoom = 0.7, clickHold = 2.6;
    static constexpr double faceFresh = 1.5, faceDrop = 0.42, smallestCrop = 0.38;
    static constexpr double cropRate = 3.2, cropSnap = 0.02;
    static constexpr double previewScale = 0.5;
    // A glide comes ever closer to where it goes and never quite gets there: moves of the view
    // (display points) or of the camera crop (share of the camera picture) below these show as
    // nothing in a preview, and are not composed again for it.
    static constexpr double unseenViewMove = 0.05, unseenCropMove = 2.5e-4;
    // While only the preview shows the camera, its pictures come reduced by 2, 4 or 8 (at most
    // `maxReduction`): by the most that leaves the preview at most `reduceUpTo` of its pixels for
    // each pixel of the reduced picture (per axis). The reduction at hand stays up to
    // `reducedKeptTo`, so a crop gliding about a limit does not switch at every picture.
    static constexpr int maxReduction = 8;
    static constexpr double reduceUpTo = 1.0, reducedKeptTo = 1.1;

    struct Hooks {
        std::function<double()> now;                   // monotonic seconds
        std::function<std::optional<Point>()> cursor;  // pointer in the display origin's space
        // Runs the preview hand-over on the interface thread; by default Qt's event loop.
        std::function<void(std::function<void()>)> toMain;
        // Told the start and end of every tick that reached the composing step (diagnostics).
        std::function<void(double start, double end)> timed;
    };
    static Hooks systemHooks();

    // `preview`, when given, composes the live previews while no take is written: they are
    // small, and waking every core's worker for each of them costs more than it saves.
    RenderLoop(Compositor& compositor, ScreenSource& screen, CameraSource& camera, Hooks hooks = systemHooks(),
               Compositor* preview = nullptr);
    ~RenderLoop();
    RenderLoop(const RenderLoop&) = delete;
    RenderLoop& operator=(const RenderLoop&) = delete;

    Locked<RenderInputs> inputs;
    Locked<Rect> live;                           // the display area shown, copied every tick
    Locked<std::shared_ptr<TakeSink>> recorder;  // the take writer while a take is written
    // Shows a frame in the live preview; called on the interface thread (Hooks::toMain). While
    // the previous frame has not been taken there, new frames are not sent. `changed` bounds the
    // pixels in which the frame differs from the one sent before (the whole frame when unknown).
    std::function<void(std::shared_ptr<const Image>, pixels::IntRect changed)> onFrame;

    // Where in each of a take's frames its picture is taken. The screen is grabbed half a tick
    // before, so the picture shows a grab from early enough in the frame to go into it, and a
    // change on screen lands less than a frame either side of its sound (see nextTick).
    static constexpr double pickPhase = 0.75;
    // The frames of the take being written: a monotonic time at which one begins, and the rate.
    struct FrameGrid {
        double origin = 0;
        int fps = 30;
    };
    // When the tick after one due at `due` is due, at `now`: a tick later, skipping ticks already
    // past; while a take with a frame grid is written, on the nearest time `pickPhase` into one of
    // its frames or a tick away from it (at 30 frames a second every other tick is taken), and at
    // once when a tick that takes a picture was missed and its frame lasts.
    static double nextTick(double due, double now, std::optional<FrameGrid> grid);

    // Ticks every 1/60 s on a thread of its own; missed ticks are skipped, not made up (but for a
    // take's picture tick within its frame, see nextTick).
    void start();
    // Stops ticking; the next start glides from scratch.
    void stop();
    bool running() const { return thread_.joinable(); }

    // One tick; the loop's own thread calls it, tests call it directly (never both).
    void tick();

    // What the loop holds, for the controller's diagnostics and for tests (loop thread only).
    Rect cam() const { return cam_; }
    Rect crop() const { return crop_; }
    std::uint64_t frames() const { return frame_; }
    std::uint64_t compositions() const { return compositions_.load(); }

private:
    struct Signature {
        std::optional<std::uint64_t> screen, camera;
        Rect cam, crop;
        Slots slots;
        bool mirror = true;
        // The same pictures and layout, the view and the crop no further apart than shows.
        bool looksLike(const Signature& other) const;
    };

    // `captured`: the display area of the screen picture at hand, if any.
    void stepCamera(const RenderInputs& in, double dt, double now, std::optional<Rect> captured);
    void stepCrop(const RenderInputs& in, double dt, double now);
    void steerCapture(const RenderInputs& in);
    // Asks the camera for pictures as small as the preview can show without losing detail, while
    // a take needs none at full size.
    void sizeCamera(const RenderInputs& in);
    void run();
    bool takesPicture(const TakeSink& sink, int fps, double now);
    // A recorded frame at the preview's scale, in a preview buffer, and the part of it that
    // differs from the recorded frame's preview sent before.
    std::pair<std::shared_ptr<const Image>, pixels::IntRect> previewOf(const Image& frame, double scale);

    Compositor& compositor_;
    Compositor& preview_;
    ScreenSource& screen_;
    CameraSource& camera_;
    Hooks hooks_;

    std::atomic<bool> previewPending_{false};
    // What the previews composed since the last one sent changed (loop thread only).
    std::optional<pixels::IntRect> unsent_;
    std::unique_ptr<Image> half_;  // a recorded frame halved, on the way to the preview
    // The part of the recorded frame (its pixels) in which half_ is behind the newest recorded
    // frame; none: all of it. Only what changed is halved again: the camera card beside a still
    // screen.
    std::optional<pixels::IntRect> halfStale_;
    std::unique_ptr<Image> small_;  // the preview of the last recorded frame sent, made from half_
    // The take's buffers the loop composed into, and the number of the frame each holds.
    std::vector<std::pair<std::weak_ptr<Image>, std::uint64_t>> held_;
    bool takeComposedLast_ = false;  // the take's compositor made the last recorded frame last
    bool sentTakePreview_ = false;   // the preview sent last was a recorded frame's
    std::atomic<bool> quit_{false};
    std::thread thread_;

    double last_ = 0;
    std::uint64_t frame_ = 0;
    std::optional<FrameGrid> grid_;           // of the take written at the last tick
    std::optional<std::int64_t> lastPicked_;  // the frame of grid_ whose picture was taken last
    Rect cam_;
    Point followCenter_;
    double zoomTarget_ = 1;
    double handledClick_ = 0;
    bool wasRecording_ = false;
    // The pointer has come into the view since the take began: only then is it followed, so a
    // take does not start by gliding to where Record was clicked.
    bool followArmed_ = false;
    Rect crop_{0, 0, 1, 1};
    std::optional<Signature> lastSignature_;
    std::optional<Slots> warmed_;  // the layout the take's compositor made its first frame of
    PictureClock pictureClock_;
    std::atomic<std::uint64_t> compositions_{0};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavo::app
