#include "app/picture_view.hpp"

#include <algorithm>

namespace vitrine {

namespace {

constexpr const char* picture_key = "vitrine-picture";

gboolean draw_picture(GtkWidget* view, cairo_t* cr, gpointer) {
  auto* picture = static_cast<cairo_surface_t*>(g_object_get_data(G_OBJECT(view), picture_key));
  GdkRectangle visible;
  if (picture && gdk_cairo_get_clip_rectangle(cr, &visible)) paint_visible(cr, picture, visible);
  return TRUE;
}

}  // namespace

GtkWidget* picture_view_new(GdkPixbuf* pixbuf) {
  GtkWidget* view = gtk_drawing_area_new();
  gtk_widget_set_size_request(view, gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf));
  // An image surface of its own, not one of the display's: only what is drawn goes there.
  cairo_surface_t* picture = gdk_cairo_surface_create_from_pixbuf(pixbuf, 1, nullptr);
  cairo_surface_flush(picture);
  g_object_set_data_full(G_OBJECT(view), picture_key, picture, [](gpointer data) {
    cairo_surface_destroy(static_cast<cairo_surface_t*>(data));
  });
  g_signal_connect(view, "draw", G_CALLBACK(draw_picture), nullptr);
  return view;
}

void paint_visible(cairo_t* cr, cairo_surface_t* picture, const GdkRectangle& visible) {
  const int width = cairo_image_surface_get_width(picture);
  const int height = cairo_image_surface_get_height(picture);
  const int left = std::max(0, visible.x);
  const int top = std::max(0, visible.y);
  const int right = std::min(width, visible.x + visible.width);
  const int bottom = std::min(height, visible.y + visible.height);
  if (right <= left || bottom <= top) return;

  // A view into the picture's own pixels, no copy: cairo sees only the visible part.
  const int stride = cairo_image_surface_get_stride(picture);
  const cairo_format_t format = cairo_image_surface_get_format(picture);
  unsigned char* first = cairo_image_surface_get_data(picture) +
                         static_cast<std::ptrdiff_t>(top) * stride +
                         static_cast<std::ptrdiff_t>(left) * 4;
  cairo_surface_t* part =
      cairo_image_surface_create_for_data(first, format, right - left, bottom - top, stride);
  cairo_set_source_surface(cr, part, left, top);
  cairo_rectangle(cr, left, top, right - left, bottom - top);
  cairo_fill(cr);
  cairo_surface_destroy(part);
}

}  // namespace vitrine
