#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include <immintrin.h>
#include <sys/mman.h>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include "platform/media/muxing.h"
#include "platform/process/process.h"

namespace tavo::media {

using namespace detail;

namespace {

constexpr AVRational kVideoTimeBase{1, 60000};  // exact for 24, 25, 30, 50, 60 and 29.97 fps
constexpr double kAudioLead = 0.5;              // seconds of sound encoded ahead of the picture
// Converted pictures kept for the next ones; more are made while the encoder is behind and let go
// once it has caught up.
constexpr std::size_t kKeptFrames = 4;

// BGRA rows [row0, row1) (row0 even) to limited-range BT.709 4:2:0, matching the tags the stream
// carries. libyuv's ARGBToI420 uses BT.601 weights, which tagged as BT.709 would shift every
// colour (pure green comes back 15 % darker), so this conversion is done here. Chroma is taken
// from the mean of each 2x2 block. Coefficients are the BT.709 ones scaled to 219/224 levels,
// in 16-bit fixed point.
// Luma of four BGRA pixels (16 bytes), with the coefficients halved so that they fit the 16-bit
// multiply (all are even, so the result is the same).
inline __m128i lumaOf4(__m128i px, __m128i weights, __m128i zero) {
    const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi8(px, zero), weights);  // b·YB + g·YG, r·YR, ...
    const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi8(px, zero), weights);
    const __m128i sumLo = _mm_add_epi32(lo, _mm_srli_epi64(lo, 32));  // lanes 0 and 2
    const __m128i sumHi = _mm_add_epi32(hi, _mm_srli_epi64(hi, 32));
    const __m128i four = _mm_unpacklo_epi64(_mm_shuffle_epi32(sumLo, _MM_SHUFFLE(3, 1, 2, 0)),
                                            _mm_shuffle_epi32(sumHi, _MM_SHUFFLE(3, 1, 2, 0)));
    return _mm_srai_epi32(_mm_add_epi32(four, _mm_set1_epi32((16 << 15) + (1 << 14))), 15);
}

// One chroma value of two 2 × 2 blocks whose channel sums are in `sums` (B G R A, B G R A).
inline __m128i chromaOf2(__m128i sums, __m128i weights) {
    const __m128i m = _mm_madd_epi16(sums, weights);
    const __m128i s = _mm_add_epi32(m, _mm_srli_epi64(m, 32));  // lanes 0 and 2
    return _mm_srai_epi32(_mm_add_epi32(s, _mm_set1_epi32((128 << 18) + (1 << 17))), 18);
}

// BGRA rows [row0, row1) (row0 even) to limited-range BT.709 4:2:0, matching the tags the stream
// carries. libyuv's ARGBToI420 uses BT.601 weights, which tagged as BT.709 would shift every
// colour (pure green comes back 15 % darker), so this conversion is done here. Chroma is taken
// from the mean of each 2x2 block. Coefficients are the BT.709 ones scaled to 219/224 levels,
// in 16-bit fixed point. Sixteen pixels at a time, the rest one by one, with the same results.
// The same sums eight pixels to a register, for processors with AVX2: the rows' leading pixels
// in steps of 32 (luma) and 16 (chroma); the rest are left to the 128-bit loops. Returns how many
// pixels of the row were done.
__attribute__((target("avx2"))) int lumaRowWide(const uint8_t* row, uint8_t* y, int w, __m128i weights) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i yw = _mm256_broadcastsi128_si256(weights);
    const __m256i round = _mm256_set1_epi32((16 << 15) + (1 << 14));
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    // Eight pixels in, their eight luma values as 32-bit lanes in order.
    auto eight = [&](const uint8_t* p) __attribute__((target("avx2"))) {
        const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi8(px, zero), yw);  // px 0, 1 | 4, 5
        const __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi8(px, zero), yw);  // px 2, 3 | 6, 7
        return _mm256_srai_epi32(_mm256_add_epi32(_mm256_hadd_epi32(lo, hi), round), 15);
    };
    const int wide = w & ~31;
    for (int x = 0; x < wide; x += 32) {
        const uint8_t* p = row + 4 * x;
        const __m256i ab = _mm256_packs_epi32(eight(p), eight(p + 32));       // 0-3 8-11 | 4-7 12-15
        const __m256i cd = _mm256_packs_epi32(eight(p + 64), eight(p + 96));  // 16-19 24-27 | 20-23 28-31
        const __m256i bytes = _mm256_packus_epi16(ab, cd);                    // 0-3 8-11 16-19 24-27 | 4-7 ...
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y + x), _mm256_permutevar8x32_epi32(bytes, order));
    }
    return wide;
}

