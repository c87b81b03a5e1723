#include "content/AreaScaler.h"

#include <algorithm>

namespace murel {

// Lengths are counted so that an arriving pixel is newWidth long and a pixel made is width
// long: both rows are then width x newWidth long and every share is a whole number, at most
// 65,535. An arriving pixel is never longer than a pixel made, so it covers at most two.

AreaScaler::AreaScaler(int width, int height, int newWidth, int newHeight)
    : width_(width), height_(height), firstColumn_(width), firstShare_(width),
      rowSums_(static_cast<std::size_t>(newWidth) * 4), sums_(rowSums_.size()), nextSums_(rowSums_.size())
{
    bitmap_.width = newWidth;
    bitmap_.height = newHeight;
    bitmap_.pixels.reserve(static_cast<std::size_t>(newWidth) * newHeight);
    for (int x = 0; x < width; ++x) {
        std::int64_t start = static_cast<std::int64_t>(x) * newWidth;
        std::int64_t column = start / width;
        firstColumn_[x] = static_cast<int>(column);
        firstShare_[x] = static_cast<std::uint32_t>(std::min((column + 1) * width, start + newWidth) - start);
    }
}

void AreaScaler::addRow(const std::uint32_t* row)
{
    const std::uint32_t pixelLength = static_cast<std::uint32_t>(bitmap_.width);
    std::fill(rowSums_.begin(), rowSums_.end(), 0);
    for (int x = 0; x < width_; ++x) {
        const std::uint32_t pixel = row[x];
        std::uint32_t* first = &rowSums_[static_cast<std::size_t>(firstColumn_[x]) * 4];
        const std::uint32_t share = firstShare_[x];
        const std::uint32_t channels[4] = { pixel >> 24, (pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF };
        for (int channel = 0; channel < 4; ++channel)
            first[channel] += share * channels[channel];
        if (share < pixelLength) {
            for (int channel = 0; channel < 4; ++channel)
                first[4 + channel] += (pixelLength - share) * channels[channel];
        }
    }
    // The same in the other direction, a whole row at a time.
    const std::int64_t newHeight = bitmap_.height;
    const std::int64_t start = static_cast<std::int64_t>(rowsIn_) * newHeight;
    const std::int64_t rowEnd = (start / height_ + 1) * height_;
    const std::uint64_t share = static_cast<std::uint64_t>(std::min(rowEnd, start + newHeight) - start);
    const std::uint64_t rest = static_cast<std::uint64_t>(newHeight) - share;
    for (std::size_t index = 0; index < rowSums_.size(); ++index) {
        sums_[index] += share * rowSums_[index];
        nextSums_[index] += rest * rowSums_[index];
    }
    ++rowsIn_;
    if (start + newHeight >= rowEnd)
        finishRow();
}

void AreaScaler::finishRow()
{
    const std::uint64_t area = static_cast<std::uint64_t>(width_) * static_cast<std::uint64_t>(height_);
    // A 64-bit division for every channel of every pixel made costs more than the rest of the
    // row; multiplying by the reciprocal gets within one of the quotient, which is then set right.
    const double reciprocal = 1.0 / static_cast<double>(area);
    auto rounded = [&](std::uint64_t sum) {
        const std::uint64_t dividend = sum + area / 2;
        auto quotient = static_cast<std::uint64_t>(static_cast<double>(dividend) * reciprocal);
        if (quotient * area > dividend)
            --quotient;
        else if ((quotient + 1) * area <= dividend)
            ++quotient;
        return static_cast<std::uint32_t>(quotient);
    };
    for (std::size_t index = 0; index < sums_.size(); index += 4) {
        auto average = [&](int channel) { return rounded(sums_[index + channel]); };
        bitmap_.pixels.push_back(average(0) << 24 | average(1) << 16 | average(2) << 8 | average(3));
    }
    std::swap(sums_, nextSums_);
    std::fill(nextSums_.begin(), nextSums_.end(), 0);
}

}  // namespace murel
