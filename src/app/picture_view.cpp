/*
 * Paints a scene of pictures in a drawing area, with backdrops, captions, scrolling and
 * crossfades. show() and clear() both go through change(), which edits m_scene at once and, for a
 * fade, keeps the former scene aside; dropping a fade therefore leaves the final state. Ticks of
 * the frame clock advance the progress and ask for redraws, and on_draw paints either the scene or
 * a mix of two prerendered frames. Placement is computed in device pixels, while GTK's clips, the
 * fade's area and captions use logical ones, so conversions round outwards where coverage matters.
 * The adjustments hold the scroll position and must be configured again when the scene, size or
 * scale changes.
 */
#include "app/picture_view.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "app/monitor_watch.hpp"

namespace vitrine {

namespace {

bool is_empty(const Area& area) {
  return area.width <= 0 || area.height <= 0;
}

// The pixels both share; an empty area when none.
Area intersection(const Area& a, const Area& b) {
  const int left = std::max(a.x, b.x);
  const int top = std::max(a.y, b.y);
  const int right = std::min(a.x + a.width, b.x + b.width);
  const int bottom = std::min(a.y + a.height, b.y + b.height);
  // Areas that only touch share no pixel: one ending at x 100 and one starting there give right ==
  // left, and so the empty area.
  if (right <= left || bottom <= top) return {};
  return {left, top, right - left, bottom - top};
}

// The smallest area holding both.
Area bounds(const Area& a, const Area& b) {
  // An empty area is left out rather than merged, as its corner at 0,0 would stretch the result to
  // the origin. This lets a caller start from Area{} and add to it.
  if (is_empty(a)) return b;
  if (is_empty(b)) return a;
  const int left = std::min(a.x, b.x);
  const int top = std::min(a.y, b.y);
  return {left, top, std::max(a.x + a.width, b.x + b.width) - left,
          std::max(a.y + a.height, b.y + b.height) - top};
}

// C++ division rounds towards zero, which would shift negative coordinates the wrong way. Here -3
// by 2 gives -((3 + 1) / 2) = -2, and 3 by 2 gives 1. The divisor must be positive.
int floor_div(int value, int divisor) {
  return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor);
}

// `device`, in device pixels, as the whole logical pixels that hold it.
GdkRectangle logical(const Area& device, int scale) {
  const int left = floor_div(device.x, scale);
  const int top = floor_div(device.y, scale);
  // Negating before and after turns the floor into a ceiling, so the far edges round outwards. At
  // scale 2, device pixels 3 to 7 become logical 1 to 4, which hold device pixels 2 to 8.
  const int right = -floor_div(-(device.x + device.width), scale);
  const int bottom = -floor_div(-(device.y + device.height), scale);
  return {left, top, right - left, bottom - top};
}

// Where the picture's left or top edge stands in a widget of `space` pixels: centred when
// it is smaller, scrolled by `position` when it is larger.
int picture_offset(int picture, int space, double position) {
  // A picture of 60 in a space of 100 starts at 20. One of 300 scrolled to 50.7 starts at -50: the
  // fraction is dropped so that the picture stays on whole pixels.
  if (picture <= space) return (space - picture) / 2;
  return -static_cast<int>(position);
}

}  // namespace

BackdropPainter::BackdropPainter(std::optional<Colour> colour, DisplayImage blurred)
    : m_colour(colour), m_blurred(std::move(blurred)) {}

