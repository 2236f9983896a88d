// The camera and microphone source: at most one camera and one microphone. Keeps the newest
// camera picture for the render loop and, every few pictures, finds the largest face on a
// utility thread; keeps the microphone's level for the level bars, notices a microphone that
// sends nothing but digital silence, and hands every microphone buffer on. A device that is
// busy or gone is named in a message and tried again whenever devices change.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/capture/locked.h"
#include "app/model/geometry.h"
#include "app/model/studio.h"
#include "platform/audio_capture/audio_capture.h"
#include "platform/camera/camera.h"
#include "platform/image/image.h"

namespace tavo::app {

// A camera picture (upright, unmirrored BGRA); `sequence` grows with every picture whose pixels
// differ from the one before; `time` is when the camera last took it (monotonic seconds).
struct CameraFrame {
    std::shared_ptr<const Image> buffer;
    std::uint64_t sequence = 0;
    double time = 0;
    int reduction = 1;  // the camera's own width and height over this (CameraSource::reduce)
};

// The largest face last found: unit box of the camera picture, origin bottom-left, and the
// monotonic time it was found.
struct FaceSighting {
    Rect box;
    double time = 0;
};

// Where the next face search looks: a whole camera picture costs tens of milliseconds, a part
// around the face last found (looking only for faces near its size) a fraction of that.
struct FaceSearch {
    std::optional<Rect> region;  // unit box of the picture, origin bottom-left; nothing: all of it
    double minFace = 0;          // the smallest face to find, as a fraction of the picture's short side
    bool operator==(const FaceSearch&) const = default;
};

// The face finder of the live camera: each search looks around the face last found, and the
// whole picture is searched for the first face, after a search that lost it, and now and then
// (a second face may have come in, larger than the one followed). While a face is followed,
// searches look for faces no smaller than a little under its size: the largest face found is
// the one followed, so a much smaller one would never be taken, and a search for smaller faces
// scans a larger picture (most of a search's time for a face a quarter of the picture high).
class FaceTracker {
public:
    // The smallest face a user frames fills about a fifth of the picture's height.
    static constexpr double smallestFace = 0.18;
    static constexpr int wholeEvery = 4;         // searches: every 2 s at two searches a second
    static constexpr double regionMargin = 1.0;  // face sizes around the last face
    // The smallest face looked for while one is followed, of its size: a face half a second
    // later is rarely a fifth smaller (a speaker leaning back far and fast); one that is lost so
    // is found by the whole picture's search that follows.
    static constexpr double regionShrink = 0.8;

    // Faces found for a search: unit boxes, origin bottom-left.
    using Detect = std::function<std::vector<Rect>(const Image&, const FaceSearch&)>;
    explicit FaceTracker(Detect detect) : detect_(std::move(detect)) {}

    // The largest face in the picture (among equal ones the first found), or nothing.
    std::optional<Rect> operator()(const Image& picture);
    // The search the next picture gets, for a picture of this size.
    FaceSearch next(int width, int height) const;

private:
    Detect detect_;
    std::optional<Rect> last_;  // the face the last search found, if it found one
    int sinceWhole_ = 0;        // searches since the last whole one
};

class CameraSource {
public:
    // Pictures between face detections: twice a second at 30 pictures a second, well within the
    // time a face stays trusted (RenderLoop::faceFresh); each detection costs tens of ms.
    static constexpr int faceEvery = 15;
    static constexpr double silentBelow = -300;  // dB: all-zero buffers are below it
    static constexpr int silentRun = 100;        // more silent buffers than this in a row: silent

    struct Backend {
        std::function<std::unique_ptr<camera::CameraStream>(const camera::CameraDevice&, camera::CameraHandlers)>
            openCamera;
        std::function<std::unique_ptr<audio_capture::AudioStream>(const audio_capture::StreamOptions&,
                                                                  audio_capture::StreamHandlers)>
            openMic;
        // Makes the face finder used on the utility thread: the largest face's unit box, origin
        // bottom-left, or nothing.
        std::function<std::function<std::optional<Rect>(const Image&)>()> makeFaceFinder;
        // Watches for devices being added or removed: calls the handler until the result is dropped.
        std::function<std::shared_ptr<void>(std::function<void()>)> watchDevices;
        std::function<double()> now;  // monotonic seconds
        // The microphones, the system's default first; unset: the sound server's (mics()).
        std::function<std::vector<audio_capture::AudioDevice>()> listMics;
    };
    static Backend systemBackend();

