// The made-up promo both look benches draw: a talk of 12 s with caption lines, two notes and a
// payoff, over a drawn stand-in for the creator's clip.
#pragma once

#include <optional>

#include "engine/promo/copy/promo_script.h"
#include "platform/drawing/chrome_kit.h"
#include "platform/image/image.h"

namespace tavo::bench {

// A talk of 12 s from 2.1 s: caption lines of four words, two notes, a payoff.
inline Promo::Script script() {
    Promo::Script s;
    s.times = {2.1, 14.1};
    s.talk = 12;
    const char* words[] = {"I",      "built",   "this", "app",   "to",    "cut",        "my",
                           "videos", "so",      "you",  "never", "have",  "to",         "edit",
                           "again",  "tonight", "and",  "it",    "works", "beautifully"};
    double t = 2.3;
    for (int l = 0; l < 5; ++l) {
        Promo::Script::Line line;
        for (int w = 0; w < 4; ++w, t += 0.55) line.words.push_back({words[(l * 4 + w) % 20], t, t + 0.45});
        s.lines.push_back(line);
        t += 0.2;
    }
    s.faceTops = {0.2, 0.5, std::nullopt, 0.43, 0.1};
    s.notes.push_back({4.0, 7.0, Callout{1, "Cuts itself", "Every pause gone before you look.", "wand.and.stars"}});
    s.notes.push_back(
        {9.0, 12.0, Callout{2, "Captions on beat", "Words land where you say them.", "text.bubble.fill"}});
    s.payoff = 12.5;
    return s;
}

inline Image videoFrame() {
    using namespace Drawing::Chrome;
    return canvas(1080, 1920, [](Painter& p, double, double) {
        p.vertical({0, 0, 1080, 1920}, {{0, rgb(0x6b7a8f)}, {1, rgb(0x2d2a26)}});
        p.fillEllipse({360, 520, 360, 460}, rgb(0xd9a78a));
        p.fillEllipse({200, 940, 680, 1100}, rgb(0x34495e));
    });
}

}  // namespace tavo::bench