// Builds the pieces of backdrop left visible around the picture and remembers the arguments they
// were made for, which paint() compares. A blurred image is scaled here once per band, so that
// later draws only copy the result.
void BackdropPainter::make_bands(cairo_surface_t* like, const Area& place, const Area& shown,
                                 const Area& picture, bool translucent) {
  m_place = place;
  m_shown = shown;
  m_picture = picture;
  m_translucent = translucent;
  m_made = true;
  m_bands.clear();
  // What the picture leaves of its place on the widget: bands above and below it across
  // the whole place, and beside it.
  std::vector<Area> parts;
  // A translucent picture lets its backdrop show through, so nothing counts as covered and one
  // band spans the whole shown part.
  const Area covered = translucent ? Area{} : intersection(picture, shown);
  if (is_empty(covered)) {
    parts.push_back(shown);
  } else {
    const int right = covered.x + covered.width;
    const int bottom = covered.y + covered.height;
    // For a place of 100x100 with a picture of 60x80 at 20,10, these are 100x10 at the top, 100x10
    // from y 90, 20x80 at the left and 20x80 from x 80. They do not overlap, and those of no width
    // or height are skipped below.
    parts.push_back({shown.x, shown.y, shown.width, covered.y - shown.y});
    parts.push_back({shown.x, bottom, shown.width, shown.y + shown.height - bottom});
    parts.push_back({shown.x, covered.y, covered.x - shown.x, covered.height});
    parts.push_back({right, covered.y, shown.x + shown.width - right, covered.height});
  }
  for (const Area& part : parts) {
    if (is_empty(part)) continue;
    Band band{part, nullptr};
    if (m_blurred) {
      // In device pixels, whatever scale the surface painted on has.
      double scale_x = 1;
      double scale_y = 1;
      cairo_surface_get_device_scale(like, &scale_x, &scale_y);
      // The colour is painted under the blurred image, so with a colour the band is opaque even
      // when the image is not, and needs no alpha channel.
      const bool opaque = m_colour || image_opacity(m_blurred) == Opacity::opaque;
      // A similar surface takes its size in units of the device scale, hence the division. The
      // ceiling keeps the last pixels: a part 101 wide at scale 2 asks for 51 units, which hold
      // 102 pixels. Setting its scale to 1 afterwards makes the drawing below count in device
      // pixels.
      band.scaled.reset(cairo_surface_create_similar(
          like, opaque ? CAIRO_CONTENT_COLOR : CAIRO_CONTENT_COLOR_ALPHA,
          static_cast<int>(std::ceil(part.width / scale_x)),
          static_cast<int>(std::ceil(part.height / scale_y))));
      if (cairo_surface_status(band.scaled.get()) != CAIRO_STATUS_SUCCESS) continue;
      cairo_surface_set_device_scale(band.scaled.get(), 1, 1);
      cairo_t* cr = cairo_create(band.scaled.get());
      if (m_colour) {
        cairo_set_source_rgb(cr, m_colour->red / 255.0, m_colour->green / 255.0,
                             m_colour->blue / 255.0);
        cairo_paint(cr);
      }
      // Scaled to cover the whole place, centred: the part off the place is cropped.
      const Size size = image_size(m_blurred);
      // The larger ratio covers both directions. A 200x200 image in a place of 1920x1080 takes 9.6
      // over 5.4, becomes 1920x1920 and is shifted up by 420 to stay centred.
      const double factor = std::max(static_cast<double>(place.width) / size.width,
                                     static_cast<double>(place.height) / size.height);
      // The offset is measured from the whole place and then moved by the band's own corner, so
      // that the bands line up as pieces of one image.
      cairo_translate(cr, place.x - part.x + (place.width - size.width * factor) / 2,
                      place.y - part.y + (place.height - size.height * factor) / 2);
      cairo_scale(cr, factor, factor);
      cairo_set_source_surface(cr, m_blurred.get(), 0, 0);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
      // The edge pixels go on past the edges, so that the border is not darkened.
      cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
      cairo_paint(cr);
      cairo_destroy(cr);
    }
    m_bands.push_back(std::move(band));
  }
}

bool BackdropPainter::opaque() const {
  return m_colour || (m_blurred && image_opacity(m_blurred) == Opacity::opaque);
}

