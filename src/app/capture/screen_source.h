// The screen source: captures one display and keeps the newest complete picture together with
// the display area it shows, for the render loop. The render loop asks for the part around the
// framed area; a picture is matched to its area by its pixel size, and no two configurations in
// a row share a size, so a picture is never paired with the wrong area. Also delivers the
// system's sound while asked to, and restarts a capture that died.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/capture/locked.h"
#include "app/model/geometry.h"
#include "platform/audio_capture/audio_capture.h"
#include "platform/image/image.h"
#include "platform/screen_capture/screen_capture.h"

namespace tavo::app {

class ScreenSourceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A screen picture and the display area it shows (display points, origin top-left). `sequence`
// grows by one with every new picture the source keeps (a still screen grabbed again keeps the
// held picture and its number), so a reader can tell a new picture from the one it already used;
// `time` is when the screen was last grabbed (monotonic seconds).
struct ScreenFrame {
    std::shared_ptr<const Image> buffer;
    Rect rect;
    std::uint64_t sequence = 0;
    double time = 0;
};

class ScreenSource {
public:
    // The text the user is shown when a running capture dies.
    static constexpr const char* stoppedMessage = "Screen capture stopped";

    // Where pictures and sound come from: X11 and PulseAudio by default; tests give their own.
    struct Backend {
        std::function<std::unique_ptr<screen_capture::ScreenStream>(std::uint32_t displayId,
                                                                    const screen_capture::Area&, int width, int height,
                                                                    screen_capture::CaptureHandlers)>
            startCapture;
        std::function<std::vector<screen_capture::Display>()> displays;
        std::function<std::unique_ptr<audio_capture::AudioStream>(const audio_capture::StreamOptions&,
                                                                  audio_capture::StreamHandlers)>
            openAudio;
        double retryInterval = 1.0;  // seconds between attempts to restart a capture that died
    };
    static Backend systemBackend();

    struct Requested {
        Rect rect;
        bool native = false;
    };

    explicit ScreenSource(Backend backend = systemBackend());
    ~ScreenSource();
    ScreenSource(const ScreenSource&) = delete;
    ScreenSource& operator=(const ScreenSource&) = delete;

    // Newest complete picture with its area; absent before the first one, after stop() and
    // while a dead capture is being restarted (a frozen screen is never shown as live).
    Locked<std::optional<ScreenFrame>> latest;
    // Area and resolution of the configuration in force, as last confirmed by the capture.
    Locked<std::optional<Requested>> requested;

    // The system sound could not be had because no sound server runs (said by the recording
    // controller when a take starts, not through onProblem).
    Locked<bool> noSoundServer{false};

    // Set before start(); called on the sound thread with every buffer of the system's sound.
    std::function<void(const audio_capture::AudioBuffer&)> onSystemAudio;
    // Set before start(); called on a capture thread when capture stops on its own (with
    // stoppedMessage) and when a system-sound stream cannot be had (with the reason, once
    // until it changes or the sound runs again).
    std::function<void(const std::string&)> onProblem;
    // Set before start(); clicks on the captured display, display points.
    std::function<void(const screen_capture::Click&)> onClick;
    // Set before start(); a picture only when the screen may have changed, and at least one a
    // second (screen_capture::CaptureHandlers::onlyChanges). Readers keep using the last one.
    bool onlyChanges = false;

    // Stops any running capture and captures the display with this id, whole, at one pixel
    // per point. Throws ScreenSourceError when capture cannot start (the source is then
    // stopped).
    void start(std::uint32_t displayId, bool systemAudio);
    // Stops capture and the system sound; `latest` becomes absent.
    void stop();
    // Asks for the area (display points) at native (true) or point (false) resolution. Returns
    // at once; dropped while another change is in flight.
    void request(const Rect& area, bool native);
    // Grabs fall on this monotonic time and every 1/perSecond s before and after it, from the
    // next picture on; a capture started later keeps to it too.
    void alignGrabs(double time, int perSecond = 60);
    // Starts or stops the system sound of a running capture.
    void setSystemAudio(bool on);
    // The app's own windows (X window ids: panels, monitor, island, menus). X11 cannot leave
    // them out of a grab, so the parts of a picture they cover (by their shapes) are cleared to
    // black; the controller shapes its panels so that none covers the live frame while
    // recording.
    // `shownBefore`: a window joins the list that may already show, unchecked, in pictures
    // taken until now; those pictures are not used (`latest` goes until the next one). `settle`:
    // seconds after now before pictures count again, for a window just hidden that a
    // compositing manager may still paint for a moment.
    void setOwnWindows(std::vector<std::uint64_t> windows, bool shownBefore = false, double settle = 0);

    // What start() found out about the display.
    Rect displayBounds() const;  // (0, 0, width, height) in points
    double nativeScale() const;
    bool running() const;

    static int sizeKey(int width, int height) { return width * 100000 + height; }
    static constexpr std::size_t maxAreas = 12;
    // A picture taken this long or longer after the one held is compared with it: a still
    // screen is grabbed again once a second, and its same pixels keep the held picture and its
    // number, so nothing made of it is made again. Pictures that come faster are of a screen
    // that changes, and are not compared.
    static constexpr double compareAfter = 0.5;

private:
    void picture(screen_capture::Picture p, std::uint64_t generation);
    void died(const std::string& why, std::uint64_t generation);
    void retryLoop();
    void startAudio();
    void startStream();
    void stopAudio();

    Backend backend_;
    mutable std::mutex mutex_;  // guards everything below
    std::shared_ptr<screen_capture::ScreenStream> stream_;
    std::shared_ptr<audio_capture::AudioStream> audio_;
    bool audioDead_ = false;
    std::string audioProblem_;  // the last one told; a retry that fails alike is not told again
    std::uint32_t displayId_ = 0;
    std::vector<std::uint64_t> ownWindows_;
    double ownSince_ = 0;  // pictures whose grab began earlier are not kept
    bool systemAudio_ = false;
    std::optional<std::pair<double, int>> grabsOn_;  // alignGrabs
    bool wanted_ = false;                            // started and not stopped: a dead capture is restarted
    bool dead_ = false;
    std::uint64_t generation_ = 0;
    Rect display_;
    double nativeScale_ = 1;
    int currentKey_ = 0;
    std::map<int, Rect> areas_;
    std::atomic<bool> pending_{false};
    std::uint64_t sequence_ = 0;
    int count_ = 0;  // pictures since countSince_ (TAVO_DEBUG only)
    double countSince_ = 0;
    std::condition_variable retryWake_;
    bool quitting_ = false;
    std::thread retry_;
};

}  // namespace tavo::app
