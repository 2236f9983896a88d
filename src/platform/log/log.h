// The engine's one writer of progress and diagnostic lines on standard error. Each line goes out
// in one piece (a writer never interleaves half a line with another thread's), and an
// interrupted write is resumed, so a stop signal arriving mid-line cannot cut a message short.
#pragma once

#include <string_view>

namespace tavo::Log {

// Writes `component: message` and a line break. An empty component writes the message alone.
void line(std::string_view component, std::string_view message);

// Writes text as it stands (it should end with its own line break).
void raw(std::string_view text);

// The debug level: lines that follow a program's inner working (pictures counted, phases
// reached), written only while it is on. Off until the program turns it on, which it does once,
// at its start, from its own switch; any thread may ask.
void setDebug(bool on);
bool debug();

// Writes `component: message` like line(), only while the debug level is on.
void debugLine(std::string_view component, std::string_view message);

}  // namespace tavo::Log
