/*
 * Checks how the face detector fails: malformed pictures raise ImageError, while bad options and
 * unusable landmark models raise FaceError. The pictures are all zero bytes, since what matters
 * here is the refusal and not any face. The last test turns to the file copy of the decoded
 * detector model and puts special files where that copy would be.
 */
#include "platform/faces/faces.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace tavo {
namespace {

TEST(FaceDetector, RefusesBadPicturesAndOptions) {
    FaceDetector detector;
    std::vector<std::uint8_t> bytes(64 * 64 * 4);
    const ImageView good{64, 64, 256, PixelFormat::bgra8, bytes.data()};
    EXPECT_NO_THROW(detector.detect(good));
    // Each case changes one field of the good view, so a refusal can be put down to that field.
    const ImageView cases[] = {
        {0, 64, 256, PixelFormat::bgra8, bytes.data()},
        {64, 64, 256, PixelFormat::bgra8, nullptr},
        {64, 64, 200, PixelFormat::bgra8, bytes.data()},  // rows shorter than 64 pixels
        {64, -1, 256, PixelFormat::bgra8, bytes.data()},
    };
    for (const ImageView& v : cases) EXPECT_THROW(detector.detect(v), ImageError);
    // NaN compares false with everything, so a plain test for too small or too large would let it
    // through; it needs refusing on its own.
    for (double m : {0.0, -0.1, 1.5, std::nan("")}) {
        FaceOptions o;
        o.minFace = m;
        EXPECT_THROW(detector.detect(good, o), FaceError) << m;
    }
    // Fresh options, so that the NaN in the region is the one thing wrong.
    FaceOptions o;
    o.region = UnitRect{0, std::nan(""), 1, 1};
    EXPECT_THROW(detector.detect(good, o), FaceError);
}

TEST(FaceDetector, MissingOrCorruptLandmarkModelIsAClearError) {
    std::vector<std::uint8_t> bytes(64 * 64, 0);
    const ImageView pic{64, 64, 64, PixelFormat::gray8, bytes.data()};
    FaceOptions wantPoints;
    wantPoints.landmarks = true;

    // Constructing with a bad path must not throw; the error is due once landmarks are asked for.
    FaceDetector missing("/nonexistent/landmarks.dat");
    EXPECT_NO_THROW(missing.detect(pic)) << "rectangles alone need no landmark model";
    try {
        // The picture is plain black, so the error has to come without a face to place landmarks
        // on.
        missing.detect(pic, wantPoints);
        ADD_FAILURE() << "no error";
    } catch (const FaceError& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/landmarks.dat"), std::string::npos) << e.what();
    }

    const auto path = std::filesystem::temp_directory_path() / "tavo-faces-corrupt-model.dat";
    { std::ofstream(path) << "not a model"; }
    // The stream above was a temporary, so the file is already flushed and closed here.
    FaceDetector corrupt(path.string());
    EXPECT_THROW(corrupt.detect(pic, wantPoints), FaceError);

    // Loading ahead reports the same errors, and only when the landmarks are asked for.
    EXPECT_NO_THROW(FaceDetector("/nonexistent/landmarks.dat").load(false));
    EXPECT_THROW(FaceDetector("/nonexistent/landmarks.dat").load(true), FaceError);
    EXPECT_THROW(FaceDetector(path.string()).load(true), FaceError);
    std::filesystem::remove(path);
}

// The kept copy of the decoded detector model: a FIFO in its place hung the render, a link to
// /dev/zero read without end. Neither is read nor written; the model is decoded instead.
TEST(FaceDetector, AFifoOrADeviceInPlaceOfTheKeptModelIsNeitherReadNorWritten) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavo-faces-kept-XXXXXX").string();
    // mkdtemp replaces the X's in place, so from here on the pattern holds the real folder name.
    ASSERT_TRUE(mkdtemp(pattern.data()));
    const std::filesystem::path dir = pattern;
    const auto copy = dir / "model.dat";
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(copy.c_str(), 0600), 0); }},
        {"link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", copy); }},
    };
    for (const auto& [name, make] : cases) {
        make();
        // symlink_status does not follow links, so the second case records a link and not a
        // character device. Comparing the type again afterwards shows whether a regular file took
        // its place.
        const auto kind = std::filesystem::symlink_status(copy).type();
        const FaceDetector::Model m = FaceDetector::frontalModel(copy);
        EXPECT_FALSE(m.fromCopy) << name;
        EXPECT_GT(m.bytes.size(), 1000u) << name;
        EXPECT_EQ(std::filesystem::symlink_status(copy).type(), kind) << name;
        // Removes the link itself, not its target, and frees the name for the next case.
        std::filesystem::remove(copy);
    }
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/zero"));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavo
