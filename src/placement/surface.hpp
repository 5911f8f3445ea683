// What the show needs of one monitor's windows. The program implements it with a GTK
// window, its scrolled view and its options window; tests use a recording fake.
#pragma once

#include "picture/picture.hpp"

namespace vitrine {

class Surface {
 public:
  virtual ~Surface() = default;

  // The size the window has now (smaller than its monitor when it left fullscreen).
  virtual Size allocation() const = 0;
  // Replaces what the view shows with `picture`, centred, at the picture's own size.
  virtual void present(const PictureRef& picture) = 0;
  // Whether the view shows a picture.
  virtual bool has_picture() const = 0;
  // Moves the view's scroll positions by the given pixels, stopping at the edges.
  virtual void scroll_by(double dx, double dy) = 0;
  // Puts the window into fullscreen on its own monitor, or takes it out.
  virtual void set_fullscreen(bool on) = 0;
  // Shows or hides the window with the key help.
  virtual void set_options_visible(bool on) = 0;
};

}  // namespace vitrine
