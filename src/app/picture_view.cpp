/*
 * Paints one picture in a drawing area, either at once or cross-faded from the one before. show()
 * stores the new picture, sets the scroll ranges and, if a fade is possible, keeps the old picture
 * with its position. A frame clock tick then advances the progress and queues redraws, which the
 * draw handler answers by mixing two frames rendered at the fade's first draw. Those frames fit
 * one widget size, so a new size ends the fade, as do unrealizing and another show(). Pictures,
 * offsets and adjustments count device pixels; allocations, clips and fade areas count logical
 * ones.
 */
#include "app/picture_view.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "app/monitor_watch.hpp"

namespace vitrine {

namespace {

// Where the picture's left or top edge stands in a widget of `space` pixels: centred when
// it is smaller, scrolled by `position` when it is larger.
int picture_offset(int picture, int space, double position) {
  // A picture 800 wide in a space of 1000 starts at 100; one 3000 wide scrolled to 500 starts at
  // -500.
  if (picture <= space) return (space - picture) / 2;
  return -static_cast<int>(position);
}

}  // namespace

PictureView::PictureView()
    : m_area(gtk_drawing_area_new()),
      m_horizontal(GRef<GtkAdjustment>::adopt(gtk_adjustment_new(0, 0, 0, 1, 0, 0))),
      m_vertical(GRef<GtkAdjustment>::adopt(gtk_adjustment_new(0, 0, 0, 1, 0, 0))) {
  gtk_widget_set_hexpand(m_area, TRUE);
  gtk_widget_set_vexpand(m_area, TRUE);
  g_signal_connect(m_area, "draw", G_CALLBACK(on_draw), this);
  g_signal_connect(m_area, "size-allocate", G_CALLBACK(on_size_allocate), this);
  // A new scale changes the widget's size in device pixels even when its allocation stays the
  // same, so the scroll ranges have to be worked out again.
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

PictureView::~PictureView() {
  // The adjustments are objects of their own that others may still hold, so their handlers must
  // not keep pointing at this view. Those on m_area go with the widget, whose data owns the view.
  g_signal_handlers_disconnect_by_data(m_horizontal.get(), this);
  g_signal_handlers_disconnect_by_data(m_vertical.get(), this);
}

PictureView& PictureView::create() {
  auto* view = new PictureView();
  g_object_set_data_full(G_OBJECT(view->m_area), "vitrine-picture-view", view,
                         [](gpointer data) { delete static_cast<PictureView*>(data); });
  return *view;
}

void PictureView::show(DisplayImage image, std::string caption, std::chrono::milliseconds fade) {
  // Must come first: it empties m_fade and removes its tick callback, which would otherwise go on
  // running against the new fade.
  finish_fade();
  std::optional<Fade> next;
  // The widget has to be realized because the fade's frames are created from its GdkWindow.
  if (fade.count() > 0 && m_picture && !m_fades_cut && gtk_widget_get_realized(m_area)) {
    next.emplace();
    next->outgoing = m_picture;
    next->outgoing_caption = m_caption;
    // offset() reads m_picture and the adjustments, so the old position has to be taken before
    // either changes below.
    next->outgoing_at = offset();
    // Microseconds, the unit of the frame clock: 400 ms becomes 400000.
    next->duration_us = fade.count() * 1000;
  }
  m_picture = std::move(image);
  m_caption = std::move(caption);
  // The new picture's place and scroll positions are those of a cut, from the start.
  configure_adjustments();
  if (next) {
    const GdkRectangle outgoing = area_of(next->outgoing, next->outgoing_at);
    const GdkRectangle incoming = area_of(m_picture, offset());
    gdk_rectangle_union(&outgoing, &incoming, &next->area);
    // The area is cut down to the widget so that the frames hold no more than can be seen: a union
    // 3000 wide starting at 0 in a widget 1920 wide shrinks to 1920.
    const GdkRectangle widget{0, 0, gtk_widget_get_allocated_width(m_area),
                              gtk_widget_get_allocated_height(m_area)};
    // Two pictures wholly off screen leave nothing to fade.
    if (gdk_rectangle_intersect(&next->area, &widget, &next->area)) {
      next->widget_width = widget.width;
      next->widget_height = widget.height;
      // on_tick() uses m_fade without checking it, so the callback may exist only while m_fade
      // holds a value.
      m_fade = std::move(next);
      m_fade->tick_id = gtk_widget_add_tick_callback(m_area, on_tick, this, nullptr);
    }
  }
  // Needed even after configure_adjustments(), which causes a redraw only when a scroll position
  // changes.
  gtk_widget_queue_draw(m_area);
}

void PictureView::finish_fade() {
  if (!m_fade) return;
  // The id is 0 when on_tick() ends the fade itself, as its return value then removes the
  // callback. In other cases it has to be removed here, before m_fade is emptied.
  if (m_fade->tick_id != 0) gtk_widget_remove_tick_callback(m_area, m_fade->tick_id);
  g_log(window_log_domain, G_LOG_LEVEL_DEBUG, "Fade of %d ms ended after %d frames at %.0f%%",
        static_cast<int>(m_fade->duration_us / 1000), m_fade->frames, m_fade->progress * 100);
  // m_picture has been the incoming picture since show(), so dropping the fade is enough for the
  // next draw to show the end state.
  m_fade.reset();
  gtk_widget_queue_draw(m_area);
}

gboolean PictureView::on_tick(GtkWidget*, GdkFrameClock* clock, gpointer data) {
  auto* self = static_cast<PictureView*>(data);
  Fade& fade = *self->m_fade;
  const gint64 now = gdk_frame_clock_get_frame_time(clock);
  // Time runs from the first tick, not from show(), so a delay before it does not swallow the
  // start of the fade.
  if (fade.started_us < 0) fade.started_us = now;
  const gint64 elapsed = now - fade.started_us;
  // 100 ms into a fade of 400 ms gives 0.25. The duration is never 0 here, since show() starts a
  // fade only for a positive one.
  fade.progress = std::clamp(static_cast<double>(elapsed) / fade.duration_us, 0.0, 1.0);
  if (fade.measured_from_us < 0 && fade.frames > 0) {
    fade.measured_from_us = now;
    fade.frames_before = fade.frames;
  }
  const gint64 measured = fade.measured_from_us < 0 ? 0 : now - fade.measured_from_us;
  // After exactly 250 ms of measuring, 20 frames per second means 5 frames, so 4 are too few;
  // after 500 ms it takes 10. Before 250 ms no verdict is given, so a short fade can end without
  // one.
  const bool too_slow = measured >= std::chrono::microseconds(fade_measured_after).count() &&
                        fade.frames - fade.frames_before <
                            fewest_fade_frames_per_second * static_cast<double>(measured) / 1e6;
  if (fade.progress >= 1.0 || too_slow) {
    if (too_slow) self->m_fades_cut = true;
    // The callback goes as this returns.
    fade.tick_id = 0;
    // This destroys the Fade that `fade` refers to, so nothing after it may use the reference.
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

void PictureView::scroll_by(double dx, double dy) {
  // GTK clamps each value to its range and emits "value-changed" only if it moved, so
  // on_scrolled() does the redrawing and a push against an edge draws nothing.
  gtk_adjustment_set_value(m_horizontal.get(), gtk_adjustment_get_value(m_horizontal.get()) + dx);
  gtk_adjustment_set_value(m_vertical.get(), gtk_adjustment_get_value(m_vertical.get()) + dy);
}

int PictureView::scale() const {
  // At least 1, because paint_picture() and area_of() divide by it.
  return std::max(1, gtk_widget_get_scale_factor(m_area));
}

PictureView::Offset PictureView::offset() const {
  if (!m_picture) return {};
  // The allocation is multiplied by the scale to compare it with the picture's pixels: a widget
  // 1920 wide at scale 2 has 3840, so a picture 3000 wide starts at 420.
  return {picture_offset(cairo_image_surface_get_width(m_picture.get()),
                         gtk_widget_get_allocated_width(m_area) * scale(),
                         gtk_adjustment_get_value(m_horizontal.get())),
          picture_offset(cairo_image_surface_get_height(m_picture.get()),
                         gtk_widget_get_allocated_height(m_area) * scale(),
                         gtk_adjustment_get_value(m_vertical.get()))};
}

// The adjustments run over the picture, a page being the widget, in device pixels: setting
// one clamps it so the picture never leaves an edge of the widget empty.
void PictureView::configure_adjustments() {
  const int width = gtk_widget_get_allocated_width(m_area) * scale();
  const int height = gtk_widget_get_allocated_height(m_area) * scale();
  const int picture_width = m_picture ? cairo_image_surface_get_width(m_picture.get()) : 0;
  const int picture_height = m_picture ? cairo_image_surface_get_height(m_picture.get()) : 0;
  const auto configure = [](GtkAdjustment* adjustment, int picture, int page) {
    // The old value is passed back in and clamped to the upper bound less the page. With a picture
    // of 3000 and a page of 1000 it can reach 2000, so an earlier 2500 becomes 2000. A picture
    // smaller than the page makes the upper bound the page itself, which leaves only 0.
    gtk_adjustment_configure(adjustment, gtk_adjustment_get_value(adjustment), 0,
                             std::max(picture, page), 1, page * 0.9, page);
  };
  configure(m_horizontal.get(), picture_width, width);
  configure(m_vertical.get(), picture_height, height);
}

gboolean PictureView::on_draw(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* self = static_cast<PictureView*>(data);
  GdkRectangle clip;
  // The result is FALSE on each path, so that GTK goes on to any further draw handling.
  if (!self->m_picture || !gdk_cairo_get_clip_rectangle(cr, &clip)) return FALSE;
  if (self->m_fade) {
    self->draw_fade(cr);
  } else {
    self->paint_picture(cr, self->m_picture, self->m_caption, self->offset(), clip);
  }
  return FALSE;
}

void PictureView::paint_picture(cairo_t* cr, const DisplayImage& image, const std::string& caption,
                                Offset at, GdkRectangle clip) const {
  const int scale = this->scale();
  cairo_save(cr);
  // Here one unit is one device pixel.
  cairo_scale(cr, 1.0 / scale, 1.0 / scale);
  // From the widget's logical pixels to the picture's own: at scale 2 with the picture at -300, a
  // clip at 100 that is 50 wide becomes one at 500 that is 100 wide.
  clip = {clip.x * scale - at.left, clip.y * scale - at.top, clip.width * scale,
          clip.height * scale};
  // Comes after the scaling, so that the offset counts in device pixels.
  cairo_translate(cr, at.left, at.top);
  paint_visible(cr, image.get(), clip);
  // Back to logical pixels, which paint_caption() expects.
  cairo_restore(cr);
  if (m_captions_shown && !caption.empty()) {
    const GdkRectangle picture{at.left / scale, at.top / scale,
                               cairo_image_surface_get_width(image.get()) / scale,
                               cairo_image_surface_get_height(image.get()) / scale};
    paint_caption(cr, m_area, caption, picture);
  }
}

GdkRectangle PictureView::area_of(const DisplayImage& image, Offset at) const {
  const int scale = this->scale();
  // Rounded outwards to whole logical pixels.
  const int left = at.left >= 0 ? at.left / scale : -((-at.left + scale - 1) / scale);
  // Integer division rounds towards zero, which is inwards for a negative edge, so such an edge is
  // negated, rounded up and negated back: at scale 2, -3 becomes -2. The far edges are rounded up
  // as well.
  const int top = at.top >= 0 ? at.top / scale : -((-at.top + scale - 1) / scale);
  const int right = (at.left + cairo_image_surface_get_width(image.get()) + scale - 1) / scale;
  const int bottom = (at.top + cairo_image_surface_get_height(image.get()) + scale - 1) / scale;
  return {left, top, right - left, bottom - top};
}

PictureView::SurfacePtr PictureView::frame_of(const DisplayImage& image, const std::string& caption,
                                              Offset at, const GdkRectangle& area) const {
  // Made like the window's own, so that each frame of the fade mixes two pictures the
  // display already holds instead of sending both again.
  SurfacePtr frame(gdk_window_create_similar_surface(gtk_widget_get_window(m_area),
                                                     CAIRO_CONTENT_COLOR, area.width, area.height));
  cairo_t* cr = cairo_create(frame.get());
  // Puts the corner of `area` at the frame's origin, so the calls below can use the same widget
  // coordinates as on the window.
  cairo_translate(cr, -area.x, -area.y);
  // The surface has no alpha and starts black, and the picture may not fill it. Both frames get
  // the same background, so it stays steady through the fade.
  gtk_render_background(gtk_widget_get_style_context(gtk_widget_get_toplevel(m_area)), cr, 0, 0,
                        gtk_widget_get_allocated_width(m_area),
                        gtk_widget_get_allocated_height(m_area));
  paint_picture(cr, image, caption, at, area);
  cairo_destroy(cr);
  return frame;
}

void PictureView::draw_fade(cairo_t* cr) {
  Fade& fade = *m_fade;
  // Both frames are made together, so testing one is enough; later draws only mix them.
  if (!fade.outgoing_frame) {
    fade.outgoing_frame =
        frame_of(fade.outgoing, fade.outgoing_caption, fade.outgoing_at, fade.area);
    fade.incoming_frame = frame_of(m_picture, m_caption, offset(), fade.area);
  }
  // Outside the part either picture covers there is only the background.
  paint_fade_frame(cr, fade.outgoing_frame.get(), fade.incoming_frame.get(), fade.progress,
                   fade.area.x, fade.area.y);
  // on_tick() judges the pace by these draws, not by its own calls.
  ++fade.frames;
}

void PictureView::on_size_allocate(GtkWidget*, GdkRectangle* allocation, gpointer data) {
  auto* self = static_cast<PictureView*>(data);
  // The frames of a fade are drawn for the size they began at.
  if (self->m_fade && (allocation->width != self->m_fade->widget_width ||
                       allocation->height != self->m_fade->widget_height)) {
    self->finish_fade();
  }
  // GTK's own handler for this signal runs first, so the sizes read here are already the new ones.
  self->configure_adjustments();
}

void PictureView::on_scrolled(GtkAdjustment*, gpointer data) {
  // Reached from scroll_by() and also when configure_adjustments() clamps a position.
  gtk_widget_queue_draw(static_cast<PictureView*>(data)->m_area);
}

void paint_fade_frame(cairo_t* cr, cairo_surface_t* outgoing, cairo_surface_t* incoming,
                      double progress, int x, int y) {
  cairo_save(cr);
  // The outgoing frame is painted in full and only the incoming one is blended, which gives a true
  // mix: at 0.25, three quarters of the old and one of the new. Blending both at 0.5 would let a
  // quarter of what lies beneath show through.
  cairo_set_source_surface(cr, outgoing, x, y);
  cairo_paint(cr);
  cairo_set_source_surface(cr, incoming, x, y);
  cairo_paint_with_alpha(cr, progress);
  cairo_restore(cr);
}

void paint_visible(cairo_t* cr, cairo_surface_t* picture, const GdkRectangle& visible) {
  const int width = cairo_image_surface_get_width(picture);
  const int height = cairo_image_surface_get_height(picture);
  // `visible` may reach past the picture, as it does around a centred one; the limits keep the
  // pointer below inside the pixel data.
  const int left = std::max(0, visible.x);
  const int top = std::max(0, visible.y);
  const int right = std::min(width, visible.x + visible.width);
  const int bottom = std::min(height, visible.y + visible.height);
  // Also keeps the width used as a divisor below above 0.
  if (right <= left || bottom <= top) return;

  // Views into the picture's own pixels, no copy, so cairo sees only the visible part;
  // in bands of a few megabytes, which is as much as it sends the server at a time.
  constexpr int band_bytes = 1 << 21;
  const int stride = cairo_image_surface_get_stride(picture);
  const cairo_format_t format = cairo_image_surface_get_format(picture);
  // A part 3840 wide takes 15360 bytes a row, so a band has 136 rows, and 2160 rows take 15 full
  // bands and one of 120. At least one row keeps the loop moving.
  const int band_rows = std::max(1, band_bytes / ((right - left) * 4));
  for (int band_top = top; band_top < bottom; band_top += band_rows) {
    const int rows = std::min(band_rows, bottom - band_top);
    // Pixels are taken to be four bytes each. The row offset is computed in ptrdiff_t because it
    // can exceed an int in a very large picture.
    unsigned char* first = cairo_image_surface_get_data(picture) +
                           static_cast<std::ptrdiff_t>(band_top) * stride +
                           static_cast<std::ptrdiff_t>(left) * 4;
    cairo_surface_t* part =
        cairo_image_surface_create_for_data(first, format, right - left, rows, stride);
    cairo_set_source_surface(cr, part, left, band_top);
    cairo_rectangle(cr, left, band_top, right - left, rows);
    cairo_fill(cr);
    // Drops only this function's reference. `cr` keeps the last band as its source until that is
    // replaced or restored, so the picture's pixels must last that long.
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
  // Larger corners would overlap: a plate 16 high gets a radius of at most 8.
  radius = std::min({radius, width / 2, height / 2});
  // Keeps cairo from drawing a line to the first arc from wherever the path stood before.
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
  // A part 600 wide leaves 536 for the text. One narrower than 160 counts as 160 and leaves 96, so
  // the plate may stick out past a very small picture.
  const int room = std::max(shown.width, 160) - 2 * (caption_padding_x + caption_margin);
  if (room <= 0) return;

  auto layout = GRef<PangoLayout>::adopt(gtk_widget_create_pango_layout(widget, caption.c_str()));
  // The context owns its description, so a copy is changed; the family stays the widget's.
  PangoFontDescription* font = pango_font_description_copy(
      pango_context_get_font_description(pango_layout_get_context(layout.get())));
  // An absolute size does not vary with the font resolution setting, which keeps the text in
  // proportion to the fixed padding.
  pango_font_description_set_absolute_size(font, caption_font_size * PANGO_SCALE);
  pango_layout_set_font_description(layout.get(), font);
  pango_font_description_free(font);
  // Ellipsizing works only with a width set, and single paragraph mode keeps line breaks in the
  // caption from adding lines. The size is measured after all three.
  pango_layout_set_width(layout.get(), room * PANGO_SCALE);
  pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
  pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
  int text_width = 0;
  int text_height = 0;
  pango_layout_get_pixel_size(layout.get(), &text_width, &text_height);

  const int plate_width = text_width + 2 * caption_padding_x;
  const int plate_height = text_height + 2 * caption_padding_y;
  const int x = shown.x + (shown.width - plate_width) / 2;
  // A part 600 high with a plate of 40 puts it at 544. If the part is too short for plate and
  // margin, the plate starts at its top edge.
  const int y = std::max(shown.y, shown.y + shown.height - caption_margin - plate_height);
  cairo_save(cr);
  rounded_rectangle(cr, x, y, plate_width, plate_height, caption_radius);
  // The same colour and opacity as the plate in notice_css; a change to one needs the other.
  cairo_set_source_rgba(cr, 32 / 255.0, 32 / 255.0, 32 / 255.0, 0.85);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_move_to(cr, x + caption_padding_x, y + caption_padding_y);
  pango_cairo_show_layout(cr, layout.get());
  cairo_restore(cr);
}

}  // namespace vitrine
