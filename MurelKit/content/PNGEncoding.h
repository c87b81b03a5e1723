#pragma once

#include "support/Bytes.h"

#include <functional>
#include <optional>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

// Writes a cairo ARGB32 or RGB24 image surface as a PNG, un-premultiplying the colour as
// cairo's own writer does. Thumbnails are small and written once per request, so the fastest
// compression level is used: cairo's writer spends most of a thumbnail's time in zlib.
namespace murel::PNGEncoding {

// Absent when the surface is no image surface of those formats, or encoding fails.
std::optional<Bytes> encode(cairo_surface_t* surface);

// Runs draw on a transparent ARGB32 bitmap of width x height pixels and encodes it; absent when
// the bitmap cannot be made, draw says it failed, or cairo reports an error.
std::optional<Bytes> drawn(int width, int height, const std::function<bool(cairo_t* context)>& draw);

}  // namespace murel::PNGEncoding
