// The headline of the promo film's title card, drawn once per film as a transparent picture
// 1080 px wide: the Film look's two centred lines, and the Studio look's serif lines under a
// small spaced-out eyebrow. The looks place and fade the picture.
#pragma once

#include <string>
#include <vector>

#include "platform/drawing/styled_text.h"
#include "platform/image/image.h"

namespace tavo::Promo {

// The Studio look's text colours.
namespace StudioColors {
inline const Drawing::Color text = Drawing::Color::gray(0.95);
inline const Drawing::Color secondary = Drawing::Color::gray(0.95, 0.56);
inline const Drawing::Color tertiary = Drawing::Color::gray(0.95, 0.32);
inline const Drawing::Color champagne{0.87, 0.77, 0.6, 1};
inline const Drawing::Color ink{10 / 255.0, 10 / 255.0, 11 / 255.0, 1};
}  // namespace StudioColors

// The Film headline: line one dark, line two grey, 80 px light sans, rows 96 px apart with the
// first 10 px below the top; ceil(96 rows + 40) px high. No lines give the empty picture.
Image makeFilmHeadline(const std::vector<std::string>& lines);

// The Studio headline: the eyebrow upper-cased at the top, then line one upright and line two
// italic in a 92 px serif, rows 108 px apart from 64 px down; ceil(108 rows + 94) px high.
// No lines give the empty picture, whatever the eyebrow.
Image makeStudioHeadline(const std::vector<std::string>& lines, const std::string& eyebrow);

}  // namespace tavo::Promo
