// Pictures as the screen draws them: cairo images, made on the thread that decodes, so that
// showing a picture costs the event loop no conversion.
#pragma once

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>

#include "picture/picture.hpp"

namespace vitrine {

// A new cairo image of the pixbuf's pixels: opaque pixels as they are, others with their
// colour multiplied by their alpha, as cairo keeps them. Null when memory cannot be had.
// Safe on any thread.
DisplayImage make_display_image(GdkPixbuf* pixbuf);

}  // namespace vitrine
