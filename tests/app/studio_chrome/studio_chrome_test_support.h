// Shared by the studio chrome tests: one application object, a studio over a private defaults file,
// a fixed clock, and a StudioActions stand-in that records the operations it is asked for.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "app/overlays/overlay_test_support.h"
#include "app/studio_chrome/studio_actions.h"

namespace tavo::app::testing {

// A fixed moment, so times read the same on every run.
inline Date t0() { return Date{} + std::chrono::hours(24 * 365 * 50); }
inline Date at(double seconds) {
    return t0() + std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds));
}

// Puts the studio into a recording that started at t0, optionally paused since `pausedAt`.
inline void startRecording(Studio& s) {
    s.setPhase(Phase::recording);
    s.setRecordStart(t0());
}

class FakeStudioActions : public StudioActions {
public:
    explicit FakeStudioActions(Studio& studio) : studio_(studio) {}
    Studio& studio() override { return studio_; }
    void open() override { calls.push_back("open"); }
    void close() override { calls.push_back("close"); }
    void beginCountdown() override { calls.push_back("beginCountdown"); }
    void cancelCountdown() override { calls.push_back("cancelCountdown"); }
    void stopRecording() override { calls.push_back("stopRecording"); }
    void restartTake() override { calls.push_back("restartTake"); }
    void togglePause() override { calls.push_back("togglePause"); }
    void setCompact(bool c) override { calls.push_back(c ? "setCompact(true)" : "setCompact(false)"); }
    void zoomFrame() override { calls.push_back("zoomFrame"); }
    void retryAccess() override { calls.push_back("retryAccess"); }
    std::vector<std::string> calls;

private:
    Studio& studio_;
};

}  // namespace tavo::app::testing
