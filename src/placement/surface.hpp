// What the show needs of one monitor's windows. The program implements it with a GTK
// window, its scrolled view and its options window; tests use a recording fake.
#pragma once

#include <chrono>
#include <string>

#include "picture/picture.hpp"

namespace vitrine {

// How a picture goes on screen.
struct Presentation {
  // Written over the foot of the picture; empty for none.
  std::string caption;
  // How long the picture takes to fade in over the one it replaces; 0 replaces it at once.
  std::chrono::milliseconds fade{0};
  // The picture's file name as messages write it, for the window's title; empty when the
  // picture has no file.
  std::string name;
};

class Surface {
 public:
  virtual ~Surface() = default;

  // The size the window has now (smaller than its monitor when it left fullscreen).
  virtual Size allocation() const = 0;
  // Replaces what the view shows with `picture`, centred, at the picture's own size, as
  // `presentation` says.
  virtual void present(const PictureRef& picture, const Presentation& presentation) = 0;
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
};

}  // namespace vitrine
