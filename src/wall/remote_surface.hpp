// A monitor of another machine of the wall, as the leader's show sees it: what the show
// does to it becomes orders that machine carries out on its own window.
#pragma once

#include <string>

#include "placement/surface.hpp"
#include "wall/messages.hpp"

namespace vitrine::wall {

// Where a remote surface's orders go: gathered for the moment they are for, and sent to
// the machine once per moment.
class OrderPost {
 public:
  virtual ~OrderPost() = default;
  // `order` for monitor `order.monitor` of `machine`; a present order names its file by
  // `file`, the path the show knows it by, which the post turns into a mention.
  virtual void post(const std::string& machine, Order order, const std::string& file) = 0;
};

class RemoteSurface : public Surface {
 public:
  RemoteSurface(OrderPost& post, std::string machine, unsigned monitor, Size size)
      : m_post(post), m_machine(std::move(machine)), m_monitor(monitor), m_size(size) {}

  const std::string& machine() const { return m_machine; }
  unsigned monitor() const { return m_monitor; }

  Size allocation() const override { return m_size; }
  void present(const PictureRef& picture, const Presentation& presentation) override;
  void clear(const Area& area, std::chrono::milliseconds fade, std::int64_t fade_start_us) override;
  void show_captions(bool on) override;
  void finish_fade() override;
  bool has_picture() const override { return m_has_picture; }
  void scroll_by(double dx, double dy) override;
  // Each machine's windows go in and out of fullscreen by its own keys.
  void set_fullscreen(bool) override {}
  void set_options_visible(bool on) override;
  void show_notice(const std::string& text) override;
  void show_standing_notice(const std::string& text) override;
  bool remote() const override { return true; }

 private:
  void send(Order order, const std::string& file = {});

  OrderPost& m_post;
  std::string m_machine;
  unsigned m_monitor;
  Size m_size;
  bool m_has_picture = false;
};

}  // namespace vitrine::wall
