// The widget that shows a monitor's pictures. It holds a scene: the pictures placed on the
// window, each centred in its own rectangle (the whole widget, a part of it, or a part of a
// picture spanning several monitors whose rectangle reaches past the widget's edges), on
// its backdrop. It turns each picture into a cairo image once and paints only the part of it
// that is on screen, so a picture much larger than its monitor never travels whole to the
// display server. A picture on the whole widget that is larger than it is scrolled by two
// adjustments, which stop at its edges.
// Everything here is in device pixels: on a monitor whose scale is 2, one picture pixel
// lands on one pixel of the screen, not on two by two.
#pragma once

#include <cairo.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "picture/pixels/display_image.hpp"
#include "placement/surface.hpp"
#include "support/gref.hpp"

namespace vitrine {

// What fills a picture's place around it, as the view draws it: a colour, and over it a
// blurred image (a cairo image surface) scaled up to cover the place, centred and cropped.
// The scaled image is made at the first paint, as surfaces like the one painted on, for the
// bands of the place that the picture leaves uncovered (the whole place under a translucent
// picture), and kept while the place, its part on the widget and the picture's rectangle
// stay; painting it again only copies those bands.
class BackdropPainter {
 public:
  BackdropPainter(std::optional<Colour> colour, DisplayImage blurred);
  // Whether it paints nothing: black shows around the picture.
  bool empty() const { return !m_colour && !m_blurred; }
  // Whether what it paints hides what lies under it.
  bool opaque() const;
  // Paints, within `clip`, the backdrop of `place`, whose part on the widget is `shown`,
  // around `picture` (the picture's rectangle), or under it too when it is `translucent`.
  // All in device pixels, as `cr` is set up.
  void paint(cairo_t* cr, const Area& place, const Area& shown, const Area& picture,
             bool translucent, const Area& clip);

 private:
  struct SurfaceDestroy {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
  };
  struct Band {
    Area rectangle;
    std::unique_ptr<cairo_surface_t, SurfaceDestroy> scaled;  // null for a colour alone
  };
  void make_bands(cairo_surface_t* like, const Area& place, const Area& shown, const Area& picture,
                  bool translucent);

  std::optional<Colour> m_colour;
  DisplayImage m_blurred;
  // What the bands were made for.
  Area m_place;
  Area m_shown;
  Area m_picture;
  bool m_translucent = false;
  bool m_made = false;
  std::vector<Band> m_bands;
};

// One picture of a view's scene: its cairo image, caption, place and backdrop.
struct PlacedPicture {
  DisplayImage image;
  std::string caption;
  // Device pixels of the widget, which may reach past its edges; none for the whole widget.
  std::optional<Area> area;
  // Shared by the copies of a scene a fade keeps, which draw it the same.
  std::shared_ptr<BackdropPainter> backdrop;
};

// Paints `placed`, its image's rectangle being `picture`, with its backdrop over `place` (its
// area, or `widget` for none), within the part of the widget that `clip` and `place` share.
// All in device pixels, as `cr` is set up. Captions are the view's to draw.
void paint_placed(cairo_t* cr, PlacedPicture& placed, const Area& picture, const Area& place,
                  const Area& widget, const Area& clip);

// A picture of a scene where it stands: its image's rectangle and its place.
struct PaintedPicture {
  PlacedPicture* placed;
  Area picture;
  Area place;
};

// Paints a scene's pictures within `clip`, black wherever none of them hides the widget
// (around pictures without a backdrop, and under translucent ones), each with paint_placed.
// Nothing under the widget shows: the window paints no background of its own. All in device
// pixels, as `cr` is set up; captions are the view's to draw.
void paint_pictures(cairo_t* cr, const std::vector<PaintedPicture>& pictures, const Area& widget,
                    const Area& clip);

class PictureView {
 public:
  // Makes the widget; it is destroyed with its container, and the view with it.
  static PictureView& create();

  GtkWidget* widget() const { return m_area; }

  // Where a picture stands on the view, and what fills its place around it.
  struct Placing {
    // Device pixels of the widget, which may reach past its edges; none for the whole
    // widget, where a larger picture is scrolled.
    std::optional<Area> area;
    // Fills the area under the picture; the blurred image (a cairo image surface) scaled
    // to cover the area goes over it. Neither: black.
    std::optional<Colour> colour;
    DisplayImage blurred;
  };

