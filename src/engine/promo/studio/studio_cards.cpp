// The Studio look's text pictures: captions with the spoken word lit in champagne, the counted
// notification cards and the clock labels. Each is drawn once, on first use, and kept.
#include <cmath>
#include <vector>

#include "engine/promo/film/film_chrome.h"
#include "engine/promo/studio/studio_look.h"
#include "platform/text/format.h"
#include "platform/text/unicode_text.h"

namespace tavo::Promo {

using namespace Drawing;
using namespace Drawing::Chrome;

namespace {

constexpr double kGap = 16, kRowLimit = 820, kPitch = 78, kTop = 20;

}  // namespace

const Image& Studio::captionImage(std::size_t line, std::size_t active) {
    const auto key = std::make_pair(line, active);
    if (auto it = captionCache_.find(key); it != captionCache_.end()) return it->second;
    const Script::Line& words = script_.lines.at(line);
    const Font font = uiFont(60, 600);
    std::vector<double> widths;
    for (const Script::Word& w : words.words) widths.push_back(measureLine(w.text, {font, Color{1, 1, 1, 1}, 0}).width);
    const std::size_t n = widths.size();
    auto span = [&](std::size_t a, std::size_t b) {  // width of words [a, b) on one row
        double w = 0;
        for (std::size_t i = a; i < b; ++i) w += widths[i];
        return w + kGap * static_cast<double>(b > a ? b - a - 1 : 0);
    };
    std::size_t split = n;  // the first word of the second row, n for one row
    if (n >= 2 && span(0, n) > kRowLimit) {
        double best = INFINITY;
        for (std::size_t k = 1; k < n; ++k) {
            const double d = std::abs(span(0, k) - span(k, n));
            if (d < best) best = d, split = k;
        }
    }
    const int rows = split < n ? 2 : 1;
    const Shadow shadow{Color{0, 0, 0, 0.7}, 14, 0, 2};
    Image pic = canvas(1080, kPitch * rows + 40, [&](Painter& p, double, double) {
        for (int r = 0; r < rows; ++r) {
            const std::size_t a = r == 0 ? 0 : split, b = r == 0 ? split : n;
            const double y = kPitch * r + kTop;
            double x = (1080 - span(a, b)) / 2;
            for (std::size_t i = a; i < b; ++i) {
                // Spoken words in full, the word being said in champagne, words to come dimmer.
                const Color c = i == active  ? StudioColors::champagne
                                : i < active ? StudioColors::text
                                             : StudioColors::text.withAlpha(0.72);
                p.text(words.words[i].text, TextStyle{font, c, 0}, x, y, shadow);
                x += widths[i] + kGap;
            }
        }
    });
    return captionCache_.emplace(key, std::move(pic)).first->second;
}

std::string Studio::noteCounter(std::size_t index) const {
    // Out of the notes the script kept, not the callouts written nor the lines kept: a callout
    // without room for its card is no card, and a count that includes it promises one more.
    return text::format("%02zu  /  %02zu", index + 1, script_.notes.size());
}

const Image& Studio::noteCard(std::size_t index) {
    if (auto it = noteCache_.find(index); it != noteCache_.end()) return it->second;
    const Callout& c = script_.notes.at(index).callout;
    Font counterFont = uiFont(20, 500);
    counterFont.tabularDigits = true;
    const TextStyle counter{counterFont, StudioColors::champagne, 3.6};
    const TextStyle title = FilmChrome::fit(c.title, Font{"Noto Serif", 46, 300, true}, StudioColors::text, 580);
    const TextStyle body = FilmChrome::fit(c.body, uiFont(25, 400), StudioColors::secondary, 580);
    const std::string counterText = text::upper(noteCounter(index));
    const double ch = measureLine(counterText, counter).height;
    const double th = measureLine(c.title, title).height;
    const double bh = measureLine(c.body, body).height;
    const double h = ch + th + bh + 74;
    Image card = canvas(640, std::ceil(h), [&](Painter& p, double, double) {
        const Rect r{1, 1, 638, h - 2};
        p.fillRoundRect(r, 22, StudioColors::ink.withAlpha(0.82));
        p.strokeRoundRect(r, 22, StudioColors::champagne.withAlpha(0.28), 1.5);
        p.text(counterText, counter, 32, 30);
        p.text(c.title, title, 32, 30 + ch + 10);
        p.text(c.body, body, 32, 30 + ch + 10 + th + 4);
    });
    return noteCache_.emplace(index, std::move(card)).first->second;
}

const Image& Studio::timeLabel(const std::string& text) {
    if (auto it = timeCache_.find(text); it != timeCache_.end()) return it->second;
    Font font = uiFont(22, 500);
    font.tabularDigits = true;
    Image pic = label(text::upper(text), TextStyle{font, StudioColors::tertiary, 3.96}, 4);
    return timeCache_.emplace(text, std::move(pic)).first->second;
}

}  // namespace tavo::Promo
