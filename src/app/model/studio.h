// The recording app's single model object: the preferences, the recording phase and clock, the
// permission flags, the device lists, the finished take and a few interface flags. Main thread
// only. Every property has a change signal that is emitted only when a write changes the value.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "app/model/defaults_store.h"
#include "app/model/prefs.h"

namespace tavo::app {

using Date = std::chrono::system_clock::time_point;

enum class Phase { idle, framing, countdown, recording, finishing, review };

struct Take {
    std::filesystem::path url;
    double duration = 0;
    bool operator==(const Take&) const = default;
};

// Why the camera gives no picture.
enum class CameraTrouble { none, missing, busy, denied };

struct DeviceInfo {
    std::string id;
    std::string name;
    bool bluetooth = false;  // a microphone reached over Bluetooth
    bool operator==(const DeviceInfo&) const = default;
};

// Preferences under the key "prefs" of the store. A stored object with fields that cannot be
// read keeps the readable ones (the others take their defaults) and the file is kept aside.
Prefs loadPrefs(DefaultsStore& store);
// Stores the document; a document with a non-finite number is not stored. Returns whether it was.
bool savePrefs(const Prefs& prefs, DefaultsStore& store);

class Studio : public QObject {
    Q_OBJECT
public:
    // A model over the given store: the app's over the user's defaults file, made after the
    // application object so pending settings are written when the application quits.
    explicit Studio(std::shared_ptr<DefaultsStore> store, QObject* parent = nullptr);

    DefaultsStore& store() { return *store_; }

    const Prefs& prefs() const { return prefs_; }
    // Stores the document brought into its sane ranges (a non-finite number keeps the field's
    // current value); when that differs from the current one, emits prefsChanged and saves it.
    // A listener that needs the previous preferences keeps its own copy.
    void setPrefs(const Prefs& prefs);

    Phase phase() const { return phase_; }
    void setPhase(Phase v);
    int countdown() const { return countdown_; }
    void setCountdown(int v);
    const std::optional<Date>& recordStart() const { return recordStart_; }
    void setRecordStart(std::optional<Date> v);
    const std::optional<Date>& pausedAt() const { return pausedAt_; }
    void setPausedAt(std::optional<Date> v);
    double pausedTotal() const { return pausedTotal_; }
    void setPausedTotal(double v);
    float micLevel() const { return micLevel_; }
    void setMicLevel(float v);
    bool screenAccess() const { return screenAccess_; }
    void setScreenAccess(bool v);
    bool cameraAccess() const { return cameraAccess_; }
    void setCameraAccess(bool v);
    // What the camera card says while `cameraAccess` is false; none while it is true.
    CameraTrouble cameraTrouble() const { return cameraTrouble_; }
    void setCameraTrouble(CameraTrouble v);
    bool micAccess() const { return micAccess_; }
    void setMicAccess(bool v);
    // A sound server runs (as far as the app can tell): without one no microphone can be had.
    bool soundServer() const { return soundServer_; }
    void setSoundServer(bool v);
    const std::optional<Take>& take() const { return take_; }
    void setTake(std::optional<Take> v);
    const std::vector<DeviceInfo>& cameras() const { return cameras_; }
    void setCameras(std::vector<DeviceInfo> v);
    const std::vector<DeviceInfo>& mics() const { return mics_; }
    void setMics(std::vector<DeviceInfo> v);
    const std::string& activeCamera() const { return activeCamera_; }
    void setActiveCamera(std::string v);
    const std::string& micName() const { return micName_; }
    void setMicName(std::string v);
    bool recordingHasMic() const { return recordingHasMic_; }
    void setRecordingHasMic(bool v);
    // The toast: a short message that goes by itself. Each text put up is a showing with a
    // number of its own (0 while none shows), so whoever put one up takes down that one and no
    // other by its number, whatever the text says.
    const std::optional<std::string>& toast() const { return toast_; }
    std::uint64_t toastId() const { return toastId_; }
    void setToast(std::optional<std::string> v);
    // Takes the toast down if the showing `id` is still up.
    void clearToast(std::uint64_t id);
    // A notice the user must not miss (a recovered take, a take stopped by a full disk): shown
    // until dismissed, unlike the toast. addNotice puts a further notice under the shown one
    // (the same one again is not repeated); setNotice(nullopt) dismisses them.
    const std::optional<std::string>& notice() const { return notice_; }
    void setNotice(std::optional<std::string> v);
    void addNotice(const std::string& text);
    bool showScript() const { return showScript_; }
    void setShowScript(bool v);
    bool compact() const { return compact_; }
    void setCompact(bool v);
    // Both flags are written to the defaults on every write, changed or not.
    bool learnedFrame() const { return learnedFrame_; }
    void setLearnedFrame(bool v);
    bool welcomed() const { return welcomed_; }
    void setWelcomed(bool v);

    bool isPaused() const { return pausedAt_.has_value(); }
    // Recorded seconds of the running take at the date: running time less the finished and the
    // running pause, never below 0; 0 without a running take.
    double elapsed(Date at) const;

Q_SIGNALS:
    void prefsChanged();
    void phaseChanged();
    void countdownChanged();
    void recordStartChanged();
    void pausedAtChanged();
    void pausedTotalChanged();
    void micLevelChanged();
    void screenAccessChanged();
    void cameraAccessChanged();
    void cameraTroubleChanged();
    void micAccessChanged();
    void soundServerChanged();
    void takeChanged();
    void camerasChanged();
    void micsChanged();
    void activeCameraChanged();
    void micNameChanged();
    void recordingHasMicChanged();
    void toastChanged();
    void noticeChanged();
    void showScriptChanged();
    void compactChanged();
    void learnedFrameChanged();
    void welcomedChanged();

private:
    template <class T, class Signal>
    void assign(T& field, T value, Signal changed) {
        if (field == value) return;
        field = std::move(value);
        Q_EMIT(this->*changed)();
    }

    std::shared_ptr<DefaultsStore> store_;
    Prefs prefs_;
    Phase phase_ = Phase::idle;
    int countdown_ = 3;
    std::optional<Date> recordStart_;
    std::optional<Date> pausedAt_;
    double pausedTotal_ = 0;
    float micLevel_ = 0;
    bool screenAccess_ = true;
    bool cameraAccess_ = true;
    CameraTrouble cameraTrouble_ = CameraTrouble::none;
    bool micAccess_ = true;
    bool soundServer_ = true;
    std::optional<Take> take_;
    std::vector<DeviceInfo> cameras_;
    std::vector<DeviceInfo> mics_;
    std::string activeCamera_;
    std::string micName_;
    bool recordingHasMic_ = true;
    std::optional<std::string> toast_;
    std::uint64_t toastId_ = 0;
    std::uint64_t toastsShown_ = 0;
    std::optional<std::string> notice_;
    bool showScript_ = false;
    bool compact_ = false;
    bool learnedFrame_ = false;
    bool welcomed_ = false;
};

}  // namespace tavo::app
