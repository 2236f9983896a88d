/*
 * Draws shapes and text on a Cairo ARGB32 image and can write the result as a PNG file. The
 * constructor makes the surface and its context or throws, so the other methods can rely on both.
 * A drawing method builds a path, sets the colour and fills or strokes, which also empties the
 * path for the next call. Settings that later calls don't set for themselves, such as the operator
 * and the dash, are changed between a save and a restore.
 */
#include "platform/drawing/canvas.h"

#include "platform/drawing/pango_fonts.h"
#include "platform/files/replace_file.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <unistd.h>

#include <cmath>
#include <mutex>

namespace tavo::Drawing {

namespace {

void setColor(cairo_t* cr, Color c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

}  // namespace

struct Canvas::Impl {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    // Also runs when the Canvas constructor throws halfway, hence the tests for null.
    ~Impl() {
        if (cr) cairo_destroy(cr);
        if (surface) cairo_surface_destroy(surface);
    }
};

Canvas::Canvas(int width, int height) : impl_(std::make_unique<Impl>()), width_(width), height_(height) {
    // Sizes within this range may still be refused by Cairo, which the status checks below catch
    // with the same error.
    if (width <= 0 || height <= 0 || width > 32768 || height > 32768) throw DrawingError("no context");
    impl_->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(impl_->surface) != CAIRO_STATUS_SUCCESS) throw DrawingError("no context");
    impl_->cr = cairo_create(impl_->surface);
    if (cairo_status(impl_->cr) != CAIRO_STATUS_SUCCESS) throw DrawingError("no context");
}

Canvas::~Canvas() = default;

void Canvas::fill(Color color) {
    cairo_save(impl_->cr);
    // SOURCE replaces the pixels together with their alpha. The default operator would blend a
    // translucent colour over the old picture, and a fully clear one would change nothing.
    cairo_set_operator(impl_->cr, CAIRO_OPERATOR_SOURCE);
    setColor(impl_->cr, color);
    cairo_paint(impl_->cr);
    cairo_restore(impl_->cr);
}

void Canvas::fillRect(double x, double y, double w, double h, Color color) {
    cairo_rectangle(impl_->cr, x, y, w, h);
    setColor(impl_->cr, color);
    cairo_fill(impl_->cr);
}

void Canvas::strokeRect(double x, double y, double w, double h, Color color, double lineWidth) {
    cairo_rectangle(impl_->cr, x, y, w, h);
    setColor(impl_->cr, color);
    // The stroke is centred on the outline: a width of 2 reaches 1 pixel outside the rectangle and
    // 1 inside.
    cairo_set_line_width(impl_->cr, lineWidth);
    cairo_stroke(impl_->cr);
}

void Canvas::line(Point from, Point to, Color color, double lineWidth) {
    cairo_move_to(impl_->cr, from.x, from.y);
    cairo_line_to(impl_->cr, to.x, to.y);
    setColor(impl_->cr, color);
    cairo_set_line_width(impl_->cr, lineWidth);
    cairo_stroke(impl_->cr);
}

void Canvas::fillPolygon(const std::vector<Point>& points, Color color) {
    // Fewer than three points enclose no area, and points[0] below needs at least one.
    if (points.size() < 3) return;
    cairo_move_to(impl_->cr, points[0].x, points[0].y);
    for (std::size_t i = 1; i < points.size(); ++i) cairo_line_to(impl_->cr, points[i].x, points[i].y);
    cairo_close_path(impl_->cr);
    cairo_set_fill_rule(impl_->cr, CAIRO_FILL_RULE_WINDING);
    setColor(impl_->cr, color);
    cairo_fill(impl_->cr);
}

void Canvas::strokePolyline(const std::vector<Point>& points, Color color, double lineWidth,
                            const std::vector<double>& dash) {
    if (points.size() < 2) return;
    cairo_t* cr = impl_->cr;
    // Keeps the round joins and the dash from leaking into line() and strokeRect(), which set only
    // a width.
    cairo_save(cr);
    cairo_move_to(cr, points[0].x, points[0].y);
    for (std::size_t i = 1; i < points.size(); ++i) cairo_line_to(cr, points[i].x, points[i].y);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, lineWidth);
    if (!dash.empty()) cairo_set_dash(cr, dash.data(), static_cast<int>(dash.size()), 0);
    setColor(cr, color);
    cairo_stroke(cr);
    cairo_restore(cr);
}

double Canvas::text(const std::string& utf8, double x, double y, const Font& font, Color color) {
    PangoLayout* layout = detail::makeLayout(impl_->cr, utf8, font);
    int baseline = pango_layout_get_baseline(layout);
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    // Pango draws from the layout's top left corner, so y is raised by the baseline's depth in it.
    // Pango counts 1024 units to the pixel: a baseline of 11264 is 11 pixels, and text asked for
    // at y = 100 has its top at 89.
    cairo_move_to(impl_->cr, x, y - static_cast<double>(baseline) / PANGO_SCALE);
    setColor(impl_->cr, color);
    pango_cairo_show_layout(impl_->cr, layout);
    g_object_unref(layout);
    // Drops the current point set for the text, so the next path starts empty.
    cairo_new_path(impl_->cr);
    return static_cast<double>(w) / PANGO_SCALE;
}

// Lays the text out just as text() does, so the width measured is the width text() returns.
double Canvas::measure(const std::string& utf8, const Font& font) const {
    PangoLayout* layout = detail::makeLayout(impl_->cr, utf8, font);
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    g_object_unref(layout);
    return static_cast<double>(w) / PANGO_SCALE;
}

// The pointer leads into the surface's own memory: it lasts as long as the canvas, and later
// drawing changes what it shows. The flush completes pending drawing first.
const std::uint8_t* Canvas::pixels() const {
    cairo_surface_flush(impl_->surface);
    return cairo_image_surface_get_data(impl_->surface);
}

int Canvas::stride() const { return cairo_image_surface_get_stride(impl_->surface); }

void Canvas::writePNG(const std::filesystem::path& path) const {
    cairo_surface_flush(impl_->surface);
    std::string png;
    // Cairo hands over the PNG in pieces, which are gathered in memory; a failed encoding
    // therefore never touches the destination. The lambda captures nothing, so that it can serve
    // as a C callback, and reaches the string through the closure pointer.
    auto append = [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    };
    const cairo_status_t status = cairo_surface_write_to_png_stream(impl_->surface, append, &png);
    if (status != CAIRO_STATUS_SUCCESS)
        throw DrawingError("can't write " + path.string() + ": " + cairo_status_to_string(status));
    try {
        files::replaceFile(path, png);
    } catch (const files::FileError& e) {
        throw DrawingError("can't write " + path.string() + ": " + e.what());
    }
}

}  // namespace tavo::Drawing
