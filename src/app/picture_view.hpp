// The widget that shows a monitor's picture. It turns each picture into a cairo image once
// and paints only the part of it that is on screen, so a picture much larger than its
// monitor never travels whole to the display server. A picture smaller than the widget
// stands centred; a larger one is scrolled by two adjustments, which stop at its edges.
// Everything here is in device pixels: on a monitor whose scale is 2, one picture pixel
// lands on one pixel of the screen, not on two by two.
#pragma once

#include <cairo.h>
#include <gtk/gtk.h>

#include <string>

#include "picture/display_image.hpp"
#include "support/gref.hpp"

namespace vitrine {

class PictureView {
 public:
  // Makes the widget; it is destroyed with its container, and the view with it.
  static PictureView& create();

  GtkWidget* widget() const { return m_area; }

  // Shows `image` (a cairo image surface) at its own size in place of what was shown,
  // keeping the scroll positions as far as the new picture allows, with `caption` (none
  // when empty) over its foot. The view shares the image.
  void show(DisplayImage image, std::string caption = {});
  bool has_picture() const { return m_picture != nullptr; }
  // Draws the captions, or leaves them out, from now on.
  void show_captions(bool on);
  // Moves the scroll positions by the given device pixels, stopping at the picture's edges.
  void scroll_by(double dx, double dy);

  ~PictureView();
  PictureView(const PictureView&) = delete;
  PictureView& operator=(const PictureView&) = delete;

 private:
  PictureView();
  void configure_adjustments();
  // The widget's device pixels per logical one.
  int scale() const;
  static gboolean on_draw(GtkWidget* area, cairo_t* cr, gpointer self);
  static void on_size_allocate(GtkWidget* area, GdkRectangle* allocation, gpointer self);
  static void on_scrolled(GtkAdjustment* adjustment, gpointer self);

  GtkWidget* m_area;  // owned by its container
  GRef<GtkAdjustment> m_horizontal;
  GRef<GtkAdjustment> m_vertical;
  DisplayImage m_picture;
  std::string m_caption;
  bool m_captions_shown = true;
};

// Paints the part of `picture` inside `visible` (in the picture's pixels) at the same
// place on `cr`, handing cairo only that part of the picture. `picture` is an image
// surface.
void paint_visible(cairo_t* cr, cairo_surface_t* picture, const GdkRectangle& visible);

// Draws `caption` in the style of the notices, light text on a dark plate that reads on
// light and dark pictures alike, centred over the foot of `picture` (in the widget's
// logical pixels, as `cr` is set up), with the widget's fonts. Long captions are cut short
// with an ellipsis to the picture's width.
void paint_caption(cairo_t* cr, GtkWidget* widget, const std::string& caption,
                   const GdkRectangle& picture);

}  // namespace vitrine
