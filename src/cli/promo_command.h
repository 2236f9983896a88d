// The `promo` subcommand: one take movie becomes a finished promo film with its cover, caption
// file and documents, its progress told as JSON-line events when asked.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/director/script.h"
#include "platform/image/image.h"

namespace tavo::PromoCommand {

void run(const std::vector<std::string>& arguments);

// The film's default path: "out/<take stem> · promo.mp4" in the current folder.
std::filesystem::path defaultOut(const std::filesystem::path& take);

// `--words`: the pieces between commas, trimmed; pieces that are empty after trimming are dropped
// (an empty term would match every word).
std::vector<std::string> words(const std::string& value);
// `--title`: the pieces between slashes, trimmed, empty pieces dropped.
std::vector<std::string> titleLines(const std::string& value);
// `--seconds`: "LOW-HIGH" with LOW ≤ HIGH; nothing for any other value.
std::optional<Director::Range> seconds(const std::string& value);
// `--camera`: "x,y,width,height" in unit coordinates; nothing unless exactly four numbers.
std::optional<UnitRect> camera(const std::string& value);

}  // namespace tavo::PromoCommand
