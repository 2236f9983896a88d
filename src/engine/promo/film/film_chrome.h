// The mock desktop of the Film look, drawn once per film at canvas scale: the title card's light
// floor, the window's soft shadow, the menu bar, the dock with the brand's icon, and the window's
// title bar and bottom bar. Also the brand's app-icon tile and the one-line text that shrinks to
// fit a width, which the cards share.
#pragma once
#include <optional>
#include <string>

#include "engine/model/brand.h"
#include "platform/drawing/chrome_kit.h"
#include "platform/image/image.h"

namespace tavo::Promo::FilmChrome {

using Drawing::Chrome::Rect;

// The window of the Film look on the 1080 × 1920 canvas, top-down.
inline constexpr Rect kWindow{70, 82, 940, 1781};
// Where the window's warp into the dock ends: the brand icon's rectangle in the dock, top-down.
inline constexpr Rect kDockBrand{417, 1833.92, 116, 116};

// The wall-clock reading shown in the menu bar; injected so that a render depends only on its
// input.
struct ClockReading {
    int weekday = 0;  // 0 Sunday … 6 Saturday
    int hour = 0;     // 0…23
    int minute = 0;
};
// The current local time.
ClockReading localNow();
// "EEE h:mm a" in English whatever the locale: "Sun 11:36 PM".
std::string clockText(const ClockReading& c);

// A one-line text in the font whose size steps down 1 pt at a time while the line is wider than
// `width` and the size is above 14 pt; never wrapped or cut.
Drawing::TextStyle fit(const std::string& text, Drawing::Font font, Drawing::Color color, double width);

// A brand colour "RRGGBB" (optionally after "+" or "-", up to 8 hex digits, the top two ignored),
// or none when it is not such a number.
std::optional<Drawing::Color> hexColor(const std::string& text);

// The brand's app-icon tile of ceil(size) × ceil(size), its colours falling back to 4A4A50 and
// 08080A.
Image brandIcon(const Brand& brand, double size);

// How the brand's own icon picture fills its square: whole and centred, or stretched to it.
enum class IconFit { contain, stretch };

// The brand's own icon picture (its `icon` file) fitted into a ceil(size) square tile, or, when
// the brand names none, the drawn tile. A file that is not a readable PNG or JPEG, or is larger
// than 4096 px on a side, is refused: `refusal` receives the reason and the drawn tile is used.
Image brandIconPicture(const Brand& brand, double size, std::string* refusal, IconFit fit = IconFit::contain);

Image makeWindowShadow();  // 1140 × 1981: the window's shape 100 px in, with its shadow
Image makeMenubar(const Brand& brand, const ClockReading& clock);  // 1080 × 52
Image makeDock(const Brand& brand);                                // 1080 × 158, the canvas bottom
Image makeTitlebar(const std::string& title);                      // 940 × 52
Image makeBottomBar();                                             // 940 × 58

// The picture mirrored top to bottom, faded from `alpha` at its top edge to nothing at `fadeTo`
// of its height: the reflection under an icon on the dock and on the end card.
Image reflection(const Image& icon, double alpha, double fadeTo);

}  // namespace tavo::Promo::FilmChrome
