/*
 * Builds a blank scan from the sample count alone, ignoring the movie.
 */
#include "engine/take/scan_placeholder.h"

namespace tavo::TakeAnalyzer::Picture {

Scan scan(const std::string&, const media::VideoTrack&, double, std::int64_t count, std::stop_token) {
    // Negative counts become 0, since the cast would wrap them to huge sizes.
    const auto n = static_cast<std::size_t>(count > 0 ? count : 0);
    return Scan{std::vector<double>(n, 0.0), std::vector<std::optional<Rect>>(n), std::vector<double>(n, 0.0), {}};
}

}  // namespace tavo::TakeAnalyzer::Picture
