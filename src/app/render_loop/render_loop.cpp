#include "app/render_loop/render_loop.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>

#include "platform/clock/monotonic_clock.h"
#include "platform/pixels/pixels.h"
#include "platform/process/process.h"
#include "platform/screen_capture/screen_capture.h"

namespace tavo::app {

namespace {

Rect centred(Point c, double w, double h) { return {c.x - w / 2, c.y - h / 2, w, h}; }
Point centre(const Rect& r) { return {r.midX(), r.midY()}; }

Rect grown(const Rect& r, double dx, double dy) { return {r.x - dx, r.y - dy, r.width + 2 * dx, r.height + 2 * dy}; }

bool contains(const Rect& outer, const Rect& inner) {
    return !outer.isEmpty() && !inner.isEmpty() && inner.minX() >= outer.minX() && inner.maxX() <= outer.maxX() &&
           inner.minY() >= outer.minY() && inner.maxY() <= outer.maxY();
}

bool meets(const Rect& a, const Rect& b) {
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

bool inside(const Rect& r, const Point& p) {
    return p.x >= r.minX() && p.x < r.maxX() && p.y >= r.minY() && p.y < r.maxY();
}

bool meetsAny(const Rect& r, const std::vector<Rect>& obstacles) {
    return std::any_of(obstacles.begin(), obstacles.end(), [&](const Rect& o) { return meets(r, o); });
}

// The place nearest to `wanted` (same size) on the display that meets none of the obstacles:
// beside one of them on each axis, or where it was wanted; nothing when every place is taken.
std::optional<Rect> nearestFree(const Rect& wanted, const std::vector<Rect>& obstacles, const Rect& display) {
    if (!meetsAny(wanted, obstacles)) return wanted;
    std::vector<double> xs{wanted.x}, ys{wanted.y};
    for (const Rect& o : obstacles) {
        xs.insert(xs.end(), {o.minX() - wanted.width, o.maxX()});
        ys.insert(ys.end(), {o.minY() - wanted.height, o.maxY()});
    }
    std::optional<Rect> best;
    double bestDistance = 0;
    for (double x : xs)
        for (double y : ys) {
            const Rect r = Rect{x, y, wanted.width, wanted.height}.clamped(display);
            if (r.width != wanted.width || meetsAny(r, obstacles)) continue;
            const double d = std::hypot(r.x - wanted.x, r.y - wanted.y);
            if (!best || d < bestDistance) best = r, bestDistance = d;
        }
    return best;
}

// From `from` (which meets no obstacle) toward `to`, one axis at a time, stopping at the first
// obstacle in the way: the view slides along our windows, never across them.
Rect slide(const Rect& from, const Rect& to, const std::vector<Rect>& obstacles) {
    Rect r{to.x, from.y, to.width, to.height};
    for (const Rect& o : obstacles)
        if (meets(r, o)) r.x = to.x > from.x ? std::min(r.x, o.minX() - r.width) : std::max(r.x, o.maxX());
    const double x = r.x;
    r.y = to.y;
    for (const Rect& o : obstacles)
        if (meets(r, o)) r.y = to.y > from.y ? std::min(r.y, o.minY() - r.height) : std::max(r.y, o.maxY());
    r.x = x;
    return meetsAny(r, obstacles) ? from : r;
}

// The smallest rectangle holding both (an empty one holds nothing).
pixels::IntRect united(const pixels::IntRect& a, const pixels::IntRect& b) {
    if (a.isEmpty()) return b;
    if (b.isEmpty()) return a;
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
    return {x0, y0, x1 - x0, y1 - y0};
}

// The preview's size as a share of the canvas.
double previewShare(const RenderInputs& in) {
    return std::isfinite(in.previewScale) ? std::clamp(in.previewScale, 0.05, RenderLoop::previewScale)
                                          : RenderLoop::previewScale;
}

void glide(Rect& r, const Rect& target, double k) {
    r.x += (target.x - r.x) * k;
    r.y += (target.y - r.y) * k;
    r.width += (target.width - r.width) * k;
    r.height += (target.height - r.height) * k;
}

}  // namespace

bool RenderLoop::Signature::looksLike(const Signature& other) const {
    const auto near = [](const Rect& a, const Rect& b, double by) {
        return std::abs(a.x - b.x) <= by && std::abs(a.y - b.y) <= by && std::abs(a.width - b.width) <= by &&
               std::abs(a.height - b.height) <= by;
    };
    return screen == other.screen && camera == other.camera && slots == other.slots && mirror == other.mirror &&
           near(cam, other.cam, unseenViewMove) && near(crop, other.crop, unseenCropMove);
}

RenderLoop::Hooks RenderLoop::systemHooks() {
    Hooks h;
    h.now = [] { return clock::monotonicNow(); };
    h.cursor = []() -> std::optional<Point> {
        const auto p = screen_capture::pointerLocation();
        if (!p) return std::nullopt;
        return Point{p->x, p->y};
    };
    h.toMain = [](std::function<void()> f) {
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, std::move(f), Qt::QueuedConnection);
        else
            f();
    };
    return h;
}

RenderLoop::RenderLoop(Compositor& compositor, ScreenSource& screen, CameraSource& camera, Hooks hooks,
                       Compositor* preview)
    : compositor_(compositor),
      preview_(preview ? *preview : compositor),
      screen_(screen),
      camera_(camera),
      hooks_(std::move(hooks)) {
    if (!hooks_.now) hooks_.now = [] { return clock::monotonicNow(); };
    // The previews' own compositor draws a live camera beside a still screen alone; so does the
    // take's, once the layer under the camera has stayed the same for a frame: at full size
    // a frame composed in full and then kept costs a copy of 8 MB more.
    if (preview && preview != &compositor) {
        preview->keepLayerUnderCamera(true);
        compositor.keepLayerUnderCamera(true, true);
    }
}

RenderLoop::~RenderLoop() { stop(); }

void RenderLoop::start() {
    if (thread_.joinable()) return;
    quit_ = false;
    thread_ = std::thread([this] {
        process::nameThisThread("render loop");
        run();
    });
}

void RenderLoop::stop() {
    if (!thread_.joinable()) return;
    quit_ = true;
    thread_.join();
    // The next start glides from scratch: the first tick snaps to the frame with a 1/60 s step.
    last_ = 0;
    cam_ = Rect{};
}

void RenderLoop::run() {
    double deadline = clock::monotonicNow();
    while (!quit_) {
        tick();
        deadline = nextTick(deadline, clock::monotonicNow(), grid_);
        clock::sleepUntil(deadline);
    }
}

double RenderLoop::nextTick(double due, double now, std::optional<FrameGrid> grid) {
    // Absolute deadlines, so lateness never adds up; a tick that is already past is skipped.
    double next = due + interval;
    if (!grid || grid->fps <= 0) {
        if (next < now) next += std::ceil((now - next) / interval) * interval;
        return next;
    }
    // A picture shows the screen grabbed up to a grab's interval before its tick, and goes
    // into the frame on screen when it was grabbed. Ticking on a clock of its own, where
    // those grabs fell in the take's frames was chance: just after the frames' starts when
    // the capture and the countdown started together, and a change then landed up to a
    // frame after its sound. Three quarters in, the tick shows the grab made half a tick
    // before it (takesPicture puts the grabs there), in the frame whatever the grabs' clock.
    const double base = grid->origin + pickPhase / grid->fps;
    next = base + std::round((next - base) / interval) * interval;
    if (next >= now) return next;
    // A picture's tick missed by one that ran long (a take's first frames are composed whole)
    // comes at once while its frame lasts: it still takes that frame's picture, and shows
    // nothing from after the frame. Skipped, the frame went without.
    const double missed = next + std::floor((now - next) / interval) * interval;  // the last one past
    const double frames = (missed - grid->origin) * grid->fps;
    const bool picks = std::abs(frames - std::floor(frames) - pickPhase) < 1e-6;
    if (picks && missed >= due + interval - 1e-9 && now < grid->origin + std::ceil(frames) / grid->fps) return now;
    return missed + interval;
}

bool RenderLoop::takesPicture(const TakeSink& sink, int fps, double now) {
    const std::optional<double> origin = sink.frameOrigin();
    if (!origin) {
        grid_.reset();
        return fps >= 60 || frame_ % 2 == 0;  // a take gets every other tick at 30
    }
    const FrameGrid grid{*origin, fps};
    if (!grid_ || grid_->origin != grid.origin || grid_->fps != grid.fps) {
        lastPicked_.reset();
        // Grabs half a tick before the picture ticks, time enough for a grab to arrive: at 30
        // frames a second the middle of each frame, so a change lands at most half a frame
        // either side of its sound; at 60 a quarter in, a quarter early to three quarters late.
        // One grab for each of the take's frames: at 30 a second, none between two of them.
        screen_.alignGrabs(grid.origin + pickPhase / fps - interval / 2, fps);
    }
    grid_ = grid;
    // The first tick from the middle of a frame to the middle of the next takes that frame's
    // picture: the one due `pickPhase` into it, or a late tick meant for before it.
    auto frame = static_cast<std::int64_t>(std::floor((now - grid.origin) * fps - 0.5));
    // The take's first tick within its first frame takes that frame's picture, even before the
    // middle: the tick due there may not come in time behind one that composes the take's first
    // frame whole, and the first frame would show a later picture.
    if (!lastPicked_ && now >= grid.origin) frame = std::max<std::int64_t>(frame, 0);
    if (lastPicked_ && frame <= *lastPicked_) return false;
    lastPicked_ = frame;
    return true;
}

void RenderLoop::tick() {
    const double now = hooks_.now();
    const double previous = last_;
    last_ = now;
    const RenderInputs in = inputs.get();
    if (!(in.home.width > 0)) return;  // no capture frame yet
    const double dt = previous == 0 ? interval : std::min(now - previous, maxStep);

    const std::optional<ScreenFrame> screen = screen_.latest.get();
    stepCamera(in, dt, now, screen ? std::optional(screen->rect) : std::nullopt);
    stepCrop(in, dt, now);
    sizeCamera(in);
    live.set(cam_);
    steerCapture(in);
    ++frame_;

    std::shared_ptr<TakeSink> sink;
    if (in.writing) sink = recorder.get();
    if (!sink && grid_ && grid_->fps < 60) {
        // Back to a grab for each tick of the preview, on the same times.
        screen_.alignGrabs(grid_->origin + pickPhase / grid_->fps - interval / 2, 60);
    }
    if (!sink) grid_.reset(), held_.clear();
    if (sink && !takesPicture(*sink, sink->frameRate() > 0 ? sink->frameRate() : in.fps, now)) return;

    const std::optional<CameraFrame> camera = camera_.latest.get();
    ImageView screenView, cameraView;
    if (screen && screen->buffer) screenView = screen->buffer->view();
    if (camera && camera->buffer) cameraView = camera->buffer->view();
    const FrameScene scene{in.slots, cam_, screen ? screen->rect : Rect{}, crop_, in.mirror};
    const PictureVersions versions{screen ? screen->sequence : 0, camera ? camera->sequence : 0};
    if (!in.live) warmed_.reset();
    // Once the pictures the layout shows are at hand (a camera that gives none is not waited for).
    const bool pictures = (!in.slots.screen || screenView.data) && (!in.slots.camera || cameraView.data || !camera);
    if (in.live && !in.recording && pictures && &compositor_ != &preview_ && warmed_ != in.slots) {
        // The take's first frame at full size makes the card shapes, shadows and buffers of its
        // layout, which took a fifth of a second: a gap at the start of every take. Made during
        // the countdown instead, on a frame no one sees.
        warmed_ = in.slots;
        takeComposedLast_ = false;
        Image scratch(canvasWidth, canvasHeight, PixelFormat::bgra8);
        compositor_.compose(scene, screenView.data ? &screenView : nullptr, cameraView.data ? &cameraView : nullptr,
                            1.0, scratch, versions);
    }
    Signature signature{screen ? std::optional(screen->sequence) : std::nullopt,
                        camera ? std::optional(camera->sequence) : std::nullopt,
                        cam_,
                        crop_,
                        in.slots,
                        in.mirror};
    // Nothing new to show; while recording every tick is composed so the movie keeps its rate.
    if (!sink && lastSignature_ && lastSignature_->looksLike(signature)) return;
    lastSignature_ = signature;

    const double preview = previewShare(in);
    Compositor& compositor = sink ? compositor_ : preview_;
    std::shared_ptr<Image> out = sink ? sink->videoBuffer() : compositor.previewBuffer(preview);
    if (!out) return;
    const double scale = out->width() / canvasWidth;
    // A take's buffer comes back from the writer as the loop left it: the frame it held then
    // need not be laid down again where the next one is the same.
    std::optional<std::uint64_t> held;
    if (sink) {
        std::erase_if(held_, [](const auto& h) { return h.first.expired(); });
        const auto same = [&](const auto& h) { return !h.first.owner_before(out) && !out.owner_before(h.first); };
        if (const auto it = std::find_if(held_.begin(), held_.end(), same); it != held_.end()) {
            held = it->second;
            held_.erase(it);
        }
    }
    compositor.compose(scene, screenView.data ? &screenView : nullptr, cameraView.data ? &cameraView : nullptr, scale,
                       *out, versions, held);
    if (sink) held_.emplace_back(out, compositor.lastFrame());
    ++compositions_;
    if (sink) {
        // What differs from the last recorded frame, when the take's compositor made nothing
        // else since.
        if (!takeComposedLast_)
            halfStale_.reset();
        else if (halfStale_)
            halfStale_ = united(*halfStale_, compositor.changed());
        takeComposedLast_ = true;
    } else {
        if (&compositor == &compositor_) takeComposedLast_ = false;
        const pixels::IntRect changed = compositor.changed();
        unsent_ = unsent_ ? united(*unsent_, changed) : changed;
    }
    if (sink) {
        // Stamped with when the newest picture it shows was taken, like the sound beside it; the
        // pictures were read at the start of the tick, however long composing took.
        std::optional<double> newest;
        auto shown = [&](double taken) { newest = newest ? std::max(*newest, taken) : taken; };
        if (in.slots.screen && screenView.data) shown(screen->time);
        if (in.slots.camera && cameraView.data) shown(camera->time);
        // Each frame of the take its own picture, whatever the sources' clocks (PictureClock).
        std::optional<double> frameStart;
        if (grid_ && lastPicked_) frameStart = grid_->origin + static_cast<double>(*lastPicked_) / grid_->fps;
        sink->appendVideo(out, pictureClock_.stamp(newest, now, frameStart));
    }

    if (onFrame && !previewPending_.exchange(true)) {
        std::weak_ptr<bool> alive = alive_;
        // A recorded frame is shown at the preview's size: the interface thread would otherwise
        // copy and scale 8 MB for every frame, beside the encoder.
        std::shared_ptr<const Image> shown = out;
        pixels::IntRect region{0, 0, out->width(), out->height()};
        if (sink) {
            std::tie(shown, region) = previewOf(*out, preview);
        } else {
            // The previews' own frames follow on from each other, not from a recorded frame's.
            if (unsent_ && !sentTakePreview_) region = *unsent_;
            unsent_.reset();
        }
        sentTakePreview_ = sink != nullptr;
        auto show = [this, alive, out = std::move(shown), region] {
            if (alive.expired()) return;
            onFrame(out, region);
            previewPending_ = false;
        };
        if (hooks_.toMain)
            hooks_.toMain(std::move(show));
        else
            show();
    }
    if (hooks_.timed) hooks_.timed(now, hooks_.now());
}

std::pair<std::shared_ptr<const Image>, pixels::IntRect> RenderLoop::previewOf(const Image& frame, double scale) {
    std::shared_ptr<Image> small = preview_.previewBuffer(scale);
    if (!small) return {nullptr, {}};
    // Halved first (scaling down more than twice in one step skips pixels), then scaled.
    const int hw = frame.width() / 2, hh = frame.height() / 2;
    if (!half_ || half_->width() != hw || half_->height() != hh) {
        half_ = std::make_unique<Image>(hw, hh, PixelFormat::bgra8);
        halfStale_.reset();
    }
    // Each 2 x 2 block halves on its own: the blocks the changes touch, from an even corner.
    pixels::IntRect stale{0, 0, 2 * hw, 2 * hh};
    if (halfStale_) {
        const int x0 = std::max(0, halfStale_->x / 2), y0 = std::max(0, halfStale_->y / 2);
        const int x1 = std::min(hw, (halfStale_->x + halfStale_->width + 1) / 2);
        const int y1 = std::min(hh, (halfStale_->y + halfStale_->height + 1) / 2);
        stale = x1 > x0 && y1 > y0 ? pixels::IntRect{2 * x0, 2 * y0, 2 * (x1 - x0), 2 * (y1 - y0)} : pixels::IntRect{};
    }
    // On the take compositor's row workers, idle once its frame is made: done here alone, this
    // scaling held the render loop for several milliseconds of each frame beside the encoder.
    pixels::RowWorkers& workers = compositor_.rowWorkers();
    if (!stale.isEmpty())
        workers.forBands(stale.height / 2, [&](int y0, int y1) {
            pixels::halveRows(frame.view(), {stale.x, 0, stale.width, 2 * hh}, stale.y / 2 + y0, stale.y / 2 + y1,
                              half_->data() + std::ptrdiff_t{4} * (stale.x / 2), half_->stride());
        });
    halfStale_ = pixels::IntRect{};
    // The preview's pixels that the halved ones reach (a bilinear shrink blends neighbours) are
    // scaled again in a preview kept here, which then goes out whole.
    const int sw = small->width(), sh = small->height();
    pixels::IntRect reach{0, 0, sw, sh};
    if (!small_ || small_->width() != sw || small_->height() != sh) {
        small_ = std::make_unique<Image>(sw, sh, PixelFormat::bgra8);
    } else if (stale != pixels::IntRect{0, 0, 2 * hw, 2 * hh}) {
        const double kx = double(sw) / hw, ky = double(sh) / hh;
        const int x0 = std::max(0, static_cast<int>(std::floor(stale.x / 2 * kx)) - 2);
        const int y0 = std::max(0, static_cast<int>(std::floor(stale.y / 2 * ky)) - 2);
        const int x1 = std::min(sw, static_cast<int>(std::ceil((stale.x + stale.width) / 2 * kx)) + 2);
        const int y1 = std::min(sh, static_cast<int>(std::ceil((stale.y + stale.height) / 2 * ky)) + 2);
        reach = stale.isEmpty() ? pixels::IntRect{} : pixels::IntRect{x0, y0, x1 - x0, y1 - y0};
    }
    // Bilinear rows depend on their own output row alone: scaled in bands, they come out the same.
    if (!reach.isEmpty())
        workers.forBands(reach.height, [&](int y0, int y1) {
            pixels::scaleArea(half_->view(), {0, 0, hw, hh}, sw, sh, {reach.x, reach.y + y0, reach.width, y1 - y0},
                              small_->data(), small_->stride());
        });
    workers.forBands(sh, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            std::memcpy(small->row(y), small_->row(y), std::size_t{4} * static_cast<std::size_t>(sw));
    });
    const pixels::IntRect region = sentTakePreview_ && !reach.isEmpty() ? reach : pixels::IntRect{0, 0, sw, sh};
    return {small, region};
}

