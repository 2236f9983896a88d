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

}  // namespace
}  // namespace tavo
