// The app's user-visible texts are true on Linux: no text in the app's sources names the other
// platform's keys (⌘, ⇧), its computers, phones, file manager, phone-sending service or menu bar
// (here the app lives in the tray).

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/files.h"

namespace {

namespace fs = std::filesystem;

// The string literals of a C++ source, with the line each starts on (comments skipped).
std::vector<std::pair<int, std::string>> literals(const std::string& src) {
    std::vector<std::pair<int, std::string>> out;
    int line = 1;
    for (std::size_t i = 0; i < src.size(); ++i) {
        const char c = src[i];
        if (c == '\n')
            ++line;
        else if (c == '/' && i + 1 < src.size() && src[i + 1] == '/') {
            while (i < src.size() && src[i] != '\n') ++i;
            ++line;
        } else if (c == '/' && i + 1 < src.size() && src[i + 1] == '*') {
            for (i += 2; i + 1 < src.size() && !(src[i] == '*' && src[i + 1] == '/'); ++i)
                if (src[i] == '\n') ++line;
            ++i;
        } else if (c == '\'') {
            for (++i; i < src.size() && src[i] != '\''; ++i)
                if (src[i] == '\\') ++i;
        } else if (c == '"') {
            std::string text;
            const int start = line;
            for (++i; i < src.size() && src[i] != '"'; ++i) {
                if (src[i] == '\\' && i + 1 < src.size()) text += src[i++];
                if (src[i] == '\n') ++line;
                text += src[i];
            }
            out.emplace_back(start, text);
        }
    }
    return out;
}

TEST(VisibleStrings, NameNothingOfTheOtherPlatform) {
    const std::regex banned("⌘|⇧|\\bMac\\b|\\bMacs\\b|iPhone|Finder|AirDrop|[Mm]enu[ -]bar");
    int files = 0;
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(fs::path(TAVO_SOURCE_DIR) / "src" / "app")) {
        const auto ext = e.path().extension();
        if (ext != ".cpp" && ext != ".h") continue;
        ++files;
        for (const auto& [line, text] : literals(tavo::test::readFile(e.path())))
            if (std::regex_search(text, banned))
                found.push_back(e.path().filename().string() + ":" + std::to_string(line) + ": \"" + text + "\"");
    }
    EXPECT_GT(files, 10);
    for (const auto& f : found) ADD_FAILURE() << f;
}

// The scanner itself: literals are found, comments are not read.
TEST(VisibleStrings, ScannerReadsLiteralsNotComments) {
    const auto l = literals(
        "// \"Mac\" in a comment\nauto a = \"Press \\\"⌘W\\\"\"; /* \"iPhone\" */ char c = '\"';\nauto b = \"x\";");
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].first, 2);
    EXPECT_NE(l[0].second.find("⌘W"), std::string::npos);
    EXPECT_EQ(l[1].second, "x");
}

}  // namespace
