// The Studio look of the promo film: the creator's clip plays inside a framed card with rounded
// corners on a near-black backdrop with a warm glow near the top, under a fine moving film grain.
// Title card (headline over a small preview of the card), opening (the card grows to full size,
// the headline rises away, the brand strip and clock fade in), talk (clip with its zoom, clock,
// captions lit word by word in champagne, counted notification cards) and close (the card
// shrinks and fades, the dark end card comes in). Everything that does not change is drawn when
// the look is made; a frame only composes pictures, plus whatever text the caches lack.
#pragma once
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/model/brand.h"
#include "engine/model/promo_copy.h"
#include "engine/promo/copy/headline_cards.h"
#include "engine/promo/copy/promo_script.h"
#include "engine/promo/film/film_grain.h"
#include "engine/promo/sprite_layers.h"
#include "engine/promo/studio/studio_end_card.h"
#include "engine/render/easing.h"
#include "platform/drawing/chrome_kit.h"
#include "platform/image/image.h"

namespace tavo::Promo {

class Studio {
public:
    static constexpr int kWidth = 1080, kHeight = 1920;
    using Rect = Drawing::Chrome::Rect;
    // The card at full size, top-down; a 9:16 clip 940 px wide fills it.
    static constexpr Rect kFull{70, 150, 940, 1671};
    // The card's size and place during the title card.
    static constexpr Rect kSmall{(1080 - 0.4 * 940) / 2, 1060, 0.4 * 940, 0.4 * 1671};

    Studio(Script script, PromoCopy copy, Brand brand);
    // A look of the same film for another drawing thread: it shares the pictures `other` drew when
    // it was made (they are only read), and keeps its own caches and card.
    struct Sibling {};
    Studio(const Studio& other, Sibling);
    Studio(const Studio&) = delete;
    Studio& operator=(const Studio&) = delete;

    const Script& script() const { return script_; }

    // The canvas at film time t into `out` (made 1080 × 1920 BGRA when it is not); `video` is the
    // clip's frame for this moment (opaque BGRA of any size) or none.
    void frame(double t, const ImageView* video, Image& out);

    // The timeline, as the frame draws it.
    // How far the card has opened: 0 on the title card, 1 from talkStart + 0.2.
    double opened(double t) const;
    // How far the card has closed: 0 until talkEnd + 0.05, 1 from talkEnd + 1.15.
    double closed(double t) const;
    // A picture's rectangle (top-down) and opacity.
    struct Placed {
        Rect rect;
        double opacity = 0;
    };
    // The card's rectangle and opacity (its shadow is at 0.8 of it); none once it has gone.
    std::optional<Placed> card(double t) const;
    // The headline's top-left corner and opacity; none when it is not drawn.
    std::optional<Placed> headlineAt(double t) const;
    // The opacity of the brand strip and the clock.
    double chromeOpacity(double t) const;
    // The clock's text: whole seconds of talk so far and the talk's length, "MM:SS / MM:SS".
    std::string clockText(double t) const;
    // The caption's centre line (top-down) for a line, from its face top.
    double captionCentre(std::size_t line) const;
    // A note's card: top-left corner and opacity at film time t, none outside its span.
    std::optional<Placed> noteAt(std::size_t index, double t) const;

    // The caption picture of a line with one word lit (cached), 1080 px wide.
    const Image& captionImage(std::size_t line, std::size_t active);
    // The card of a note (cached), 640 px wide, as high as its text.
    const Image& noteCard(std::size_t index);
    // The card's counter line, "02  /  03": the note's place among the cards the film shows.
    std::string noteCounter(std::size_t index) const;
    // A clock label (cached by its text).
    const Image& timeLabel(const std::string& text);

    const StudioEndCard& endCard() const { return end_; }
    // The bytes of the full-frame pictures kept now for some stretches of the film only: the
    // backdrops this look shares with its siblings, and its own card while it moves or fades.
    std::size_t stretchBytes() const;

private:
    // The rows [from, to) of the full-size card of a talk time into `target` with its top-left at
    // (ox, oy); its cut corners show `under` (a picture the size of target) or, without it, are
    // left clear.
    void composeCard(double talkTime, const ImageView* video, Image& target, int ox, int oy, const Image* under,
                     int from, int to) const;

    // The rows of the edge picture: its middle is one colour across (the scrims' vertical
    // gradients), laid with one blend for the whole run; the pixels either side are laid one by
    // one where they show.
    struct EdgeRow {
        int from = 0, to = 0;  // the run of equal pixels
        std::uint8_t alpha = 0;
    };
    // What does not change, drawn when the first look of a film is made (some 22 MB), and the
    // full-frame backdrops drawn for the stretches that show them (some 8 or 17 MB at a time):
    // the talk's backdrop while the card stands, the bare one and the card's shadow while the card
    // moves or fades. A frame lets go of those of another stretch.
    struct Prepared {
        explicit Prepared(const PromoCopy& copy, const Brand& brand);
        LayerOnDemand background;  // ink with the champagne glow
        LayerOnDemand shadow;      // the card's shape and soft shadow, 120 px larger on every side
        LayerOnDemand stage;       // the background with the full card's shadow: the talk's backdrop
        Image headline;
        Image frameEdge;  // hairline edge and top and bottom scrims, 940 × 1671
        Image strip;      // the brand name, small and tracked
        std::vector<EdgeRow> edgeRows;
        // Coverage of the rounded corners for the first and last corner rows (255 inside).
        std::vector<std::uint8_t> cornerMask;
        StudioEndCard end;
    };

    Script script_;
    PromoCopy copy_;
    Brand brand_;
    std::shared_ptr<const Prepared> prepared_;
    const Image& headline_ = prepared_->headline;
    const Image& frameEdge_ = prepared_->frameEdge;
    const Image& strip_ = prepared_->strip;
    const std::vector<EdgeRow>& edgeRows_ = prepared_->edgeRows;
    const std::vector<std::uint8_t>& cornerMask_ = prepared_->cornerMask;
    const StudioEndCard& end_ = prepared_->end;
    Image card_;  // the card of the current frame, corners cut, while it moves or fades
    FilmGrain grain_;
    std::map<std::pair<std::size_t, std::size_t>, Image> captionCache_;
    std::map<std::size_t, Image> noteCache_;
    std::map<std::string, Image> timeCache_;
};

}  // namespace tavo::Promo