void RenderLoop::stepCamera(const RenderInputs& in, double dt, double now, std::optional<Rect> captured) {
    if (cam_ == Rect{}) cam_ = in.home;
    Rect target;
    double rate = 0;
    bool snapped = false;
    if (!in.recording) {
        wasRecording_ = false;
        if (in.dragging)
            cam_ = in.home, snapped = true;
        else
            target = in.home, rate = glideRate;
    } else {
        if (!wasRecording_) {
            followCenter_ = centre(in.home);
            followArmed_ = false;
            zoomTarget_ = 1;
            handledClick_ = in.clickTime;  // a click before the take began is never zoomed into
        }
        wasRecording_ = true;
        if (in.dragging) {
            cam_ = in.home;
            snapped = true;
        } else {
            Point c = centre(in.home);
            if (in.follow) {
                c = followCenter_;
                const std::optional<Point> cursor = hooks_.cursor ? hooks_.cursor() : std::nullopt;
                if (cursor) {
                    const Point p{cursor->x - in.displayOrigin.x, cursor->y - in.displayOrigin.y};
                    const bool onDisplay =
                        p.x >= 0 && p.y >= 0 && p.x < in.displaySize.width && p.y < in.displaySize.height;
                    // A pointer on one of our windows or a desktop panel is on its way to a
                    // button or a menu: the view holds.
                    const bool ours = std::any_of(in.ownWindows.begin(), in.ownWindows.end(),
                                                  [&](const Rect& w) { return inside(w, p); });
                    const bool user = in.userArea.isEmpty() || inside(in.userArea, p);
                    if (onDisplay && !ours && inside(cam_, p)) followArmed_ = true;
                    if (onDisplay && !ours && user && followArmed_) {
                        const Rect around = centred(followCenter_, cam_.width, cam_.height);
                        const Rect dead{around.x + deadZoneX * around.width, around.y + deadZoneY * around.height,
                                        around.width * (1 - 2 * deadZoneX), around.height * (1 - 2 * deadZoneY)};
                        // The view moves only when the cursor leaves the dead zone, and then just
                        // far enough to bring the zone's edge to the cursor.
                        if (p.x < dead.minX())
                            c.x = followCenter_.x - (dead.minX() - p.x);
                        else if (p.x > dead.maxX())
                            c.x = followCenter_.x + (p.x - dead.maxX());
                        if (p.y < dead.minY())
                            c.y = followCenter_.y - (dead.minY() - p.y);
                        else if (p.y > dead.maxY())
                            c.y = followCenter_.y + (p.y - dead.maxY());
                        c = centre(centred(c, cam_.width, cam_.height).clamped(in.displaySize));
                    }
                }
            }
            if (!in.clickZoom) {
                zoomTarget_ = 1;
                followCenter_ = c;
            } else {
                if (in.clickTime != handledClick_) {
                    handledClick_ = in.clickTime;
                    zoomTarget_ = clickZoom;
                    c = in.clickPoint;
                }
                if (now - in.clickTime > clickHold) {
                    zoomTarget_ = 1;
                    followCenter_ = c;
                } else {
                    // The zoomed view stays on the click while following keeps tracking the cursor.
                    followCenter_ = c;
                    if (zoomTarget_ < 1) c = in.clickPoint;
                }
            }
            target = centred(c, in.home.width * zoomTarget_, in.home.height * zoomTarget_).clamped(in.displaySize);
            rate = recordingGlideRate;
        }
    }
    // Following keeps the view off our windows: it settles beside them and slides along their
    // edges. Windows already in the view (a panel the user put over the frame, a menu opened
    // there) are left as they are: going round them would make the view jump.
    const bool avoids = in.recording && in.follow && !in.dragging;
    std::vector<Rect> obstacles;
    if (avoids)
        for (const Rect& w : in.ownWindows)
            if (!w.isEmpty() && !meets(w, cam_)) obstacles.push_back(w);
    if (!obstacles.empty()) target = nearestFree(target, obstacles, in.displaySize).value_or(cam_);
    const Rect before = cam_;
    if (!snapped) glide(cam_, target, 1 - std::exp(-rate * dt));
    if (!obstacles.empty()) cam_ = slide(before, cam_, obstacles);
    // A view moving faster than capture follows it would show what no picture holds yet, black
    // along its leading edges: while recording it keeps to the captured area, waiting at its
    // edge until a picture of the area asked for next comes.
    if (in.recording && in.slots.screen && captured && !contains(*captured, cam_) && cam_.width <= captured->width &&
        cam_.height <= captured->height) {
        cam_.x = std::clamp(cam_.x, captured->minX(), captured->maxX() - cam_.width);
        cam_.y = std::clamp(cam_.y, captured->minY(), captured->maxY() - cam_.height);
    }
    // The shown area always has the screen slot's shape.
    const Point c = centre(cam_);
    cam_ = centred(c, cam_.height * in.aspect, cam_.height).clamped(in.displaySize);
}