void BackdropPainter::paint(cairo_t* cr, const Area& place, const Area& shown, const Area& picture,
                            bool translucent, const Area& clip) {
  if (empty()) return;
  // Bands depend on exactly these five values; a repaint with the same ones reuses them, whatever
  // its clip.
  if (!m_made || place != m_place || shown != m_shown || picture != m_picture ||
      translucent != m_translucent) {
    make_bands(cairo_get_target(cr), place, shown, picture, translucent);
  }
  cairo_save(cr);
  for (const Band& band : m_bands) {
    // Only the part of the band under the clip is filled, while the source stays anchored at the
    // band's corner, so a partial redraw matches a full one.
    const Area part = intersection(band.rectangle, clip);
    if (is_empty(part)) continue;
    if (band.scaled) {
      cairo_set_source_surface(cr, band.scaled.get(), band.rectangle.x, band.rectangle.y);
    } else if (m_colour) {
      cairo_set_source_rgb(cr, m_colour->red / 255.0, m_colour->green / 255.0,
                           m_colour->blue / 255.0);
    } else {
      continue;
    }
    cairo_rectangle(cr, part.x, part.y, part.width, part.height);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

void paint_placed(cairo_t* cr, PlacedPicture& placed, const Area& picture, const Area& place,
                  const Area& widget, const Area& clip) {
  // The bands are made for `shown`, which does not depend on the clip, and painted only within
  // `drawn`. Passing `drawn` for both would remake them at each partial redraw.
  const Area shown = intersection(place, widget);
  const Area drawn = intersection(shown, clip);
  if (is_empty(drawn)) return;
  if (placed.backdrop) {
    placed.backdrop->paint(cr, place, shown, picture,
                           image_opacity(placed.image) == Opacity::translucent, drawn);
  }
  cairo_save(cr);
  cairo_translate(cr, picture.x, picture.y);
  // The visible area is given in the picture's own coordinates: with the picture at x 20 and
  // drawing from x 50, it starts at its column 30.
  paint_visible(cr, placed.image.get(),
                {drawn.x - picture.x, drawn.y - picture.y, drawn.width, drawn.height});
  cairo_restore(cr);
}

void paint_pictures(cairo_t* cr, const std::vector<PaintedPicture>& pictures, const Area& widget,
                    const Area& clip) {
  const Area drawn = intersection(clip, widget);
  if (is_empty(drawn)) return;
  // Black goes only where no opaque picture or backdrop stands, so that the pixels they
  // paint are not painted black first; it shows through translucent ones.
  const cairo_rectangle_int_t whole{drawn.x, drawn.y, drawn.width, drawn.height};
  // Starts as all that is to be drawn and loses each area sure to be painted opaquely. What is
  // left is filled with black in one go, before the pictures.
  cairo_region_t* black = cairo_region_create_rectangle(&whole);
  for (const PaintedPicture& painted : pictures) {
    const Area shown = intersection(painted.place, widget);
    Area hidden{};
    // An opaque backdrop hides the whole shown place, whatever the picture is like. Without one,
    // only an opaque picture hides anything, and only where it stands.
    if (painted.placed->backdrop && painted.placed->backdrop->opaque()) {
      hidden = shown;
    } else if (image_opacity(painted.placed->image) == Opacity::opaque) {
      hidden = intersection(painted.picture, shown);
    }
    if (is_empty(hidden)) continue;
    const cairo_rectangle_int_t rectangle{hidden.x, hidden.y, hidden.width, hidden.height};
    cairo_region_subtract_rectangle(black, &rectangle);
  }
  const int count = cairo_region_num_rectangles(black);
  if (count > 0) {
    cairo_save(cr);
    for (int index = 0; index < count; ++index) {
      cairo_rectangle_int_t rectangle;
      cairo_region_get_rectangle(black, index, &rectangle);
      cairo_rectangle(cr, rectangle.x, rectangle.y, rectangle.width, rectangle.height);
    }
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_fill(cr);
    cairo_restore(cr);
  }
  cairo_region_destroy(black);
  for (const PaintedPicture& painted : pictures)
    paint_placed(cr, *painted.placed, painted.picture, painted.place, widget, drawn);
}

// Both adjustments start with an empty range, so they stay at 0 until configure_adjustments()
// gives them the picture's and the widget's sizes. The handlers hold a raw pointer to this view,
// whose life create() ties to the drawing area.
PictureView::PictureView()
    : m_area(gtk_drawing_area_new()),
      m_horizontal(GRef<GtkAdjustment>::adopt(gtk_adjustment_new(0, 0, 0, 1, 0, 0))),
      m_vertical(GRef<GtkAdjustment>::adopt(gtk_adjustment_new(0, 0, 0, 1, 0, 0))) {
  gtk_widget_set_hexpand(m_area, TRUE);
  gtk_widget_set_vexpand(m_area, TRUE);
  g_signal_connect(m_area, "draw", G_CALLBACK(on_draw), this);
  g_signal_connect(m_area, "size-allocate", G_CALLBACK(on_size_allocate), this);
  g_signal_connect(m_area, "notify::scale-factor",
                   G_CALLBACK(+[](GtkWidget*, GParamSpec*, gpointer self) {
                     static_cast<PictureView*>(self)->configure_adjustments();
                   }),
                   this);
  // A window that closes takes its fade along.
  g_signal_connect(m_area, "unrealize", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<PictureView*>(self)->finish_fade();
                   }),
                   this);
  g_signal_connect(m_horizontal.get(), "value-changed", G_CALLBACK(on_scrolled), this);
  g_signal_connect(m_vertical.get(), "value-changed", G_CALLBACK(on_scrolled), this);
}

// The adjustments are reference counted and can outlive the view if another widget holds them, so
// their handlers must go. Those on the drawing area end with it.
PictureView::~PictureView() {
  g_signal_handlers_disconnect_by_data(m_horizontal.get(), this);
  g_signal_handlers_disconnect_by_data(m_vertical.get(), this);
}

// The drawing area owns the view: it deletes it when its data is cleared. The reference returned
// is valid only as long as that widget lives.
PictureView& PictureView::create() {
  auto* view = new PictureView();
  g_object_set_data_full(G_OBJECT(view->m_area), "vitrine-picture-view", view,
                         [](gpointer data) { delete static_cast<PictureView*>(data); });
  return *view;
}

