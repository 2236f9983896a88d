// The box walk: top-level headers by seeking, the movie box in memory.
#include "engine/ig/movie_layout.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/text/unicode_text.h"

namespace tavo {

namespace {

// Finds the order of a movie file's top-level boxes and how each track's edit list shifts it. One
// walk serves both entry points: the constructor seeks in a file, fromBytes slices memory, and
// each hands the walk a small read function. The walk reads only box headers, except for a "moov"
// box below the size limit, whose body it keeps. When the walk is over, tracksOf descends through
// that body with children and first, and takes every number through the bounded u32 and u64.
// Damage ends a walk early and keeps what was found; only the constructor's file operations raise
// errors.
constexpr double kDefaultTimescale = 600;

// A box type as text; bytes that are not UTF-8 read as U+FFFD.
std::string typeText(std::span<const std::uint8_t> bytes, std::size_t at) {
    if (at > bytes.size() || bytes.size() - at < 4) return "?";
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data() + at), 4);
    return text::utf8(text::scalars(raw));
}

// Returns a copy of the first box of that type, so with duplicates the earliest wins.
std::optional<IGFileLayout::Child> first(const std::vector<IGFileLayout::Child>& boxes, std::string_view type) {
    for (const auto& box : boxes)
        if (box.type == type) return box;
    return std::nullopt;
}

// Relies on end never lying before begin, which children ensures by refusing a size smaller than
// the header.
std::span<const std::uint8_t> body(std::span<const std::uint8_t> bytes, const IGFileLayout::Child& box) {
    return bytes.subspan(box.begin, box.end - box.begin);
}

// The top-level walk over a source that reads `count` bytes at an offset into `out` and returns
// how many it read.
template <class Read>
IGFileLayout walk(std::uint64_t end, Read&& read) {
    IGFileLayout layout;
    std::vector<std::uint8_t> movie;
    std::uint64_t offset = 0;
    // The test for 8 comes first because end - 8 is unsigned and would wrap around for a shorter
    // file.
    while (end >= 8 && offset <= end - 8) {
        std::uint8_t header[16] = {};
        const std::size_t got = read(offset, header, sizeof header);
        if (got < 8) break;
        const std::span<const std::uint8_t> head(header, got);
        const std::uint32_t size32 = IGFileLayout::u32(head, 0);
        std::uint64_t size = size32;
        std::uint64_t headerLength = 8;
        if (size32 == 0) {
            size = end - offset;  // runs to the end of the file
        } else if (size32 == 1) {
            // When fewer than 16 bytes were left to read, the missing half reads as 0; a resulting
            // size below 16 then ends the walk.
            size = IGFileLayout::u64(head, 8);
            headerLength = 16;
        }
        // A size smaller than its own header would make the body length wrap around below, and a
        // size of 0 would keep the walk in place.
        if (size < headerLength) break;
        const std::string type = typeText(head, 4);
        // The type is recorded before the size is checked against the file, so a last box that is
        // cut short still counts in the order.
        layout.boxes.push_back(type);
        if (type == "moov" && size < IGFileLayout::kMovieBoxLimit) {
            // Only what the file holds is read: a size pointing past the end allocates nothing more.
            const std::uint64_t present = end - offset > headerLength ? end - offset - headerLength : 0;
            // For example, a "moov" that claims 5000 bytes with an 8-byte header, 1000 bytes
            // before the end of the file, gets a buffer of min(4992, 992) = 992 bytes.
            const std::uint64_t wanted = std::min(size - headerLength, present);
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(wanted));
            const std::size_t n = bytes.empty() ? 0 : read(offset + headerLength, bytes.data(), bytes.size());
            if (n > 0) {
                bytes.resize(n);
                // A later "moov" that yields bytes replaces an earlier one, so the tracks come
                // from the last one read.
                movie = std::move(bytes);
            }
        }
        if (size > end - offset) break;  // past the end of the file
        offset += size;
    }
    if (!movie.empty()) layout.tracks = IGFileLayout::tracksOf(movie);
    return layout;
}

[[noreturn]] void fail(const char* what, const std::filesystem::path& file) {
    // Streams need not set errno when they fail, so a plain input/output error stands in when it
    // is still 0.
    const int code = errno != 0 ? errno : EIO;
    throw std::filesystem::filesystem_error(what, file, std::error_code(code, std::generic_category()));
}

}  // namespace

std::uint32_t IGFileLayout::u32(std::span<const std::uint8_t> bytes, std::int64_t offset) {
    // The size is tested before 4 is subtracted from it, as the unsigned difference would wrap
    // around for a shorter span.
    if (offset < 0 || bytes.size() < 4 || static_cast<std::uint64_t>(offset) > bytes.size() - 4) return 0;
    const std::uint8_t* p = bytes.data() + offset;
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
}

std::uint64_t IGFileLayout::u64(std::span<const std::uint8_t> bytes, std::int64_t offset) {
    const std::uint64_t high = u32(bytes, offset);
    // The limit keeps offset + 4 from overflowing the signed type.
    const std::uint64_t low = offset <= std::numeric_limits<std::int64_t>::max() - 4 ? u32(bytes, offset + 4) : 0;
    return high << 32 | low;
}

