#include "content/AreaScaler.h"

#include <algorithm>

namespace murel {

// No more pixels are made than arrive, and every arriving pixel but the last is as long as
// the others: so none is long enough to reach over more than two pixels made.

namespace {

// The covered part of the picture along one side, in parts of a picture pixel: all of it,
// unless fewer pixels arrive than would cover it.
std::int64_t coveredLength(int arriving, int pictureLength, int length, int parts)
{
    return std::min(static_cast<std::int64_t>(std::max(pictureLength, 1)) * parts, static_cast<std::int64_t>(arriving) * length);
}

}  // namespace

AreaScaler::AreaScaler(int width, int height, int newWidth, int newHeight)
    : AreaScaler(width, height, newWidth, newHeight, { width, height, 1, 1 })
{
}

AreaScaler::AreaScaler(int width, int height, int newWidth, int newHeight, Coverage coverage)
    : width_(width), height_(height), length_(std::max(coverage.length, 1)),
      coveredWidth_(coveredLength(width, coverage.pictureWidth, length_, std::max(coverage.parts, 1))),
      coveredHeight_(coveredLength(height, coverage.pictureHeight, length_, std::max(coverage.parts, 1))),
      firstColumn_(width), firstShare_(width), restShare_(width),
      rowSums_(static_cast<std::size_t>(newWidth) * 4), sums_(rowSums_.size())
{
    bitmap_.width = newWidth;
    bitmap_.height = newHeight;
    bitmap_.pixels.reserve(static_cast<std::size_t>(newWidth) * newHeight);
    for (int x = 0; x < width; ++x) {
        const Span span = spanOf(x, newWidth, coveredWidth_);
        const std::int64_t column = std::min<std::int64_t>(span.start / coveredWidth_, newWidth - 1);
        const std::int64_t first = std::min((column + 1) * coveredWidth_, span.end) - span.start;
        firstColumn_[x] = static_cast<int>(column);
        firstShare_[x] = static_cast<std::uint32_t>(first);
        restShare_[x] = static_cast<std::uint32_t>(span.end - span.start - first);
    }
}

// Pixel `index` of an arriving side covers [index, index + 1) x length parts of the picture,
// cut off where the covered part ends; a pixel made covers `covered` units of it.
AreaScaler::Span AreaScaler::spanOf(int index, int newExtent, std::int64_t covered) const
{
    const std::int64_t end = std::min(static_cast<std::int64_t>(index + 1) * length_, covered) * newExtent;
    const std::int64_t start = std::min(static_cast<std::int64_t>(index) * length_ * newExtent, end);
    return { start, end };
}

void AreaScaler::addRow(const std::uint32_t* row)
{
    if (rowsIn_ == height_)
        return;
    const Span span = spanOf(rowsIn_++, bitmap_.height, coveredHeight_);
    if (span.start == span.end)
        return;
    spreadRow(row);
    // The same downwards, a whole row at a time: its share of each row made that it reaches.
    for (std::int64_t position = span.start; position < span.end;) {
        const std::int64_t rowEnd = (rowsMade_ + 1) * coveredHeight_;
        const std::int64_t share = std::min(span.end, rowEnd) - position;
        weighRow(static_cast<std::uint64_t>(share));
        position += share;
        if (position == rowEnd)
            finishRow();
    }
}

void AreaScaler::spreadRow(const std::uint32_t* row)
{
    std::fill(rowSums_.begin(), rowSums_.end(), 0);
    for (int x = 0; x < width_; ++x) {
        const std::uint32_t pixel = row[x];
        const std::uint32_t channels[4] = { pixel >> 24, (pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF };
        std::uint32_t* sums = &rowSums_[static_cast<std::size_t>(firstColumn_[x]) * 4];
        const std::uint32_t share = firstShare_[x];
        for (int channel = 0; channel < 4; ++channel)
            sums[channel] += share * channels[channel];
        const std::uint32_t rest = restShare_[x];
        if (rest != 0) {
            for (int channel = 0; channel < 4; ++channel)
                sums[4 + channel] += rest * channels[channel];
        }
    }
}

void AreaScaler::weighRow(std::uint64_t share)
{
    for (std::size_t index = 0; index < rowSums_.size(); ++index)
        sums_[index] += share * rowSums_[index];
}

void AreaScaler::finishRow()
{
    const std::uint64_t area = static_cast<std::uint64_t>(coveredWidth_) * static_cast<std::uint64_t>(coveredHeight_);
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
    std::fill(sums_.begin(), sums_.end(), 0);
    ++rowsMade_;
}

}  // namespace murel
