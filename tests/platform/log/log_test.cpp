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

// Names and texts from files and answers reach the terminal as text, whoever composed the line:
// a microphone id from the settings file holding an escape sequence, a bell or a carriage return
// is shown as its escapes, and a report keeps only its own line breaks.
TEST(Log, ControlCharactersAreShownNeverObeyed) {
    testing::internal::CaptureStderr();
    Log::line("Tavo", "microphone \x1b]0;owned\x07 is missing\r");
    Log::line("Tavo\x1b[2J", "one line\nnot two");
    Log::raw("lines\n\x1b[31mred\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Tavo: microphone \\x1B]0;owned\\x07 is missing\\x0D\n"
              "Tavo\\x1B[2J: one line\\x0Anot two\n"
              "lines\n\\x1B[31mred\n");
    testing::internal::CaptureStdout();
    Log::print("report\n  /out/\x1b[2J/reel.mp4\n\xff\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "report\n  /out/\\x1B[2J/reel.mp4\n\\xFF\n");
}

}  // namespace
}  // namespace tavo