__attribute__((target("avx2"))) int chromaRowsWide(const uint8_t* a, const uint8_t* b, uint8_t* u, uint8_t* v, int w,
                                                   __m128i uWeights, __m128i vWeights) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i uw = _mm256_broadcastsi128_si256(uWeights), vw = _mm256_broadcastsi128_si256(vWeights);
    const __m256i round = _mm256_set1_epi32((128 << 18) + (1 << 17));
    const __m256i order = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
    // The sums of four 2x2 blocks (eight pixels of each row), block by block.
    auto sums = [&](const uint8_t* pa, const uint8_t* pb) __attribute__((target("avx2"))) {
        const __m256i ra = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pa));
        const __m256i rb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pb));
        const __m256i lo = _mm256_add_epi16(_mm256_unpacklo_epi8(ra, zero), _mm256_unpacklo_epi8(rb, zero));
        const __m256i hi = _mm256_add_epi16(_mm256_unpackhi_epi8(ra, zero), _mm256_unpackhi_epi8(rb, zero));
        return _mm256_unpacklo_epi64(_mm256_add_epi16(lo, _mm256_srli_si256(lo, 8)),
                                     _mm256_add_epi16(hi, _mm256_srli_si256(hi, 8)));
    };
    auto chroma = [&](__m256i s0, __m256i s1, __m256i weights, uint8_t * to) __attribute__((target("avx2"))) {
        const __m256i c = _mm256_hadd_epi32(_mm256_madd_epi16(s0, weights), _mm256_madd_epi16(s1, weights));
        const __m256i inOrder = _mm256_permutevar8x32_epi32(_mm256_srai_epi32(_mm256_add_epi32(c, round), 18), order);
        const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(inOrder, inOrder), zero);
        const std::uint32_t first = static_cast<std::uint32_t>(_mm256_cvtsi256_si32(packed));
        const std::uint32_t second = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm256_extracti128_si256(packed, 1)));
        std::memcpy(to, &first, 4);
        std::memcpy(to + 4, &second, 4);
    };
    const int wide = w & ~15;
    for (int x = 0; x < wide; x += 16) {
        const __m256i s0 = sums(a + 4 * x, b + 4 * x), s1 = sums(a + 4 * x + 32, b + 4 * x + 32);
        chroma(s0, s1, uw, u + x / 2);
        chroma(s0, s1, vw, v + x / 2);
    }
    return wide;
}

