#include <gtest/gtest.h>

#include <string>

#include "platform/log/log.h"

namespace tavo {
namespace {

// What the writes made while the debug level is `on` put on standard error.
std::string written(bool on) {
    Log::setDebug(on);
    testing::internal::CaptureStderr();
    Log::line("Tavo", "capture failed: no display");
    Log::line("", "a bare line");
    Log::debugLine("Tavo", "phase 1 at 0.250");
    std::string out = testing::internal::GetCapturedStderr();
    Log::setDebug(false);
    return out;
}

TEST(Log, DebugLinesShowOnlyWhileTheLevelIsOn) {
    EXPECT_FALSE(Log::debug());  // off until the program asks
    EXPECT_EQ(written(false), "Tavo: capture failed: no display\na bare line\n");
    EXPECT_EQ(written(true), "Tavo: capture failed: no display\na bare line\nTavo: phase 1 at 0.250\n");
    EXPECT_FALSE(Log::debug());
}

}  // namespace
}  // namespace tavo
