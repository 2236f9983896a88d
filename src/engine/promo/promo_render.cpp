#include "engine/promo/promo_render.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/promo/film/film_look.h"
#include "engine/promo/promo_failure.h"
#include "engine/promo/score.h"
#include "engine/promo/sound/voice_mix.h"
#include "engine/promo/studio/studio_look.h"
#include "engine/render/audio.h"
#include "engine/render/movie_writing.h"
#include "engine/render/picture_source.h"
#include "engine/render/timeline.h"
#include "engine/render/voice.h"
#include "platform/engine_events/engine_events.h"
#include "platform/image/picture_file.h"
#include "platform/media/media.h"
#include "platform/memory/heap.h"
#include "platform/pixels/pixels.h"
#include "platform/text/format.h"

namespace tavo::Promo {

namespace {

constexpr double kAfterTalk = 4.4;         // the close and the end card follow the talk this long
constexpr double kPosterTime = 0.02;       // the creator's picture shown on the title card
constexpr double kFrameAllowance = 0.004;  // a frame starting this little after a time shows at it
constexpr std::int64_t kBitRate = 14'000'000;

template <class L>
class Held final : public Look {
public:
    template <class... A>
    explicit Held(A&&... args) : look_(std::forward<A>(args)...) {}
    const Script& script() const override { return look_.script(); }
    void frame(double t, const ImageView* video, Image& out) override { look_.frame(t, video, out); }
    std::unique_ptr<Look> sibling() const override {
        if constexpr (requires { typename L::Sibling; })
            return std::make_unique<Held<L>>(look_, typename L::Sibling{});
        else
            return nullptr;
    }

private:
    L look_;
};

// A look used by one thread at a time but owned with others: the picture pass lends it to a
// drawing thread, and the cover is drawn with it once the pass is over.
class Shared final : public Look {
public:
    explicit Shared(std::shared_ptr<Look> look) : look_(std::move(look)) {}
    const Script& script() const override { return look_->script(); }
    void frame(double t, const ImageView* video, Image& out) override { look_->frame(t, video, out); }

private:
    std::shared_ptr<Look> look_;
};

ImageView viewOf(const media::Frame& f) {
    return ImageView{f.width, f.height, f.stride, tavo::PixelFormat::bgra8, f.pixels.data()};
}

Image copyOf(const media::Frame& f) { return Image::copyOf(viewOf(f)); }

// The film's stereo sound on its way to the writer, which is given it as the pictures go and keeps
// only what it has not encoded yet. It is held in pieces of 3 s, each a block of its own (over a
// megabyte, so the allocator maps it apart and gives it back when freed) let go once given: the
// sound held shrinks as the film is drawn, instead of staying whole in the writer to the end.
class SoundOnTheWay {
public:
    static constexpr std::size_t kRate = 48000, kPiece = 3 * kRate;

    // Takes the interleaved samples, leaving `stereo` empty; an odd last value is dropped.
    explicit SoundOnTheWay(std::vector<float>& stereo) {
        const std::size_t frames = stereo.size() / 2;
        for (std::size_t at = 0; at < frames; at += kPiece) {
            const std::size_t n = std::min(kPiece, frames - at);
            pieces_.emplace_back(stereo.begin() + static_cast<std::ptrdiff_t>(2 * at),
                                 stereo.begin() + static_cast<std::ptrdiff_t>(2 * (at + n)));
        }
        std::vector<float>().swap(stereo);
    }

