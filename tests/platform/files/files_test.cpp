// The file services on the kinds of file a user can name: regular files, links, FIFOs, devices.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "platform/files/file_checks.h"
#include "platform/files/file_lock.h"
#include "platform/files/replace_file.h"
#include "support/files.h"

namespace tavo::files {
namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own. The process id in its name keeps test processes that run
// side by side apart, and TearDown removes the folder before the next test in the same process
// starts. The tests that count directory entries depend on that.
class Files : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("files-test-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // The error's message, or "" when none is thrown.
    template <class F>
    static std::string failure(F f) {
        // Only a FileError becomes text; an exception of another type escapes and fails the test.
        // The tables below can therefore use "" for a path that is accepted.
        try {
            f();
        } catch (const FileError& e) {
            return e.what();
        }
        return "";
    }
    fs::path dir_;
};

TEST_F(Files, AFIFOIsWrittenIntoAndStaysAFIFO) {
    const fs::path fifo = dir_ / "pipe.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // A FIFO needs both ends open at once, so the reading end gets its own thread. Reading in this
    // thread after replaceFile would leave nobody at the other end while it writes.
    std::thread reader([&] { received = test::readFile(fifo); });
    replaceFile(fifo, "{\"hook\": 3}\n");
    // The join also orders the reader's assignment to `received` before the check below.
    reader.join();
    EXPECT_EQ(received, "{\"hook\": 3}\n");
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "no temporary file";
}

TEST_F(Files, RegularFilesAreReplacedWholeThroughLinks) {
    std::ofstream(dir_ / "real.json") << "old";
    // Mode 0640 differs from what a new file commonly gets (0644 under umask 022, 0600 from
    // mkstemp), so the permission check below shows that the old file's mode is carried over.
    fs::permissions(dir_ / "real.json", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("real.json", dir_ / "link.json");
    replaceFile(dir_ / "link.json", "new");
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.json"));
    EXPECT_EQ(test::readFile(dir_ / "real.json"), "new");
    EXPECT_EQ(fs::status(dir_ / "real.json").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(failure([&] { replaceFile(dir_, "x"); }), "Is a directory");
    EXPECT_EQ(failure([&] { replaceFile(dir_ / "no" / "x.json", "x"); }), "No such file or directory");
    // The file and its link make two entries, so the refused calls above must leave nothing behind
    // either.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2) << "no temporary file";
}

TEST_F(Files, ReadingRefusesWhatIsNotARegularFileOrTooLarge) {
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    std::ofstream(dir_ / "small") << "12345";
    const std::pair<fs::path, std::string> cases[] = {
        {dir_ / "fifo", "not a regular file (a FIFO)"},
        {dir_, "not a regular file (a folder)"},
        {"/dev/zero", "not a regular file (a character device)"},
        {dir_ / "missing", "No such file or directory"},
    };
    for (const auto& [path, message] : cases) EXPECT_EQ(failure([&] { readFile(path); }), message) << path;
    // The limit is inclusive: 5 bytes pass with a limit of 5 and are refused with 4.
    EXPECT_EQ(readFile(dir_ / "small", 5), "12345");
    EXPECT_EQ(failure([&] { readFile(dir_ / "small", 4); }), "too large (5 bytes; at most 4 bytes is read)");
    std::ofstream(dir_ / "big").put('x');
    // This makes 3145729 bytes, one more than 3 MiB, and the message says 4 MiB: sizes are rounded
    // up to whole units.
    fs::resize_file(dir_ / "big", (std::uintmax_t{3} << 20) + 1);  // sparse
    EXPECT_EQ(failure([&] { readFile(dir_ / "big", std::size_t{2} << 20); }),
              "too large (4 MiB; at most 2 MiB is read)");
    // Kinds only: a missing file is left for its reader to report.
    EXPECT_EQ(failure([&] { checkInputKind(dir_ / "missing"); }), "");
    // The message names the path as given, so every caller's line says which file it means.
    EXPECT_EQ(failure([&] { checkInputKind(dir_ / "fifo"); }),
              (dir_ / "fifo").string() + ": not a regular file (a FIFO)");
    EXPECT_EQ(failure([&] { checkInputKind(dir_); }), dir_.string() + ": not a regular file (a folder)");
}

TEST_F(Files, OutputsAreCheckedBeforeTheWork) {
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    std::ofstream(dir_ / "file") << "x";
    const std::string d = dir_.string();
    // A FIFO and a device pass here although readFile refuses such paths. When several folders are
    // missing, the message names the direct parent (missing/deeper), not the topmost missing one.
    const std::pair<fs::path, std::string> cases[] = {
        {dir_ / "new.json", ""},
        {dir_ / "file", ""},
        {dir_ / "fifo", ""},
        {"/dev/null", ""},
        {dir_ / "missing" / "deeper" / "x.json", "missing output folder " + d + "/missing/deeper"},
        {dir_ / "file" / "x.json", d + "/file is not a folder"},
        {dir_, d + " is a folder"},
    };
    for (const auto& [path, message] : cases) EXPECT_EQ(failure([&] { checkOutput(path); }), message) << path;
    EXPECT_EQ(failure([&] { checkOutputFolder(dir_ / "missing"); }), "missing output folder " + d + "/missing");
}

TEST_F(Files, IdentityFollowsTheFileNotTheName) {
    std::ofstream(dir_ / "song.wav") << "abc";
    fs::create_symlink("song.wav", dir_ / "alias.wav");
    const FileIdentity a = identify(dir_ / "song.wav");
    EXPECT_EQ(a, identify(dir_ / "alias.wav"));
    EXPECT_EQ(a.size, 3);
    // Appending takes the size from 3 to 4, so the identities differ even if both writes fall on
    // the same timestamp. The temporary stream closes at the end of the statement, which puts the
    // byte in the file before identify looks.
    std::ofstream(dir_ / "song.wav", std::ios::app) << "d";
    EXPECT_NE(a, identify(dir_ / "song.wav"));
    EXPECT_THROW(identify(dir_ / "missing.wav"), FileError);
}

// Whether a separate process can claim the file now.
bool claimableElsewhere(const fs::path& file) {
    const pid_t child = ::fork();
    // _exit keeps the child from running the test program's exit handlers and flushing its copied
    // output buffers. A claim won here ends with the child, so after the waitpid below the probe
    // leaves the file unclaimed.
    if (child == 0) _exit(FileLock::tryClaim(file) ? 0 : 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A child that claims the file, says so through a pipe and waits to be killed.
pid_t holdInChild(const fs::path& file, bool create) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        // Declared outside the try block so that the claim lives on through the endless wait
        // below.
        std::optional<FileLock> lock;
        try {
            lock.emplace(create ? FileLock::create(file) : *FileLock::tryClaim(file));
        } catch (...) {
            _exit(1);
        }
        (void)!::write(ready[1], "x", 1);
        // pause returns after a handled signal, hence the loop. The child must not fall out of it,
        // or it would carry on running the tests as a second copy.
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char c;
    // One byte means that the claim is held. If the child exits first, read returns 0, but only
    // because the parent has already closed its own write end; otherwise it would block for ever.
    const bool ok = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    if (!ok) {
        ::waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

// SIGKILL cannot be caught, so no destructor runs in the child and only the kernel's cleanup can
// end its claim. Waiting for the child makes sure that this has happened before the caller tries
// the file again.
void kill9(pid_t child) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

TEST_F(Files, AClaimHoldsAgainstOtherProcessesUntilItsHolderLetsGoOrDies) {
    const fs::path take = dir_ / "take.recording.mp4";
    {
        FileLock held = FileLock::create(take);
        EXPECT_TRUE(fs::exists(take));
        EXPECT_FALSE(claimableElsewhere(take));
        // This refusal is about the name being taken, as create insists on making the file itself.
        EXPECT_EQ(failure([&] { FileLock::create(take); }), "File exists");
    }
    EXPECT_TRUE(fs::exists(take)) << "letting go keeps the file";
    EXPECT_TRUE(claimableElsewhere(take));

    // Killed outright, the holder's claim ends with it; so does one taken on an existing file.
    for (const bool create : {true, false}) {
        // create needs the name to be free; the second round instead claims the file that the
        // first one left.
        if (create) fs::remove(take);
        const pid_t holder = holdInChild(take, create);
        ASSERT_GT(holder, 0) << (create ? "create" : "claim");
        // The optional is a temporary, so a claim won in this loop is dropped at the end of its
        // statement and does not disturb the next round.
        EXPECT_FALSE(FileLock::tryClaim(take).has_value()) << (create ? "create" : "claim");
        kill9(holder);
        EXPECT_TRUE(FileLock::tryClaim(take).has_value()) << (create ? "create" : "claim");
    }
    EXPECT_FALSE(FileLock::tryClaim(dir_ / "missing.mp4").has_value());
}

TEST_F(Files, AProgramStartedByTheHolderDoesNotKeepItsClaim) {
    const fs::path take = dir_ / "take.recording.mp4";
    // Held in an optional so that reset can let go in the middle of the test, while the helper is
    // still running.
    std::optional<FileLock> held = FileLock::create(take);
    const pid_t helper = ::fork();
    if (helper == 0) {
        ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        // Reached only when exec fails; the name then never becomes "sleep" and the assertion
        // after the wait stops the test.
        _exit(127);
    }
    ASSERT_GT(helper, 0);
    // Until the helper runs its program (it held the claim's descriptor between fork and exec).
    auto comm = [&] {
        std::ifstream in("/proc/" + std::to_string(helper) + "/comm");
        std::string name;
        std::getline(in, name);
        return name;
    };
    // Waits at most about 5 s (500 times 10 ms). Between fork and exec, comm still shows the test
    // program's name.
    for (int i = 0; i < 500 && comm() != "sleep"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(comm(), "sleep");
    EXPECT_FALSE(claimableElsewhere(take));
    // The helper is still asleep here, so a claim that had passed on to it through exec would make
    // the next check fail.
    held.reset();
    EXPECT_TRUE(claimableElsewhere(take)) << "the helper still holds the claim";
    kill9(helper);
}

}  // namespace
}  // namespace tavo::files
