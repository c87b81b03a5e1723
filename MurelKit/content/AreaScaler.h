#pragma once

#include "content/PictureBitmap.h"

#include <cstdint>
#include <vector>

namespace murel {

// Shrinks a picture that arrives row by row: each pixel made is the average of the area of
// the picture it covers, with partly covered pixels counted by how much of them it covers.
// Only two rows of sums are held, so no picture exists at its arriving size. Rows are
// premultiplied ARGB words as PictureBitmap holds them; averaging keeps them premultiplied.
class AreaScaler {
public:
    // From width x height to at most as many pixels each way (and at least one).
    AreaScaler(int width, int height, int newWidth, int newHeight);

    // The next of the picture's `height` rows, of `width` pixels.
    void addRow(const std::uint32_t* row);

    // The picture made, once every row is in.
    PictureBitmap take() { return std::move(bitmap_); }

private:
    void finishRow();

    int width_;
    int height_;
    int rowsIn_ = 0;
    // Where each arriving column falls: the first pixel made that it covers, and how much of
    // it (in 1/newWidth of an arriving pixel); the rest goes to the next.
    std::vector<int> firstColumn_;
    std::vector<std::uint32_t> firstShare_;
    // One arriving row spread over the new width, then the rows made so far weighed in.
    std::vector<std::uint32_t> rowSums_;
    std::vector<std::uint64_t> sums_;
    std::vector<std::uint64_t> nextSums_;
    PictureBitmap bitmap_;
};

}  // namespace murel
