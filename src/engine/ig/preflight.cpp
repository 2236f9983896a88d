// The preflight: a reel about to be published, checked against Instagram's limits for Reels.
#include "engine/ig/preflight.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "engine/ig/movie_layout.h"
#include "platform/http/https_client.h"
#include "platform/media/media.h"
#include "platform/text/format.h"
#include "platform/text/unicode_text.h"

namespace tavo {

namespace {

using Level = IGCheck::Level;

// Turns a reel into a list of findings for the user, without sending or changing anything. The
// check goes from the cheap to the costly: caption and volumes, then the file's name and size,
// then the probed streams, and last the box layout. A hosted video ends it after the caption and
// volumes, and a file that cannot be read or probed ends it with an error, since later steps need
// its data. Other findings don't stop it, so one run can report several problems. The helpers
// append to one shared list, and the frame rate found by videoChecks sets the tolerance in
// layoutChecks.
constexpr std::size_t kCaptionCharacters = 2200;
constexpr std::size_t kCaptionHashtags = 30;
constexpr std::size_t kCaptionMentions = 20;
// Decimal megabytes, the same unit as in the messages.
constexpr std::uintmax_t kFileBytes = 300'000'000;
// In seconds; both ends are allowed.
constexpr double kShortest = 3, kLongest = 900;
constexpr int kWidestPicture = 1920;
// The limit named to users is 60 fps; 60.5 leaves room for rates just above it.
constexpr double kSlowestRate = 23, kFastestRate = 60.5;
constexpr std::int64_t kVideoBitRate = 25'000'000;
constexpr int kHighestSampleRate = 48000;
// A little above the 128 kbps named to users, so a track at 129,000 bit/s still passes without a
// warning.
constexpr std::int64_t kAudioBitRate = 130'000;

// The movie's file: a file URL or a plain path. Nothing for a hosted video (any other URL).
std::optional<std::filesystem::path> localFile(const std::string& video) {
    constexpr std::string_view kFileScheme = "file://";
    if (video.starts_with(kFileScheme)) {
        std::string_view rest = std::string_view(video).substr(kFileScheme.size());
        if (rest.starts_with("localhost/")) rest.remove_prefix(9);
        return std::filesystem::path(http::percentDecoded(rest));
    }
    // Comes after the file scheme, which is a URL too. What remains is a plain path and is used as
    // it stands: a "%20" in it is not decoded.
    if (http::isAbsoluteURL(video)) return std::nullopt;
    return std::filesystem::path(video);
}

// Words of a caption, split at white space.
std::vector<std::string> words(const std::string& caption) {
    std::vector<std::string> out;
    std::u32string word;
    for (char32_t c : text::scalars(caption)) {
        if (text::isWhiteSpace(c)) {
            // Runs of white space add no empty words, so callers may look at word[0] without a
            // check.
            if (!word.empty()) out.push_back(text::utf8(word));
            word.clear();
        } else {
            word += c;
        }
    }
    // The last word has no white space after it to close it.
    if (!word.empty()) out.push_back(text::utf8(word));
    return out;
}

// The codec's name for users, for the codes Instagram takes.
std::optional<std::string> videoCodecName(const std::string& code) {
    if (code == "avc1") return "H.264";
    // Both codes stand for HEVC; they differ in where the parameter sets may be stored.
    if (code == "hvc1" || code == "hev1") return "HEVC";
    return std::nullopt;
}

// The four-character identifier of the audio's sample format, as sound services name formats:
// one per AAC profile ("aac " for the plain kind), "lpcm" for every uncompressed layout, and the
// container's own code for the rest. Nothing when the format is unknown.
std::optional<std::string> audioFormat(const media::AudioTrack& audio) {
    if (audio.codec == "aac") {
        if (audio.profile == "HE-AAC") return "aach";
        if (audio.profile == "HE-AACv2") return "aacp";
        if (audio.profile == "LD") return "aacl";
        if (audio.profile == "ELD") return "aace";
        return "aac ";
    }
    if (audio.codec.starts_with("pcm_")) return "lpcm";
    if (audio.codec == "mp3") return ".mp3";
    if (audio.codec == "ac3") return "ac-3";
    if (audio.codec == "eac3") return "ec-3";
    if (audio.codec == "alac") return "alac";
    if (audio.codec == "flac") return "flac";
    if (audio.codec == "opus") return "opus";
    // Reached only by codecs not named above; the container's code is preferred to the decoder's
    // name, which is the last resort.
    if (audio.codecTag != 0) return IGFileLayout::fourCC(audio.codecTag);
    if (audio.codec.empty() || audio.codec == "none") return std::nullopt;
    return audio.codec;
}

bool isAAC(const std::string& format) {
    // "aace", which audioFormat gives for the ELD profile, is not in this list and so draws the
    // codec error.
    return format == "aac " || format == "aach" || format == "aacl" || format == "aacp";
}

void captionChecks(const IGReel& reel, std::vector<IGCheck>& checks) {
    std::size_t hashtags = 0, mentions = 0;
    for (const std::string& word : words(reel.caption)) {
        // Only the first character of a word counts, so the "@" inside "me@home" is no mention.
        if (word[0] == '#') ++hashtags;
        if (word[0] == '@') ++mentions;
    }
    // Counts characters as a reader sees them: an emoji joined from several code points is one.
    const std::size_t characters = text::graphemeCount(reel.caption);
    if (characters > kCaptionCharacters || hashtags > kCaptionHashtags || mentions > kCaptionMentions)
        checks.emplace_back(Level::error, "caption over Instagram's limits: " + std::to_string(characters) +
                                              "/2200 characters, " + std::to_string(hashtags) + "/30 hashtags, " +
                                              std::to_string(mentions) + "/20 mentions");
    const auto outside = [](std::int64_t volume) { return volume < 0 || volume > 100; };
    if (outside(reel.musicVolume) || outside(reel.voiceVolume))
        checks.emplace_back(Level::error, "volumes run 0...100");
}

// Returns the frame rate the edit-list tolerance uses.
double videoChecks(const media::MovieInfo& info, double duration, std::uintmax_t size, std::vector<IGCheck>& checks) {
    if (info.video.empty()) {
        checks.emplace_back(Level::error, "no video track");
        // With no picture to measure, 30 fps gives layoutChecks a tolerance of one thirtieth of a
        // second.
        return 30;
    }
    // Only the first video track is judged.
    const media::VideoTrack& video = info.video.front();
    const int width = std::abs(video.displayWidth), height = std::abs(video.displayHeight);
    const std::string code = video.codecTag != 0 ? IGFileLayout::fourCC(video.codecTag) : "?";
    const auto codecName = videoCodecName(code);
    if (!codecName) checks.emplace_back(Level::error, "video codec " + code + ": Instagram takes H.264 or HEVC");
    if (width > kWidestPicture)
        checks.emplace_back(Level::error, std::to_string(width) + " px wide: Instagram's maximum is 1920");
    // The rate stays a double: a stored 23 or 60.5 must not land on the wrong side of a limit.
    const double rate = video.frameRate;
    // Written as a negated range so that a rate that is not a number fails as well.
    if (!(rate >= kSlowestRate && rate <= kFastestRate))
        checks.emplace_back(Level::error, text::format("%.2f fps: Instagram takes 23 to 60", rate));
    if (video.bitRate > kVideoBitRate)
        checks.emplace_back(
            Level::error, "video at " + std::to_string(video.bitRate / 1'000'000) + " Mbps: Instagram's maximum is 25");
    // The lower bound of 1 avoids a division by zero. 1080×1920 gives exactly 0.5625, while
    // 1080×1350 gives 0.8 and draws the warning.
    const double shape = static_cast<double>(width) / std::max(height, 1);
    if (std::abs(shape - 0.5625) > 0.01)
        checks.emplace_back(Level::warning, std::to_string(width) + "\u00D7" + std::to_string(height) +
                                                " isn't 9:16; Instagram will crop or letterbox");
    // This summary is added even when errors were found above, so the user sees the measured
    // values beside them. A codec that is not accepted appears under its raw code.
    checks.emplace_back(
        Level::ok, text::format("%s %d\u00D7%d, %.0f fps, %.1f Mbps, %.1f s, %.1f MB", codecName.value_or(code).c_str(),
                                width, height, rate, static_cast<double>(video.bitRate) / 1e6, duration,
                                static_cast<double>(size) / 1e6));
    return rate;
}

void audioChecks(const media::MovieInfo& info, std::vector<IGCheck>& checks) {
    if (info.audio.empty()) {
        // Silence is acceptable, because the song can be added when the reel is published.
        checks.emplace_back(Level::ok, "no audio track: the song will be the only sound");
        return;
    }
    if (info.audio.size() >= 2)
        checks.emplace_back(Level::error, std::to_string(info.audio.size()) +
                                              " audio tracks: the clean export carries the take's sound only. Is a "
                                              "song muxed in?");
    const media::AudioTrack& audio = info.audio.front();
    const auto format = audioFormat(audio);
    // Without a known format the remaining audio checks are skipped; a finding about the number of
    // tracks stays.
    if (!format) return;
    const bool aac = isAAC(*format);
    if (!aac) checks.emplace_back(Level::error, "audio codec " + *format + ": Instagram takes AAC");
    if (audio.sampleRate > kHighestSampleRate)
        checks.emplace_back(Level::error,
                            "audio at " + std::to_string(audio.sampleRate) + " Hz: Instagram's maximum is 48 kHz");
    if (audio.channels != 1 && audio.channels != 2)
        checks.emplace_back(Level::error,
                            std::to_string(audio.channels) + " audio channels: Instagram takes mono or stereo");
    // A bit rate of 0 or less gives neither the summary nor the warning.
    if (aac && audio.bitRate > 0) {
        const bool high = audio.bitRate > kAudioBitRate;
        std::string summary = std::string("AAC ") + (audio.channels == 1 ? "mono" : "stereo") + " " +
                              std::to_string(audio.sampleRate / 1000) + " kHz, " +
                              std::to_string(audio.bitRate / 1000) + " kbps";
        if (high) summary += ": Instagram's spec says 128";
        checks.emplace_back(high ? Level::warning : Level::ok, summary);
    }
}

void layoutChecks(const std::filesystem::path& file, double frameRate, std::vector<IGCheck>& checks) {
    IGFileLayout layout;
    // An unreadable layout adds no finding; those already in the list stand.
    try {
        layout = IGFileLayout(file);
    } catch (const std::exception&) {
        return;
    }
    const auto firstOf = [&](std::string_view type) {
        // Gives the position of the first box of that type, or the number of boxes when there is
        // none, which is what none stands for below.
        return std::find(layout.boxes.begin(), layout.boxes.end(), type) - layout.boxes.begin();
    };
    const auto moov = firstOf("moov"), mdat = firstOf("mdat");
    const auto none = static_cast<std::ptrdiff_t>(layout.boxes.size());
    // The order is judged only when both boxes were found. With "ftyp", "mdat", "moov" the
    // positions are 1 and 2, which gives the error.
    if (moov != none && mdat != none && mdat < moov)
        checks.emplace_back(Level::error,
                            "the movie header sits after the media; Instagram wants it first (export "
                            "with -movflags +faststart)");

    // How far a track's edit list moves its media against the movie's timeline.
    const auto offset = [&](std::string_view handler) -> std::optional<double> {
        for (const auto& track : layout.tracks)
            if (track.handler == handler) return track.mediaStart - track.leadIn;
        return std::nullopt;
    };
    bool anyEdits = false;
    // Edits on a track of any kind count here, not just on sound and picture.
    for (const auto& track : layout.tracks) anyEdits = anyEdits || track.edits > 0;
    if (!anyEdits) {
        checks.emplace_back(Level::ok, "no edit lists");
        return;
    }
    const auto sound = offset("soun"), picture = offset("vide");
    // The shift can only be compared between the two; with one of them missing there is no finding
    // about edits.
    if (!sound || !picture) return;
    // If sound skips 0.05 s of media and the picture none, the gap is +0.05: without the edit list
    // the skipped part would play first, so the sound lands 50 ms late. A lead-in on the sound
    // alone gives a negative gap, and the sound would be early.
    const double gap = *sound - *picture;
    // One frame, but at least 20 ms: 33.3 ms at 30 fps, and 20 ms at 60 fps, where a frame lasts
    // only 16.7 ms. A rate that is 0 or not a number counts as 30 fps.
    const double tolerance = std::max(frameRate > 0 ? 1.0 / frameRate : 1.0 / 30, 0.02);
    checks.emplace_back(std::abs(gap) > tolerance ? Level::warning : Level::ok,
                        text::format("edit lists present (Instagram's spec says none): if they were ignored, the "
                                     "sound would land %.0f ms %s",
                                     std::abs(gap) * 1000, gap < 0 ? "early" : "late"));
}

}  // namespace

// Shares localFile with check, so a caller gets the same path that the preflight examines.
std::optional<std::filesystem::path> Preflight::movieFile(const std::string& video) { return localFile(video); }

std::vector<IGCheck> Preflight::check(const IGReel& reel) {
    std::vector<IGCheck> checks;
    // Runs before the video is looked at, so its findings appear for hosted videos too.
    captionChecks(reel, checks);

    const auto file = localFile(reel.video);
    if (!file) {
        checks.emplace_back(Level::ok, "hosted video: Instagram fetches " + reel.video + " itself");
        return checks;
    }
    const std::string fileName = file->filename().string();
    if (fileName.find("preview-with-song") != std::string::npos)
        checks.emplace_back(Level::error, fileName +
                                              " has the song baked in. It stays on this computer; post the "
                                              "clean export and let Instagram add the song.");
    std::error_code error;
    // The overload with an error code reports a missing file through it instead of throwing, so
    // the failure becomes a finding.
    const std::uintmax_t size = std::filesystem::file_size(*file, error);
    if (error || size == 0) {
        checks.emplace_back(Level::error, "can't read " + file->string());
        return checks;
    }
    if (size > kFileBytes)
        checks.emplace_back(Level::error, std::to_string(size / 1'000'000) + " MB is over the 300 MB limit");

    media::MovieInfo info;
    try {
        info = media::probe(file->string());
    } catch (const std::exception&) {
        checks.emplace_back(Level::error, "not a playable movie");
        return checks;
    }
    const double duration = info.duration;
    // The negated comparison also catches a duration that is not a number. Later steps compare
    // against the duration and print it, so they need a real one.
    if (!(duration > 0) || !std::isfinite(duration)) {
        checks.emplace_back(Level::error, "not a playable movie");
        return checks;
    }
    if (duration < kShortest || duration > kLongest)
        checks.emplace_back(Level::error, text::format("%.1f s is outside Instagram's 3 s to 15 min", duration));
    // The offset must lie before the end: in a 10 s video 9999 ms passes and 10000 ms does not.
    if (reel.coverOffsetMs && (*reel.coverOffsetMs < 0 || static_cast<double>(*reel.coverOffsetMs) / 1000 >= duration))
        checks.emplace_back(Level::error,
                            "cover offset " + std::to_string(*reel.coverOffsetMs) + " ms is outside the video");

    const double frameRate = videoChecks(info, duration, size, checks);
    audioChecks(info, checks);
    layoutChecks(*file, frameRate, checks);
    return checks;
}

}  // namespace tavo
