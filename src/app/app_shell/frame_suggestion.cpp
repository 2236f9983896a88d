/*
 * Settles a centre, then a height, and derives the width from the aspect. The centre comes from
 * the salient areas, else the front window, else the pointer, else the middle of the display.
 * Clamping comes last, so a centre near an edge shifts the frame instead of shrinking it.
 */
#include "app/app_shell/frame_suggestion.h"

#include <algorithm>

namespace tavo::app::FrameSuggestion {

Rect frame(const Inputs& in) {
    double cx = in.W / 2, cy = in.H / 2;
    if (in.focus) {
        cx = in.focus->midX();
        cy = in.focus->midY();
    } else if (in.cursorX && in.cursorY) {
        cx = *in.cursorX;
        cy = *in.cursorY;
    }
    if (in.salient) {
        std::vector<Salient> kept;
        if (in.focus)
            for (const Salient& s : *in.salient)
                if (!s.box.intersected(*in.focus).isEmpty()) kept.push_back(s);
        // Nothing salient in the front window: the whole screen's areas decide.
        if (kept.empty()) kept = *in.salient;
        double total = 0, sx = 0, sy = 0;
        for (const Salient& s : kept) {
            const double weight = s.box.width * s.box.height * s.confidence;
            total += weight;
            sx += s.box.midX() * weight;
            sy += s.box.midY() * weight;
        }
        // With no areas, or only zero weights, the earlier centre stands and nothing is divided by
        // zero.
        if (total > 0) {
            cx = sx / total;
            cy = sy / total;
        }
    }
    double h = std::min(kLargestShare * in.H, in.idealHeight);
    h = std::min(h, in.W / in.aspect);
    if (in.focus) h = std::min(h, std::max(in.focus->height, kWindowHeightFloor));
    // Applied after the upper limits, so the smallest height wins over them.
    h = std::max(h, kSmallestHeight);
    const double w = in.aspect * h;
    Rect r{cx - w / 2, cy - h / 2, w, h};
    // Clamped to the window only when both sides fit in it.
    if (in.focus && w <= in.focus->width && h <= in.focus->height) r = r.clamped(*in.focus);
    return r.clamped({0, 0, in.W, in.H});
}

}  // namespace tavo::app::FrameSuggestion