void bgraToI420(const uint8_t* src, int stride, int w, int h, AVFrame* out, int row0, int row1) {
    constexpr int32_t YR = 11966, YG = 40254, YB = 4064;
    constexpr int32_t UR = -6596, UG = -22188, UB = 28784;
    constexpr int32_t VR = 28784, VG = -26145, VB = -2639;
    const __m128i zero = _mm_setzero_si128();
    const __m128i yw = _mm_setr_epi16(YB / 2, YG / 2, YR / 2, 0, YB / 2, YG / 2, YR / 2, 0);
    const __m128i uw = _mm_setr_epi16(UB, UG, UR, 0, UB, UG, UR, 0);
    const __m128i vw = _mm_setr_epi16(VB, VG, VR, 0, VB, VG, VR, 0);
    const int cw = (w + 1) / 2;
    const int wide = w & ~15;  // pixels done sixteen at a time
    static const bool avx2 = __builtin_cpu_supports("avx2");
    auto lumaRow = [&](const uint8_t* row, uint8_t* y) {
        for (int x = avx2 ? lumaRowWide(row, y, w, yw) : 0; x < wide; x += 16) {
            const __m128i* p = reinterpret_cast<const __m128i*>(row + 4 * x);
            const __m128i a = lumaOf4(_mm_loadu_si128(p), yw, zero), b = lumaOf4(_mm_loadu_si128(p + 1), yw, zero);
            const __m128i c = lumaOf4(_mm_loadu_si128(p + 2), yw, zero), d = lumaOf4(_mm_loadu_si128(p + 3), yw, zero);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(y + x),
                             _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d)));
        }
        for (int x = wide; x < w; ++x) {
            const uint8_t* p = row + 4 * x;
            y[x] = static_cast<uint8_t>((YB * p[0] + YG * p[1] + YR * p[2] + (16 << 16) + 32768) >> 16);
        }
    };
    for (int y = row0; y < row1; y += 2) {
        const uint8_t* a = src + static_cast<std::ptrdiff_t>(y) * stride;
        const uint8_t* b = y + 1 < h ? a + stride : a;
        uint8_t* ya = out->data[0] + static_cast<std::ptrdiff_t>(y) * out->linesize[0];
        uint8_t* u = out->data[1] + static_cast<std::ptrdiff_t>(y / 2) * out->linesize[1];
        uint8_t* v = out->data[2] + static_cast<std::ptrdiff_t>(y / 2) * out->linesize[2];
        lumaRow(a, ya);
        if (y + 1 < h) lumaRow(b, ya + out->linesize[0]);
        // Four pixels of each row make two blocks: their sums, then both chroma values.
        for (int x = avx2 ? chromaRowsWide(a, b, u, v, w, uw, vw) : 0; x < wide; x += 4) {
            const __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 4 * x));
            const __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 4 * x));
            const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(pa, zero), _mm_unpacklo_epi8(pb, zero));  // px 0, 1
            const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(pa, zero), _mm_unpackhi_epi8(pb, zero));  // px 2, 3
            const __m128i sums =
                _mm_unpacklo_epi64(_mm_add_epi16(lo, _mm_srli_si128(lo, 8)), _mm_add_epi16(hi, _mm_srli_si128(hi, 8)));
            const __m128i cu = chromaOf2(sums, uw), cv = chromaOf2(sums, vw);
            u[x / 2] = static_cast<uint8_t>(_mm_cvtsi128_si32(cu));
            u[x / 2 + 1] = static_cast<uint8_t>(_mm_cvtsi128_si32(_mm_srli_si128(cu, 8)));
            v[x / 2] = static_cast<uint8_t>(_mm_cvtsi128_si32(cv));
            v[x / 2 + 1] = static_cast<uint8_t>(_mm_cvtsi128_si32(_mm_srli_si128(cv, 8)));
        }
        for (int c = wide / 2; c < cw; ++c) {
            int x0 = 2 * c, x1 = std::min(2 * c + 1, w - 1);
            const uint8_t *p = a + 4 * x0, *q = a + 4 * x1, *r = b + 4 * x0, *s = b + 4 * x1;
            int32_t bs = p[0] + q[0] + r[0] + s[0];
            int32_t gs = p[1] + q[1] + r[1] + s[1];
            int32_t rs = p[2] + q[2] + r[2] + s[2];
            u[c] = static_cast<uint8_t>((UR * rs + UG * gs + UB * bs + (128 << 18) + (1 << 17)) >> 18);
            v[c] = static_cast<uint8_t>((VR * rs + VG * gs + VB * bs + (128 << 18) + (1 << 17)) >> 18);
        }
    }
}

}  // namespace

