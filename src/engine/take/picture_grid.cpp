/*
 * Reduces pictures to a small luma grid and works on its square cells: how much they change, which
 * ones surround a face and which ones a person mask covers. Luma grids feed the difference, while
 * head and covered produce flags that dilate can widen. Cells are numbered row by row, so index /
 * cols() is the row and index % cols() the column. The versions that take an output argument let a
 * caller reuse buffers, and the returning ones wrap them.
 */
#include "engine/take/picture_grid.h"

#include <cmath>

namespace tavo::TakeAnalyzer {

void Grid::luma(const ImageView& gray, std::vector<float>& out) const {
    const int w = std::max(width, 0), h = std::max(height, 0);
    // The output gets its full size, filled with zeros, before the input is checked, so an
    // unusable picture yields a black grid.
    out.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0.0f);
    if (w == 0 || h == 0 || gray.data == nullptr || gray.width <= 0 || gray.height <= 0 ||
        gray.format != PixelFormat::gray8)
        return;
    // The 64-bit type keeps products such as y * H from overflowing int.
    const std::int64_t W = gray.width, H = gray.height;
    for (int y = 0; y < h; ++y) {
        // Integer bounds share out the source rows without gaps: 5 rows over 2 grid rows give 0 to
        // 2 and 2 to 5, ends exclusive. The max makes a picture smaller than the grid repeat rows
        // instead of averaging nothing.
        const std::int64_t ya = y * H / h, yb = std::max(ya + 1, (y + 1) * H / h);
        float* dst = out.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
        for (int x = 0; x < w; ++x) {
            const std::int64_t xa = x * W / w, xb = std::max(xa + 1, (x + 1) * W / w);
            std::uint32_t sum = 0;
            for (std::int64_t sy = ya; sy < yb; ++sy) {
                const std::uint8_t* row = gray.row(static_cast<int>(sy));
                for (std::int64_t sx = xa; sx < xb; ++sx) sum += row[sx];
            }
            dst[x] = static_cast<float>(sum) / static_cast<float>((yb - ya) * (xb - xa));
        }
    }
}

std::vector<float> Grid::luma(const ImageView& gray) const {
    std::vector<float> out;
    luma(gray, out);
    return out;
}

// Both inputs need width × height values and the output needs cells() values, since none of the
// sizes is checked here.
void Grid::difference(const float* a, const float* b, float* out) const {
    const int cs = cols(), rs = rows();
    std::fill(out, out + cells(), 0.0f);
    if (cs == 0 || rs == 0) return;
    const float scale = 1.0f / static_cast<float>(cell * cell);
    // Rows are walked in memory order, so each cell gathers its sum over several passes. Pixels
    // beyond the last whole cell are left out.
    for (int y = 0; y < rs * cell; ++y) {
        const float* ra = a + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        const float* rb = b + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        float* cellRow = out + static_cast<std::size_t>(y / cell) * static_cast<std::size_t>(cs);
        for (int c = 0; c < cs; ++c) {
            float s = 0;
            for (int x = c * cell; x < (c + 1) * cell; ++x) s += std::abs(ra[x] - rb[x]);
            cellRow[c] += s * scale;
        }
    }
}

std::vector<float> Grid::difference(const std::vector<float>& a, const std::vector<float>& b) const {
    std::vector<float> out(static_cast<std::size_t>(cells()));
    difference(a.data(), b.data(), out.data());
    return out;
}

// The two masks must be different objects, because the output is cleared before the input is read.
void Grid::dilate(const CellMask& mask, CellMask& out) const {
    const int cs = cols(), rs = rows();
    out.assign(static_cast<std::size_t>(cells()), 0);
    for (int r = 0; r < rs; ++r)
        for (int c = 0; c < cs; ++c) {
            if (!mask[static_cast<std::size_t>(r * cs + c)]) continue;
            for (int rr = std::max(r - 1, 0); rr <= std::min(r + 1, rs - 1); ++rr)
                for (int cc = std::max(c - 1, 0); cc <= std::min(c + 1, cs - 1); ++cc)
                    out[static_cast<std::size_t>(rr * cs + cc)] = 1;
        }
}

