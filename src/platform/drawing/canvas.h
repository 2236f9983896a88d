// A 2D drawing surface for charts, cards and captions: shapes, lines and text on BGRA pixels.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavo::Drawing {

class DrawingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// sRGB components with straight (not premultiplied) alpha, each 0…1.
struct Color {
    double r = 0, g = 0, b = 0, a = 1;
    static Color gray(double white, double alpha = 1) { return {white, white, white, alpha}; }
    Color withAlpha(double alpha) const { return {r, g, b, alpha}; }
};

struct Point {
    double x = 0, y = 0;
};

// "Inter" stands in for the system UI font; weights are CSS numbers (400 regular, 700 bold).
struct Font {
    std::string family = "Inter";
    double size = 12;
    int weight = 400;
    bool italic = false;
    bool tabularDigits = false;  // every digit one width, so counting numbers stand still
};

// Origin at the top left, y downwards, one unit per pixel (1 pt = 1 px).
class Canvas {
public:
    Canvas(int width, int height);  // throws DrawingError "no context"
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }

    void fill(Color color);
    void fillRect(double x, double y, double w, double h, Color color);
    void strokeRect(double x, double y, double w, double h, Color color, double lineWidth);
    void line(Point from, Point to, Color color, double lineWidth);
    // A closed shape filled by the nonzero winding rule.
    void fillPolygon(const std::vector<Point>& points, Color color);
    // An open path with round joins; `dash` lists on/off lengths starting at phase 0.
    void strokePolyline(const std::vector<Point>& points, Color color, double lineWidth,
                        const std::vector<double>& dash = {});

    // One line of text with its baseline starting at (x, y); returns its advance width.
    double text(const std::string& utf8, double x, double y, const Font& font, Color color);
    double measure(const std::string& utf8, const Font& font) const;

    // Premultiplied BGRA rows, `stride` bytes apart.
    const std::uint8_t* pixels() const;
    int stride() const;

    // Written under a temporary name beside the destination and renamed when complete;
    // throws DrawingError "can't write <path>: <reason>".
    void writePNG(const std::filesystem::path& path) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int width_, height_;
};

}  // namespace tavo::Drawing