struct MovieWriter::Impl {
    Impl(const std::string& path, const WriterSettings& s) : settings(s), file(path, s.fragmented) {
        const VideoSettings& v = s.video;
        if (v.width < 16 || v.height < 16 || v.width > 8192 || v.height > 8192 || v.width % 2 || v.height % 2)
            fail(path, "unusable picture size " + std::to_string(v.width) + "x" + std::to_string(v.height));
        if (!(v.frameRate > 0 && v.frameRate <= 1000)) fail(path, "unusable frame rate");
        if (v.bitRate <= 0 || v.keyFrameInterval < 1) fail(path, "unusable bit rate or key-frame interval");
        if (v.queued < 1 || v.queued > 64) fail(path, "unusable count of pictures waiting for the encoder");

        const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
        if (!x264) fail(path, "no H.264 encoder");
        video.reset(avcodec_alloc_context3(x264));
        if (!video) throw std::bad_alloc();
        video->width = v.width;
        video->height = v.height;
        video->pix_fmt = AV_PIX_FMT_YUV420P;
        video->time_base = kVideoTimeBase;
        video->framerate = av_d2q(v.frameRate, 100000);
        video->bit_rate = v.bitRate;
        video->rc_max_rate = v.bitRate * 3 / 2;
        video->rc_buffer_size = static_cast<int>(std::min<int64_t>(v.bitRate * 2, INT32_MAX));
        video->gop_size = v.keyFrameInterval;
        video->color_primaries = AVCOL_PRI_BT709;
        video->color_trc = AVCOL_TRC_BT709;
        video->colorspace = AVCOL_SPC_BT709;
        video->color_range = AVCOL_RANGE_MPEG;
        video->thread_count = std::max(0, v.threads);
        // Pictures being captured come at uneven times (a still screen, a busy encoder) and a
        // fragmented movie is read before it is finished. Reordered pictures take their decode
        // times from the display times of earlier ones, which after a long gap puts them seconds
        // before the movie starts and the track's end past the stop; so these keep their order:
        // each picture is decoded when it is shown and lasts until the next.
        if (s.fragmented) video->max_b_frames = 0;
        if (file.context()->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        av_opt_set(video->priv_data, "preset", "veryfast", 0);
        av_opt_set(video->priv_data, "profile", "high", 0);
        if (v.lookahead > 0) av_opt_set_int(video->priv_data, "rc-lookahead", v.lookahead, 0);
        if (!v.lookaheadThread) av_opt_set(video->priv_data, "x264-params", "sync-lookahead=0", 0);
        int rc = 0;
        if (v.batch) {
            // The encoder starts its threads as it opens: opened on a batch thread, they are
            // batch threads too, and the caller stays as it was.
            std::thread opener([&] {
                process::nameThisThread("encoder");  // and so the encoder's threads
                process::makeThisThreadBatch();
                rc = avcodec_open2(video.get(), x264, nullptr);
            });
            opener.join();
        } else {
            rc = avcodec_open2(video.get(), x264, nullptr);
        }
        if (rc < 0) fail(path, "cannot open the H.264 encoder", rc);
        videoStream = file.addStream();
        videoStream->time_base = kVideoTimeBase;
        videoStream->avg_frame_rate = video->framerate;
        rc = avcodec_parameters_from_context(videoStream->codecpar, video.get());
        if (rc < 0) fail(path, "cannot set up the video track", rc);
        for (const AudioSettings& a : s.audio)
            audio.emplace_back(std::make_unique<AacTrack>(file, a.channels, a.bitRate));
        file.begin();
        packet = makePacket();
        // Every picture that may wait is made and written once now, while the caller prepares
        // (a countdown): made as they are first needed, their fresh memory slowed the take's
        // first pictures just when the encoder is slowest.
        for (int k = 0; k <= v.queued; ++k) spare.push_back(blankFrame(path));
        nominal = std::max<int64_t>(1, std::llround(1.0 / v.frameRate / av_q2d(kVideoTimeBase)));
        sound.packets.resize(audio.size());
        if (!audio.empty())
            sound.worker = std::thread([this] {
                process::nameThisThread("movie sound");
                if (settings.video.batch) process::makeThisThreadBatch();
                encodeSound();
            });
        worker = std::thread([this] {
            process::nameThisThread("movie writer");
            if (settings.video.batch) process::makeThisThreadBatch();
            run();
        });
    }

    ~Impl() { stop(); }

    // A picture in memory of its own, mapped apart from the heap: let go, it goes back to the
    // system at once rather than staying in the program's heap after the take.
    FramePtr blankFrame(const std::string& path) const {
        FramePtr f = makeFrame();
        f->width = settings.video.width;
        f->height = settings.video.height;
        f->format = AV_PIX_FMT_YUV420P;
        int rc = av_image_fill_linesizes(f->linesize, AV_PIX_FMT_YUV420P, FFALIGN(f->width, 64));
        if (rc < 0) fail(path, "cannot allocate a picture", rc);
        ptrdiff_t lines[4] = {f->linesize[0], f->linesize[1], f->linesize[2], 0};
        size_t planes[4] = {};
        rc = av_image_fill_plane_sizes(planes, AV_PIX_FMT_YUV420P, f->height, lines);
        if (rc < 0) fail(path, "cannot allocate a picture", rc);
        const std::size_t size = planes[0] + planes[1] + planes[2] + 64;  // and room for reads past the end
        void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) throw std::bad_alloc();
        auto unmap = [](void* opaque, uint8_t* data) { munmap(data, reinterpret_cast<std::size_t>(opaque)); };
        f->buf[0] = av_buffer_create(static_cast<uint8_t*>(memory), size, unmap, reinterpret_cast<void*>(size), 0);
        if (!f->buf[0]) {
            munmap(memory, size);
            throw std::bad_alloc();
        }
        // Written once now, so the system has given every page before the picture is needed.
        std::memset(memory, 0, size);
        f->data[0] = static_cast<uint8_t*>(memory);
        f->data[1] = f->data[0] + planes[0];
        f->data[2] = f->data[1] + planes[1];
        return f;
    }