void PictureView::show(DisplayImage image, std::string caption, std::chrono::milliseconds fade,
                       Placing placing, std::int64_t fade_start_us) {
  PlacedPicture placed{std::move(image), std::move(caption), placing.area, nullptr};
  if (placing.colour || placing.blurred) {
    placed.backdrop = std::make_shared<BackdropPainter>(placing.colour, std::move(placing.blurred));
  }
  change(placing.area, std::move(placed), fade, fade_start_us);
}

void PictureView::clear(const Area& area, std::chrono::milliseconds fade,
                        std::int64_t fade_start_us) {
  change(area, std::nullopt, fade, fade_start_us);
}

// The order matters: settle the fade under way, copy the old scene, note where leaving pictures
// stand, edit the scene, configure the adjustments, and only then place the new picture. Without
// `area` the change concerns the whole widget and takes every picture off.
void PictureView::change(const std::optional<Area>& area, std::optional<PlacedPicture> added,
                         std::chrono::milliseconds fade, std::int64_t fade_start_us) {
  // A picture on the whole widget overlaps every other.
  const auto leaves = [&](const PlacedPicture& placed) {
    // If either side is on the whole widget, the two meet, save for an empty area, which takes
    // nothing off. Two given areas are compared with each other.
    if (!area || !placed.area) return !area || !is_empty(*area);
    return overlap(*placed.area, *area);
  };
  // Taking nothing off and adding nothing changes nothing, not even a fade going on.
  if (!added && std::none_of(m_scene.begin(), m_scene.end(), leaves)) return;

  const gint64 duration_us = std::chrono::microseconds(fade).count();
  // Changes asked for before a fade's first frame join it.
  const bool joins =
      m_fade && m_fade->started_us < 0 && duration_us > 0 && m_fade->duration_us == duration_us;
  // A fade that cannot be joined jumps to its end. The scene already holds its final state, so a
  // new fade starts from that and not from a half mixed picture.
  if (!joins) finish_fade();
  // An unrealized widget has no frame clock to drive a fade, so the change is then a cut.
  GdkFrameClock* clock =
      gtk_widget_get_realized(m_area) ? gtk_widget_get_frame_clock(m_area) : nullptr;
  const gint64 frame = clock ? gdk_frame_clock_get_frame_counter(clock) : -1;
  std::optional<Fade> next;
  if (!joins && duration_us > 0 && clock && !m_fades_cut) {
    // The first picture appears at once, as there is nothing to fade from. Changes in the same
    // frame are cut too: when two areas get their first pictures together, the second finds a
    // scene no longer empty but should appear like the first.
    if (m_scene.empty() || m_cut_frame == frame) {
      m_cut_frame = frame;
    } else {
      next.emplace();
      // Copied before the erasing below, together with the scroll position, which configuring the
      // adjustments may change.
      next->outgoing = m_scene;
      next->outgoing_scroll = scroll();
      next->duration_us = duration_us;
      next->start_us = fade_start_us;
    }
  }

  // What changes: the parts the pictures that leave covered, and the part the new one
  // covers, at the place and scroll positions a cut shows.
  const Scroll before = scroll();
  Area changed{};
  std::erase_if(m_scene, [&](const PlacedPicture& placed) {
    if (!leaves(placed)) return false;
    changed = bounds(changed, covered_by(placed, before));
    return true;
  });
  // Added last, so it is painted over the others.
  if (added) m_scene.push_back(std::move(*added));
  configure_adjustments();
  if (added) changed = bounds(changed, covered_by(m_scene.back(), scroll()));
  changed = intersection(changed, widget_area());

  if (joins) {
    // A start given, as the parts of a span give theirs, keeps this window in step.
    if (fade_start_us != 0) m_fade->start_us = fade_start_us;
    // The fade grows to hold both changes: parts at x 0 to 100 and 100 to 200 give one area of
    // 200. Its outgoing scene stays that of the first change, and the frames are dropped because
    // they were made for the smaller area or the earlier scene.
    m_fade->changed = bounds(m_fade->changed, changed);
    m_fade->area = logical(m_fade->changed, scale());
    m_fade->outgoing_frame.reset();
    m_fade->incoming_frame.reset();
  } else if (next && !is_empty(changed)) {
    // Pictures wholly off screen leave nothing to fade.
    next->changed = changed;
    next->area = logical(changed, scale());
    next->widget_width = gtk_widget_get_allocated_width(m_area);
    next->widget_height = gtk_widget_get_allocated_height(m_area);
    m_fade = std::move(next);
    // The sizes recorded above let on_size_allocate tell a real resize, which ends the fade, from
    // an allocation that changes nothing.
    m_fade->tick_id = gtk_widget_add_tick_callback(m_area, on_tick, this, nullptr);
  }
  // Queued for the whole widget, with or without a fade, so that a cut is shown too.
  gtk_widget_queue_draw(m_area);
}

