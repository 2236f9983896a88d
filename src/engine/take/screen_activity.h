// Screen events: the moments the framed screen content shows something new (reveal), slides
// (scroll) or changes in small steady steps in one small place (typing). The screen series and
// focus rectangles they are read from are made by TakeAnalyzer::Grid::screen.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/model/take_map.h"

namespace tavo::TakeAnalyzer {

inline constexpr double hz = 10.0;  // samples per second of every series of a take map

}  // namespace tavo::TakeAnalyzer

namespace tavo::TakeAnalyzer::Picture {

// The screen events of a take, from its screen series, its focus series and the samples whose
// change was content moving rather than changing (all of one length): the reveals, then the
// scrolls, then the typings, each in time order.
std::vector<TakeEvent> screenEvents(const std::vector<double>& screen, const std::vector<std::optional<Rect>>& focus,
                                    const std::vector<std::uint8_t>& moved);

}  // namespace tavo::TakeAnalyzer::Picture
