// Movies and audio files: probing, reading sound and pictures, grabbing frames, writing and
// remuxing MPEG-4 movies. Times are seconds on the file's own timeline (time 0 is the movie's
// start, so a track that begins late starts after 0). Pictures are rows of BGRA8 (opaque) or 8-bit
// full-range gray. Every failure is a MediaError whose message names the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavo::media {

class MediaError : public std::runtime_error {
public:
    explicit MediaError(const std::string& message, std::string reason = {})
        : std::runtime_error(message), reason_(std::move(reason)) {}
    // The system's or the libraries' own words for the cause ("No space left on device"), when
    // the failure came from them; empty otherwise.
    const std::string& reason() const { return reason_; }

private:
    std::string reason_;
};

// ---- probing -------------------------------------------------------------------------------

struct VideoTrack {
    int stream = 0;     // stream number inside the file
    std::string codec;  // "h264", "hevc", ...
    // The four-character code the container stores for the track's sample format ("avc1",
    // "hvc1", "hev1", ...), first character in the high byte; 0 when the container has none.
    std::uint32_t codecTag = 0;
    int width = 0, height = 0;                // as stored
    int rotation = 0;                         // clockwise degrees that turn the stored picture upright: 0/90/180/270
    int displayWidth = 0, displayHeight = 0;  // as shown, after the rotation
    double frameRate = 0;                     // nominal frames per second; 0 when the file does not say
    double frameDuration = 0;                 // nominal: 1 / frameRate (0 when unknown)
    double minFrameDuration = 0;              // shortest gap between frames (measured on packets when precise)
    double start = 0;                         // time of the first frame
    double duration = 0;
    std::int64_t bitRate = 0;  // bits per second; 0 when unknown
    std::int64_t frames = 0;   // number of frames when known
};

struct AudioTrack {
    int stream = 0;
    std::string codec;
    std::string profile;         // the codec's profile ("LC", "HE-AAC", "HE-AACv2", "LD", ...); may be empty
    std::uint32_t codecTag = 0;  // as for VideoTrack ("mp4a", "sowt", "lpcm", ...)
    int sampleRate = 0;
    int channels = 0;
    double start = 0;
    double duration = 0;
    std::int64_t bitRate = 0;
};

struct MovieInfo {
    std::string path;
    double duration = 0;  // the container's, or measured on the packets when precise
    std::int64_t bitRate = 0;
    std::vector<VideoTrack> video;
    std::vector<AudioTrack> audio;
};

// `precise` reads every packet (no decoding) for the exact duration and minimum frame duration,
// and finds a file whose media data is cut short.
MovieInfo probe(const std::string& path, bool precise = false);

// ---- sound ---------------------------------------------------------------------------------

struct AudioFormat {
    int sampleRate = 48000;
    int channels = 1;
};

// The whole audio track `track` (index into MovieInfo::audio) as interleaved floats in `format`.
// Frame k belongs to time k / sampleRate: a track that starts after 0 is preceded by silence, and
// encoder priming is removed. Works on movies and on plain audio files (wav, m4a, mp3, caf, ...).
std::vector<float> readAudio(const std::string& path, const AudioFormat& format, int track = 0);

// The same sound as readAudio, handed to `sink` in order in pieces of whole frames as it is
// decoded, so a long track is never held whole.
using AudioSink = std::function<void(std::span<const float> interleaved)>;
void streamAudio(const std::string& path, const AudioFormat& format, const AudioSink& sink, int track = 0);

// The span [start, end) of the file's timeline: always round((end - start) * rate) frames; frame k
// belongs to start + k / rate, and whatever the track does not cover is silence.
std::vector<float> readAudio(const std::string& path, const AudioFormat& format, double start, double end,
                             int track = 0);

// ---- pictures ------------------------------------------------------------------------------

enum class PixelFormat { BGRA, Gray };

struct Frame {
    double time = 0;
    double duration = 0;
    int width = 0, height = 0;
    int stride = 0;  // bytes per row
    PixelFormat format = PixelFormat::BGRA;
    std::vector<std::uint8_t> pixels;
};