// Ends a fade at its final picture by forgetting it: the next draw takes the scene as it stands.
// Does nothing without a fade, so callers need not check.
void PictureView::finish_fade() {
  if (!m_fade) return;
  if (m_fade->tick_id != 0) gtk_widget_remove_tick_callback(m_area, m_fade->tick_id);
  g_log(window_log_domain, G_LOG_LEVEL_DEBUG, "Fade of %d ms ended after %d frames at %.0f%%",
        static_cast<int>(m_fade->duration_us / 1000), m_fade->frames, m_fade->progress * 100);
  m_fade.reset();
  gtk_widget_queue_draw(m_area);
}

gboolean PictureView::on_tick(GtkWidget*, GdkFrameClock* clock, gpointer data) {
  auto* self = static_cast<PictureView*>(data);
  Fade& fade = *self->m_fade;
  const gint64 now = gdk_frame_clock_get_frame_time(clock);
  // Frame times are on the monotonic clock, as a start given is.
  if (fade.started_us < 0) fade.started_us = fade.start_us != 0 ? fade.start_us : now;
  const gint64 elapsed = now - fade.started_us;
  // Clamped because a given start can lie ahead of this frame, which holds the progress at 0, or
  // more than the duration behind it, which ends the fade at once. With 100 ms gone of 400, the
  // progress is 0.25.
  fade.progress = std::clamp(static_cast<double>(elapsed) / fade.duration_us, 0.0, 1.0);
  // Speed is measured from the first tick after a frame was drawn. That first draw also renders
  // both scenes, and counting it would make an able display look slow.
  if (fade.measured_from_us < 0 && fade.frames > 0) {
    fade.measured_from_us = now;
    fade.frames_before = fade.frames;
  }
  const gint64 measured = fade.measured_from_us < 0 ? 0 : now - fade.measured_from_us;
  // Judged only after a minimum time, so one late frame does not decide. Half a second measured
  // then demands half the frames required per second. When too few were drawn, m_fades_cut makes
  // change() cut instead of starting further fades.
  const bool too_slow = measured >= std::chrono::microseconds(fade_measured_after).count() &&
                        fade.frames - fade.frames_before <
                            fewest_fade_frames_per_second * static_cast<double>(measured) / 1e6;
  if (fade.progress >= 1.0 || too_slow) {
    if (too_slow) self->m_fades_cut = true;
    // The callback goes as this returns.
    fade.tick_id = 0;
    // This frees the fade that `fade` refers to, so neither may be used after it. With tick_id at
    // 0 it does not remove the callback itself, which the return value does.
    self->finish_fade();
    return G_SOURCE_REMOVE;
  }
  gtk_widget_queue_draw_area(self->m_area, fade.area.x, fade.area.y, fade.area.width,
                             fade.area.height);
  return G_SOURCE_CONTINUE;
}

void PictureView::show_captions(bool on) {
  if (m_captions_shown == on) return;
  m_captions_shown = on;
  gtk_widget_queue_draw(m_area);
}

// The adjustments clamp each value to their range, so a step past an edge stops there, and a
// direction in which the picture fits does not move.
void PictureView::scroll_by(double dx, double dy) {
  gtk_adjustment_set_value(m_horizontal.get(), gtk_adjustment_get_value(m_horizontal.get()) + dx);
  gtk_adjustment_set_value(m_vertical.get(), gtk_adjustment_get_value(m_vertical.get()) + dy);
}

int PictureView::scale() const {
  return std::max(1, gtk_widget_get_scale_factor(m_area));
}

Area PictureView::widget_area() const {
  return {0, 0, gtk_widget_get_allocated_width(m_area) * scale(),
          gtk_widget_get_allocated_height(m_area) * scale()};
}

PictureView::Scroll PictureView::scroll() const {
  return {gtk_adjustment_get_value(m_horizontal.get()), gtk_adjustment_get_value(m_vertical.get())};
}

Area PictureView::place_of(const PlacedPicture& placed) const {
  return placed.area ? *placed.area : widget_area();
}

