#pragma once

#include "content/PictureBitmap.h"

#include <cstdint>
#include <vector>

namespace murel {

// Shrinks a picture that arrives row by row: each pixel made is the average of the area of
// the picture it covers, with partly covered pixels counted by how much of them it covers.
// Only one row of sums is held, so no picture exists at its arriving size. Rows are
// premultiplied ARGB words as PictureBitmap holds them; averaging keeps them premultiplied.
class AreaScaler {
public:
    // What the arriving pixels stand for when the rows were already reduced on the way (blocks
    // averaged, a scaled DCT): each covers `length / parts` of the picture's pixels a side,
    // laid from its top left, so the last column and row cover only what is left of it.
    struct Coverage {
        int pictureWidth = 0;
        int pictureHeight = 0;
        int length = 1;
        int parts = 1;
    };

    // From width x height to at most as many pixels each way (and at least one); every
    // arriving pixel is a whole pixel of the picture.
    AreaScaler(int width, int height, int newWidth, int newHeight);
    // The same for rows that arrive reduced from a picture of coverage.pictureWidth x
    // coverage.pictureHeight (at most 65,535 a side and 16 parts, so the sums fit).
    AreaScaler(int width, int height, int newWidth, int newHeight, Coverage coverage);

    // The next of the picture's `height` rows, of `width` pixels.
    void addRow(const std::uint32_t* row);

    // The picture made, once every row is in.
    PictureBitmap take() { return std::move(bitmap_); }

private:
    // Where an arriving pixel or row lies, in the units below.
    struct Span {
        std::int64_t start = 0;
        std::int64_t end = 0;
    };
    Span spanOf(int index, int newExtent, std::int64_t covered) const;
    void spreadRow(const std::uint32_t* row);
    void weighRow(std::uint64_t share);
    void finishRow();

    int width_;
    int height_;
    int length_;
    int rowsIn_ = 0;
    int rowsMade_ = 0;
    // Lengths across are counted in 1/(parts x newWidth) of a picture pixel and down in
    // 1/(parts x newHeight): every share is then a whole number, and a pixel made is as wide
    // and as high as the covered part of the picture is in parts.
    std::int64_t coveredWidth_;
    std::int64_t coveredHeight_;
    // Where each arriving column falls: the first pixel made that it covers, how much of it,
    // and how much of the pixels after it.
    std::vector<int> firstColumn_;
    std::vector<std::uint32_t> firstShare_;
    std::vector<std::uint32_t> restShare_;
    // One arriving row spread over the new width, then the rows of the pixel row being made
    // weighed in.
    std::vector<std::uint32_t> rowSums_;
    std::vector<std::uint64_t> sums_;
    PictureBitmap bitmap_;
};

}  // namespace murel
