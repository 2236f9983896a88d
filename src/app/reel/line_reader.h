// Turns the reel engine's standard output into event objects: one JSON object per line. Bytes
// arrive in chunks of any size on the thread that reads the engine's output.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tavo::app {

class LineReader {
public:
    // Called once per line that holds a JSON object, in the order the lines arrived, on the
    // thread that called feed().
    using Emit = std::function<void(nlohmann::json event)>;

    // The longest line kept: the engine's events are far shorter, and a stream without line
    // feeds must not grow the buffer without end. A longer line is skipped whole.
    static constexpr std::size_t lineLimit = std::size_t{1} << 20;

    explicit LineReader(Emit emit) : emit_(std::move(emit)) {}

    // Appends the chunk and emits every complete line that is a JSON object. A line that is
    // empty, not JSON, or another JSON value is skipped silently; bytes after the last line feed
    // wait for the next chunk (and are dropped when the output ends).
    void feed(std::string_view chunk);

private:
    std::mutex lock_;  // guards the buffer and the skipping flag
    std::string buffer_;
    bool skipping_ = false;  // inside a line longer than the limit: drop up to its line feed
    Emit emit_;
};

}  // namespace tavo::app
