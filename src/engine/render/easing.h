// Easing on a clamped progress: the one set of curves for the reel's moves and captions and the
// promo film's looks and end cards.
#pragma once

namespace tavo::Ease {

// (t − a) / (b − a) limited to [0, 1]; a step at a when b ≤ a.
double progress(double t, double a, double b);
double inOutCubic(double p);
double outCubic(double p);
double inCubic(double p);
double smoothstep(double w);

}  // namespace tavo::Ease
