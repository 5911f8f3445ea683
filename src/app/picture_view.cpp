#include "app/picture_view.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace vitrine {

namespace {

// Where the picture's left or top edge stands in a widget of `space` pixels: centred when
// it is smaller, scrolled by `position` when it is larger.
int picture_offset(int picture, int space, double position) {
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
  g_signal_connect(m_area, "notify::scale-factor",
                   G_CALLBACK(+[](GtkWidget*, GParamSpec*, gpointer self) {
                     static_cast<PictureView*>(self)->configure_adjustments();
                   }),
                   this);
  g_signal_connect(m_horizontal.get(), "value-changed", G_CALLBACK(on_scrolled), this);
  g_signal_connect(m_vertical.get(), "value-changed", G_CALLBACK(on_scrolled), this);
}

PictureView::~PictureView() {
  g_signal_handlers_disconnect_by_data(m_horizontal.get(), this);
  g_signal_handlers_disconnect_by_data(m_vertical.get(), this);
}

PictureView& PictureView::create() {
  auto* view = new PictureView();
  g_object_set_data_full(G_OBJECT(view->m_area), "vitrine-picture-view", view,
                         [](gpointer data) { delete static_cast<PictureView*>(data); });
  return *view;
}

void PictureView::show(DisplayImage image, std::string caption) {
  m_picture = std::move(image);
  m_caption = std::move(caption);
  configure_adjustments();
  gtk_widget_queue_draw(m_area);
}

void PictureView::show_captions(bool on) {
  if (m_captions_shown == on) return;
  m_captions_shown = on;
  gtk_widget_queue_draw(m_area);
}

void PictureView::scroll_by(double dx, double dy) {
  gtk_adjustment_set_value(m_horizontal.get(), gtk_adjustment_get_value(m_horizontal.get()) + dx);
  gtk_adjustment_set_value(m_vertical.get(), gtk_adjustment_get_value(m_vertical.get()) + dy);
}

int PictureView::scale() const {
  return std::max(1, gtk_widget_get_scale_factor(m_area));
}

// The adjustments run over the picture, a page being the widget, in device pixels: setting
// one clamps it so the picture never leaves an edge of the widget empty.
void PictureView::configure_adjustments() {
  const int width = gtk_widget_get_allocated_width(m_area) * scale();
  const int height = gtk_widget_get_allocated_height(m_area) * scale();
  const int picture_width = m_picture ? cairo_image_surface_get_width(m_picture.get()) : 0;
  const int picture_height = m_picture ? cairo_image_surface_get_height(m_picture.get()) : 0;
  const auto configure = [](GtkAdjustment* adjustment, int picture, int page) {
    gtk_adjustment_configure(adjustment, gtk_adjustment_get_value(adjustment), 0,
                             std::max(picture, page), 1, page * 0.9, page);
  };
  configure(m_horizontal.get(), picture_width, width);
  configure(m_vertical.get(), picture_height, height);
}

gboolean PictureView::on_draw(GtkWidget* area, cairo_t* cr, gpointer data) {
  auto* self = static_cast<PictureView*>(data);
  GdkRectangle clip;
  if (!self->m_picture || !gdk_cairo_get_clip_rectangle(cr, &clip)) return FALSE;
  // From here on one unit is one device pixel.
  const int scale = self->scale();
  cairo_scale(cr, 1.0 / scale, 1.0 / scale);
  clip = {clip.x * scale, clip.y * scale, clip.width * scale, clip.height * scale};
  const int left = picture_offset(cairo_image_surface_get_width(self->m_picture.get()),
                                  gtk_widget_get_allocated_width(area) * scale,
                                  gtk_adjustment_get_value(self->m_horizontal.get()));
  const int top = picture_offset(cairo_image_surface_get_height(self->m_picture.get()),
                                 gtk_widget_get_allocated_height(area) * scale,
                                 gtk_adjustment_get_value(self->m_vertical.get()));
  cairo_save(cr);
  cairo_translate(cr, left, top);
  clip.x -= left;
  clip.y -= top;
  paint_visible(cr, self->m_picture.get(), clip);
  cairo_restore(cr);
  if (self->m_captions_shown && !self->m_caption.empty()) {
    // Back in logical pixels, where the fonts are measured.
    cairo_scale(cr, scale, scale);
    const GdkRectangle picture{left / scale, top / scale,
                               cairo_image_surface_get_width(self->m_picture.get()) / scale,
                               cairo_image_surface_get_height(self->m_picture.get()) / scale};
    paint_caption(cr, area, self->m_caption, picture);
  }
  return FALSE;
}

void PictureView::on_size_allocate(GtkWidget*, GdkRectangle*, gpointer data) {
  static_cast<PictureView*>(data)->configure_adjustments();
}

void PictureView::on_scrolled(GtkAdjustment*, gpointer data) {
  gtk_widget_queue_draw(static_cast<PictureView*>(data)->m_area);
}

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
  const int band_rows = std::max(1, band_bytes / ((right - left) * 4));
  for (int band_top = top; band_top < bottom; band_top += band_rows) {
    const int rows = std::min(band_rows, bottom - band_top);
    unsigned char* first = cairo_image_surface_get_data(picture) +
                           static_cast<std::ptrdiff_t>(band_top) * stride +
                           static_cast<std::ptrdiff_t>(left) * 4;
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
  radius = std::min({radius, width / 2, height / 2});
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
  const int room = std::max(shown.width, 160) - 2 * (caption_padding_x + caption_margin);
  if (room <= 0) return;

  auto layout = GRef<PangoLayout>::adopt(gtk_widget_create_pango_layout(widget, caption.c_str()));
  PangoFontDescription* font = pango_font_description_copy(
      pango_context_get_font_description(pango_layout_get_context(layout.get())));
  pango_font_description_set_absolute_size(font, caption_font_size * PANGO_SCALE);
  pango_layout_set_font_description(layout.get(), font);
  pango_font_description_free(font);
  pango_layout_set_width(layout.get(), room * PANGO_SCALE);
  pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
  pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
  int text_width = 0;
  int text_height = 0;
  pango_layout_get_pixel_size(layout.get(), &text_width, &text_height);

  const int plate_width = text_width + 2 * caption_padding_x;
  const int plate_height = text_height + 2 * caption_padding_y;
  const int x = shown.x + (shown.width - plate_width) / 2;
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