CellMask Grid::dilate(const CellMask& mask) const {
    CellMask out;
    dilate(mask, out);
    return out;
}

std::optional<Grid::Box> Grid::bounds(const std::vector<int>& list) const {
    const int cs = cols();
    if (list.empty() || cs == 0) return std::nullopt;
    int c0 = list[0] % cs, c1 = c0, r0 = list[0] / cs, r1 = r0;
    for (int i : list) {
        c0 = std::min(c0, i % cs), c1 = std::max(c1, i % cs);
        r0 = std::min(r0, i / cs), r1 = std::max(r1, i / cs);
    }
    // The far edges add one cell because they are exclusive: with 8 columns and a cell side of 10,
    // cells 9 and 18 give the box from 10, 10 to 30, 30.
    return Box{c0 * cell, r0 * cell, (c1 + 1) * cell, (r1 + 1) * cell};
}

void Grid::head(const Rect& face, CellMask& out) const {
    const int cs = cols(), rs = rows();
    // Resizing keeps flags that are already set, so several faces can be added to one mask, or to
    // a person mask.
    out.resize(static_cast<std::size_t>(cells()), 0);
    // A face at y 0.4 with height 0.2 reaches from 0.26 to 0.68.
    const double top = face.y - 0.7 * face.h, bottom = face.y + face.h + 0.4 * face.h;
    const double left = face.x - 0.6 * face.w, right = face.x + face.w + 0.6 * face.w;
    for (int r = 0; r < rs; ++r) {
        // Cells count as equal fractions of the whole picture, so with 18 rows, row 9 starts at
        // 0.5.
        const double y0 = static_cast<double>(r) / rs, y1 = y0 + 1.0 / rs;
        if (!(y0 < bottom && top < y1)) continue;
        for (int c = 0; c < cs; ++c) {
            const double x0 = static_cast<double>(c) / cs, x1 = x0 + 1.0 / cs;
            if (x0 < right && left < x1) out[static_cast<std::size_t>(r * cs + c)] = 1;
        }
    }
}

CellMask Grid::head(const Rect& face) const {
    CellMask out(static_cast<std::size_t>(cells()), 0);
    head(face, out);
    return out;
}

CellMask Grid::covered(const ImageView& mask) const {
    const int cs = cols(), rs = rows();
    CellMask out(static_cast<std::size_t>(cells()), 0);
    if (mask.data == nullptr || mask.width <= 0 || mask.height <= 0 || mask.format != PixelFormat::gray8) return out;
    const std::int64_t W = mask.width, H = mask.height;
    for (int r = 0; r < rs; ++r) {
        const std::int64_t ya = r * H / rs, yb = std::max(ya + 1, (r + 1) * H / rs);
        for (int c = 0; c < cs; ++c) {
            const std::int64_t xa = c * W / cs, xb = std::max(xa + 1, (c + 1) * W / cs);
            std::int64_t sum = 0;
            for (std::int64_t y = ya; y < yb; ++y) {
                const std::uint8_t* row = mask.row(static_cast<int>(y));
                for (std::int64_t x = xa; x < xb; ++x) sum += row[x];
            }
            // Covered when the mean value, as a fraction of 255, is above 0.15: exact in integers,
            // so a mask sitting right on the threshold stays uncovered.
            const std::int64_t n = (yb - ya) * (xb - xa);
            // This is the 0.15 test multiplied out as 3/20. For 100 pixels a sum of 3825 gives
            // 76500 on both sides and stays uncovered, while 3826 is covered.
            out[static_cast<std::size_t>(r * cs + c)] = 20 * sum > 3 * 255 * n ? 1 : 0;
        }
    }
    return out;
}

}  // namespace tavo::TakeAnalyzer