    void stop() {
        {
            std::lock_guard lock(mutex);
            cancelled = true;
        }
        wake.notify_all();
        if (worker.joinable()) worker.join();
        {
            std::lock_guard lock(sound.mutex);
            sound.stop = true;
        }
        sound.changed.notify_all();
        if (sound.worker.joinable()) sound.worker.join();
        file.discard();
    }

    void checkFailed() {
        if (!error.empty()) throw MediaError(error, errorReason);
    }

    // ---- encoder thread ----

    void run() {
        try {
            for (;;) {
                FramePtr f;
                {
                    std::unique_lock lock(mutex);
                    wake.wait(lock, [&] { return cancelled || finishing || !queue.empty(); });
                    if (cancelled) return;
                    if (!queue.empty()) {
                        f = std::move(queue.front());
                        queue.pop_front();
                    } else {
                        break;  // finishing with everything sent
                    }
                }
                space.notify_all();
                // Sound is encoded only a little ahead of the pictures the encoder has given back
                // (it holds a few dozen), so the file's tracks stay level: a movie cut short
                // by a crash or a full disk loses sound and picture alike.
                startSound((shownUntil == INT64_MIN ? 0.0 : seconds(shownUntil, kVideoTimeBase)) + kAudioLead);
                if (settings.video.beforeEncoding) settings.video.beforeEncoding();
                sendVideo(f.get());
                std::lock_guard lock(mutex);
                // Those made while the encoder was behind go once it has caught up.
                if (spare.size() < kKeptFrames || !queue.empty()) spare.push_back(std::move(f));
            }
            sendVideo(nullptr);
            encodeLastSound(endTime);
            file.commit();
            std::lock_guard lock(mutex);
            committed = true;
        } catch (const MediaError& e) {
            std::lock_guard lock(mutex);
            error = e.what();
            errorReason = e.reason();
        } catch (const std::exception& e) {
            std::lock_guard lock(mutex);
            error = e.what();
        }
        space.notify_all();
    }

    // The sound's tail, on the writer's thread once every picture is out: the sound thread is idle.
    void encodeLastSound(double t) {
        std::lock_guard lock(audioMutex);
        int64_t until = std::isfinite(t) ? std::llround(t * AacTrack::kRate) : INT64_MAX;
        for (auto& a : audio) a->encodeUntil(until, true);
    }

    // ---- sound thread ----
    //
    // The encoder's look-ahead runs on the writer's thread as each picture is sent: the sound up
    // to a time is encoded meanwhile on a thread of its own, and its packets are written before
    // the picture's, as if this thread had encoded them first. The file is the same.

    void startSound(double t) {
        if (audio.empty()) return;
        {
            std::lock_guard lock(sound.mutex);
            sound.until = std::isfinite(t) ? std::llround(t * AacTrack::kRate) : INT64_MAX;
            sound.busy = true;
        }
        sound.changed.notify_all();
    }

