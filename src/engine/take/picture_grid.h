// The small image model of the picture analysis: a low-resolution luma image of a video frame,
// cut into square cells, with the cell operations that the picture scan and the screen activity
// are built from.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "engine/model/take_map.h"
#include "platform/image/image.h"

namespace tavo::TakeAnalyzer {

// One flag per cell in cell-index order: 1 for true, 0 for false.
using CellMask = std::vector<std::uint8_t>;

// Per sample an optional list of cell values. The lists share one block that grows with the
// highest sample set, so a scan allocates as its take grows rather than once per frame.
template <class T>
class CellSeries {
public:
    CellSeries() = default;
    CellSeries(std::int64_t samples, int cells)
        : cells_(cells > 0 ? cells : 0), present_(static_cast<std::size_t>(samples > 0 ? samples : 0), 0) {}

    std::int64_t size() const { return static_cast<std::int64_t>(present_.size()); }
    int cells() const { return cells_; }
    bool has(std::int64_t k) const { return k >= 0 && k < size() && present_[static_cast<std::size_t>(k)]; }
    // The cells of sample k, or null when it has none.
    const T* at(std::int64_t k) const { return has(k) ? values_.data() + offset(k) : nullptr; }
    // Makes sample k present and returns its cells (zero the first time). The pointer holds until
    // the next call of set().
    T* set(std::int64_t k) {
        const std::size_t end = offset(k) + static_cast<std::size_t>(cells_);
        if (values_.size() < end) values_.resize(std::max(end, values_.size() * 2));
        present_[static_cast<std::size_t>(k)] = 1;
        return values_.data() + offset(k);
    }
    void set(std::int64_t k, const std::vector<T>& cells) { std::copy(cells.begin(), cells.end(), set(k)); }

private:
    std::size_t offset(std::int64_t k) const { return static_cast<std::size_t>(k) * static_cast<std::size_t>(cells_); }

    int cells_ = 0;
    std::vector<std::uint8_t> present_;
    std::vector<T> values_;
};

struct Grid {
    int width = 0;   // grid pixels across
    int height = 0;  // grid pixels down
    int cell = 10;   // side of a square cell in grid pixels

    // Pixels right of cols × cell or below rows × cell belong to no cell.
    int cols() const { return cell > 0 ? width / cell : 0; }
    int rows() const { return cell > 0 ? height / cell : 0; }
    int cells() const { return cols() * rows(); }

    // A box of grid pixels; x1 and y1 are exclusive.
    struct Box {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool operator==(const Box&) const = default;
    };

    // The luma grid of a GRAY8 picture of any size: width × height values from 0 to 255, row by
    // row from the top left, each the mean of the picture pixels it covers. `out` is reused.
    void luma(const ImageView& gray, std::vector<float>& out) const;
    std::vector<float> luma(const ImageView& gray) const;

    // Per cell, the mean absolute difference of two luma grids of this grid's size.
    void difference(const float* a, const float* b, float* out) const;
    std::vector<float> difference(const std::vector<float>& a, const std::vector<float>& b) const;

    // The mask widened by one cell in every direction (diagonals included).
    void dilate(const CellMask& mask, CellMask& out) const;
    CellMask dilate(const CellMask& mask) const;

    // The grid-pixel box of whole cells holding the listed cell indices; absent for none.
    std::optional<Box> bounds(const std::vector<int>& cells) const;

    // The cells around one face (a unit rectangle of the picture, origin top left): the face box
    // grown by 0.7 face heights upwards, 0.4 downwards and 0.6 face widths to each side. Touching
    // the region only at an edge does not count. `head(face, out)` ORs them into `out`.
    CellMask head(const Rect& face) const;
    void head(const Rect& face, CellMask& out) const;

    // The cells that a person mask (GRAY8 over the whole picture, any size; 255 = person) covers
    // on average by more than 0.15. Every cell reads at least one mask pixel. A view without
    // pixels, or not GRAY8, covers nothing.
    CellMask covered(const ImageView& mask) const;

    // ---- screen activity ----

    struct Activity {
        std::vector<double> screen;              // per sample, 0 to 1
        std::vector<std::optional<Rect>> focus;  // per sample, where the activity is
    };

    // How much of the framed screen changes at each sample, and where, with the person left out.
    // Both series have one entry per sample of `change` (whose lists are the cells' mean luma
    // change against the previous sample); `person` holds the person masks of the samples where
    // one was measured.
    Activity screen(const CellSeries<float>& change, const CellSeries<std::uint8_t>& person) const;

    // The rectangle holding the central 90 % of the score of the cells scoring at least 0.25,
    // normalised to the area of whole cells; absent when those cells score less than 1 in all.
    std::optional<Rect> region(const std::vector<double>& scores) const;
};

}  // namespace tavo::TakeAnalyzer
