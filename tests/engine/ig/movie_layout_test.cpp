/*
 * Builds small movie files byte by byte and checks which boxes and tracks IGFileLayout finds in
 * them. The helpers nest: be32 and be64 make numbers, box wraps a body, and header, handler and
 * editList fill the track that goes into a movie box. read hands the bytes over in memory, while
 * MovieLayoutFile writes them to disk and goes through the path constructor. Damaged content must
 * yield what can still be read, without an exception; a path that can't be read must throw.
 */
#include "engine/ig/movie_layout.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace tavo {
namespace {

using namespace std::string_literals;
using Track = IGFileLayout::Track;
using Bytes = std::string;

// Most significant byte first, as movie files store numbers. Each cast keeps just the low byte of
// the shifted value: 0x12345678 >> 16 is 0x1234, which leaves 0x34.
Bytes be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
Bytes be64(std::uint64_t v) { return be32(static_cast<std::uint32_t>(v >> 32)) + be32(static_cast<std::uint32_t>(v)); }

// The size counts the 8 header bytes as well, so a body of 40 bytes gives 48. The type is written
// as it is and has to be four characters long, or all that follows shifts.
Bytes box(const std::string& type, const Bytes& body) {
    return be32(static_cast<std::uint32_t>(8 + body.size())) + type + body;
}
// A box whose size field says `size`, whatever its body holds.
Bytes lyingBox(std::uint32_t size, const std::string& type, const Bytes& body) { return be32(size) + type + body; }
// A size field of 1 announces a 64-bit size after the type, which makes the header 16 bytes long.
// The caller states the size: 24 is truthful for a body of 8 bytes, and other values make damaged
// boxes.
Bytes wideBox(std::uint64_t size, const std::string& type, const Bytes& body) {
    return be32(1) + type + be64(size) + body;
}

// Movie and media headers: version 0 keeps the time scale at body byte 12, version 1 at byte 20.
Bytes header(const std::string& type, std::uint32_t scale, bool wide = false) {
    // The s suffix keeps the zero bytes; a plain literal would end at the first of them when
    // turned into a string. The 4 bytes here plus 16 put the scale at byte 20, and 4 plus 8 in the
    // other branch put it at 12.
    return wide ? box(type, "\x01\0\0\0"s + Bytes(16, '\0') + be32(scale) + be64(0))
                : box(type, Bytes(4, '\0') + Bytes(8, '\0') + be32(scale) + be32(0));
}
// The kind sits at body byte 8, so a reader needs at least 12 bytes of body.
Bytes handler(const std::string& kind) { return box("hdlr", Bytes(8, '\0') + kind + Bytes(12, '\0')); }
// The duration counts in the movie's time scale and the media time in the track's own. A media
// time of -1 marks an empty edit, which shows nothing and so delays the track.
struct Edit {
    std::uint64_t duration;
    std::int64_t mediaTime;
};
// Writes entries of 12 bytes, or 20 when wide, after a 4-byte version field and the count. A given
// count replaces the true one, so that a list can claim more entries than it stores.
Bytes editList(const std::vector<Edit>& edits, bool wide = false, std::optional<std::uint32_t> count = {}) {
    Bytes body = Bytes(1, wide ? '\x01' : '\0') + Bytes(3, '\0') +
                 be32(count.value_or(static_cast<std::uint32_t>(edits.size())));
    for (const Edit& e : edits)
        body += wide ? be64(e.duration) + be64(static_cast<std::uint64_t>(e.mediaTime)) + be32(0x10000)
                     : be32(static_cast<std::uint32_t>(e.duration)) +
                           be32(static_cast<std::uint32_t>(static_cast<std::int32_t>(e.mediaTime))) + be32(0x10000);
    return box("edts", box("elst", body));
}
// extra lands ahead of the media box, which lets a damaged extra box keep the reader from reaching
// the media.
Bytes track(const Bytes& media, const Bytes& extra = {}) {
    return box("trak", box("tkhd", Bytes(84, '\0')) + extra + box("mdia", media));
}

Bytes ftyp() { return box("ftyp", "isom" + be32(512) + "isomiso2avc1mp41"); }

// Several callers pass a temporary that is gone by the time the layout is checked, so the layout
// can't depend on the bytes after this call.
IGFileLayout read(const Bytes& file) {
    return IGFileLayout::fromBytes({reinterpret_cast<const std::uint8_t*>(file.data()), file.size()});
}

TEST(MovieLayout, BigEndianReadsAreBounded) {
    const std::vector<std::uint8_t> bytes{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11};
    EXPECT_EQ(IGFileLayout::u32(bytes, 0), 0x12345678u);
    // Bytes 5 to 8 are the last full group of four.
    EXPECT_EQ(IGFileLayout::u32(bytes, 5), 0xBCDEF011u);
    EXPECT_EQ(IGFileLayout::u32(bytes, 6), 0u);  // three bytes left
    EXPECT_EQ(IGFileLayout::u32(bytes, -1), 0u);
    // Adding 4 to this offset would overflow, so the bound has to be tested without that sum.
    EXPECT_EQ(IGFileLayout::u32(bytes, std::numeric_limits<std::int64_t>::max()), 0u);
    EXPECT_EQ(IGFileLayout::u64(bytes, 0), 0x123456789ABCDEF0u);
    EXPECT_EQ(IGFileLayout::u64(bytes, 2), 0x56789ABC00000000u);  // the low half lies outside
    // The high half is out of range already, and the offset of the low half, 4 further on, would
    // overflow.
    EXPECT_EQ(IGFileLayout::u64(bytes, std::numeric_limits<std::int64_t>::max() - 2), 0u);
    EXPECT_EQ(IGFileLayout::u32({}, 0), 0u);
}

TEST(MovieLayout, FourCharacterCodes) {
    // The highest byte is the first character: 0x61 is a.
    EXPECT_EQ(IGFileLayout::fourCC(0x61766331), "avc1");
    EXPECT_EQ(IGFileLayout::fourCC(0x61616320), "aac ");       // the trailing blank stays
    EXPECT_EQ(IGFileLayout::fourCC(0xA5616263), "\u2022abc");  // Mac OS Roman, not Latin-1
}

// The walk over the top-level boxes, on whole and on damaged files.
TEST(MovieLayout, TopLevelWalkOnDamagedFiles) {
    const Bytes mdat = box("mdat", Bytes(40, 'x'));
    struct Case {
        std::string name;
        Bytes file;
        std::vector<std::string> boxes;
    };
    // A box is listed once its header holds together, even when it claims more bytes than the file
    // has; a size smaller than its own header ends the walk without listing it. The 64-bit size at
    // the top of the range must not wrap round, or the moov behind it would turn up. Literals are
    // split after some \x escapes because a following a or f would be read as another hex digit.
    const std::vector<Case> cases{
        {"empty", "", {}},
        {"shorter than a header",
         Bytes("\0\0\0\x07"
               "ftyp",
               7),
         {}},
        {"fast start", ftyp() + box("moov", "") + mdat, {"ftyp", "moov", "mdat"}},
        {"header after the media", ftyp() + mdat + box("moov", ""), {"ftyp", "mdat", "moov"}},
        {"size 0 runs to the end", ftyp() + lyingBox(0, "mdat", Bytes(30, 'x') + box("moov", "")), {"ftyp", "mdat"}},
        {"64-bit size stepped over", wideBox(24, "mdat", Bytes(8, 'x')) + box("moov", ""), {"mdat", "moov"}},
        {"64-bit size below its header", ftyp() + wideBox(15, "mdat", Bytes(8, 'x')) + box("moov", ""), {"ftyp"}},
        {"64-bit size of 0", ftyp() + wideBox(0, "mdat", Bytes(8, 'x')), {"ftyp"}},
        {"64-bit size at the top of the range",
         ftyp() + wideBox(~std::uint64_t{0}, "mdat", "") + box("moov", ""),
         {"ftyp", "mdat"}},
        {"64-bit size cut off", ftyp() + be32(1) + "mdat" + "\0\0\0"s, {"ftyp"}},
        {"sizes 2 to 7 end the walk", ftyp() + lyingBox(7, "free", "") + box("moov", ""), {"ftyp"}},
        {"size past the end", ftyp() + lyingBox(1'000'000, "mdat", "xx") + box("moov", ""), {"ftyp", "mdat"}},
        {"largest 32-bit size", lyingBox(0xFFFFFFFF, "mdat", "xx"), {"mdat"}},
        {"type not UTF-8",
         box("\xff\xfe"
             "ab",
             ""),
         {"\uFFFD\uFFFD"
          "ab"}},
        {"trailing bytes under a header", ftyp() + "\0\0\0"s, {"ftyp"}},
    };
    for (const Case& c : cases) {
        const IGFileLayout layout = read(c.file);
        EXPECT_EQ(layout.boxes, c.boxes) << c.name;
        // Where these files have a moov it is empty, so no tracks may appear.
        EXPECT_TRUE(layout.tracks.empty()) << c.name;
    }
}

// Tracks read out of movie boxes, whole, damaged and hostile.
TEST(MovieLayout, TracksOfDamagedMovies) {
    const Bytes video = header("mdhd", 30000) + handler("vide");
    const Bytes sound = header("mdhd", 48000) + handler("soun");
    Bytes deep = track(video);
    for (int i = 0; i < 2000; ++i) deep = box("trak", deep);  // nesting without end: only one level counts
    // Each edit lasts 600 units, one second at a movie scale of 600.
    std::vector<Edit> hundredEmpty(100, Edit{600, -1});
    struct Case {
        std::string name;
        Bytes movie;  // the body of the movie box
        std::vector<Track> tracks;
    };
    // A track holds its kind, its stated edit count, the lead-in from empty edits and the media
    // start, both in seconds. In the first row 600 / 600 gives 1.0 and 1001 / 30000 the start. A
    // missing or zero movie scale reads as 600, and a track without a media header uses the
    // movie's. A count of 0xFFFFFFFF is reported as stated, though just the stored entries are
    // read. Unlike at the top level, a child that runs past its parent is dropped.
    const std::vector<Case> cases{
        {"edit list with an empty edit",
         header("mvhd", 600) + track(video, editList({{600, -1}, {1200, 1001}})),
         {{"vide", 2, 1.0, 1001.0 / 30000}}},
        {"two tracks, one without edits",
         header("mvhd", 1000) + track(video) + track(sound, editList({{2000, 1024}})),
         {{"vide", 0, 0, 0}, {"soun", 1, 0, 1024.0 / 48000}}},
        {"version 1 header and list",
         header("mvhd", 1000, true) +
             track(header("mdhd", 44100, true) + handler("soun"), editList({{500, -1}, {9000, 2048}}, true)),
         {{"soun", 2, 0.5, 2048.0 / 44100}}},
        {"100 empty edits: lead-in over the first 64",
         header("mvhd", 600) + track(video, editList(hundredEmpty)),
         {{"vide", 100, 64.0, 0}}},
        {"no movie header: 600", track(video, editList({{300, -1}, {0, 0}})), {{"vide", 2, 0.5, 0}}},
        {"no media header: the movie's scale",
         header("mvhd", 90000) + track(handler("vide"), editList({{0, 4500}})),
         {{"vide", 1, 0, 0.05}}},
        {"time scale 0 reads as 600",
         header("mvhd", 0) + track(header("mdhd", 0) + handler("vide"), editList({{600, -1}, {0, 60}})),
         {{"vide", 2, 1.0, 0.1}}},
        {"no handler", header("mvhd", 600) + track(header("mdhd", 600)), {{"?", 0, 0, 0}}},
        {"handler box too short", track(box("hdlr", Bytes(10, '\0'))), {{"?", 0, 0, 0}}},
        {"empty media header", track(box("mdhd", "") + handler("vide"), editList({{0, 600}})), {{"vide", 1, 0, 1.0}}},
        {"a track with nothing in it", box("trak", ""), {{"?", 0, 0, 0}}},
        {"absurd edit count, one entry stored",
         header("mvhd", 600) + track(video, editList({{600, -1}}, false, 0xFFFFFFFF)),
         {{"vide", 0xFFFFFFFF, 1.0, 0}}},
        {"absurd count, no entries", track(video, editList({}, true, 0xFFFFFFFF)), {{"vide", 0xFFFFFFFF, 0, 0}}},
        {"empty edit list body", track(video, box("edts", box("elst", ""))), {{"vide", 0, 0, 0}}},
        {"edit list cut inside its count", track(video, box("edts", box("elst", Bytes(6, '\0')))), {{"vide", 0, 0, 0}}},
        {"largest 64-bit durations",
         header("mvhd", 1) + track(video, editList({{~std::uint64_t{0}, -1}}, true)),
         {{"vide", 1, 18446744073709551615.0, 0}}},
        {"child box past its parent", lyingBox(500, "trak", box("mdia", handler("vide"))), {}},
        {"child with a 64-bit size beyond the signed range",
         track(video, wideBox(0x8000000000000000u, "edts", "")),
         {{"?", 0, 0, 0}}},
        {"child of size 0 runs to the end of its parent", box("trak", lyingBox(0, "mdia", video)), {{"vide", 0, 0, 0}}},
        {"child sizes 2 to 7", box("trak", lyingBox(3, "mdia", video)), {{"?", 0, 0, 0}}},
        {"nesting without end", deep, {{"?", 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        // The movie under test sits between two intact boxes, so each case also shows that damage
        // inside it leaves the outer walk alone.
        const IGFileLayout layout = read(ftyp() + box("moov", c.movie) + box("mdat", "x"));
        EXPECT_EQ(layout.boxes, (std::vector<std::string>{"ftyp", "moov", "mdat"})) << c.name;
        EXPECT_EQ(layout.tracks, c.tracks) << c.name;
    }
}

TEST(MovieLayout, MovieBoxSizeLimitAndTruncation) {
    const Bytes trak = track(header("mdhd", 600) + handler("soun"));
    const Bytes moovBody = header("mvhd", 600) + trak;
    // The size says more than the file holds: only what is there is read.
    const std::vector<Track> sound{{"soun", 0, 0, 0}};
    // The limit is on the stated size, not on the bytes present: 63,999,999 is read, and one more
    // gives a listed box without tracks.
    EXPECT_EQ(read(lyingBox(63'999'999, "moov", moovBody)).tracks, sound);
    const IGFileLayout tooBig = read(lyingBox(64'000'000, "moov", moovBody));
    EXPECT_EQ(tooBig.boxes, (std::vector<std::string>{"moov"}));
    EXPECT_TRUE(tooBig.tracks.empty());
    EXPECT_TRUE(read(wideBox(1ull << 40, "moov", moovBody)).tracks.empty());
    // A movie box cut in the middle of its second track keeps the first.
    const Bytes whole = box("moov", moovBody + trak);
    EXPECT_EQ(read(whole.substr(0, whole.size() - 10)).tracks, sound);
    // A later movie box replaces an earlier one.
    EXPECT_EQ(read(box("moov", track(handler("vide"))) + box("moov", moovBody)).tracks, sound);
}

class MovieLayoutFile : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the folder's real name over the six X characters, so it needs this
        // writable string and not a constant.
        std::string pattern = (std::filesystem::temp_directory_path() / "tavo-layout-XXXXXX").string();
        dir = mkdtemp(pattern.data());
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path write(const std::string& name, const Bytes& bytes) {
        // The stream is a temporary that closes at the end of the statement, so the bytes are
        // flushed to the file before the path is returned.
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return dir / name;
    }
    std::filesystem::path dir;
};

TEST_F(MovieLayoutFile, ReadsFromTheFileAsFromMemory) {
    // The movie box follows 5000 bytes of media, so the walk has to step over those to reach it,
    // and the last box has size 0 and runs to the end.
    const Bytes file =
        ftyp() + box("mdat", Bytes(5000, 'x')) +
        box("moov", header("mvhd", 600) + track(header("mdhd", 48000) + handler("soun"), editList({{0, 1024}}))) +
        lyingBox(0, "free", Bytes(100, '\0'));
    const IGFileLayout layout(write("movie.mp4", file));
    EXPECT_EQ(layout.boxes, (std::vector<std::string>{"ftyp", "mdat", "moov", "free"}));
    EXPECT_EQ(layout.tracks, (std::vector<Track>{{"soun", 1, 0, 1024.0 / 48000}}));
    EXPECT_EQ(layout.boxes, read(file).boxes);
    // Four bytes are half a header: no boxes, and no exception either.
    EXPECT_TRUE(IGFileLayout(write("short", "\0\0\0\x08"s)).boxes.empty());
}

TEST_F(MovieLayoutFile, UnreadableFilesThrow) {
    EXPECT_THROW(IGFileLayout(dir / "missing.mp4"), std::filesystem::filesystem_error);
    // Braces are needed: IGFileLayout(dir) as a statement would declare a new variable called dir
    // instead of opening the folder.
    EXPECT_THROW(IGFileLayout{dir}, std::filesystem::filesystem_error);
}

}  // namespace
}  // namespace tavo