    // Waits for the sound started last and writes its packets.
    void writeSound() {
        {
            std::unique_lock lock(sound.mutex);
            sound.changed.wait(lock, [&] { return !sound.busy; });
        }
        if (sound.error) std::rethrow_exception(std::exchange(sound.error, nullptr));
        for (std::vector<PacketPtr>& track : sound.packets) {
            for (PacketPtr& p : track) file.write(p.get());
            track.clear();
        }
    }

    void encodeSound() {
        for (;;) {
            int64_t until = 0;
            {
                std::unique_lock lock(sound.mutex);
                sound.changed.wait(lock, [&] { return sound.stop || sound.busy; });
                if (sound.stop) return;
                until = sound.until;
            }
            try {
                std::lock_guard lock(audioMutex);
                for (std::size_t k = 0; k < audio.size(); ++k) audio[k]->encodeInto(until, sound.packets[k]);
            } catch (...) {
                sound.error = std::current_exception();
            }
            {
                std::lock_guard lock(sound.mutex);
                sound.busy = false;
            }
            sound.changed.notify_all();
        }
    }

    // Each packet carries its picture's display span, which sets where the movie's edit ends. The
    // track's media, though, ends where the last packet in decode order ends, so that packet
    // (known only once the next one arrives or the encoder is drained) is stretched to reach
    // the end of the last picture's span.
    void sendVideo(AVFrame* f) {
        int rc = avcodec_send_frame(video.get(), f);
        if (rc < 0) fail(file.destination(), "cannot encode the picture", rc);
        writeSound();
        for (;;) {
            rc = avcodec_receive_packet(video.get(), packet.get());
            if (rc == AVERROR(EAGAIN)) return;
            if (rc == AVERROR_EOF) break;
            if (rc < 0) fail(file.destination(), "cannot encode the picture", rc);
            if (!held) {
                held = makePacket();
                shift = packet->pts - packet->dts;
            }
            packet->duration = durationOf(packet->pts);
            shownUntil = std::max(shownUntil, packet->pts + packet->duration);
            if (held->data) writeVideo(held.get());
            av_packet_move_ref(held.get(), packet.get());
        }
        if (held && held->data) {
            held->duration = std::max(held->duration, shownUntil - shift - held->dts);
            writeVideo(held.get());
        }
    }

    void writeVideo(AVPacket* p) {
        av_packet_rescale_ts(p, kVideoTimeBase, videoStream->time_base);
        p->stream_index = videoStream->index;
        file.write(p);  // leaves p empty
    }

    // A picture lasts until the next one; the last until the end time, or one nominal frame.
    int64_t durationOf(int64_t pts) {
        std::lock_guard lock(mutex);
        auto it = following.find(pts);
        int64_t d = nominal;
        if (it != following.end()) {
            d = it->second - pts;
            following.erase(it);
        } else if (std::isfinite(endTime)) {
            int64_t end = std::llround(endTime / av_q2d(kVideoTimeBase));
            if (end > pts) d = end - pts;
        }
        return d;
    }

    WriterSettings settings;
    OutputFile file;
    CodecPtr video;
    AVStream* videoStream = nullptr;
    std::vector<std::unique_ptr<AacTrack>> audio;
    PacketPtr packet, held;
    int64_t shift = 0;               // presentation minus decode time of the first packet
    int64_t shownUntil = INT64_MIN;  // end of the latest picture's display span
    int64_t nominal = 1;

    std::mutex mutex;  // guards the fields below
    std::condition_variable wake, space;
    std::deque<FramePtr> queue, spare;
    std::map<int64_t, int64_t> following;  // picture time -> time of the picture after it
    bool finishing = false, cancelled = false, committed = false;
    double endTime = INFINITY;
    std::string error, errorReason;

    std::mutex audioMutex;  // guards the AacTracks' sample queues
    struct Sound {
        std::mutex mutex;  // guards until, busy and stop; the rest passes with busy
        std::condition_variable changed;
        int64_t until = 0;  // the sound frame to encode up to
        bool busy = false, stop = false;
        std::vector<std::vector<PacketPtr>> packets;  // per track, encoded and not yet written
        std::exception_ptr error;
        std::thread worker;
    } sound;
    std::thread worker;
    int64_t lastPts = INT64_MIN;
    bool closed = false;  // finish or cancel was called
};

