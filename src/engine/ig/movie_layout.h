// Reads the box layout of an MPEG-4 or QuickTime movie (ISO base media file): the order of the
// top-level boxes, and for each track whether an edit list shifts it and by how much. The media
// framework does not report these, and the preflight needs both.
//
// The reader takes any file, however damaged: a size that does not fit, points past the end or
// nests without end stops the walk at that box and keeps what came before; every read of a field
// is bounded, and a field that lies outside its box reads as 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace tavo {

struct IGFileLayout {
    struct Track {
        std::string handler = "?";  // "vide", "soun", ...; "?" when it cannot be read
        std::int64_t edits = 0;     // the edit list's entry count as stored; 0 without one
        double leadIn = 0;          // seconds of empty edits before the first real one (movie time)
        double mediaStart = 0;      // seconds of media skipped by the first real edit (media time)
        bool operator==(const Track&) const = default;
    };

    // One box inside a byte range: its type and the half-open range of its body.
    struct Child {
        std::string type;
        std::size_t begin = 0;
        std::size_t end = 0;
        bool operator==(const Child&) const = default;
    };

    // The movie box is read only below this size, which bounds the memory the reader takes.
    static constexpr std::uint64_t kMovieBoxLimit = 64'000'000;
    // Edit-list entries read per track; the count is still reported whole.
    static constexpr std::uint32_t kEditsRead = 64;

    std::vector<std::string> boxes;  // the type of every top-level box reached, in file order
    std::vector<Track> tracks;       // one per "trak" directly inside "moov", in order

    IGFileLayout() = default;
    // Reads the file's top-level headers by seeking, and its movie box. Throws
    // std::filesystem::filesystem_error when the file cannot be opened, sought or read.
    explicit IGFileLayout(const std::filesystem::path& file);
    // The same reading over a whole file held in memory.
    static IGFileLayout fromBytes(std::span<const std::uint8_t> file);

    // Big-endian values at `offset`; 0 when the offset is negative or the value does not fit
    // in the bytes (for u64, each 32-bit half by itself).
    static std::uint32_t u32(std::span<const std::uint8_t> bytes, std::int64_t offset);
    static std::uint64_t u64(std::span<const std::uint8_t> bytes, std::int64_t offset);
    // The boxes lying one after another in [begin, end) of the bytes, up to the first that does
    // not fit.
    static std::vector<Child> children(std::span<const std::uint8_t> bytes, std::size_t begin, std::size_t end);
    // The time scale of a movie or media header whose body is [begin, end); 600 when it is
    // empty or stores 0.
    static double timescale(std::span<const std::uint8_t> bytes, std::size_t begin, std::size_t end);
    // The tracks of a movie box's body.
    static std::vector<Track> tracksOf(std::span<const std::uint8_t> movie);

    // A four-character code (first character in the high byte) as Mac OS Roman text; its decimal
    // digits should that fail.
    static std::string fourCC(std::uint32_t code);
};

}  // namespace tavo
