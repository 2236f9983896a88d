/*
 * Passes a path through two gates, the filesystem and then the media probe, and folds a failure at
 * either into a message carrying the path.
 */
#include "app/deck_and_review/review_take.h"

#include <system_error>

#include "platform/media/media.h"

namespace tavo::app::ReviewTake {

Checked check(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return {std::nullopt, "TAVO_REVIEW_TAKE is not a file: " + file.string()};
    try {
        const auto info = media::probe(file.string());
        // The negated comparison also turns away a NaN duration, which `<= 0` would let through.
        if (info.video.empty() || !(info.duration > 0))
            return {std::nullopt, "TAVO_REVIEW_TAKE is not a movie: " + file.string()};
        return {Take{std::filesystem::absolute(file).lexically_normal(), info.duration}, {}};
    } catch (const std::exception&) {
        return {std::nullopt, "TAVO_REVIEW_TAKE is not a movie: " + file.string()};
    }
}

}  // namespace tavo::app::ReviewTake
