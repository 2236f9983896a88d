// The settings of one solve: how the song is placed, how long the reel may be, its look and rate.
#pragma once

#include <optional>
#include <string>

#include "engine/model/json_fwd.h"

namespace tavo {

// How the song may be placed under the reel. `free` may start the song at any bar line so its
// drop lands where the reel needs it; `api` always plays the song from its beginning, as a
// platform's own music picker does.
enum class Route { api, free };

std::string rawValue(Route route);
// "api" or "free", compared exactly; anything else has no route.
std::optional<Route> routeFromRawValue(const std::string& text);

struct SolveOptions {
    Route route = Route::free;
    double minSeconds = 18;
    double maxSeconds = 30;
    std::optional<double> dropAt;  // reel second at which the drop should land (route free only)
    std::string style = "keynote";
    double fps = 30;
};

// Every key but "dropAt" is required when reading; absent "dropAt" is left out when writing.
json::Value encode(Route route);
void decode(const json::Node& n, Route& route);
json::Value toJson(const SolveOptions& v);
void fromJson(const json::Node& n, SolveOptions& v);

}  // namespace tavo
