// The widget that shows a monitor's picture. It turns each picture into a cairo image once
// and paints only the part of it that is on screen, so a picture much larger than its
// monitor never travels whole to the display server. A picture smaller than the widget
// stands centred; a larger one is scrolled by two adjustments, which stop at its edges.
// Everything here is in device pixels: on a monitor whose scale is 2, one picture pixel
// lands on one pixel of the screen, not on two by two.
#pragma once

#include <cairo.h>
#include <gtk/gtk.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "picture/pixels/display_image.hpp"
#include "support/gref.hpp"

namespace vitrine {

class PictureView {
 public:
  // Makes the widget; it is destroyed with its container, and the view with it.
  static PictureView& create();

  GtkWidget* widget() const { return m_area; }

  // Shows `image` (a cairo image surface) at its own size in place of what was shown,
  // keeping the scroll positions as far as the new picture allows, with `caption` (none
  // when empty) over its foot. The view shares the image. With a `fade` above 0 the new
  // picture fades in over the one it replaces for that long, paced by the window's frame
  // clock, each at exactly the place, size and scroll position a cut shows; a fade still
  // going is finished first. Without a picture before, or on a monitor that could not keep
  // up with an earlier fade, it is a cut.
  void show(DisplayImage image, std::string caption = {}, std::chrono::milliseconds fade = {});
  bool has_picture() const { return m_picture != nullptr; }
  // Draws the captions, or leaves them out, from now on.
  void show_captions(bool on);
  // Ends a fade in progress at once, leaving on screen what a cut would have shown.
  void finish_fade();

  // The fewest frames per second a fade must keep: a monitor slower than that shows
  // pictures with a cut from then on. Measured once a fade has run this long.
  static constexpr double fewest_fade_frames_per_second = 20;
  static constexpr std::chrono::milliseconds fade_measured_after{250};
  // Moves the scroll positions by the given device pixels, stopping at the picture's edges.
  void scroll_by(double dx, double dy);

  ~PictureView();
  PictureView(const PictureView&) = delete;
  PictureView& operator=(const PictureView&) = delete;

 private:
  PictureView();
  // Where a picture's top left corner stands in the widget, in device pixels.
  struct Offset {
    int left = 0;
    int top = 0;
  };
  struct SurfaceDestroy {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
  };
  using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDestroy>;
  // A picture fading in over the one it replaces.
  struct Fade {
    DisplayImage outgoing;
    std::string outgoing_caption;
    Offset outgoing_at;
    gint64 duration_us = 0;
    gint64 started_us = -1;  // the frame time of its first tick
    double progress = 0;     // 0 to 1
    unsigned tick_id = 0;
    int frames = 0;  // drawn so far
    // The pace is measured from the first tick after the first frame, which also draws
    // both pictures once: the frame time then, and the frames drawn before it.
    gint64 measured_from_us = -1;
    int frames_before = 0;
    // The part of the widget either picture covers, in logical pixels: the rest stays.
    GdkRectangle area{};
    // That part as the window shows it with each picture, background included, each
    // drawn once at the first frame.
    SurfacePtr outgoing_frame;
    SurfacePtr incoming_frame;
    int widget_width = 0;
    int widget_height = 0;
  };

  void configure_adjustments();
  // The widget's device pixels per logical one.
  int scale() const;
  // Where the shown picture stands with the adjustments of now.
  Offset offset() const;
  // Paints `image`, its top left corner at `at`, and its caption, within `clip` (in the
  // widget's logical pixels, as `cr` is set up).
  void paint_picture(cairo_t* cr, const DisplayImage& image, const std::string& caption, Offset at,
                     GdkRectangle clip) const;
  // Where `image` stands at `at`, in logical pixels, within the widget.
  GdkRectangle area_of(const DisplayImage& image, Offset at) const;
  // A surface like the window's holding what `area` of the widget looks like with `image`
  // and `caption` at `at` alone on the window's background.
  SurfacePtr frame_of(const DisplayImage& image, const std::string& caption, Offset at,
                      const GdkRectangle& area) const;
  void draw_fade(cairo_t* cr);
  static gboolean on_tick(GtkWidget* area, GdkFrameClock* clock, gpointer self);
  static gboolean on_draw(GtkWidget* area, cairo_t* cr, gpointer self);
  static void on_size_allocate(GtkWidget* area, GdkRectangle* allocation, gpointer self);
  static void on_scrolled(GtkAdjustment* adjustment, gpointer self);

  GtkWidget* m_area;  // owned by its container
  GRef<GtkAdjustment> m_horizontal;
  GRef<GtkAdjustment> m_vertical;
  DisplayImage m_picture;
  std::string m_caption;
  bool m_captions_shown = true;
  std::optional<Fade> m_fade;
  // The monitor could not keep up with a fade: pictures are cut in from now on.
  bool m_fades_cut = false;
};

// Paints the part of `picture` inside `visible` (in the picture's pixels) at the same
// place on `cr`, handing cairo only that part of the picture. `picture` is an image
// surface.
void paint_visible(cairo_t* cr, cairo_surface_t* picture, const GdkRectangle& visible);

// One frame of a fade: `incoming` at `progress` (0 to 1) over `outgoing`, two opaque
// surfaces of the same size, with their top left corner at (`x`, `y`).
void paint_fade_frame(cairo_t* cr, cairo_surface_t* outgoing, cairo_surface_t* incoming,
                      double progress, int x, int y);

// Draws `caption` in the style of the notices, light text on a dark plate that reads on
// light and dark pictures alike, centred over the foot of `picture` (in the widget's
// logical pixels, as `cr` is set up), with the widget's fonts. Long captions are cut short
// with an ellipsis to the picture's width.
void paint_caption(cairo_t* cr, GtkWidget* widget, const std::string& caption,
                   const GdkRectangle& picture);

}  // namespace vitrine