struct ReadOptions {
    int width = 0, height = 0;  // size of the delivered frames; 0 keeps the track's own
    PixelFormat format = PixelFormat::BGRA;
    bool upright = true;  // apply the track's rotation; false delivers frames as stored
    int track = 0;        // index into MovieInfo::video
    // False lets the decoder leave out its deblocking filter: the pictures keep a little of the
    // compression's blockiness, which analysis at a reduced size does not see, and decoding costs
    // less. For pictures that are shown or written, keep it true.
    bool exact = true;
    // Decoding threads; 0: the decoder's own choice for the usable processors. A reader that
    // needs pictures only at their own pace (one movie frame at a time) saves the threads' upkeep
    // with 1.
    int threads = 0;
};

// Frames of one video track, forward only, in presentation order.
class VideoReader {
public:
    explicit VideoReader(const std::string& path, const ReadOptions& options = {});
    ~VideoReader();
    VideoReader(VideoReader&&) noexcept;
    VideoReader& operator=(VideoReader&&) noexcept;

    const VideoTrack& track() const;
    // Fills `frame` with the next frame; false after the last one.
    bool next(Frame& frame);
    // Fills `frame` with the next frame that starts at `from` or later; the frames before it are
    // passed over without being scaled or converted (a reader that samples a few frames a second
    // saves most of that work).
    bool next(Frame& frame, double from);
    // The start of the next frame, decoded but not yet scaled or converted; nothing after the
    // last frame.
    std::optional<double> nextTime();
    // Reads on, passing over without scaling or converting them the frames that a later one
    // replaces on screen by `time`: the next frame is then the one on screen at `time`, or the
    // first after it when that one was already delivered. Never seeks. Returns how many frames
    // it passed over.
    int passTo(double time);
    // The next frame becomes the one on screen at `time` (the first frame before the track starts,
    // the last one after it ends).
    void seek(double time);
    // Pictures decoded so far, delivered or passed over; a seek that can read on from where the
    // reader is, rather than again from a key frame, decodes fewer.
    std::int64_t decoded() const;
    // The frames delivered from now on at this size (0 keeps the track's own, upright), as if it
    // had been asked when opening: a reader whose pictures are shown smaller for a while converts
    // only the pixels shown.
    void resize(int width, int height);
    // The size frames are delivered at.
    int width() const;
    int height() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

struct GrabOptions {
    // Zero tolerances give the frame on screen at the asked time. With tolerances the frame on
    // screen is kept when it began at most `toleranceBefore` earlier; otherwise the first frame
    // starting within `toleranceAfter` after the time is taken when there is one.
    double toleranceBefore = 0;
    double toleranceAfter = 0;
    int maxWidth = 0, maxHeight = 0;  // scaled down to fit, keeping the shape; 0: no limit
    PixelFormat format = PixelFormat::BGRA;
};

// Single upright frames at chosen times; keeps a few decoded frames so that nearby and repeated
// grabs do not decode again.
class FrameGrabber {
public:
    // Decoding threads as in ReadOptions; 0: at most four, one per usable processor. Grabbers
    // that already run one per processor gain nothing from more: each seek restarts every
    // decoding thread, and each holds pictures (and their fresh memory) of its own.
    explicit FrameGrabber(const std::string& path, int track = 0, int threads = 0);
    ~FrameGrabber();
    FrameGrabber(FrameGrabber&&) noexcept;
    FrameGrabber& operator=(FrameGrabber&&) noexcept;

