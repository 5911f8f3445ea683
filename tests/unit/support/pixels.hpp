// Looking at decoded pictures in tests and benchmarks: comparing pixels (GdkPixbufs, and
// the cairo images the program holds against GdkPixbufs), finding the plain style's marker, and the
// reference way of loading a file that the program's own decoding is measured against.
#pragma once

#include <cairo.h>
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

// The same three for a cairo image `image` (RGB24 or ARGB32) against a GdkPixbuf, as the
// screen would get them: `reference` with its colours premultiplied by its alpha, rounded,
// as cairo keeps them. max_difference compares alpha too, a picture without an alpha
// channel counting as opaque. The marker is looked for in the
// colours as stored.
int max_difference(cairo_surface_t* image, GdkPixbuf* reference);
int max_difference(cairo_surface_t* a, cairo_surface_t* b);
double psnr(cairo_surface_t* image, GdkPixbuf* reference);
std::optional<maker::Corner> marker_corner(cairo_surface_t* image);

// The corner of `pixbuf` holding the plain style's red marker, sampled a little inside
// each corner; none when no corner or more than one holds it.
std::optional<maker::Corner> marker_corner(GdkPixbuf* pixbuf);

}  // namespace vitrine::testing
