// A file written beside its destination stays locked while it is listed, so a later run can tell
// a live writer's file from one that a killed run left behind; the lock ends with the listing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/tempfile/temporary_file.h"

namespace tavo {
namespace {

// Whether another open file of `path` is refused the lock.
bool held(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool refused = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return refused;
}

TEST(ListedFile, IsHeldWhileListedEvenAfterItsDescriptorCloses) {
    char name[] = "/tmp/tavo-tempfile-XXXXXX";
    const std::filesystem::path folder = ::mkdtemp(name);

    std::string moved = (folder / ".reel.mp4.XXXXXX").string();
    int fd = TemporaryFile::createListed(moved);
    ASSERT_GE(fd, 0);
    ::close(fd);  // the writer reopens it by name, as the movie writer does
    EXPECT_TRUE(held(moved));
    ASSERT_EQ(TemporaryFile::renameListed(moved, (folder / "reel.mp4").string()), 0);
    EXPECT_FALSE(held((folder / "reel.mp4").string())) << "the finished file is nobody's";

    std::string dropped = (folder / ".take.json.XXXXXX").string();
    fd = TemporaryFile::createListed(dropped);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(held(dropped));
    ::close(fd);
    TemporaryFile::removeListed(dropped);
    EXPECT_FALSE(std::filesystem::exists(dropped));

    std::filesystem::remove_all(folder);
}

// The writers name a file beside its destination with one pattern and the clean-ups (a stale
// file after a crash, an unfinished reel at the app's quit) recognise it with another function:
// every name the pattern makes must be recognised, and nothing else.
TEST(BesideFile, TheNamesThePatternMakesAreRecognisedAndNoOthers) {
    char name[] = "/tmp/tavo-tempfile-XXXXXX";
    const std::filesystem::path folder = ::mkdtemp(name);
    for (const std::string destination : {"reel.mp4", "reel.preview-with-song.mp4", ".hidden.json", "x"}) {
        std::string made = TemporaryFile::besidePattern(folder / destination);
        const int fd = TemporaryFile::createListed(made);
        ASSERT_GE(fd, 0) << made;
        ::close(fd);
        EXPECT_EQ(std::filesystem::path(made).parent_path(), folder);
        EXPECT_EQ(TemporaryFile::besideOf(std::filesystem::path(made).filename().string()), destination) << made;
        TemporaryFile::removeListed(made);
    }
    EXPECT_EQ(TemporaryFile::besidePattern("reel.mp4"), "./.reel.mp4.XXXXXX");
    for (const std::string other : {"reel.mp4", ".reel.mp4", ".reel.mp4.abc12", ".reel.mp4.abc-12", "reel.mp4.abc123",
                                    "..abc123", ".reel.mp4.abc1234"})
        EXPECT_EQ(TemporaryFile::besideOf(other), "") << other;
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tavo
