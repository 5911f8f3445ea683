// What the show needs of one monitor's windows. The program implements it with a GTK
// window, its scrolled view and its options window; tests use a recording fake.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "picture/picture.hpp"

namespace vitrine {

// A rectangle of a window, in its device pixels. It may reach past the window's edges:
// the window's part of a picture spanning several monitors.
struct Area {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Area&, const Area&) = default;
};

// Whether two areas share at least one pixel.
inline bool overlap(const Area& a, const Area& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
         b.y < a.y + a.height;
}

// An opaque colour, 8 bits a channel, in sRGB.
struct Colour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Colour&, const Colour&) = default;
};

// What fills a picture's area around it, where the picture does not cover it: the
// window's black, a colour, or the picture's own backdrop scaled to cover the area.
struct Backdrop {
  std::optional<Colour> colour;
  PictureRef blurred;  // Picture::backdrop of the picture shown; drawn over any colour
};

// How a picture goes on screen.
struct Presentation {
  // Written over the foot of the picture; empty for none.
  std::string caption;
  // How long the picture takes to fade in over the one it replaces; 0 replaces it at once.
  std::chrono::milliseconds fade{0};
  // When the fade starts, on the monotonic clock (g_get_monotonic_time, microseconds):
  // windows given the same start fade in step. 0: at the window's next frame.
  std::int64_t fade_start_us = 0;
  // The picture's file name as messages write it, for the window's title; empty when the
  // picture has no file.
  std::string name;
  // The file the picture was loaded from, when it has one.
  std::string file;
  // Where on the window the picture stands, centred: none for the whole window, where a
  // picture larger than the window can be scrolled.
  std::optional<Area> area;
  // What fills the area around the picture.
  Backdrop backdrop;
};

class Surface {
 public:
  virtual ~Surface() = default;

  // The size the window has now (smaller than its monitor when it left fullscreen).
  virtual Size allocation() const = 0;
  // Shows `picture`, centred in the presentation's area (the whole window when it has
  // none), at the picture's own size, as `presentation` says. Every picture shown before
  // whose area shares a pixel with that area leaves the window; the others stay.
  virtual void present(const PictureRef& picture, const Presentation& presentation) = 0;
  // Takes every picture whose area shares a pixel with `area` off the window (a picture on
  // the whole window shares one with any area), fading out for `fade` (0: at once) from
  // `fade_start_us` as presented pictures fade in.
  virtual void clear(const Area& area, std::chrono::milliseconds fade = {},
                     std::int64_t fade_start_us = 0) = 0;
  // Shows the captions of the pictures, or hides them, from now on.
  virtual void show_captions(bool on) = 0;
  // Ends a fade in progress at once: the view shows what a cut would have shown.
  virtual void finish_fade() = 0;
  // Whether the view shows a picture.
  virtual bool has_picture() const = 0;
  // Moves the view's scroll positions by the given pixels, stopping at the edges.
  virtual void scroll_by(double dx, double dy) = 0;
  // Puts the window into fullscreen on its own monitor, or takes it out.
  virtual void set_fullscreen(bool on) = 0;
  // Shows or hides the window with the key help.
  virtual void set_options_visible(bool on) = 0;
  // Shows `text` for a while over the picture, as the notices of the keys are shown.
  virtual void show_notice(const std::string& text) = 0;
  // Shows `text` over the window until a picture is presented on it, such as why there are
  // no pictures to show. A surface without such notices shows it as a passing one.
  virtual void show_standing_notice(const std::string& text) { show_notice(text); }
  // Whether the window is on another computer, which is told of notices through this
  // surface rather than through the program's own windows.
  virtual bool remote() const { return false; }
};

}  // namespace vitrine
