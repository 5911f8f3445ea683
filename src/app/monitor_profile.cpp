/*
 * Looks up the ICC profile a monitor publishes and returns it parsed, with sRGB as the answer
 * whenever the search yields nothing usable. On an X display the monitor's RandR output is asked
 * first and the root window second. Both lookups go through one helper, which copies the bytes out
 * of Xlib's memory. On other displays, or with a negative monitor number, no lookup is made.
 */
#include "app/monitor_profile.hpp"

#include <cstdint>
#include <string>
#include <vector>

#if defined(GDK_WINDOWING_X11) && defined(VITRINE_HAVE_XRANDR)
#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>
#include <gdk/gdkx.h>
#endif

namespace vitrine {

namespace {

#if defined(GDK_WINDOWING_X11) && defined(VITRINE_HAVE_XRANDR)
// The bytes of an 8-bit property, empty when it is not there.
std::vector<std::uint8_t> take_bytes(unsigned char* data, int format, unsigned long count) {
  // Xlib allocates the data, so it is freed for formats other than 8 too. A property that does not
  // exist arrives as format 0 and so gives an empty result.
  std::vector<std::uint8_t> bytes;
  if (data && format == 8) bytes.assign(data, data + count);
  if (data) XFree(data);
  return bytes;
}

// The bytes of a property that `get` asks the server for: get(type, format, count,
// left, data) as XGetWindowProperty takes them, returning its status.
template <typename Get>
std::vector<std::uint8_t> property_bytes(Get get) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  if (get(&type, &format, &count, &left, &data) != Success) return {};
  return take_bytes(data, format, count);
}

std::vector<std::uint8_t> output_profile(Display* display, RROutput output, Atom name) {
  if (output == None) return {};
  return property_bytes([&](Atom* type, int* format, unsigned long* count, unsigned long* left,
                            unsigned char** data) {
    // The length is counted in 32-bit units: 1 << 24 of them let a profile of up to 64 MiB come in
    // one request.
    return XRRGetOutputProperty(display, output, name, 0, 1 << 24, False, False, AnyPropertyType,
                                type, format, count, left, data);
  });
}

std::vector<std::uint8_t> root_profile(Display* display, int number) {
  const std::string name = number == 0 ? "_ICC_PROFILE" : "_ICC_PROFILE_" + std::to_string(number);
  // True asks for an existing atom without creating one; None means the name is unknown to the
  // server, so no window can carry the property.
  const Atom atom = XInternAtom(display, name.c_str(), True);
  if (atom == None) return {};
  return property_bytes([&](Atom* type, int* format, unsigned long* count, unsigned long* left,
                            unsigned char** data) {
    return XGetWindowProperty(display, DefaultRootWindow(display), atom, 0, 1 << 24, False,
                              AnyPropertyType, type, format, count, left, data);
  });
}
#endif

}  // namespace

ProfileRef monitor_profile(GdkMonitor* monitor, int number) {
#if defined(GDK_WINDOWING_X11) && defined(VITRINE_HAVE_XRANDR)
  GdkDisplay* gdk_display = gdk_monitor_get_display(monitor);
  if (GDK_IS_X11_DISPLAY(gdk_display) && number >= 0) {
    Display* display = gdk_x11_display_get_xdisplay(gdk_display);
    std::vector<std::uint8_t> icc;
    const Atom output_atom = XInternAtom(display, "_ICC_PROFILE", True);
    if (output_atom != None)
      icc = output_profile(display, gdk_x11_monitor_get_output(monitor), output_atom);
    if (icc.empty()) icc = root_profile(display, number);
    if (icc.empty()) return ColourProfile::srgb();
    // The root window is asked only when the output gave no bytes, so an output profile that does
    // not parse leads to sRGB.
    if (ProfileRef profile = ColourProfile::from_icc(icc)) return profile;
    g_debug("The colour profile of monitor %d cannot be read: shown as sRGB", number);
  }
#else
  (void)monitor;
  (void)number;
#endif
  return ColourProfile::srgb();
}

}  // namespace vitrine