    // Gives the writer the sound up to frame `upTo`, or all that is left.
    void giveUpTo(media::MovieWriter& writer, std::size_t upTo) {
        while (!pieces_.empty() && given_ < upTo) {
            const std::vector<float>& piece = pieces_.front();
            const std::size_t frames = piece.size() / 2, start = given_ - taken_;
            const std::size_t n = std::min(frames - start, upTo - given_);
            writer.appendAudio(0, piece.data() + 2 * start, n);
            given_ += n;
            if (start + n == frames) {
                taken_ += frames;
                pieces_.pop_front();
            }
        }
    }

private:
    std::deque<std::vector<float>> pieces_;
    std::size_t given_ = 0;  // frames given to the writer
    std::size_t taken_ = 0;  // frames of the pieces let go
};

// The timeline frame showing at a talk time.
std::int64_t reelIndex(const Renderer::Timeline& timeline, double talkTime) {
    const auto last = std::max<std::int64_t>(timeline.frames() - 1, 0);
    const auto index = static_cast<std::int64_t>(std::floor((talkTime + kFrameAllowance) * timeline.fps));
    return std::clamp<std::int64_t>(index, 0, last);
}

}  // namespace

std::string lookName(const Brand& brand) { return brand.look && *brand.look == "studio" ? "studio" : "film"; }

bool hasLook(const std::string& name) { return name == "film" || name == "studio"; }

std::string chosenLook(const Brand& brand) {
    const std::string asked = lookName(brand);
    return hasLook(asked) ? asked : "film";
}

std::unique_ptr<Look> makeLook(const std::string& name, const Script& script, const PromoCopy& copy, const Brand& brand,
                               const FilmChrome::ClockReading& clock) {
    if (name == "film") return std::make_unique<Held<Film>>(script, copy, brand, clock);
    if (name == "studio") return std::make_unique<Held<Studio>>(script, copy, brand);
    throw Failure("no look named " + name);
}

double exactRate(double fps) {
    for (const double whole : {24.0, 30.0, 60.0}) {
        const double broadcast = whole * 1000.0 / 1001.0;
        if (std::abs(fps - broadcast) < 0.005) return broadcast;
    }
    return fps;
}

std::int64_t filmFrames(const Script::Times& times, double fps) {
    return static_cast<std::int64_t>(Renderer::nearest((times.talkEnd + kAfterTalk) * fps));
}

double coverTime(double talk) { return std::min(talk * 0.5, 1.2); }

std::filesystem::path coverPath(const std::filesystem::path& film) { return engine_events::coverFile(film); }

namespace PicturePass {

Picture::Picture(std::shared_ptr<const Image> image) {
    if (!image) return;
    view_ = image->view();
    holder_ = std::move(image);
}

Picture::Picture(std::shared_ptr<const media::Frame> frame) {
    if (!frame) return;
    view_ = viewOf(*frame);
    holder_ = std::move(frame);
}

namespace {

// What the reading thread, the drawing threads and the encoding caller share. Threads that are
// left behind after a stall keep it alive themselves.
struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<std::int64_t, Picture>> jobs;  // read, not yet drawn
    std::map<std::int64_t, Image> done;                 // drawn, not yet encoded
    std::vector<Image> spare;
    std::int64_t consumed = 0;  // frames handed to the sink
    bool readAll = false;
    bool stop = false;
    std::exception_ptr error;