    explicit CameraSource(Backend backend = systemBackend());
    ~CameraSource();
    CameraSource(const CameraSource&) = delete;
    CameraSource& operator=(const CameraSource&) = delete;

    Locked<std::optional<CameraFrame>> latest;
    Locked<std::optional<FaceSighting>> face;
    Locked<float> level{0.0f};   // 0…1 from the RMS level: -50 dBFS and below 0, 0 dBFS 1
    Locked<bool> silent{false};  // more than 100 all-zero buffers in a row
    // The microphone could not be opened because no sound server runs (said by the recording
    // controller when a take starts, not here).
    Locked<bool> noSoundServer{false};
    // A microphone is wanted and its stream is open (and has not died): it can be recorded.
    bool micOpen();
    // Why the wanted camera last failed to open or stopped; none once it opens.
    Locked<CameraTrouble> cameraTrouble{CameraTrouble::none};
    // A camera is wanted and its stream is open (and has not died).
    bool cameraOpen();

    // Set before configure(); called on the microphone thread with every buffer.
    std::function<void(const audio_capture::AudioBuffer&)> onMic;
    // Set before configure(); a one-line message naming a device that cannot be used (busy,
    // not allowed, unplugged). Called on a capture thread.
    std::function<void(const std::string&)> onProblem;
    // Set before configure(); called on the watch's thread after a device was added or removed
    // (and the devices missing were tried again), for the device lists of the model.
    std::function<void()> onDevicesChanged;

    // Uses this camera and this microphone (a source's server name; empty text: the default
    // input); either may be absent. Replaces the devices in use, clears the silence verdict;
    // without a camera the picture and the face are forgotten.
    void configure(std::optional<camera::CameraDevice> camera, std::optional<std::string> mic);
    // Stops both devices and forgets the picture and the face.
    void stop();
    // Asks the camera, now and whenever one opens, for pictures at its width and height over
    // `reduction` (1, 2, 4 or 8: as small as what shows them needs), 1 being its own size.
    // Cheap to call every tick.
    void reduce(int reduction);
    // Tries again the chosen devices that could not be opened or went away.
    void retryMissing();

    // What can be chosen, for the device lists of the model.
    static std::vector<DeviceInfo> cameras();
    static std::vector<DeviceInfo> mics();
    // The microphones this source's backend lists.
    std::vector<DeviceInfo> listedMics() const;
    // The device to use from a list whose first is the system's default: the preferred one
    // while it is listed, else the first; nothing from an empty list.
    static std::optional<DeviceInfo> choose(const std::vector<DeviceInfo>& devices,
                                            const std::optional<std::string>& preferred);

    // The level and the silence test of one buffer, for the source and its tests.
    static double decibels(const audio_capture::AudioBuffer& buffer);  // RMS dBFS; -infinity for all zeros
    static float levelFor(double decibels);

private:
    void picture(camera::CameraPicture p, std::uint64_t generation);
    void micBuffer(const audio_capture::AudioBuffer& b, std::uint64_t generation);
    void lost(bool camera, const std::string& why, std::uint64_t generation);
    void openCamera();
    void openMic();
    // Tells a microphone problem unless it is the one told last.
    void tellMicProblem(const std::string& why);
    void visionLoop();
    void forgetExamined();

    Backend backend_;
    std::mutex mutex_;  // guards the devices and the generations
    std::optional<camera::CameraDevice> cameraWanted_;
    std::optional<std::string> micWanted_;
    std::unique_ptr<camera::CameraStream> camera_;
    std::unique_ptr<audio_capture::AudioStream> mic_;
    std::uint64_t cameraGeneration_ = 0, micGeneration_ = 0;
    bool cameraLost_ = false, micLost_ = false;  // the stream in use died; replaced on the next try
    std::string cameraProblem_, micProblem_;     // the last message told, so a retry does not repeat it
    std::uint64_t micCount_ = 0;
    std::shared_ptr<void> watch_;

    int reduction_ = 1;                                       // under mutex_
    std::atomic<std::uint64_t> frameCount_{0}, sequence_{0};  // camera thread
    int zeroRun_ = 0;                                         // under mutex_

    std::mutex visionMutex_;
    std::condition_variable visionWake_;
    std::shared_ptr<const Image> visionPicture_;  // the picture waiting for face detection
    std::shared_ptr<const Image> examined_;       // the picture last looked at, and the face found there
    std::optional<Rect> examinedFace_;
    bool visionBusy_ = false, visionQuit_ = false;
    std::thread vision_;
};

}  // namespace tavo::app
