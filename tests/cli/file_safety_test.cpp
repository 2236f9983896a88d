// Bad files given as a new user gives them: each run must end with its status and one line,
// and leave every file other than its own outputs as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_process.h"

namespace tavo {
namespace {

namespace fs = std::filesystem;

// Runs the real engine on awkward inputs and outputs, such as FIFOs, folders, device nodes,
// sockets, oversized documents and stops in mid-write, and checks how it ends. Each entry of one
// table prepares its own folder, which is recorded before the engine starts. The runs then go on
// side by side, and afterwards each is judged by its exit status, its message line and a second
// record of the folder. Apart from the outputs an entry names, both records must be equal. Entries
// that this machine or user cannot prepare are skipped with a printed note.
const std::string kTake = TAVO_SOURCE_DIR "/tests/cli/fixtures/solve/take.json";
const std::string kSong = TAVO_SOURCE_DIR "/tests/cli/fixtures/solve/song.json";
const std::string kPlan = TAVO_SOURCE_DIR "/tests/cli/fixtures/solve/plan.json";

// TAVO_FIXTURES must be set, as a string cannot be built from the null pointer that getenv gives
// otherwise.
std::string fixture(const std::string& name) { return std::string(std::getenv("TAVO_FIXTURES")) + "/" + name; }

// The effective user is what the kernel checks for mknod and for folder permissions.
bool root() { return ::geteuid() == 0; }

// The temporary stream closes at the end of the statement, so the bytes are in the file before a
// snapshot or a run reads it. An existing file is replaced.
void spit(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// What a file is, as far as a run could change it: its kind, and for a regular file its bytes,
// for a link its target, for a device its number. (A device written into keeps its node.)
std::string describe(const fs::path& p) {
    struct stat info {};
    // lstat looks at a link itself, so a link replaced by a regular file shows as a change even
    // when both lead to the same bytes.
    if (::lstat(p.c_str(), &info) != 0) return "gone";
    if (S_ISLNK(info.st_mode)) return "link to " + fs::read_symlink(p).string();
    // The permission bits are part of the text, so a changed mode counts as a change too. They are
    // printed in decimal: mode 0644 reads "file 420", from 6 * 64 + 4 * 8 + 4.
    if (S_ISREG(info.st_mode)) return "file " + std::to_string(info.st_mode & 07777) + " " + test::readFile(p);
    if (S_ISDIR(info.st_mode)) return "folder " + std::to_string(info.st_mode & 07777);
    // Devices and FIFOs are described without being opened: a read from a zero device has no end,
    // and opening a FIFO with no writer would block the test.
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        return std::string(S_ISCHR(info.st_mode) ? "char " : "block ") + std::to_string(major(info.st_rdev)) + "," +
               std::to_string(minor(info.st_rdev));
    if (S_ISFIFO(info.st_mode)) return "fifo";
    if (S_ISSOCK(info.st_mode)) return "socket";
    return "other";
}

// Maps each path below dir, relative to it, to its description. Comparing two such maps finds
// files that were changed, removed or added, so a temporary file left behind shows as an extra
// key. Links to folders are listed but not entered.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& p = it->path();
        struct stat info {};
        // A sparse document of hundreds of MiB is described by its size alone.
        if (::lstat(p.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > (1 << 20)) {
            // Such a file counts as unchanged while its size stays the same.
            files[p.lexically_relative(dir).string()] = "large file " + std::to_string(info.st_size);
            continue;
        }
        files[p.lexically_relative(dir).string()] = describe(p);
    }
    return files;
}

// A final line without a newline still counts, a closing newline adds no empty line, and empty
// text gives an empty list.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text is not expanded again. The searched text must not be empty, as it would then be found
    // at every position.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Owns one folder per process, with a subfolder for each case. Its cleanup must also cope with a
// folder that was made immutable, which even root cannot delete as it stands.
class FileSafety : public ::testing::Test {
protected:
    void SetUp() override {
        top_ = fs::temp_directory_path() / ("file-safety-" + std::to_string(::getpid()));
        fs::create_directories(top_);
    }
    void TearDown() override {
        // An immutable folder made for a case must become removable again.
        if (!immutable_.empty()) std::system(("chattr -i '" + immutable_ + "' 2>/dev/null").c_str());
        std::error_code ignored;
        // Errors go into the error code instead of being thrown, so a cleanup that fails does not
        // fail the test.
        fs::permissions(top_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(top_, ignored);
    }

    // A folder that this process cannot write into, and the reason the engine gives for it;
    // empty when none can be made here.
    std::pair<fs::path, std::string> unwritableFolder(const fs::path& dir) {
        // Read and search permission stay on this folder, so snapshot() can still list it while
        // new files cannot be made in it.
        const fs::path ro = dir / "ro";
        fs::create_directories(ro);
        if (!root()) {
            fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec);
            return {ro, "Permission denied"};
        }
        // Permission bits do not hold root back; an immutable folder does.
        if (std::system(("chattr +i '" + ro.string() + "' 2>/dev/null").c_str()) != 0) return {};
        // Noted only after chattr succeeded, so that TearDown lifts the flag. There is room for
        // one such folder per test.
        immutable_ = ro.string();
        // The kernel reports an immutable folder with another error than missing permission bits,
        // so the expected text is returned together with the folder.
        return {ro, "Operation not permitted"};
    }