    void fail(std::exception_ptr e) {
        std::lock_guard lock(mutex);
        if (!error) error = e;
        stop = true;
        changed.notify_all();
    }
};

}  // namespace

void run(const LookMaker& looks, std::int64_t frames, double fps, const Source& source, const Sink& sink,
         const Options& options) {
    if (frames <= 0) return;
    const int workers = options.workers > 0 ? options.workers : std::clamp(pixels::usableCores() / 2, 1, 4);
    // Frames in flight (read, drawing or drawn) are bounded, so memory stays flat on a long film;
    // a frame is drawn only once at most `canvases` frames are drawing or waiting for the sink,
    // so finished pictures (some 8 MB each) number one more than the drawing threads. The take is
    // read as far ahead as those canvases (and `readAhead` more): the frame after the one a thread
    // draws is read while the sink takes the one before, and each frame read further ahead holds
    // one more take picture of some 8 MB.
    const std::int64_t canvases = workers + 1;
    const std::int64_t ring = canvases + std::max(options.readAhead, 0);
    auto shared = std::make_shared<Shared>();
    auto readFrom = std::make_shared<Source>(source);
    auto makeLook = std::make_shared<LookMaker>(looks);

    std::vector<std::thread> threads;
    threads.emplace_back([shared, readFrom, frames, ring] {
        try {
            for (std::int64_t i = 0; i < frames; ++i) {
                {
                    std::unique_lock lock(shared->mutex);
                    shared->changed.wait(lock, [&] { return shared->stop || i < shared->consumed + ring; });
                    if (shared->stop) return;
                }
                Picture picture = (*readFrom)(i);
                std::lock_guard lock(shared->mutex);
                shared->jobs.emplace_back(i, std::move(picture));
                shared->changed.notify_all();
            }
            std::lock_guard lock(shared->mutex);
            shared->readAll = true;
            shared->changed.notify_all();
        } catch (...) {
            shared->fail(std::current_exception());
        }
    });
    for (int w = 0; w < workers; ++w) {
        threads.emplace_back([shared, makeLook, fps, canvases] {
            try {
                std::unique_ptr<Look> look = (*makeLook)();
                for (;;) {
                    std::pair<std::int64_t, Picture> job;
                    Image out;
                    {
                        std::unique_lock lock(shared->mutex);
                        shared->changed.wait(lock, [&] {
                            return shared->stop ||
                                   (!shared->jobs.empty() &&
                                    shared->jobs.front().first < shared->consumed + canvases) ||
                                   (shared->jobs.empty() && shared->readAll);
                        });
                        if (shared->stop || shared->jobs.empty()) return;
                        job = std::move(shared->jobs.front());
                        shared->jobs.pop_front();
                        if (!shared->spare.empty()) {
                            out = std::move(shared->spare.back());
                            shared->spare.pop_back();
                        }
                    }
                    look->frame(static_cast<double>(job.first) / fps, job.second ? &job.second.view() : nullptr, out);
                    job.second = nullptr;  // the decoder may make a later picture in it now
                    std::lock_guard lock(shared->mutex);
                    shared->done.emplace(job.first, std::move(out));
                    shared->changed.notify_all();
                }
            } catch (...) {
                shared->fail(std::current_exception());
            }
        });
    }

    bool stalled = false;
    auto finish = [&] {
        {
            std::lock_guard lock(shared->mutex);
            shared->stop = true;
            shared->changed.notify_all();
        }
        for (std::thread& t : threads) {
            // A thread stuck in a decoder would never join: it is left to end with the process.
            if (stalled)
                t.detach();
            else if (t.joinable())
                t.join();
        }
    };
    try {
        const auto second = std::max<std::int64_t>(1, static_cast<std::int64_t>(fps));
        const auto patience = std::chrono::duration<double>(options.stallSeconds);
        for (std::int64_t k = 0; k < frames; ++k) {
            if (options.progress && *options.progress && k % second == 0)
                (*options.progress)(static_cast<double>(k) / static_cast<double>(frames));
            Image frame;
            {
                std::unique_lock lock(shared->mutex);
                const bool ready = shared->changed.wait_for(
                    lock, patience, [&] { return shared->error || shared->done.count(k) != 0; });
                if (shared->error) std::rethrow_exception(shared->error);
                if (!ready) {
                    stalled = true;
                    throw Failure(text::format("the picture stalled: no frame for %g s", options.stallSeconds));
                }
                auto it = shared->done.find(k);
                frame = std::move(it->second);
                shared->done.erase(it);
            }
            sink(k, frame);
            std::lock_guard lock(shared->mutex);
            shared->spare.push_back(std::move(frame));
            shared->consumed = k + 1;
            shared->changed.notify_all();
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

}  // namespace PicturePass

struct TimedFrames::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<double> asked;
    bool answered = false;
    std::shared_ptr<const Image> answer;
    std::exception_ptr error;
    bool stop = false;
    std::thread thread;
};

TimedFrames::TimedFrames(Read read, double patienceSeconds)
    : state_(std::make_shared<State>()), patience_(patienceSeconds) {
    state_->thread = std::thread([state = state_, read = std::move(read)] {
        for (;;) {
            double time = 0;
            {
                std::unique_lock lock(state->mutex);
                state->changed.wait(lock, [&] { return state->stop || state->asked.has_value(); });
                if (state->stop) return;
                time = *state->asked;
                state->asked.reset();
            }
            std::shared_ptr<const Image> picture;
            std::exception_ptr error;
            try {
                picture = read(time);
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard lock(state->mutex);
            state->answer = std::move(picture);
            state->error = error;
            state->answered = true;
            state->changed.notify_all();
        }
    });
}

TimedFrames::~TimedFrames() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stop = true;
        state_->changed.notify_all();
    }
    // A thread stuck in a decoder would never join: it ends with the process.
    if (stalled_)
        state_->thread.detach();
    else
        state_->thread.join();
}

std::shared_ptr<const Image> TimedFrames::at(double time) {
    if (stalled_) throw Failure(text::format("the picture stalled: no frame for %g s", patience_));
    std::unique_lock lock(state_->mutex);
    state_->asked = time;
    state_->answered = false;
    state_->changed.notify_all();
    if (!state_->changed.wait_for(lock, std::chrono::duration<double>(patience_), [&] { return state_->answered; })) {
        stalled_ = true;
        throw Failure(text::format("the picture stalled: no frame for %g s", patience_));
    }
    if (state_->error) std::rethrow_exception(std::exchange(state_->error, nullptr));
    return std::move(state_->answer);
}

Output render(const Edit& edit, const TakeMap& take, const std::filesystem::path& video, const PromoCopy& copy,
              const Plan& plan, const Brand& brand, const std::optional<FaceOptions>& face,
              const std::filesystem::path& to, const std::function<void(double)>& progress,
              const RenderOptions& options) {
    const std::string path = video.string();
    const media::MovieInfo info = media::probe(path, true);
    if (info.video.empty()) throw Failure(video.filename().string() + " has no video");
    const double fps = exactRate(edit.fps > 0 && std::isfinite(edit.fps) ? edit.fps : 30.0);
    Edit onGrid = edit;
    onGrid.fps = fps;
    const Renderer::Timeline timeline(onGrid, info.duration, info.video.front().minFrameDuration);

    std::vector<float> voice = Renderer::Voice::read(timeline, path, 1);

    Script script(onGrid, take, copy, plan);
    script.faceTops = faceTops(script, takeFaceBoxes(timeline, path));

    const std::string name = chosenLook(brand);
    const FilmChrome::ClockReading clock = options.clock ? *options.clock : FilmChrome::localNow();
    // The first look is made here so that a look that cannot be made fails before any file; one
    // drawing thread borrows it (a look takes a while to make), and the cover is drawn with it.
    const std::shared_ptr<Look> coverLook = makeLook(name, script, copy, brand, clock);

    Score::Cues cues;
    cues.length = script.times.talkEnd + kAfterTalk;
    cues.talkStart = script.times.talkStart;
    cues.talkEnd = script.times.talkEnd;
    cues.outro = script.times.talkEnd + 0.8;
    for (const Script::Note& n : script.notes) cues.notes.push_back(n.start);
    cues.payoff = script.payoff;
    cues.studio = name == "studio";
    std::vector<float> sound;
    const double bpm = [&] {
        const Score::Bed bed = Score::compose(cues);
        sound = mix(voice, script.times.talkStart, bed.pcm);
        return bed.bpm;
    }();
    std::vector<float>().swap(voice);

    // Without the face finish the take is read one picture per film frame at the pace of the
    // drawing, and a decoder of one thread keeps up, where each more thread holds decoded pictures
    // of its own. The finish works on the reading thread: its decoder keeps its threads, so that
    // decoding goes on beside the finish.
    media::ReadOptions paced;
    if (!face) paced.threads = 1;

    // The take's pictures in talk time, read forward.
    struct Reading {
        Renderer::PictureSource pictures;
        const Renderer::Timeline* timeline;
        std::shared_ptr<const Image> at(double talkTime) {
            const media::Frame* f = pictures.frame(reelIndex(*timeline, talkTime));
            return f ? std::make_shared<const Image>(copyOf(*f)) : nullptr;
        }
        // The decoder's own frame at a talk time, held by whoever draws it: no copy is made.
        PicturePass::Picture sharedAt(double talkTime) { return pictures.share(reelIndex(*timeline, talkTime)); }
        // The picture at a talk time finished by the face pass straight from the decoder's frame:
        // no copy of it is made first.
        std::shared_ptr<const Image> finishedAt(FacePass& pass, double talkTime) {
            const media::Frame* f = pictures.frame(reelIndex(*timeline, talkTime));
            return f ? std::make_shared<const Image>(pass.apply(viewOf(*f), talkTime)) : nullptr;
        }
    };

    std::shared_ptr<FacePass> pass;
    if (face) {
        // Each analysing thread reads the take with its own decoder.
        auto analysisTimeline = std::make_shared<Renderer::Timeline>(timeline);
        const double patience = options.stallSeconds;
        const FacePass::FrameReaders readers = [path, analysisTimeline, patience]() -> FacePass::Frames {
            auto reading = std::make_shared<Reading>(
                Reading{Renderer::PictureSource(path, *analysisTimeline), analysisTimeline.get()});
            auto analysis = std::make_shared<TimedFrames>(
                [reading, analysisTimeline](double t) { return reading->at(t); }, patience);
            return [analysis](double t) { return analysis->at(t); };
        };
        std::vector<double> cuts;
        for (const Clip& c : onGrid.picture) cuts.push_back(c.at);
        const std::function<void(double)> analysed = [&](double v) {
            if (progress) progress(0.2 * v);
        };
        const int threads = options.workers > 0 ? options.workers : std::clamp(pixels::usableCores(), 1, 2);
        pass = std::make_shared<FacePass>(FacePass::analyse(readers, threads, script.talk, fps, cuts, *face, analysed));
    }

    const std::int64_t frames = filmFrames(script.times, fps);
    media::WriterSettings settings = Renderer::Writer::settings(1080, 1920, fps);
    settings.video.bitRate = kBitRate;
    settings.video.keyFrameInterval = std::max(1, static_cast<int>(2 * fps));
    // Built under a private name beside the film; an earlier film stays until this one is whole.
    // Let go once finished: the encoder's pictures are not held while the cover is drawn.
    auto writer = std::make_unique<media::MovieWriter>(to.string(), settings);
    SoundOnTheWay soundLeft(sound);
    // What the face analysis (its threads' decoders and detectors) freed goes back to the system
    // before the pictures are drawn, and so do the pictures the look drew only on the way to its
    // layers (a shadow's shape, the corners' mask: sizes no frame asks for again, which the
    // pictures' store would otherwise keep to the end).
    Image::releaseKept();
    memory::releaseFree();

    {
        // Owned by the reading thread too: it may outlive this call when it stalls.
        auto reading = std::make_shared<Reading>(Reading{Renderer::PictureSource(path, timeline, paced), &timeline});
        auto timelineCopy = std::make_shared<Renderer::Timeline>(timeline);
        reading->timeline = timelineCopy.get();
        const Script::Times times = script.times;
        const double talk = script.talk;
        auto held = std::make_shared<PicturePass::Picture>();
        auto poster = std::make_shared<PicturePass::Picture>();
        bool posterRead = false;
        const PicturePass::Source source = [reading, timelineCopy, pass, held, poster, posterRead, times, talk,
                                            fps](std::int64_t i) mutable -> PicturePass::Picture {
            auto read = [&](double at) -> PicturePass::Picture {
                if (pass) return reading->finishedAt(*pass, at);
                return reading->sharedAt(at);
            };
            if (!posterRead) {
                posterRead = true;
                *poster = read(kPosterTime);
                *held = *poster;
            }
            const double s = static_cast<double>(i) / fps - times.talkStart;
            if (s <= 0) return *poster;
            *poster = nullptr;  // frames are asked for in order: the title card is over
            if (s >= talk) return *held;
            *held = read(s);
            return *held;
        };
        const std::function<void(double)> drawn = [&](double v) {
            if (progress) progress(pass ? 0.2 + 0.8 * v : v);
        };
        PicturePass::Options passOptions;
        // With the face finish the reading thread finishes each picture, the slowest step of the
        // film: a drawing thread per core and a picture read ahead keep it going (with fewer, the
        // film takes some 10 % longer on two cores).
        passOptions.workers = options.workers > 0 ? options.workers
                              : pass              ? std::clamp(pixels::usableCores(), 1, 4)
                                                  : 0;
        passOptions.readAhead = pass ? 1 : 0;
        passOptions.stallSeconds = options.stallSeconds;
        passOptions.progress = &drawn;
        std::int64_t appended = 0;
        auto lent = std::make_shared<std::atomic<bool>>(false);
        // Copies: a thread left behind by a stall may still make its look after this call.
        const LookMaker looks = [name, script, copy, brand, clock, coverLook, lent]() -> std::unique_ptr<Look> {
            if (!lent->exchange(true)) return std::make_unique<Shared>(coverLook);
            if (auto sibling = coverLook->sibling()) return sibling;
            return makeLook(name, script, copy, brand, clock);
        };
        PicturePass::run(
            looks, frames, fps, source,
            [&](std::int64_t k, const Image& frame) {
                writer->appendVideo(frame.data(), static_cast<int>(frame.stride()), static_cast<double>(k) / fps);
                // The sound follows the pictures, up to the end of each frame.
                soundLeft.giveUpTo(*writer, static_cast<std::size_t>(
                                                std::llround(static_cast<double>(k + 1) / fps * SoundOnTheWay::kRate)));
                ++appended;
            },
            passOptions);
        if (appended != frames) throw Failure("the film has no picture");
    }
    soundLeft.giveUpTo(*writer, std::numeric_limits<std::size_t>::max());
    writer->finish();
    writer.reset();
    // A film must never be reported made without its pictures.
    const media::MovieInfo made = media::probe(to.string());
    if (made.video.empty()) throw Failure("the film has no picture");

    // The cover: the creator a moment into the talk, drawn by the look.
    const std::filesystem::path cover = coverPath(to);
    const double c = coverTime(script.talk);
    std::optional<Image> still;
    try {
        if (const auto picture = timeline.picture(reelIndex(timeline, c))) {
            media::FrameGrabber grabber(path);
            const media::Frame f = grabber.grab(picture->source);
            still = pass ? pass->apply(viewOf(f), c) : copyOf(f);
        }
    } catch (const std::exception&) {
        still.reset();  // the cover is drawn without the creator
    }
    Image canvas;
    const ImageView stillView = still ? still->view() : ImageView{};
    coverLook->frame(script.times.talkStart + c, still ? &stillView : nullptr, canvas);
    writeJPEG(canvas.view(), cover, 0.9);

    return Output{to, cover, script.times.talkEnd + kAfterTalk, bpm};
}

}  // namespace tavo::Promo
