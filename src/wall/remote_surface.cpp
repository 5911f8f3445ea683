/*
 * Each call the show makes on a remote monitor is turned into an Order and handed to the OrderPost
 * through send, which stamps the monitor id. Nothing comes back along this path, so has_picture
 * rests on a flag that present sets here. Texts, fades and scroll distances are cut to the limits
 * of the message format before they leave.
 */
#include "wall/remote_surface.hpp"

#include <algorithm>

namespace vitrine::wall {

// The order is taken by value so the monitor can be filled in here, whatever the caller left in
// it. `file` stays empty for all kinds but present.
void RemoteSurface::send(Order order, const std::string& file) {
  order.monitor = m_monitor;
  m_post.post(m_machine, std::move(order), file);
}

void RemoteSurface::present(const PictureRef& picture, const Presentation& presentation) {
  // A picture without a file cannot be named to another machine.
  if (!picture || presentation.file.empty()) return;
  Order order;
  order.kind = OrderKind::present;
  order.fitted = picture->size();
  order.area = presentation.area;
  order.caption = presentation.caption.substr(0, max_text_bytes);
  order.name = presentation.name.substr(0, max_text_bytes);
  order.colour = presentation.backdrop.colour;
  order.blurred = presentation.backdrop.blurred != nullptr;
  // The clamp runs on the wide count before the cast, so a very long fade cannot overflow an int:
  // 12000 ms goes out as 10000, and -5 as 0.
  order.fade_ms = static_cast<int>(std::clamp<long long>(presentation.fade.count(), 0, 10000));
  send(std::move(order), presentation.file);
  m_has_picture = true;
}

// The fade's start time is dropped because an Order has no field for it.
void RemoteSurface::clear(const Area& area, std::chrono::milliseconds fade, std::int64_t) {
  Order order;
  order.kind = OrderKind::clear;
  order.area = area;
  order.fade_ms = static_cast<int>(std::clamp<long long>(fade.count(), 0, 10000));
  send(std::move(order));
  // Whether anything is left is the other machine's to know; what the show asks of it is
  // whether a picture was ever put there.
}

namespace {

Order order_of(OrderKind kind) {
  Order order;
  order.kind = kind;
  return order;
}

Order switch_order(OrderKind kind, bool on) {
  Order order = order_of(kind);
  order.on = on;
  return order;
}

Order text_order(OrderKind kind, const std::string& text) {
  Order order = order_of(kind);
  order.text = text.substr(0, max_text_bytes);
  return order;
}

}  // namespace

void RemoteSurface::show_captions(bool on) { send(switch_order(OrderKind::captions, on)); }

void RemoteSurface::finish_fade() { send(order_of(OrderKind::finish_fade)); }

void RemoteSurface::scroll_by(double dx, double dy) {
  Order order = order_of(OrderKind::scroll);
  // A jump of 70000 pixels goes out as 65536, the most an order may carry.
  order.dx = std::clamp<double>(dx, -max_pixels, max_pixels);
  order.dy = std::clamp<double>(dy, -max_pixels, max_pixels);
  send(std::move(order));
}

void RemoteSurface::set_options_visible(bool on) { send(switch_order(OrderKind::options, on)); }

void RemoteSurface::show_notice(const std::string& text) {
  send(text_order(OrderKind::notice, text));
}

void RemoteSurface::show_standing_notice(const std::string& text) {
  send(text_order(OrderKind::standing_notice, text));
}

}  // namespace vitrine::wall