    fs::path top_;
    std::string immutable_;
};

// One row of the table. The rows use designated initializers, so their fields must keep the order
// declared here. A row without a setup needs nothing prepared, and one without a check has no
// further conditions.
struct Case {
    std::string name;
    // Set for the rows that call mknod for a device, which an ordinary user may not do.
    bool needsRoot = false;
    // Makes the case's files in its folder; returns false to skip the case here.
    std::function<bool(const fs::path& dir)> setup;
    std::vector<std::string> args;  // "{d}" is the case's folder, "{song}", "{movie}" the samples
    // Failure is the default, so rows that succeed or are ended by a signal state their own
    // status.
    int status = 1;
    // The one "tavocut …" line on standard error ("" for none); a trailing "*" matches a prefix.
    std::string message;
    // Files of the case's folder the run may change or make: its own outputs.
    std::set<std::string> outputs;
    // Further checks on what the run printed and left.
    std::function<void(const fs::path& dir, const test::ProcessResult& r)> check;
    // Preloaded into the engine: a stop (this signal) lands during its final write.
    bool stopAtFinalWrite = false;
    // The expected status is 128 plus this number: SIGTERM is 15 and gives 143, SIGHUP is 1 and
    // gives 129.
    int stopSignal = SIGTERM;
};

TEST_F(FileSafety, BadFilesEndWithOneLineAndChangeNothingElse) {
    // Filled in by the setup of the unwritable folder and put in for {unwritable} when that row is
    // judged, because the wording depends on the user.
    std::string unwritableReason;
    // The plan a stop during the final write must leave as it was.
    const auto earlierPlan = [](const fs::path& d) {
        // This file is not among the outputs of the rows that use it, so after the stop it must
        // still hold exactly this text, with no half-written neighbour beside it.
        spit(d / "plan.json", "the plan of an earlier run\n");
        return true;
    };
    const std::vector<Case> cases{
        {.name = "a document read from a FIFO",
         .setup = [](const fs::path& d) { return ::mkfifo((d / "in.json").c_str(), 0600) == 0; },
         .args = {"plan", "{d}/in.json"},
         .message = "tavocut plan: in.json: cannot read: not a regular file (a FIFO)"},
        {.name = "a song map read from a FIFO",
         .setup = [](const fs::path& d) { return ::mkfifo((d / "song.json").c_str(), 0600) == 0; },
         .args = {"solve", kTake, "{d}/song.json", kPlan},
         .message = "tavocut solve: song.json: cannot read: not a regular file (a FIFO)"},
        {.name = "a take movie read from a FIFO",
         .setup = [](const fs::path& d) { return ::mkfifo((d / "take.mov").c_str(), 0600) == 0; },
         .args = {"take", "{d}/take.mov"},
         .message = "tavocut take: {d}/take.mov: not a regular file (a FIFO)"},
        {.name = "a song read from a FIFO",
         .setup = [](const fs::path& d) { return ::mkfifo((d / "song.wav").c_str(), 0600) == 0; },
         .args = {"song", "{d}/song.wav"},
         .message = "tavocut song: {d}/song.wav: not a regular file (a FIFO)"},
        // A folder given where a movie or song belongs: the line names it, whichever road reads it.
        {.name = "a folder as the promo's take",
         .setup = [](const fs::path& d) { return fs::create_directory(d / "Takes"); },
         .args = {"promo", "{d}/Takes", "--out", "{d}/film.mp4"},
         .message = "tavocut promo: {d}/Takes: not a regular file (a folder)"},
        {.name = "a folder as the make's song",
         .setup = [](const fs::path& d) { return fs::create_directory(d / "Songs"); },
         .args = {"make", "{movie}", "{d}/Songs", "--out", "{d}/reel"},
         .message = "tavocut make: {d}/Songs: not a regular file (a folder)"},
        {.name = "/dev/zero as a document",
         .args = {"plan", "/dev/zero"},
         .message = "tavocut plan: zero: cannot read: not a regular file (a character device)"},
        {.name = "a document above 256 MiB",
         .setup =
             [](const fs::path& d) {
                 std::ofstream(d / "big.json").put('{');
                 // Growing the file adds zero bytes after the brace. 300 MiB is over the 256 MiB
                 // limit, so the size must be reported rather than a JSON error.
                 fs::resize_file(d / "big.json", std::uintmax_t{300} << 20);  // sparse: no disk used
                 return true;
             },
         .args = {"plan", "{d}/big.json"},
         .message = "tavocut plan: big.json: cannot read: too large (300 MiB; at most 256 MiB is read)"},
        {.name = "--out into a null device node",
         .needsRoot = true,
         .setup = [](const fs::path& d) { return ::mknod((d / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
         .args = {"plan", kTake, "--out", "{d}/null"},
         .status = 0},
        {.name = "--out through a link to a null device node",
         .needsRoot = true,
         .setup =
             [](const fs::path& d) {
                 // The relative target is resolved from the link's own folder, so it means the
                 // node made on the next line; a link may be created before its target exists.
                 // Both must remain: the run may neither replace the link nor turn the device into
                 // a regular file.
                 fs::create_symlink("null", d / "link.json");
                 return ::mknod((d / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
             },
         .args = {"plan", kTake, "--out", "{d}/link.json"},
         .status = 0},
        {.name = "--out into a full device node",
         .needsRoot = true,
         .setup = [](const fs::path& d) { return ::mknod((d / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0; },
         .args = {"plan", kTake, "--out", "{d}/full"},
         .message = "tavocut plan: full: cannot write: No space left on device",
         .check =
             [](const fs::path&, const test::ProcessResult& r) {
                 EXPECT_TRUE(r.out.starts_with("plan (")) << "the plan is shown before the write fails";
             }},
        {.name = "--png into a full device node",
         .needsRoot = true,
         .setup = [](const fs::path& d) { return ::mknod((d / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0; },
         .args = {"song", "{song}", "--png", "{d}/full"},
         .message = "tavocut song: can't write {d}/full: No space left on device"},
        {.name = "--out naming a block device node",
         .needsRoot = true,
         // A loop device number no machine has attached; it is refused before anything opens it.
         .setup = [](const fs::path& d) { return ::mknod((d / "disk").c_str(), S_IFBLK | 0600, makedev(7, 250)) == 0; },
         .args = {"plan", kTake, "--out", "{d}/disk"},
         .message = "tavocut plan: --out: {d}/disk is a block device, which is never written"},
        {.name = "--cache naming a device node",
         .needsRoot = true,
         .setup = [](const fs::path& d) { return ::mknod((d / "zero").c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0; },
         .args = {"song", "{song}", "--cache", "{d}/zero"},
         .message = "tavocut song: {d}/zero: cannot use it as the song cache: not a regular file (a character device)"},
        {.name = "--out naming a socket",
         .setup =
             [](const fs::path& d) {
                 const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
                 sockaddr_un address{};
                 address.sun_family = AF_UNIX;
                 const std::string path = (d / "sock").string();
                 // The path must be shorter than the field, because the zeroed structure then
                 // still ends it with a null byte. With a very long temporary folder the row is
                 // skipped.
                 if (s < 0 || path.size() >= sizeof address.sun_path) return false;
                 std::copy(path.begin(), path.end(), address.sun_path);
                 const bool bound = ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
                 ::close(s);
                 // Closing the descriptor leaves the socket's node in the folder, and that node is
                 // what the run is given.
                 return bound;
             },
         .args = {"plan", kTake, "--out", "{d}/sock"},
         .message = "tavocut plan: --out: {d}/sock is a socket, which cannot be written as a file"},
        {.name = "--out through a link into /proc to standard output, a pipe here",
         // A link of its own rather than /dev/stdout: a faulty engine must not be able to
         // replace a node of the system's /dev.
         .setup =
             [](const fs::path& d) {
                 // /proc/self is looked up by the process that opens the path, so this leads to
                 // the engine's standard output and not to the test's. The snapshots only read the
                 // link's target and never follow it.
                 fs::create_symlink("/proc/self/fd/1", d / "stdout.json");
                 return true;
             },
         .args = {"plan", kTake, "--out", "{d}/stdout.json"},
         .status = 0,
         .check =
             [](const fs::path&, const test::ProcessResult& r) {
                 EXPECT_NE(r.out.find("\"hook\": "), std::string::npos) << "the plan reaches the pipe: " << r.out;
             }},
        {.name = "a take map given as the song cache",
         .setup =
             [](const fs::path& d) {
                 // No outputs are named for this row, so the closing comparison proves that the
                 // copy kept its bytes.
                 fs::copy_file(kTake, d / "take.json");
                 return true;
             },
         .args = {"song", "{song}", "--cache", "{d}/take.json"},
         .message = "tavocut song: {d}/take.json is not a song cache; it was left as it is",
         .check = [](const fs::path&,
                     const test::ProcessResult& r) { EXPECT_EQ(r.out, "") << "found before the analysis"; }},
        {.name = "a cache written for another song",
         .setup =
             [](const fs::path& d) {
                 // 90 BPM and one bar, for a song elsewhere: none of it may reach this song's report.
                 spit(d / "stale.json",
                      R"({"analysis":{"version":1,"rhythm":{"beats":[0,0.6667,1.3333,2.0],"bars":[0],"bpm":90}},)"
                      R"("song":{"modified":1,"path":"/elsewhere/other.wav","size":5}})");
                 return true;
             },
         .args = {"song", "{song}", "--cache", "{d}/stale.json"},
         .status = 0,
         .outputs = {"stale.json"},
         .check =
             [](const fs::path& d, const test::ProcessResult& r) {
                 // The sample song must give its own 120 BPM and 20 bars. The stale cache would
                 // have given 90 BPM and a single bar.
                 EXPECT_NE(r.out.find(" 120.0 BPM \u00b7 20 bars"), std::string::npos) << r.out;
                 EXPECT_NE(test::readFile(d / "stale.json")
                               .find("\"path\":\"" + fs::canonical(fixture("sample-song.wav")).string() + "\""),
                           std::string::npos)
                     << "the cache now records its song";
             }},
        {.name = "an unwritable output folder",
         .setup =
             [&](const fs::path& d) {
                 auto [folder, reason] = unwritableFolder(d);
                 unwritableReason = reason;
                 // An empty path means that the immutable flag could not be set, for instance on a
                 // file system without support for it, and the row is skipped.
                 return !folder.empty();
             },
         .args = {"take", "{movie}", "--out", "{d}/ro/take.json"},
         .message = "tavocut take: --out: output folder {d}/ro is not writable: {unwritable}",
         .check = [](const fs::path&,
                     const test::ProcessResult& r) { EXPECT_EQ(r.out, "") << "found before the analysis"; }},
        {.name = "a missing output folder",
         .args = {"take", "{movie}", "--out", "{d}/missing/take.json"},
         .message = "tavocut take: --out: missing output folder {d}/missing",
         .check = [](const fs::path&,
                     const test::ProcessResult& r) { EXPECT_EQ(r.out, "") << "found before the analysis"; }},
        {.name = "--out without a value",
         .args = {"solve", kTake, kSong, kPlan, "--out"},
         .message = "tavocut solve: missing value for --out"},
        {.name = "a song file without sound",
         .setup =
             [](const fs::path& d) {
                 // Half a second at 10 frames a second makes a valid movie of five pictures
                 // without sound. When ffmpeg is missing or fails, the row is skipped.
                 const std::string movie = (d / "picture.mp4").string();
                 return std::system(("ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=10:duration=0.5 -y " + movie)
                                        .c_str()) == 0;
             },
         .args = {"song", "{d}/picture.mp4"},
         .message = "tavocut song: {d}/picture.mp4: no audio track"},
        {.name = "a document whose name is not UTF-8",
         .setup =
             [](const fs::path& d) {
                 // The byte 0xFF never occurs in UTF-8, and 0x1B begins a terminal escape
                 // sequence. The expected message spells both out as \xFF and \x1B.
                 spit(d / "b\xff\x1b[31m.json", "{oops");
                 return true;
             },
         .args = {"plan", "{d}/b\xff\x1b[31m.json"},
         .message = "tavocut plan: b\\xFF\\x1B[31m.json: not valid JSON: *"},
        {.name = "a stop during the final write",
         .setup = earlierPlan,
         .args = {"plan", kTake, "--out", "{d}/plan.json"},
         .status = 143,
         .stopAtFinalWrite = true},
        {.name = "a closed terminal during the final write",
         .setup = earlierPlan,
         .args = {"plan", kTake, "--out", "{d}/plan.json"},
         .status = 129,
         .stopAtFinalWrite = true,
         .stopSignal = SIGHUP},
    };

    // Every case is set up first, then all run at once (each start of the engine takes a while),
    // then each is judged.
    struct Run {
        // Points into the table, which is constant and outlives the runs.
        const Case* c;
        fs::path dir;
        std::map<std::string, std::string> before;
        // A future cannot be copied, so a Run can only be moved, and its result can be taken once.
        std::future<test::ProcessResult> result;
    };
    std::vector<Run> runs;
    // Fills the placeholders of arguments and expected messages alike. It reads unwritableReason
    // at the time of the call, so a message that needs it can be filled only after the setup has
    // run.
    auto fill = [&](std::string text, const fs::path& dir) {
        text = replaceAll(text, "{d}", dir.string());
        text = replaceAll(text, "{song}", fixture("sample-song.wav"));
        text = replaceAll(text, "{movie}", fixture("sample-take.mp4"));
        return replaceAll(text, "{unwritable}", unwritableReason);
    };
    for (const Case& c : cases) {
        if (c.needsRoot && !root()) {
            std::printf("skipped without root: %s\n", c.name.c_str());
            continue;
        }
        const fs::path dir = top_ / ("case-" + std::to_string(runs.size()));
        fs::create_directories(dir);
        // An empty function must not be called, so rows without a setup go straight on to their
        // run.
        if (c.setup && !c.setup(dir)) {
            std::printf("skipped, cannot be set up here: %s\n", c.name.c_str());
            continue;
        }
        std::vector<std::string> argv{TAVOCUT_PATH};
        for (const auto& a : c.args) argv.push_back(fill(a, dir));
        test::ProcessOptions options;
        options.env = {"TAVOCUT_DIRECTOR="};
        // An engine that blocked on opening a FIFO would otherwise never end; the limit turns that
        // into a failed timedOut check.
        options.timeoutSeconds = 120;
        if (c.stopAtFinalWrite) {
            options.env.push_back("LD_PRELOAD=" STOP_AT_FINAL_WRITE_PATH);
            options.env.push_back("TAVO_STOP_SIGNAL=" + std::to_string(c.stopSignal));
            // A sanitized engine accepts a library loaded ahead of its runtime only when told so.
            const char* asan = std::getenv("ASAN_OPTIONS");
            // Keeps options already set and adds one after a colon, so "detect_leaks=0" becomes
            // "detect_leaks=0:verify_asan_link_order=0".
            options.env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                                  "verify_asan_link_order=0");
        }
        // The snapshot is taken after the setup and before the start, so it holds the prepared
        // files and nothing made by the run.
        runs.push_back({&c, dir, snapshot(dir), {}});
        // The async policy starts a thread at once; a deferred call would run only at get(), one
        // case after another. The arguments are captured by value because they go out of scope
        // with this pass of the loop.
        runs.back().result =
            std::async(std::launch::async, [argv, options] { return test::runProcess(argv, options); });
    }

    for (Run& run : runs) {
        const Case& c = *run.c;
        SCOPED_TRACE(c.name);
        // Waits for this run to end. The others go on meanwhile, so judging in table order loses
        // no time.
        const test::ProcessResult r = run.result.get();
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, c.status) << r.err;
        std::vector<std::string> said;
        // Only lines with the engine's prefix count as its message; progress or other output on
        // standard error is ignored here.
        for (const auto& line : lines(r.err))
            if (line.starts_with("tavocut ")) said.push_back(line);
        if (c.message.empty()) {
            EXPECT_TRUE(said.empty()) << r.err;
        } else {
            const std::string expected = fill(c.message, run.dir);
            EXPECT_EQ(said.size(), 1u) << r.err;
            // The count above does not stop the test when it fails, so this empty branch keeps
            // said[0] from being read when there is no line.
            if (said.empty()) {
            } else if (expected.ends_with("*")) {
                // Drops the star and compares the rest as a prefix, for messages whose end is the
                // JSON parser's own wording.
                EXPECT_TRUE(said[0].starts_with(expected.substr(0, expected.size() - 1))) << said[0];
            } else {
                EXPECT_EQ(said[0], expected);
            }
            // Looks through all of standard error, not just the message line, so a file name with
            // an escape sequence cannot get out unescaped by another line.
            EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << "no raw control bytes reach the terminal";
        }

        auto after = snapshot(run.dir);
        auto expectedAfter = run.before;
        for (const auto& name : c.outputs) {
            // A named output is taken out of both records, so it may be new, changed or absent;
            // erasing a missing key does nothing. With stale.json as the only file, two empty maps
            // are compared.
            after.erase(name);
            expectedAfter.erase(name);
        }
        EXPECT_EQ(after, expectedAfter) << "only the run's own outputs may change";
        if (c.check) c.check(run.dir, r);
    }
}

}  // namespace
}  // namespace tavo