Area PictureView::picture_of(const PlacedPicture& placed, Scroll scroll) const {
  const Size size = image_size(placed.image);
  // Only here does the scroll position count. A picture with its own area stays put while the one
  // on the whole widget is scrolled.
  if (!placed.area) {
    const Area widget = widget_area();
    return {picture_offset(size.width, widget.width, scroll.x),
            picture_offset(size.height, widget.height, scroll.y), size.width, size.height};
  }
  // Centred in its area, also when larger: only a picture on the whole widget scrolls.
  const Area& area = *placed.area;
  // The difference is negative for a picture larger than its area, hence floor_div: 81 pixels in
  // an area of 50 at x 100 give floor_div(-31, 2) = -16 and a left edge at 84.
  return {area.x + floor_div(area.width - size.width, 2),
          area.y + floor_div(area.height - size.height, 2), size.width, size.height};
}

Area PictureView::covered_by(const PlacedPicture& placed, Scroll scroll) const {
  const Area shown = intersection(place_of(placed), widget_area());
  // A backdrop fills the place around the picture, so all of it changes when the picture comes or
  // goes, not just the picture's own pixels.
  if (placed.backdrop) return shown;
  return intersection(picture_of(placed, scroll), shown);
}

// The adjustments run over the picture on the whole widget, a page being the widget, in
// device pixels: setting one clamps it so the picture never leaves an edge of the widget
// empty. Without such a picture they stay at 0.
void PictureView::configure_adjustments() {
  const Area widget = widget_area();
  const auto whole = std::find_if(m_scene.begin(), m_scene.end(),
                                  [](const PlacedPicture& placed) { return !placed.area; });
  const Size picture = whole != m_scene.end() ? image_size(whole->image) : Size{};
  // With a picture of 3000 and a page of 1920 the value runs from 0 to 1080. When the picture is
  // the smaller one, the upper end equals the page and leaves only 0. Passing the current value
  // keeps the position where the new range allows it.
  const auto configure = [](GtkAdjustment* adjustment, int picture, int page) {
    gtk_adjustment_configure(adjustment, gtk_adjustment_get_value(adjustment), 0,
                             std::max(picture, page), 1, page * 0.9, page);
  };
  configure(m_horizontal.get(), picture.width, widget.width);
  configure(m_vertical.get(), picture.height, widget.height);
}

gboolean PictureView::on_draw(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* self = static_cast<PictureView*>(data);
  GdkRectangle clip;
  // No clip rectangle means nothing of the widget needs painting.
  if (!gdk_cairo_get_clip_rectangle(cr, &clip)) return FALSE;
  if (self->m_fade) {
    self->draw_fade(cr, clip);
  } else {
    self->paint_scene(cr, self->m_scene, self->scroll(), clip);
  }
  return FALSE;
}

// Paints pictures in device pixels and captions in logical ones. It serves both the window and the
// frames of a fade, so it must draw only from the scene and scroll position passed in, not from
// m_scene.
void PictureView::paint_scene(cairo_t* cr, Scene& scene, Scroll scroll, GdkRectangle clip) const {
  const int scale = this->scale();
  const Area widget = widget_area();
  // GTK's clip is in logical pixels, and multiplying by the scale is exact, so no rounding is
  // needed this way.
  const Area device_clip{clip.x * scale, clip.y * scale, clip.width * scale, clip.height * scale};
  std::vector<PaintedPicture> pictures;
  pictures.reserve(scene.size());
  for (PlacedPicture& placed : scene)
    pictures.push_back({&placed, picture_of(placed, scroll), place_of(placed)});
  cairo_save(cr);
  // Here one unit is one device pixel.
  cairo_scale(cr, 1.0 / scale, 1.0 / scale);
  paint_pictures(cr, pictures, widget, device_clip);
  cairo_restore(cr);
  // Captions wait until all pictures are painted, so that a later neighbour does not cover them,
  // and until the restore above has brought back logical units.
  for (const PaintedPicture& painted : pictures) {
    const PlacedPicture& placed = *painted.placed;
    if (!m_captions_shown || placed.caption.empty()) continue;
    // Over the picture's foot within its place.
    const Area& picture = painted.picture;
    GdkRectangle shown{picture.x / scale, picture.y / scale, picture.width / scale,
                       picture.height / scale};
    if (placed.area) {
      const GdkRectangle area = logical(*placed.area, scale);
      // A picture larger than its area is cropped to it, so the caption is centred on what remains
      // and is left out when nothing does.
      if (!gdk_rectangle_intersect(&shown, &area, &shown)) continue;
    }
    paint_caption(cr, m_area, placed.caption, shown);
  }
}

