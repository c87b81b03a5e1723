#pragma once

#include "support/Geometry.h"

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace murel {

// An affine map of the plane: (x, y) -> (a x + c y + tx, b x + d y + ty).
struct Transform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static Transform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static Transform scaling(double x, double y) { return {x, 0, 0, y, 0, 0}; }
    // This map followed by then.
    Transform then(const Transform& next) const;
    Point apply(Point point) const { return {a * point.x + c * point.y + tx, b * point.x + d * point.y + ty}; }

    bool operator==(const Transform&) const = default;
};

// A vector outline: subpaths of lines and quadratic and cubic curves. Glyph outlines, the
// clock's digits and its glass shapes are all made of these.
class Path {
public:
    enum class Kind { move, line, quadratic, cubic, close };
    struct Element {
        Kind kind;
        // move and line: one point; quadratic: control, end; cubic: control, control, end.
        std::array<Point, 3> points {};

        int pointCount() const;
        bool operator==(const Element&) const = default;
    };

    void moveTo(Point point) { elements_.push_back({Kind::move, {point}}); }
    void lineTo(Point point) { elements_.push_back({Kind::line, {point}}); }
    void quadTo(Point control, Point end) { elements_.push_back({Kind::quadratic, {control, end}}); }
    void cubicTo(Point control1, Point control2, Point end) { elements_.push_back({Kind::cubic, {control1, control2, end}}); }
    void close() { elements_.push_back({Kind::close, {}}); }
    void append(const Path& other) { elements_.insert(elements_.end(), other.elements_.begin(), other.elements_.end()); }
    void append(const Path& other, const Transform& transform);

    Path applying(const Transform& transform) const;
    // The tight box of the drawn outline (curve extremes, not control points). Absent for a
    // path without points; a path whose points lie on a line has an empty box.
    std::optional<Rect> boundingBox() const;

    bool isEmpty() const { return elements_.empty(); }
    const std::vector<Element>& elements() const { return elements_; }
    void reserve(size_t count) { elements_.reserve(count); }

    bool operator==(const Path&) const = default;

private:
    std::vector<Element> elements_;
};

// A shared outline drawn at a place: renderers may keep a picture of each shape.
struct PlacedPath {
    std::shared_ptr<const Path> shape;
    Transform placement;

    bool operator==(const PlacedPath&) const = default;
};

}  // namespace murel
