// The promo command's two kinds of output for one run. With JSON lines on, standard output
// carries nothing but events, one compact JSON object a line (keys sorted, "/" written as "\/",
// text beyond ASCII as its UTF-8 bytes), and the human-readable lines go to standard error;
// otherwise there are no events and the lines go to standard output.
#pragma once

#include <mutex>
#include <string>

#include "cli/args.h"
#include "engine/model/json_fwd.h"

namespace tavo {

class Events {
public:
    explicit Events(bool on) : on_(on) {}

    bool on() const { return on_; }

    // Writes the event as one line in one write; nothing when off. Texts that are not valid UTF-8
    // are repaired first, so an event is never lost to its encoding. Throws CLIError "standard
    // output is closed" when the reader has gone away, so the run ends instead of working for
    // nobody; after that no event is written again.
    void send(const json::Value& event);
    // A line for the person or the log.
    void say(const std::string& line) const;

    // The event's line, without its line feed.
    static std::string encode(const json::Value& event);

private:
    bool on_;
    bool closed_ = false;
    std::mutex lock_;
};

}  // namespace tavo