// Renders the part of a scene under `area`, in logical pixels, to a surface of that size. It needs
// the widget's window, which is there during a fade: one starts only on a realized widget, and
// unrealizing ends it.
PictureView::SurfacePtr PictureView::frame_of(Scene& scene, Scroll scroll,
                                              const GdkRectangle& area) const {
  // Made like the window's own, so that each frame of the fade mixes two pictures the
  // display already holds instead of sending both again.
  SurfacePtr frame(gdk_window_create_similar_surface(gtk_widget_get_window(m_area),
                                                     CAIRO_CONTENT_COLOR, area.width, area.height));
  cairo_t* cr = cairo_create(frame.get());
  // Moves the area's corner to the frame's 0,0, so the scene can be painted with the widget's own
  // coordinates.
  cairo_translate(cr, -area.x, -area.y);
  // Black where the scene shows nothing, as on the window.
  paint_scene(cr, scene, scroll, area);
  cairo_destroy(cr);
  return frame;
}

void PictureView::draw_fade(cairo_t* cr, const GdkRectangle& clip) {
  Fade& fade = *m_fade;
  // Around the part that changes the scene stands as it is.
  GdkRectangle inside;
  // True unless the clip lies wholly within the fading part. In the usual frame of a fade only
  // that part is redrawn, and this step is skipped.
  if (!gdk_rectangle_intersect(&clip, &fade.area, &inside) ||
      !gdk_rectangle_equal(&inside, &clip)) {
    cairo_save(cr);
    cairo_rectangle(cr, clip.x, clip.y, clip.width, clip.height);
    cairo_rectangle(cr, fade.area.x, fade.area.y, fade.area.width, fade.area.height);
    // Under the even-odd rule the overlap of both rectangles counts twice and falls out, which
    // leaves the clip without the fading part. What the second rectangle adds beyond the clip is
    // already cut off by the context's own clip.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(cr);
    paint_scene(cr, m_scene, scroll(), clip);
    cairo_restore(cr);
  }
  // Both scenes are rendered once, at the first draw after the fade starts or is joined by another
  // change; the frames after that only mix the two surfaces.
  if (!fade.outgoing_frame) {
    fade.outgoing_frame = frame_of(fade.outgoing, fade.outgoing_scroll, fade.area);
    fade.incoming_frame = frame_of(m_scene, scroll(), fade.area);
  }
  paint_fade_frame(cr, fade.outgoing_frame.get(), fade.incoming_frame.get(), fade.progress,
                   fade.area.x, fade.area.y);
  // on_tick reads this count to judge the speed, so it counts draws actually made, not ticks.
  ++fade.frames;
}

void PictureView::on_size_allocate(GtkWidget*, GdkRectangle* allocation, gpointer data) {
  auto* self = static_cast<PictureView*>(data);
  // The frames of a fade are drawn for the size they began at.
  if (self->m_fade && (allocation->width != self->m_fade->widget_width ||
                       allocation->height != self->m_fade->widget_height)) {
    self->finish_fade();
  }
  // Also needed when no fade is cut: the page is the widget's size, and the scroll range follows
  // from it.
  self->configure_adjustments();
}

void PictureView::on_scrolled(GtkAdjustment*, gpointer data) {
  gtk_widget_queue_draw(static_cast<PictureView*>(data)->m_area);
}

// The outgoing frame goes down in full and the incoming one over it with alpha, which gives a true
// mix as both are opaque: a value of 100 turning into 200 is 125 at a progress of 0.25. Painting
// both with alpha would let what lies beneath show through.
void paint_fade_frame(cairo_t* cr, cairo_surface_t* outgoing, cairo_surface_t* incoming,
                      double progress, int x, int y) {
  cairo_save(cr);
  cairo_set_source_surface(cr, outgoing, x, y);
  cairo_paint(cr);
  cairo_set_source_surface(cr, incoming, x, y);
  cairo_paint_with_alpha(cr, progress);
  cairo_restore(cr);
}

