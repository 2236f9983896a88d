// Files for tests: what a file holds, and a private folder that goes however the test ends.
#pragma once

#include <filesystem>
#include <string>

namespace tavo::test {

// Everything the file holds, byte for byte; empty when it cannot be read.
std::string readFile(const std::filesystem::path& file);

// A private folder made in the temporary folder ("<prefix>-XXXXXX") and removed with everything
// in it when the object goes, whether the test passed, failed an assertion or threw.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "tavo-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // The same path as a string, for the tools and readers that take one.
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

}  // namespace tavo::test
