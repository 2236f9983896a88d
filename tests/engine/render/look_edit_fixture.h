// Small edits for the look's tests: one shot of the take over 6 s at 30 frames a second, with
// the moves and captions a case asks for.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/render/look.h"

namespace tavo::Renderer::look_fixture {

inline Move move(Move::Kind kind, double start, double end, double from, double to, std::optional<Rect> focus = {}) {
    Move m;
    m.kind = kind;
    m.start = start;
    m.end = end;
    m.from = from;
    m.to = to;
    m.focus = focus;
    return m;
}

inline Caption caption(std::string text, Caption::Style style, double start, double end,
                       std::vector<std::string> em = {}) {
    Caption c;
    c.text = std::move(text);
    c.style = style;
    c.start = start;
    c.end = end;
    c.emphasis = std::move(em);
    return c;
}

inline Edit editWith(std::vector<Move> moves, std::vector<Caption> captions = {}) {
    Edit e;
    e.duration = 6;
    e.fps = 30;
    e.picture = {{{0.0, 6.0}, 0.0, 1}};
    e.moves = std::move(moves);
    e.captions = std::move(captions);
    return e;
}

}  // namespace tavo::Renderer::look_fixture