// `visible` is in the picture's own pixels and may reach past its edges; it is cut to them first.
// The picture must be an image surface of four bytes a pixel, which the offsets below rely on.
void paint_visible(cairo_t* cr, cairo_surface_t* picture, const GdkRectangle& visible) {
  const int width = cairo_image_surface_get_width(picture);
  const int height = cairo_image_surface_get_height(picture);
  const int left = std::max(0, visible.x);
  const int top = std::max(0, visible.y);
  const int right = std::min(width, visible.x + visible.width);
  const int bottom = std::min(height, visible.y + visible.height);
  if (right <= left || bottom <= top) return;

  // Views into the picture's own pixels, no copy, so cairo sees only the visible part;
  // in bands of a few megabytes, which is as much as it sends the server at a time.
  constexpr int band_bytes = 1 << 21;
  const int stride = cairo_image_surface_get_stride(picture);
  const cairo_format_t format = cairo_image_surface_get_format(picture);
  // A visible width of 1920 takes 7680 bytes a row, so a band of 2097152 bytes holds 273 rows. At
  // least one row is taken, or the loop would not advance for a very wide picture.
  const int band_rows = std::max(1, band_bytes / ((right - left) * 4));
  for (int band_top = top; band_top < bottom; band_top += band_rows) {
    const int rows = std::min(band_rows, bottom - band_top);
    // Skips whole rows by the stride and then columns by four bytes each. The casts make the
    // products wider than int, which a large picture could overflow.
    unsigned char* first = cairo_image_surface_get_data(picture) +
                           static_cast<std::ptrdiff_t>(band_top) * stride +
                           static_cast<std::ptrdiff_t>(left) * 4;
    // The picture's full stride is kept although the part is narrower, so that each row starts
    // below the last. The part borrows the pixels, so the picture must outlive its use as a
    // source.
    cairo_surface_t* part =
        cairo_image_surface_create_for_data(first, format, right - left, rows, stride);
    cairo_set_source_surface(cr, part, left, band_top);
    cairo_rectangle(cr, left, band_top, right - left, rows);
    cairo_fill(cr);
    cairo_surface_destroy(part);
  }
}

namespace {

// Measures of a caption, in logical pixels: its letters, the plate's padding and rounded
// corners, and the space left below it to the picture's foot.
constexpr int caption_font_size = 18;
constexpr int caption_padding_x = 16;
constexpr int caption_padding_y = 8;
constexpr double caption_radius = 10;
constexpr int caption_margin = 16;

void rounded_rectangle(cairo_t* cr, double x, double y, double width, double height,
                       double radius) {
  // Held to half of the shorter side, so that opposite corners do not cross on a small plate.
  radius = std::min({radius, width / 2, height / 2});
  // Starts afresh, so no line is drawn from an earlier point to the first arc. The arcs run
  // clockwise from the top right, and cairo joins them with the straight sides.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + width - radius, y + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, x + width - radius, y + height - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, x + radius, y + height - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

}  // namespace

void paint_caption(cairo_t* cr, GtkWidget* widget, const std::string& caption,
                   const GdkRectangle& picture) {
  // Over the part of the picture that is on screen.
  GdkRectangle shown;
  const GdkRectangle area{0, 0, gtk_widget_get_allocated_width(widget),
                          gtk_widget_get_allocated_height(widget)};
  if (!gdk_rectangle_intersect(&picture, &area, &shown)) return;
  // The width left for text after padding and margins on both sides: 800 gives 800 - 64 = 736. A
  // picture narrower than 160 counts as 160, which leaves 96, so its plate may reach past its
  // sides.
  const int room = std::max(shown.width, 160) - 2 * (caption_padding_x + caption_margin);
  if (room <= 0) return;

  auto layout = GRef<PangoLayout>::adopt(gtk_widget_create_pango_layout(widget, caption.c_str()));
  // The context's description is only lent, so a copy is changed. The layout takes its own copy in
  // turn, and this one can be freed right after.
  PangoFontDescription* font = pango_font_description_copy(
      pango_context_get_font_description(pango_layout_get_context(layout.get())));
  pango_font_description_set_absolute_size(font, caption_font_size * PANGO_SCALE);
  pango_layout_set_font_description(layout.get(), font);
  pango_font_description_free(font);
  // Width, ellipsis and single paragraph mode work together: a long caption ends in an ellipsis
  // instead of wrapping, and a line break in it does not start a second line.
  pango_layout_set_width(layout.get(), room * PANGO_SCALE);
  pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
  pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
  int text_width = 0;
  int text_height = 0;
  pango_layout_get_pixel_size(layout.get(), &text_width, &text_height);

  const int plate_width = text_width + 2 * caption_padding_x;
  const int plate_height = text_height + 2 * caption_padding_y;
  // Centred on the visible part. The difference is negative for a plate wider than that part,
  // which then sticks out on both sides alike.
  const int x = shown.x + (shown.width - plate_width) / 2;
  // For a part 600 high from y 0 and text 22 high, the plate is 38 high and starts at 600 - 16 -
  // 38 = 546. On a very low picture the plate starts at the part's top instead of above it.
  const int y = std::max(shown.y, shown.y + shown.height - caption_margin - plate_height);
  cairo_save(cr);
  rounded_rectangle(cr, x, y, plate_width, plate_height, caption_radius);
  cairo_set_source_rgba(cr, 32 / 255.0, 32 / 255.0, 32 / 255.0, 0.85);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_move_to(cr, x + caption_padding_x, y + caption_padding_y);
  pango_cairo_show_layout(cr, layout.get());
  cairo_restore(cr);
}

}  // namespace vitrine
