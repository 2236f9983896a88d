// The Film look of the promo film: the creator's clip plays inside a mock desktop window on the
// 1080 × 1920 canvas. Title card (light floor, headline, small window), opening (the window grows
// and the desktop fades in), talk (clip, clock labels, progress bar, captions, notification
// cards) and close (the dock rises, the window narrows as it drops into the brand icon, and the
// end card comes in). Everything that does not change is drawn when the look is made; a
// frame only composes pictures, plus the 13-px progress bar and whatever text the caches lack.
#pragma once
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/model/brand.h"
#include "engine/model/promo_copy.h"
#include "engine/promo/copy/promo_script.h"
#include "engine/promo/film/film_chrome.h"
#include "engine/promo/film/film_end_card.h"
#include "engine/render/easing.h"
#include "platform/image/image.h"

namespace tavo::Promo {

class Film {
public:
    static constexpr int kWidth = 1080, kHeight = 1920;
    using Rect = Drawing::Chrome::Rect;
    // The window's size and place during the title card, top-down.
    static constexpr Rect kSmall{(1080 - 0.42 * 940) / 2, 1010, 0.42 * 940, 0.42 * 1781};

    Film(Script script, PromoCopy copy, Brand brand, FilmChrome::ClockReading clock = FilmChrome::localNow());
    // A look of the same film for another drawing thread: it shares the pictures `other` drew when
    // it was made (they are only read), and keeps its own caches and window.
    struct Sibling {};
    Film(const Film& other, Sibling);
    Film(const Film&) = delete;
    Film& operator=(const Film&) = delete;

    const Script& script() const { return script_; }

    // The canvas at film time t into `out` (made 1080 × 1920 BGRA when it is not); `video` is the
    // clip's frame for this moment (opaque BGRA of any size) or none.
    void frame(double t, const ImageView* video, Image& out);

    // The timeline, as the frame draws it.
    // How far the dock is out of sight: 0 in place, 1 200 px lower.
    double dockHidden(double t) const;
    // How far the window has opened: 0 on the title card, 1 from talkStart + 0.2.
    double opened(double t) const;
    // The window's rectangle (top-down) and opacity before it warps into the dock.
    struct Placed {
        Rect rect;
        double opacity = 0;
    };
    Placed window(double t) const;
    // A note's card: top-left corner and opacity at film time t, none outside its span.
    std::optional<Placed> noteAt(std::size_t index, double t) const;
    // The warp's strips at progress p: each strip's canvas rows and its left and right edges.
    struct Strip {
        double y = 0, height = 0, left = 0, right = 0;
        int index = 0;
    };
    std::vector<Strip> warpStrips(double p) const;
    double warpOpacity(double p) const;
    // The caption's centre line (top-down) for a line, from its face top.
    double captionCentre(std::size_t line) const;
    // The caption picture of a line with one word highlighted (cached).
    const Image& captionImage(std::size_t line, std::size_t active);
    // The card of a note (cached), 580 × 132.
    const Image& noteCard(std::size_t index);
    // A bottom-bar clock label (cached).
    const Image& timeLabel(const std::string& text);

private:
    // The clip's rows [from, to) of the window (counted from the window's top, inside its
    // content) into `target` with the window's top-left at (ox, oy).
    void placeClip(double talkTime, const ImageView* video, Image& target, int ox, int oy, int from, int to) const;
    // The warp's rows [y0, y1) of the canvas.
    void drawWarp(Image& out, double p, int y0, int y1) const;

    Script script_;
    PromoCopy copy_;
    Brand brand_;
    // What does not change, drawn when the first look of a film is made (some 60 MB).
    struct Prepared {
        Prepared(const PromoCopy& copy, const Brand& brand, const FilmChrome::ClockReading& clock);
        // The light floor of the title card is the end card's floor: one picture for both.
        Image wallpaper, menubar, dock, titlebar, bottomBar, windowShadow, headline;
        Image stage;       // wallpaper with the full window's shadow: the talk's backdrop
        Image windowBase;  // black content with both bars, corners cut
        FilmEndCard card;
    };
    std::shared_ptr<const Prepared> prepared_;
    const Image& wallpaper_ = prepared_->wallpaper;
    const Image& floor_ = prepared_->card.floor;
    const Image& menubar_ = prepared_->menubar;
    const Image& dock_ = prepared_->dock;
    const Image& titlebar_ = prepared_->titlebar;
    const Image& bottomBar_ = prepared_->bottomBar;
    const Image& windowShadow_ = prepared_->windowShadow;
    const Image& headline_ = prepared_->headline;
    const Image& stage_ = prepared_->stage;
    const Image& windowBase_ = prepared_->windowBase;
    const FilmEndCard& card_ = prepared_->card;
    Image window_;  // the window of the current frame
    std::map<std::pair<std::size_t, std::size_t>, Image> captionCache_;
    std::map<std::size_t, Image> noteCache_;
    std::map<std::string, Image> timeCache_;
};

}  // namespace tavo::Promo
