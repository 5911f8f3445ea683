// Looking at decoded pictures in tests and benchmarks: comparing pixels, finding the
// plain style's marker, and the reference way of loading a file that the program's own
// decoding is measured against.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "picture_maker.hpp"
#include "support/gref.hpp"

namespace vitrine::testing {

// The whole content of the file at `path` (empty when it cannot be read).
std::vector<std::uint8_t> read_file(const std::string& path);

// The reference path: GdkPixbuf's file loader, its "orientation" option, and a turn for
// 3, 6 and 8 only. Null when GdkPixbuf cannot decode the file.
GRef<GdkPixbuf> reference_load(const std::string& path);

// The reference path with a bilinear scale to `width` × `height` at the end.
GRef<GdkPixbuf> reference_load_scaled(const std::string& path, int width, int height);

// The largest difference between two samples of the same place and channel, over the
// colour channels and, when both have one, the alpha channel; -1 when the two differ in
// size.
int max_difference(GdkPixbuf* a, GdkPixbuf* b);

// Peak signal-to-noise ratio of the colour channels of two pictures of the same size, in
// decibels; 100 for identical pictures, -1 for pictures of different sizes.
double psnr(GdkPixbuf* a, GdkPixbuf* b);

// The corner of `pixbuf` holding the plain style's red marker, sampled a little inside
// each corner; none when no corner or more than one holds it.
std::optional<maker::Corner> marker_corner(GdkPixbuf* pixbuf);

}  // namespace vitrine::testing
