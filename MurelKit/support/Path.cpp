/*
 * Implements affine composition, transformed appending and the tight bounding box of a path. then
 * composes two maps; append copies another path's elements with each point mapped, and applying is
 * append onto an empty path. boundingBox walks the elements in order, tracking the current point
 * and the subpath start. It adds every on-curve end point, and for each curve it also adds the
 * points where x or y turns, so control points lying outside the drawn curve never widen the box.
 */
#include "support/Path.h"

#include <cmath>
#include <limits>

namespace murel {

// The result applies this map first and feeds its output into next. Example: translation(1,
// 0).then(scaling(2, 2)) gives a = 2 and tx = 2 * 1 = 2, so (0, 0) maps to (2, 0).
Transform Transform::then(const Transform& next) const
{
    return {
        next.a * a + next.c * b,
        next.b * a + next.d * b,
        next.a * c + next.c * d,
        next.b * c + next.d * d,
        next.a * tx + next.c * ty + next.tx,
        next.b * tx + next.d * ty + next.ty,
    };
}

int Path::Element::pointCount() const
{
    // The count of meaningful entries in points; the remaining entries stay zero. The trailing
    // return covers a kind value outside the enumeration.
    switch (kind) {
    case Kind::move:
    case Kind::line: return 1;
    case Kind::quadratic: return 2;
    case Kind::cubic: return 3;
    case Kind::close: return 0;
    }
    return 0;
}

void Path::append(const Path& other, const Transform& transform)
{
    elements_.reserve(elements_.size() + other.elements_.size());
    // Taken by value so the copy's points can be mapped without touching other. Only the first
    // pointCount points are mapped, so unused entries stay zero, as the builders leave them.
    for (Element element : other.elements_) {
        for (int index = 0; index < element.pointCount(); ++index)
            element.points[index] = transform.apply(element.points[index]);
        elements_.push_back(element);
    }
}

Path Path::applying(const Transform& transform) const
{
    Path result;
    result.append(*this, transform);
    return result;
}

namespace {

// The bounds start at plus and minus infinity so that the first add sets both min and max. any
// records whether a point was seen, because the infinities alone would give an infinite box.
struct Extent {
    double minX = std::numeric_limits<double>::infinity();
    double minY = std::numeric_limits<double>::infinity();
    double maxX = -std::numeric_limits<double>::infinity();
    double maxY = -std::numeric_limits<double>::infinity();
    bool any = false;

    void add(Point point)
    {
        minX = std::min(minX, point.x);
        minY = std::min(minY, point.y);
        maxX = std::max(maxX, point.x);
        maxY = std::max(maxY, point.y);
        any = true;
    }
};

// Parameters in (0, 1) where a quadratic in Bernstein form p0, p1, p2 has a turning point.
void quadraticExtremes(double p0, double p1, double p2, std::vector<double>& roots)
{
    // The derivative is zero at t = (p0 - p1) / (p0 - 2 p1 + p2). A zero denominator means the
    // derivative is constant and there is no turning point. Example: 0, 2, 0 gives t = -2 / -4 =
    // 0.5.
    double denominator = p0 - 2 * p1 + p2;
    if (denominator != 0) {
        double t = (p0 - p1) / denominator;
        // Endpoints are excluded: t = 1 is the end point, which the caller adds itself.
        if (t > 0 && t < 1)
            roots.push_back(t);
    }
}

// Parameters in (0, 1) where a cubic in Bernstein form has a turning point.
void cubicExtremes(double p0, double p1, double p2, double p3, std::vector<double>& roots)
{
    // Derivative / 3 = a t^2 + b t + c.
    double a = -p0 + 3 * p1 - 3 * p2 + p3;
    double b = 2 * (p0 - 2 * p1 + p2);
    double c = p1 - p0;
    auto keep = [&](double t) {
        if (t > 0 && t < 1)
            roots.push_back(t);
    };
    // A near-zero leading term would divide by almost nothing, so the derivative is solved as the
    // linear b t + c instead. Example: 0, 1, 2, 3 gives a = 0 and b = 0, so there is no root and
    // the coordinate runs straight.
    if (std::abs(a) < 1e-12) {
        if (b != 0)
            keep(-c / b);
        return;
    }
    // A negative discriminant means the derivative never reaches zero and the coordinate is
    // monotone. A double root is pushed twice, which only adds the same point again.
    double discriminant = b * b - 4 * a * c;
    if (discriminant < 0)
        return;
    double root = std::sqrt(discriminant);
    keep((-b + root) / (2 * a));
    keep((-b - root) / (2 * a));
}

Point quadraticAt(Point p0, Point p1, Point p2, double t)
{
    double u = 1 - t;
    return {u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x, u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y};
}

Point cubicAt(Point p0, Point p1, Point p2, Point p3, double t)
{
    double u = 1 - t;
    // Cubic Bernstein weights; they sum to 1 for any t.
    double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
    return {w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x, w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y};
}

}  // namespace

std::optional<Rect> Path::boundingBox() const
{
    Extent extent;
    // A path that starts with a line or curve and no move draws from the origin, but the origin
    // itself is never added to the extent.
    Point current {};
    Point subpathStart {};
    std::vector<double> roots;
    for (const Element& element : elements_) {
        switch (element.kind) {
        case Kind::move:
            current = subpathStart = element.points[0];
            extent.add(current);
            break;
        case Kind::line:
            current = element.points[0];
            extent.add(current);
            break;
        case Kind::quadratic: {
            auto [control, end, unused] = element.points;
            roots.clear();
            quadraticExtremes(current.x, control.x, end.x, roots);
            quadraticExtremes(current.y, control.y, end.y, roots);
            for (double t : roots)
                extent.add(quadraticAt(current, control, end, t));
            extent.add(end);
            current = end;
            break;
        }
        case Kind::cubic: {
            auto [control1, control2, end] = element.points;
            roots.clear();
            cubicExtremes(current.x, control1.x, control2.x, end.x, roots);
            cubicExtremes(current.y, control1.y, control2.y, end.y, roots);
            for (double t : roots)
                extent.add(cubicAt(current, control1, control2, end, t));
            extent.add(end);
            current = end;
            break;
        }
        // Close adds nothing. It only resets current, so the next curve starts from the subpath
        // start.
        case Kind::close: current = subpathStart; break;
        }
    }
    // Only close elements, or no elements at all, leave nothing added.
    if (!extent.any)
        return std::nullopt;
    // Points on one vertical line give a width of 0.
    return Rect {extent.minX, extent.minY, extent.maxX - extent.minX, extent.maxY - extent.minY};
}

}  // namespace murel