MovieWriter::MovieWriter(const std::string& path, const WriterSettings& settings)
    : impl_(std::make_unique<Impl>(path, settings)) {}

MovieWriter::~MovieWriter() {
    if (impl_) impl_->stop();
}

void MovieWriter::appendVideo(const std::uint8_t* bgra, int stride, double time) {
    Impl& m = *impl_;
    const std::string& path = m.file.destination();
    const int w = m.settings.video.width, h = m.settings.video.height;
    if (m.closed) fail(path, "the movie is already closed");
    if (!bgra || stride < w * 4) fail(path, "picture rows are missing or too short");
    if (!std::isfinite(time) || time < 0) fail(path, "unusable picture time");
    int64_t pts = std::llround(time / av_q2d(kVideoTimeBase));
    if (pts <= m.lastPts) fail(path, "picture times must increase");

    FramePtr f;
    {
        std::unique_lock lock(m.mutex);
        m.space.wait(lock, [&] {
            return m.queue.size() < static_cast<std::size_t>(m.settings.video.queued) || !m.error.empty();
        });
        m.checkFailed();
        if (!m.spare.empty()) {
            f = std::move(m.spare.front());
            m.spare.pop_front();
        }
    }
    if (!f) f = m.blankFrame(path);
    int rc = av_frame_make_writable(f.get());
    if (rc < 0) fail(path, "cannot allocate a picture", rc);
    // One pass on the calling thread: at sixteen pixels a step a 1080 × 1920 picture takes a few
    // milliseconds, and helper threads started per picture would only compete with the encoder.
    bgraToI420(bgra, stride, w, h, f.get(), 0, h);
    f->pts = pts;
    f->color_primaries = AVCOL_PRI_BT709;
    f->color_trc = AVCOL_TRC_BT709;
    f->colorspace = AVCOL_SPC_BT709;
    f->color_range = AVCOL_RANGE_MPEG;
    {
        std::lock_guard lock(m.mutex);
        m.checkFailed();
        if (m.lastPts != INT64_MIN) m.following[m.lastPts] = pts;
        m.lastPts = pts;
        m.queue.push_back(std::move(f));
    }
    m.wake.notify_all();
}

void MovieWriter::appendAudio(int track, const float* samples, std::size_t frames, std::optional<double> time) {
    Impl& m = *impl_;
    const std::string& path = m.file.destination();
    if (m.closed) fail(path, "the movie is already closed");
    if (track < 0 || track >= static_cast<int>(m.audio.size())) fail(path, "no audio track " + std::to_string(track));
    if (frames > 0 && !samples) fail(path, "sound samples are missing");
    if (time && !std::isfinite(*time)) fail(path, "unusable sound time");
    {
        std::lock_guard lock(m.mutex);
        m.checkFailed();
    }
    std::lock_guard lock(m.audioMutex);
    AacTrack& a = *m.audio[static_cast<std::size_t>(track)];
    if (time) {
        int64_t at = std::llround(*time * AacTrack::kRate);
        int64_t have = a.appended();
        if (at > have) a.addSilence(static_cast<std::size_t>(at - have));
        if (at < have) {
            std::size_t drop = static_cast<std::size_t>(std::min<int64_t>(have - at, static_cast<int64_t>(frames)));
            samples += drop * static_cast<std::size_t>(a.channels());
            frames -= drop;
        }
    }
    a.add(samples, frames);
}

void MovieWriter::finish(std::optional<double> end) {
    Impl& m = *impl_;
    const std::string& path = m.file.destination();
    if (m.closed) fail(path, "the movie is already closed");
    if (end && !std::isfinite(*end)) fail(path, "unusable end time");
    m.closed = true;
    {
        std::lock_guard lock(m.mutex);
        if (end) m.endTime = *end;
        m.finishing = true;
    }
    m.wake.notify_all();
    m.worker.join();
    if (!m.committed) {
        m.file.discard();
        if (m.error.empty()) throw MediaError(path + ": could not finish the movie");
        throw MediaError(m.error, m.errorReason);
    }
}

void MovieWriter::cancel() {
    impl_->closed = true;
    impl_->stop();
    impl_->file.remove();
}

}  // namespace tavo::media
