// The widget that shows one picture in a monitor's view. It turns the picture into a
// cairo image once and paints only the part of it that is on screen, so a picture much
// larger than its monitor never travels whole to the display server.
#pragma once

#include <cairo.h>
#include <gtk/gtk.h>

namespace vitrine {

// A new widget showing `pixbuf` at its own size, centred where it is smaller than the
// place it is given. The widget keeps its own copy of the pixels. Floating reference.
GtkWidget* picture_view_new(GdkPixbuf* pixbuf);

// Paints the part of `picture` inside `visible` (in the picture's pixels) at the same
// place on `cr`, handing cairo only that part of the picture. `picture` is an image
// surface.
void paint_visible(cairo_t* cr, cairo_surface_t* picture, const GdkRectangle& visible);

}  // namespace vitrine
