// A monitor's windows in GTK: the fullscreen window, its scrolled view and the options
// window with the key help.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <cstdint>
#include <functional>

#include "app/picture_view.hpp"
#include "placement/surface.hpp"
#include "support/gref.hpp"

namespace vitrine {

// The window with the key help for `monitor_window` on `monitor`, hidden. It never takes
// the keyboard, so keys go on reaching the monitor windows. On a compositor with the layer
// shell it is anchored to the top left of the monitor's output, above everything; elsewhere
// it is a toplevel kept above `monitor_window`, which set_options_visible moves to the top
// left of the monitor whenever it shows it. The toolkit owns it.
GtkWindow* create_options_window(GtkWindow* monitor_window, GdkMonitor* monitor);

class GtkSurface final : public Surface {
 public:
  // `window` holds the widget of `view`; the toolkit owns both and `options_window`.
  // `monitor` is the monitor the window goes fullscreen on, and where the options window
  // shows; the surface keeps a reference to it.
  GtkSurface(GtkWindow* window, PictureView& view, GtkWindow* options_window, GdkMonitor* monitor);

  Size allocation() const override;
  void present(const PictureRef& picture, const Presentation& presentation) override;
  void clear(const Area& area, std::chrono::milliseconds fade, std::int64_t fade_start_us) override;
  void show_captions(bool on) override;
  void finish_fade() override;
  bool has_picture() const override;
  void scroll_by(double dx, double dy) override;
  void set_fullscreen(bool on) override;
  void set_options_visible(bool on) override;
  void show_notice(const std::string& text) override;
  void show_standing_notice(const std::string& text) override;

  // Calls `presented` once, after the next picture is handed to the window.
  void on_next_present(std::function<void()> presented) { m_presented = std::move(presented); }

  GtkWindow* window() const { return m_window; }
  GtkWindow* options_window() const { return m_options_window; }

 private:
  GtkWindow* m_window;
  PictureView& m_view;
  GtkWindow* m_options_window;
  GRef<GdkMonitor> m_monitor;
  std::function<void()> m_presented;
};

}  // namespace vitrine
