// The file services on the kinds of file a user can name: regular files, links, FIFOs, devices.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/files/file_checks.h"
#include "platform/files/replace_file.h"

namespace tavo::files {
namespace {

namespace fs = std::filesystem;

class Files : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("files-test-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    static std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The error's message, or "" when none is thrown.
    template <class F> static std::string failure(F f) {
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
    std::thread reader([&] { received = slurp(fifo); });
    replaceFile(fifo, "{\"hook\": 3}\n");
    reader.join();
    EXPECT_EQ(received, "{\"hook\": 3}\n");
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "no temporary file";
}

TEST_F(Files, RegularFilesAreReplacedWholeThroughLinks) {
    std::ofstream(dir_ / "real.json") << "old";
    fs::permissions(dir_ / "real.json", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("real.json", dir_ / "link.json");
    replaceFile(dir_ / "link.json", "new");
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.json"));
    EXPECT_EQ(slurp(dir_ / "real.json"), "new");
    EXPECT_EQ(fs::status(dir_ / "real.json").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(failure([&] { replaceFile(dir_, "x"); }), "Is a directory");
    EXPECT_EQ(failure([&] { replaceFile(dir_ / "no" / "x.json", "x"); }), "No such file or directory");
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
    EXPECT_EQ(readFile(dir_ / "small", 5), "12345");
    EXPECT_EQ(failure([&] { readFile(dir_ / "small", 4); }), "too large (5 bytes; at most 4 bytes is read)");
    std::ofstream(dir_ / "big").put('x');
    fs::resize_file(dir_ / "big", (std::uintmax_t{3} << 20) + 1);  // sparse
    EXPECT_EQ(failure([&] { readFile(dir_ / "big", std::size_t{2} << 20); }), "too large (4 MiB; at most 2 MiB is read)");
    // Kinds only: a missing file is left for its reader to report.
    EXPECT_EQ(failure([&] { checkInputKind(dir_ / "missing"); }), "");
    EXPECT_EQ(failure([&] { checkInputKind(dir_ / "fifo"); }), "not a regular file (a FIFO)");
}

TEST_F(Files, OutputsAreCheckedBeforeTheWork) {
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    std::ofstream(dir_ / "file") << "x";
    const std::string d = dir_.string();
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
    std::ofstream(dir_ / "song.wav", std::ios::app) << "d";
    EXPECT_NE(a, identify(dir_ / "song.wav"));
    EXPECT_THROW(identify(dir_ / "missing.wav"), FileError);
}

}  // namespace
}  // namespace tavo::files