  // Shows `image` (a cairo image surface) at its own size, centred in the placing's area,
  // with `caption` (none when empty) over its foot, in place of every picture whose area
  // overlaps that area (a picture on the whole widget overlaps every other). The view
  // shares the image. On the whole widget the scroll positions are kept as far as the new
  // picture allows. With a `fade` above 0 the scene as it was fades into the new one over
  // the part that changes, for that long from `fade_start_us` on the monotonic clock (0:
  // from the window's next frame), paced by the window's frame clock, each picture at
  // exactly the place, size and scroll position a cut shows. Several changes before that
  // fade's first frame, with the same `fade`, make one fade over all they change; a fade
  // going from before is finished first. Without a picture before, or on a monitor that
  // could not keep up with an earlier fade, it is a cut.
  void show(DisplayImage image, std::string caption = {}, std::chrono::milliseconds fade = {},
            Placing placing = {}, std::int64_t fade_start_us = 0);
  // Takes every picture whose area overlaps `area` off the view, fading as show() does.
  void clear(const Area& area, std::chrono::milliseconds fade = {}, std::int64_t fade_start_us = 0);
  bool has_picture() const { return !m_scene.empty(); }
  // Draws the captions, or leaves them out, from now on.
  void show_captions(bool on);
  // Ends a fade in progress at once, leaving on screen what a cut would have shown.
  void finish_fade();

  // The fewest frames per second a fade must keep: a monitor slower than that shows
  // pictures with a cut from then on. Measured once a fade has run this long.
  static constexpr double fewest_fade_frames_per_second = 20;
  static constexpr std::chrono::milliseconds fade_measured_after{250};
  // Moves the scroll positions of a picture on the whole widget by the given device
  // pixels, stopping at the picture's edges.
  void scroll_by(double dx, double dy);

  ~PictureView();
  PictureView(const PictureView&) = delete;
  PictureView& operator=(const PictureView&) = delete;

 private:
  PictureView();
  using Scene = std::vector<PlacedPicture>;
  // The scroll positions of a picture on the whole widget.
  struct Scroll {
    double x = 0;
    double y = 0;
  };
  struct SurfaceDestroy {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
  };
  using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDestroy>;
  // The scene as it was fading into the scene as it is.
  struct Fade {
    Scene outgoing;
    Scroll outgoing_scroll;
    gint64 duration_us = 0;
    gint64 start_us = 0;     // as asked; 0 for the first tick's frame time
    gint64 started_us = -1;  // set at the first tick
    double progress = 0;     // 0 to 1
    unsigned tick_id = 0;
    int frames = 0;  // drawn so far
    // The pace is measured from the first tick after the first frame, which also draws
    // both scenes once: the frame time then, and the frames drawn before it.
    gint64 measured_from_us = -1;
    int frames_before = 0;
    // The part of the widget that changes, in device pixels, and as whole logical pixels:
    // the rest stays.
    Area changed{};
    GdkRectangle area{};
    // That part as the window shows it with each scene, background included, each drawn
    // once at the first frame.
    SurfacePtr outgoing_frame;
    SurfacePtr incoming_frame;
    int widget_width = 0;
    int widget_height = 0;
  };

  // Takes what overlaps `area` (all of it for none) off the scene, then adds `added` if
  // any, fading as show() says.
  void change(const std::optional<Area>& area, std::optional<PlacedPicture> added,
              std::chrono::milliseconds fade, std::int64_t fade_start_us);
  void configure_adjustments();
  // The widget's device pixels per logical one.
  int scale() const;
  // The widget in device pixels.
  Area widget_area() const;
  Scroll scroll() const;
  // The place of `placed`: its area, or the widget.
  Area place_of(const PlacedPicture& placed) const;
  // The rectangle of `placed`'s image with the scroll positions `scroll`.
  Area picture_of(const PlacedPicture& placed, Scroll scroll) const;
  // The part of the widget `placed` paints over: its place with a backdrop, else its
  // picture within its place.
  Area covered_by(const PlacedPicture& placed, Scroll scroll) const;
  // Paints `scene` with the scroll positions `scroll` within `clip` (in the widget's
  // logical pixels, as `cr` is set up), captions included, black where it shows nothing.
  void paint_scene(cairo_t* cr, Scene& scene, Scroll scroll, GdkRectangle clip) const;
  // A surface like the window's holding what `area` of the widget looks like with `scene`.
  SurfacePtr frame_of(Scene& scene, Scroll scroll, const GdkRectangle& area) const;
  void draw_fade(cairo_t* cr, const GdkRectangle& clip);
  static gboolean on_tick(GtkWidget* area, GdkFrameClock* clock, gpointer self);
  static gboolean on_draw(GtkWidget* area, cairo_t* cr, gpointer self);
  static void on_size_allocate(GtkWidget* area, GdkRectangle* allocation, gpointer self);
  static void on_scrolled(GtkAdjustment* adjustment, gpointer self);

  GtkWidget* m_area;  // owned by its container
  GRef<GtkAdjustment> m_horizontal;
  GRef<GtkAdjustment> m_vertical;
  // The pictures shown, in the order they came; no two of their areas overlap.
  Scene m_scene;
  bool m_captions_shown = true;
  std::optional<Fade> m_fade;
  // The frame clock's frame in which a change asked for a fade that was cut, as the view
  // showed nothing: the changes that come with it in the same frame are cut too.
  std::optional<gint64> m_cut_frame;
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
