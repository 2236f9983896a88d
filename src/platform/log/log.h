// The one writer of what a program shows: its progress and diagnostic lines on standard error
// and a command's report on standard output. Each write goes out in one piece (a writer never
// interleaves half a line with another thread's), and an interrupted write is resumed, so a stop
// signal arriving mid-line cannot cut a message short.
//
// Everything written is shown and never obeyed by the terminal: names, texts and answers come
// from the user's files and from outside, so control characters (ESC, BEL, CR, …) and bytes that
// are not UTF-8 are written as escapes (text::printable), whoever composed the line.
#pragma once

#include <string_view>

namespace tavo::Log {

// Writes `component: message` and a line break on standard error, as one line: a line break
// inside the message is shown as an escape too. An empty component writes the message alone.
void line(std::string_view component, std::string_view message);

// Writes text on standard error as it stands, its line breaks kept (it should end with its own).
void raw(std::string_view text);

// Writes text on standard output as it stands, its line breaks kept: a command's report.
void print(std::string_view text);

// The debug level: lines that follow a program's inner working (pictures counted, phases
// reached), written only while it is on. Off until the program turns it on, which it does once,
// at its start, from its own switch; any thread may ask.
void setDebug(bool on);
bool debug();

// Writes `component: message` like line(), only while the debug level is on.
void debugLine(std::string_view component, std::string_view message);

}  // namespace tavo::Log
