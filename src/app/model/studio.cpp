/*
 * Keeps the app's state in one object and tells listeners when a value in it changes. Preferences
 * are read from the store once, in the constructor, and a repaired document is written back
 * straight away. Later changes go through setPrefs, which makes the numbers finite, brings them
 * into range, drops a write that changes nothing, and then signals and stores. The other setters
 * work in memory through the shared assign helper, except the two flags that are also written to
 * the store. The toast numbering, the notice list and the recording clock have logic of their own.
 */
#include "app/model/studio.h"

#include <algorithm>
#include <cmath>

#include "platform/log/log.h"

namespace tavo::app {

namespace {

using defaults_file::prefsKey;

// A non-finite number in a new document keeps the field's current value: such a value can't be
// stored, and it would put cards and frames nowhere.
Prefs keepFinite(Prefs next, const Prefs& current) {
    for (auto field : {&Prefs::splitRatio, &Prefs::bubbleX, &Prefs::bubbleY, &Prefs::bubbleSize, &Prefs::prompterSpeed})
        if (!std::isfinite(next.*field)) next.*field = current.*field;
    // The home frame is kept or replaced as a whole: one non-finite number brings back all of the
    // current frame, since mixing old and new numbers would describe a rectangle nobody chose.
    if (next.home)
        for (double v : *next.home)
            if (!std::isfinite(v)) {
                next.home = current.home;
                break;
            }
    return next;
}

}  // namespace

// With nothing stored, the defaults are returned and nothing is written, so a first launch leaves
// the key absent.
Prefs loadPrefs(DefaultsStore& store) {
    const auto stored = store.value(prefsKey);
    if (!stored) return Prefs{};
    PrefsDecoding decoded = decodePrefs(*stored);
    const auto listed = [](const std::vector<std::string>& keys) {
        std::string out;
        for (const auto& k : keys) out += (out.empty() ? "" : ", ") + k;
        return out;
    };
    if (!decoded.badKeys.empty())
        Log::line("Tavo", "settings " + listed(decoded.badKeys) + " could not be read and are back to their defaults");
    if (!decoded.outOfRange.empty())
        Log::line("Tavo", "out-of-range settings brought back into range: " + listed(decoded.outOfRange));
    // This has to come before the save below, which replaces the stored object and with it the
    // values that could not be used.
    if (!decoded.badKeys.empty() || !decoded.outOfRange.empty()) store.keepBadCopy();
    // The file comes to hold what is in use, and nothing else: no key of a later version or of
    // another hand is carried along, and the next launch finds nothing to set aside.
    if (encodePrefs(decoded.prefs) != stored) savePrefs(decoded.prefs, store);
    return decoded.prefs;
}

bool savePrefs(const Prefs& prefs, DefaultsStore& store) {
    auto encoded = encodePrefs(prefs);
    if (!encoded) return false;
    store.setValue(prefsKey, std::move(*encoded));
    return true;
}

// The fields are filled directly and not through the setters, so construction emits no signals and
// does not write the two flags back. The store must not be null, because it is dereferenced at
// once.
Studio::Studio(std::shared_ptr<DefaultsStore> store, QObject* parent) : QObject(parent), store_(std::move(store)) {
    prefs_ = loadPrefs(*store_);
    learnedFrame_ = store_->boolValue(defaults_file::learnedFrameKey);
    welcomed_ = store_->boolValue(defaults_file::welcomedKey);
}

// Once the values are finite, the comparison can be relied on: a NaN never equals itself and would
// count as a change each time. The field is assigned before the signal, so listeners read the new
// document. The save takes prefs_ and not next, so if a listener calls setPrefs again, the outer
// call stores the newer document too.
void Studio::setPrefs(const Prefs& wanted) {
    const Prefs next = keepFinite(wanted, prefs_).sanitized();
    if (next == prefs_) return;
    prefs_ = next;
    Q_EMIT prefsChanged();
    savePrefs(prefs_, *store_);
}

void Studio::setPhase(Phase v) { assign(phase_, v, &Studio::phaseChanged); }
void Studio::setCountdown(int v) { assign(countdown_, v, &Studio::countdownChanged); }
void Studio::setRecordStart(std::optional<Date> v) { assign(recordStart_, v, &Studio::recordStartChanged); }
void Studio::setPausedAt(std::optional<Date> v) { assign(pausedAt_, v, &Studio::pausedAtChanged); }
void Studio::setPausedTotal(double v) { assign(pausedTotal_, v, &Studio::pausedTotalChanged); }
void Studio::setMicLevel(float v) { assign(micLevel_, v, &Studio::micLevelChanged); }
void Studio::setScreenAccess(bool v) { assign(screenAccess_, v, &Studio::screenAccessChanged); }
void Studio::setCameraAccess(bool v) { assign(cameraAccess_, v, &Studio::cameraAccessChanged); }
void Studio::setCameraTrouble(CameraTrouble v) { assign(cameraTrouble_, v, &Studio::cameraTroubleChanged); }
void Studio::setMicAccess(bool v) { assign(micAccess_, v, &Studio::micAccessChanged); }
void Studio::setSoundServer(bool v) { assign(soundServer_, v, &Studio::soundServerChanged); }
void Studio::setTake(std::optional<Take> v) { assign(take_, std::move(v), &Studio::takeChanged); }
void Studio::setCameras(std::vector<DeviceInfo> v) { assign(cameras_, std::move(v), &Studio::camerasChanged); }
void Studio::setMics(std::vector<DeviceInfo> v) { assign(mics_, std::move(v), &Studio::micsChanged); }
void Studio::setActiveCamera(std::string v) { assign(activeCamera_, std::move(v), &Studio::activeCameraChanged); }
void Studio::setMicName(std::string v) { assign(micName_, std::move(v), &Studio::micNameChanged); }
void Studio::setRecordingHasMic(bool v) { assign(recordingHasMic_, v, &Studio::recordingHasMicChanged); }
void Studio::setToast(std::optional<std::string> v) {
    // The number moves on even when the text stays the same. If "Saved" is shown as 4 and put up
    // again, it becomes 5 without a toastChanged, and a pending clearToast(4) then leaves it
    // standing.
    toastId_ = v ? ++toastsShown_ : 0;
    assign(toast_, std::move(v), &Studio::toastChanged);
}

void Studio::clearToast(std::uint64_t id) {
    if (id != 0 && id == toastId_) setToast(std::nullopt);
}
void Studio::setNotice(std::optional<std::string> v) { assign(notice_, std::move(v), &Studio::noticeChanged); }

void Studio::addNotice(const std::string& text) {
    if (!notice_ || notice_->empty()) return setNotice(text);
    // Each notice is a line of its own; one already shown is not said twice.
    const std::string& shown = *notice_;
    // Walks the notice line by line: for "A\nB" it compares "A", then "B", and then at is 4, past
    // the size of 3, and the loop ends. A missing newline gives npos, which min turns into the end
    // of the text. Whole lines are compared, so "disk" is still added below "disk full".
    for (std::size_t at = 0; at <= shown.size();) {
        const std::size_t end = std::min(shown.find('\n', at), shown.size());
        if (shown.compare(at, end - at, text) == 0) return;
        at = end + 1;
    }
    setNotice(shown + "\n" + text);
}

void Studio::setShowScript(bool v) { assign(showScript_, v, &Studio::showScriptChanged); }
void Studio::setCompact(bool v) { assign(compact_, v, &Studio::compactChanged); }

// The store is written outside assign, so the value reaches it even when the field already held it
// and no signal is sent.
void Studio::setLearnedFrame(bool v) {
    assign(learnedFrame_, v, &Studio::learnedFrameChanged);
    store_->setValue(defaults_file::learnedFrameKey, v);
}

void Studio::setWelcomed(bool v) {
    assign(welcomed_, v, &Studio::welcomedChanged);
    store_->setValue(defaults_file::welcomedKey, v);
}

// Example: started at 0 s, 10 s of finished pauses, paused again at 90 s. At 100 s this gives 100
// - 10 - 10 = 80, and it stays 80 while the pause lasts, because running and pause grow together.
double Studio::elapsed(Date at) const {
    if (!recordStart_) return 0;
    using Seconds = std::chrono::duration<double>;
    const double running = std::chrono::duration_cast<Seconds>(at - *recordStart_).count();
    const double pause = pausedAt_ ? std::chrono::duration_cast<Seconds>(at - *pausedAt_).count() : 0;
    const double e = running - pausedTotal_ - pause;
    return e >= 0 ? e : 0;  // also 0 when not a number
}

}  // namespace tavo::app
