// A Cairo image surface with its drawing context, for the drawing layer's own files: premultiplied
// ARGB32 (BGRA bytes on this platform), released with the scope.
#pragma once

#include <cairo.h>

#include "platform/image/image.h"

namespace tavo::Drawing::detail {

struct Surface {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    Surface(int w, int h) {
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cr = cairo_create(surface);
    }
    // Drawing straight into `picture` (BGRA, rows as Cairo lays them out for its width).
    explicit Surface(Image& picture) {
        surface = cairo_image_surface_create_for_data(picture.data(), CAIRO_FORMAT_ARGB32, picture.width(),
                                                      picture.height(), static_cast<int>(picture.stride()));
        cr = cairo_create(surface);
    }
    ~Surface() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    bool ok() const {
        return cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS && cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    }
    // A copy of the pixels drawn so far.
    Image pixels() const {
        cairo_surface_flush(surface);
        ImageView v{cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface),
                    cairo_image_surface_get_stride(surface), PixelFormat::bgra8, cairo_image_surface_get_data(surface)};
        return Image::copyOf(v);
    }
};

}  // namespace tavo::Drawing::detail
