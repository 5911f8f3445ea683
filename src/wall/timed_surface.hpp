// Changes that go on screen at an agreed moment. On a wall, the leader decides what every
// monitor shows a short time ahead, so that each machine has the pictures ready, and every
// machine puts the changes of one step on screen at the same moment of its own clock (the
// machines' clocks agreeing through NTP). Alone, changes go on screen at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "placement/surface.hpp"

namespace vitrine::wall {

// Converts a moment of the wall clock (g_get_real_time) to the monotonic clock of this
// machine (g_get_monotonic_time), as of now.
std::int64_t monotonic_moment(std::int64_t wall_us);

// The moment the changes the show makes in one dispatch of the event loop go on screen.
class WallClock {
 public:
  WallClock() = default;
  ~WallClock();
  WallClock(const WallClock&) = delete;
  WallClock& operator=(const WallClock&) = delete;

  // How far ahead changes go on screen from now on; 0 for at once (alone).
  void set_lead(std::chrono::milliseconds lead) { m_lead = lead; }
  std::chrono::milliseconds lead() const { return m_lead; }
  // The wall-clock time at which what the show does now goes on screen, the same for every
  // call until the event loop has finished the current dispatch; 0 for at once.
  std::int64_t moment();
  // `flush` runs once after each dispatch in which moment() was asked for, before the
  // moment is forgotten: for whatever gathers the changes of one moment.
  void on_flush(std::function<void()> flush) { m_flush = std::move(flush); }

 private:
  std::chrono::milliseconds m_lead{0};
  std::int64_t m_moment = 0;
  unsigned m_idle = 0;
  std::function<void()> m_flush;
};

// A surface that holds what it is told until the moment the wall clock gave it, and then
// hands it on to the window's own surface in the order it was told. What asks nothing of
// the screen (its size, fullscreen, the key help, passing notices) goes through at once.
class TimedSurface : public Surface {
 public:
  TimedSurface(std::unique_ptr<Surface> inner, WallClock& clock);
  ~TimedSurface() override;

  // Shows `picture` as `presentation` says at `wall_us` (0: at once), in turn behind what
  // waits already: for the orders of the machine that leads.
  void present_at(std::int64_t wall_us, PictureRef picture, Presentation presentation);
  void clear_at(std::int64_t wall_us, const Area& area, std::chrono::milliseconds fade);
  void at(std::int64_t wall_us, std::function<void(Surface&)> change);
  // While another machine leads, this machine's own show (a picture arriving in its folder,
  // say) changes nothing on the window: it shows the leader's orders alone. Scrolling, which
  // follows the hand here, still goes through.
  void set_muted(bool muted) { m_muted = muted; }

  Size allocation() const override { return m_inner->allocation(); }
  void present(const PictureRef& picture, const Presentation& presentation) override;
  void clear(const Area& area, std::chrono::milliseconds fade, std::int64_t fade_start_us) override;
  void show_captions(bool on) override;
  void finish_fade() override;
  bool has_picture() const override { return m_inner->has_picture() || m_presents_waiting > 0; }
  void scroll_by(double dx, double dy) override;
  void set_fullscreen(bool on) override { m_inner->set_fullscreen(on); }
  void set_options_visible(bool on) override { m_inner->set_options_visible(on); }
  void show_notice(const std::string& text) override { m_inner->show_notice(text); }
  void show_standing_notice(const std::string& text) override {
    m_inner->show_standing_notice(text);
  }

 private:
  struct Waiting {
    std::int64_t monotonic_us;
    bool present;
    std::function<void(Surface&, std::int64_t start_us)> change;
  };
  void hold(std::int64_t wall_us, bool present,
            std::function<void(Surface&, std::int64_t start_us)> change);
  void run_due();
  void arm();

  std::unique_ptr<Surface> m_inner;
  WallClock& m_clock;
  std::deque<Waiting> m_waiting;
  int m_presents_waiting = 0;
  bool m_muted = false;
  unsigned m_timer = 0;
};

}  // namespace vitrine::wall