void RenderLoop::stepCrop(const RenderInputs& in, double dt, double now) {
    if (!in.slots.camera || in.slots.camera->isEmpty()) return;
    const std::optional<CameraFrame> picture = camera_.latest.get();
    if (!picture || !picture->buffer) return;
    const double W = picture->buffer->width(), H = picture->buffer->height();
    const double a = in.slots.camera->width / in.slots.camera->height;
    std::optional<Rect> face;
    if (const auto seen = camera_.face.get(); seen && now - seen->time < faceFresh) face = seen->box;
    const Rect target = (W < 1 || H < 1) ? Rect{0, 0, 1, 1} : Geometry::cameraCrop(in.slots, W, H, face);
    const double shape = (crop_.width * W) / std::max(crop_.height * H, 1.0);
    // A new layout or camera: snap to the new shape instead of gliding through wrong ones.
    if (std::abs(shape - a) > cropSnap * a)
        crop_ = target;
    else
        glide(crop_, target, 1 - std::exp(-cropRate * dt));
}

void RenderLoop::sizeCamera(const RenderInputs& in) {
    // From the countdown on, a take's frames show the camera at full size. Before its first
    // picture, or while no card shows it, halved: reduced further, a camera's first picture
    // could show for a moment blurred where the preview needs more of it.
    int reduction = in.live ? 1 : 2;
    const std::optional<CameraFrame> picture = in.live ? std::nullopt : camera_.latest.get();
    if (picture && picture->buffer && in.slots.camera && !in.slots.camera->isEmpty() && crop_.width > 0 &&
        crop_.height > 0) {
        const int at = std::max(picture->reduction, 1);
        const double W = picture->buffer->width() * double(at), H = picture->buffer->height() * double(at);
        const double shown = previewShare(in);
        // The preview's pixels across the camera slot per pixel of the camera's own picture.
        const double need = std::max(in.slots.camera->width * shown / std::max(crop_.width * W, 1.0),
                                     in.slots.camera->height * shown / std::max(crop_.height * H, 1.0));
        reduction = 1;
        while (reduction < maxReduction && need * 2 * reduction <= reduceUpTo) reduction *= 2;
        if (at > reduction && at <= maxReduction && need * at <= reducedKeptTo) reduction = at;
    }
    camera_.reduce(reduction);
}

void RenderLoop::steerCapture(const RenderInputs& in) {
    if (!in.slots.screen) return;
    const std::optional<ScreenSource::Requested> req = screen_.requested.get();
    if (!req) return;
    const Rect wanted = grown(cam_, 0.06 * cam_.width, 0.06 * cam_.height).intersected(in.displaySize);
    const Rect asked = grown(cam_, 0.45 * cam_.width, 0.25 * cam_.height).intersected(in.displaySize);
    const bool covered = contains(grown(req->rect, 1, 1), wanted);
    const bool tooLarge =
        !in.dragging && (req->rect.width > 1.5 * asked.width || req->rect.height > 1.5 * asked.height);
    if (in.live != req->native || !covered || tooLarge) screen_.request(asked, in.live);
}

}  // namespace tavo::app