std::vector<IGFileLayout::Child> IGFileLayout::children(std::span<const std::uint8_t> bytes, std::size_t begin,
                                                        std::size_t end) {
    std::vector<Child> out;
    end = std::min(end, bytes.size());
    std::size_t at = begin;
    // Comparing at with end first keeps end - at from wrapping around when begin lies past the
    // end. A box of 24 bytes at 8 gives the body [16, 32), and the next header is read at 32.
    while (at <= end && end - at >= 8) {
        const std::uint32_t size32 = u32(bytes, static_cast<std::int64_t>(at));
        std::uint64_t size = size32;
        std::size_t headerLength = 8;
        if (size32 == 0) {
            size = end - at;
        } else if (size32 == 1) {
            size = u64(bytes, static_cast<std::int64_t>(at + 8));
            headerLength = 16;
            if (size < 16 || size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) break;
        } else if (size32 < 8) {
            break;
        }
        // Unlike the top-level walk, a box that overruns its range is dropped, so each body
        // returned lies inside the bytes.
        if (size > end - at) break;
        out.push_back({typeText(bytes, at + 4), at + headerLength, at + static_cast<std::size_t>(size)});
        at += static_cast<std::size_t>(size);
    }
    return out;
}

double IGFileLayout::timescale(std::span<const std::uint8_t> bytes, std::size_t begin, std::size_t end) {
    end = std::min(end, bytes.size());
    if (begin >= end) return kDefaultTimescale;
    const auto header = bytes.subspan(begin, end - begin);
    // Version 1 stores the creation and modification times in 8 bytes each, others in 4.
    const std::uint32_t scale = u32(header, header[0] == 1 ? 20 : 12);
    // A header too short to hold the field also reads as 0 and gets the default, so callers can
    // divide by the result.
    return scale == 0 ? kDefaultTimescale : static_cast<double>(scale);
}

std::vector<IGFileLayout::Track> IGFileLayout::tracksOf(std::span<const std::uint8_t> movie) {
    const auto top = children(movie, 0, movie.size());
    const auto mvhd = first(top, "mvhd");
    const double movieScale = mvhd ? timescale(movie, mvhd->begin, mvhd->end) : kDefaultTimescale;

    std::vector<Track> tracks;
    for (const auto& trak : top) {
        if (trak.type != "trak") continue;
        Track track;
        // Child ranges are offsets into the whole movie body, not into their parent, so each level
        // passes the same bytes on.
        const auto boxes = children(movie, trak.begin, trak.end);
        std::vector<Child> media;
        if (const auto mdia = first(boxes, "mdia")) media = children(movie, mdia->begin, mdia->end);
        // The handler type follows the version-and-flags word and a 4-byte field.
        if (const auto hdlr = first(media, "hdlr"); hdlr && hdlr->end - hdlr->begin >= 12)
            track.handler = typeText(movie, hdlr->begin + 8);
        const auto mdhd = first(media, "mdhd");
        const double mediaScale = mdhd ? timescale(movie, mdhd->begin, mdhd->end) : movieScale;

        std::optional<Child> elst;
        if (const auto edts = first(boxes, "edts")) elst = first(children(movie, edts->begin, edts->end), "elst");
        if (elst) {
            // Cutting the list to its own body makes entries past its end read as 0 instead of as
            // bytes of the next box.
            const auto list = body(movie, *elst);
            const bool wide = !list.empty() && list[0] == 1;
            const std::uint32_t count = u32(list, 4);
            track.edits = count;
            // An entry is a duration, a media time and a 4-byte rate; the first two take 8 bytes
            // each in version 1 and 4 otherwise.
            const std::int64_t entrySize = wide ? 20 : 12;
            for (std::uint32_t i = 0; i < std::min(count, kEditsRead); ++i) {
                const std::int64_t at = 8 + i * entrySize;
                const std::uint64_t duration = wide ? u64(list, at) : u32(list, at);
                const std::int64_t mediaTime =
                    wide ? static_cast<std::int64_t>(u64(list, at + 8)) : static_cast<std::int32_t>(u32(list, at + 4));
                // The signed casts turn a field of all one bits into -1. With both scales known, a
                // duration of 300 at movie scale 600 adds 0.5 s of lead-in, and a later media time
                // of 2400 at media scale 48000 sets mediaStart to 0.05 s.
                if (mediaTime == -1) {
                    track.leadIn += static_cast<double>(duration) / movieScale;  // an empty edit
                } else {
                    track.mediaStart = static_cast<double>(mediaTime) / mediaScale;
                    break;
                }
            }
        }
        tracks.push_back(std::move(track));
    }
    return tracks;
}

IGFileLayout IGFileLayout::fromBytes(std::span<const std::uint8_t> file) {
    return walk(file.size(), [&](std::uint64_t offset, std::uint8_t* out, std::size_t count) -> std::size_t {
        if (offset >= file.size()) return 0;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, file.size() - offset));
        std::copy_n(file.data() + offset, n, out);
        return n;
    });
}

IGFileLayout::IGFileLayout(const std::filesystem::path& file) {
    // Cleared so that fail does not report an error left over from earlier work.
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) fail("cannot open", file);
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    if (!in || length < 0) fail("cannot seek in", file);
    *this = walk(static_cast<std::uint64_t>(length), [&](std::uint64_t offset, std::uint8_t* out, std::size_t count) {
        // A 16-byte header read near the end of the file can come up short and set the fail bit,
        // which would make the next seek fail. A short read is no error here; the count tells the
        // walk.
        in.clear();
        in.seekg(static_cast<std::streamoff>(offset));
        if (!in) fail("cannot seek in", file);
        in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count));
        if (in.bad()) fail("cannot read", file);
        return static_cast<std::size_t>(in.gcount());
    });
}

std::string IGFileLayout::fourCC(std::uint32_t code) {
    // The shifts take the high byte first: 0x61766331 becomes "avc1".
    const char bytes[4] = {static_cast<char>(code >> 24), static_cast<char>(code >> 16), static_cast<char>(code >> 8),
                           static_cast<char>(code)};
    if (auto decoded = text::fromMacRoman(std::string_view(bytes, 4))) return *decoded;
    return std::to_string(code);
}

}  // namespace tavo
