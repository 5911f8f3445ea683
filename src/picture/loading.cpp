#include "picture/loading.hpp"

#include <cerrno>
#include <cstdlib>

#include "support/printable.hpp"

namespace vitrine {

Size PixbufPicture::size() const {
  return {gdk_pixbuf_get_width(m_pixbuf.get()), gdk_pixbuf_get_height(m_pixbuf.get())};
}

PictureRef PixbufPicture::scaled(Size target) const {
  auto copy = GRef<GdkPixbuf>::adopt(
      gdk_pixbuf_scale_simple(m_pixbuf.get(), target.width, target.height, GDK_INTERP_BILINEAR));
  if (!copy) return nullptr;
  return std::make_shared<PixbufPicture>(std::move(copy));
}

int read_orientation(GdkPixbuf* pixbuf) {
  const char* option = gdk_pixbuf_get_option(pixbuf, "orientation");
  if (!option) return 1;
  // Like atoi, without its undefined behaviour on overflow: a 64-bit parse holds every
  // int, and anything beyond one, or beyond 64 bits, counts as no orientation.
  errno = 0;
  const long long value = std::strtoll(option, nullptr, 10);
  if (errno == ERANGE || value > G_MAXINT || value < G_MININT) return 0;
  return static_cast<int>(value);
}

GRef<GdkPixbuf> apply_orientation(GdkPixbuf* pixbuf, int orientation) {
  switch (orientation) {
    case 3:
      return GRef<GdkPixbuf>::adopt(gdk_pixbuf_rotate_simple(pixbuf, GDK_PIXBUF_ROTATE_UPSIDEDOWN));
    case 6:
      return GRef<GdkPixbuf>::adopt(gdk_pixbuf_rotate_simple(pixbuf, GDK_PIXBUF_ROTATE_CLOCKWISE));
    case 8:
      return GRef<GdkPixbuf>::adopt(
          gdk_pixbuf_rotate_simple(pixbuf, GDK_PIXBUF_ROTATE_COUNTERCLOCKWISE));
    default:
      return GRef<GdkPixbuf>::retain(pixbuf);
  }
}

void warn_unloadable(const std::string& path) {
  g_warning("Failed to load image from new pixbuf respect exif func: %s",
            printable_name(path).c_str());
}

GRef<GdkPixbuf> load_oriented(const std::string& path) {
  auto decoded = GRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_file(path.c_str(), nullptr));
  if (!decoded) return nullptr;
  return apply_orientation(decoded.get(), read_orientation(decoded.get()));
}

PictureRef decode_picture_file(const std::string& path) {
  GRef<GdkPixbuf> upright = load_oriented(path);
  if (!upright) return nullptr;
  return std::make_shared<PixbufPicture>(std::move(upright));
}

PictureRef load_picture(const std::string& path) {
  PictureRef picture = decode_picture_file(path);
  if (!picture) warn_unloadable(path);
  return picture;
}

}  // namespace vitrine