    const VideoTrack& track() const;
    Frame grab(double time, const GrabOptions& options = {});
    // The same into `frame`, whose pixels are reused: a frame of the same size or smaller costs no
    // fresh memory.
    void grab(double time, const GrabOptions& options, Frame& frame);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// ---- writing -------------------------------------------------------------------------------

struct VideoSettings {
    int width = 1080, height = 1920;
    double frameRate = 30;              // expected rate; also the last frame's duration
    std::int64_t bitRate = 12'000'000;  // average; peaks are capped at 1.5x over 2 s
    int keyFrameInterval = 60;          // at most this many frames between key frames
    // Encoder threads; 0: the encoder's own choice (half as many again as the usable cores).
    // Each one keeps pictures of its own in flight: some 10 MB a thread at 1080 x 1920.
    int threads = 0;
    // Pictures the encoder reads ahead to share out the bits; 0: its preset's own (10). Each
    // holds some 7 MB at 1080 x 1920.
    int lookahead = 0;
    // With more than one encoder thread, the look-ahead runs on a thread of its own that keeps
    // a few more pictures in flight (some 30 MB at 1080 x 1920). Off, the encoding threads do it
    // in turn: the same choices, so the same quality and size, for less memory.
    bool lookaheadThread = true;
    // Pictures that wait, converted, for the encoder before appendVideo waits for room. Each
    // holds 1.5 bytes a pixel (some 3 MB at 1080 x 1920), made when the writer opens. The
    // encoder's first pictures cost it many times a usual one (its fresh memory, the first key
    // frame): a writer fed in real time needs room for them.
    int queued = 3;
    // Encoding, on the writer's thread and the encoder's own, as batch work (process::
    // makeThisThreadBatch): it keeps its share of the processors but never takes one from the
    // threads that feed the writer as it wakes, and catches up in the pictures that may wait. For
    // a writer fed in real time; the thread that opens the writer stays as it was.
    bool batch = false;
    // Called on the encoder's thread before each picture is encoded (tests hold the encoder with
    // it).
    std::function<void()> beforeEncoding;
};

struct AudioSettings {  // AAC-LC at 48 kHz
    int channels = 2;
    std::int64_t bitRate = 128'000;
};

struct WriterSettings {
    VideoSettings video;
    std::vector<AudioSettings> audio;  // one entry per audio track, in track order
    // Written straight to the path as a fragmented movie (a fragment at every key frame and at
    // least every 2 s), each fragment handed to the system as soon as it is complete: a process
    // that dies mid-write leaves a playable file lacking at most its last fragment. Such a file
    // stays on disk when writing fails or the writer is dropped; only cancel() removes it.
    // Its pictures are never reordered (no B-frames), so pictures given at uneven times keep
    // exact decode times and the track ends where the last picture does.
    bool fragmented = false;
};

// Writes an MPEG-4 movie: H.264 High (CABAC), BT.709 tags, limited range, AAC-LC 48 kHz, the movie
// header ahead of the media data. The file is built under a hidden temporary name beside `path`
// and takes its place only when finish() succeeds; a writer dropped unfinished leaves nothing
// (fragmented movies excepted, see WriterSettings).
// Encoding runs on threads of its own; the append calls return once their input is copied.
class MovieWriter {
public:
    MovieWriter(const std::string& path, const WriterSettings& settings);
    ~MovieWriter();
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    // One BGRA picture of the settings' size at `time`; times must increase.
    void appendVideo(const std::uint8_t* bgra, int stride, double time);
    // Interleaved samples for audio track `track` (48 kHz, the track's channel count), following
    // the samples appended before; with `time`, placed there instead (a gap becomes silence, an
    // overlap with what was already appended is dropped).
    void appendAudio(int track, const float* samples, std::size_t frames, std::optional<double> time = std::nullopt);
    // Closes the movie and moves it into place. With `end`, sound after it is cut and the last
    // picture lasts until it.
    void finish(std::optional<double> end = std::nullopt);
    // Stops and removes the unfinished file; the destination is left as it was.
    void cancel();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Copies the first video track of `movie` packet for packet into `output` and gives it one new
// AAC track made of `samples` (interleaved, 48 kHz, settings.channels). The movie lasts as long
// as its longer track. `output` is replaced only when the new file is complete.
void remux(const std::string& movie, const std::vector<float>& samples, const std::string& output,
           const AudioSettings& settings = {});

// Copies every video and audio track of `movie` packet for packet into `output`, with the movie
// header ahead of the media data (a fragmented movie becomes a plain one). `output` is replaced
// only when the copy is complete; a movie whose packets stop short of what it declares fails.
void rewrap(const std::string& movie, const std::string& output);

// What is left of a fragmented movie cut short (by a crash or a full disk).
struct FragmentScan {
    std::uint64_t keep = 0;  // bytes up to the end of the last complete fragment
    int fragments = 0;       // complete fragments (0: no media at all)
};
// Reads the box layout of a fragmented movie. Throws MediaError when the file has no complete
// movie header (nothing of it can be played).
FragmentScan scanFragments(const std::string& path);
// Cuts the file after its last complete fragment, so that what remains plays to its end.
FragmentScan trimFragments(const std::string& path);

}  // namespace tavo::media
