/*
 * Cuts incoming chunks at line feeds under the lock, carrying an unfinished tail over to the next
 * call, then parses the completed lines.
 */
#include "app/reel/line_reader.h"

#include <vector>

namespace tavo::app {

void LineReader::feed(std::string_view chunk) {
    std::vector<std::string> lines;
    {
        std::lock_guard guard(lock_);
        while (!chunk.empty()) {
            const std::size_t feedAt = chunk.find('\n');
            const std::string_view part = chunk.substr(0, feedAt);
            if (!skipping_) {
                // The line feed isn't counted, so a line of exactly 1,048,576 bytes is still kept.
                if (buffer_.size() + part.size() > lineLimit) {
                    buffer_.clear();
                    buffer_.shrink_to_fit();
                    skipping_ = true;
                } else {
                    buffer_.append(part);
                }
            }
            if (feedAt == std::string_view::npos) break;
            if (!skipping_) lines.push_back(std::move(buffer_));
            // A moved-from string has unspecified contents, so it must be emptied before the next
            // line.
            buffer_.clear();
            skipping_ = false;
            chunk.remove_prefix(feedAt + 1);
        }
    }
    // Parsing and emitting happen outside the lock.
    for (const std::string& line : lines) {
        // Malformed text gives a discarded value, which is_object() turns away.
        nlohmann::json value = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
        if (value.is_object()) emit_(std::move(value));
    }
}

}  // namespace tavo::app
