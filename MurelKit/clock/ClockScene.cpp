/*
 * Shifts every positioned part of a scene by the same offset, including the reported glass and
 * area.
 */
#include "clock/ClockScene.h"

namespace murel {

ClockScene ClockScene::moved(double dx, double dy) const
{
    ClockScene result = *this;
    Transform shift = Transform::translation(dx, dy);
    result.frame.x += dx;
    result.frame.y += dy;
    if (result.veil) {
        result.veil->rect.x += dx;
        result.veil->rect.y += dy;
    }
    for (Fill& fill : result.fills) {
        fill.path = fill.path.applying(shift);
        // Each piece's placement is followed by the shift, so the pieces stay on the moved path.
        for (PlacedPath& piece : fill.pieces)
            piece.placement = piece.placement.then(shift);
    }
    if (result.glass) {
        result.glass->x += dx;
        result.glass->y += dy;
    }
    result.area.x += dx;
    result.area.y += dy;
    return result;
}

}  // namespace murel
