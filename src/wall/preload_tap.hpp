// The show's picture source on a wall: every request goes on to the program's own source,
// and every preload the show makes is also told to the wall, so that the other machines
// start decoding the pictures their monitors will show next.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "picture/picture_source.hpp"

namespace vitrine::wall {

class PreloadTap : public PictureSource {
 public:
  explicit PreloadTap(std::shared_ptr<PictureSource> inner) : m_inner(std::move(inner)) {}

  // `listener` is told the path of every preload from now on, on the thread that preloads;
  // null for none.
  void listen(std::function<void(const std::string& path)> listener) {
    std::lock_guard lock(m_mutex);
    m_listener = std::move(listener);
  }

  PendingFetch fetch(const std::string& path, ShownSizes shown_sizes, Delivery deliver) override {
    return m_inner->fetch(path, std::move(shown_sizes), std::move(deliver));
  }
  void preload(const std::string& path, ShownSizes shown_sizes) override {
    m_inner->preload(path, std::move(shown_sizes));
    std::lock_guard lock(m_mutex);
    if (m_listener) m_listener(path);
  }
  void allow_formats(FormatSet formats) override { m_inner->allow_formats(formats); }
  bool reads_as_picture(const std::string& path, FormatSet formats) override {
    return m_inner->reads_as_picture(path, formats);
  }

 private:
  std::shared_ptr<PictureSource> m_inner;
  std::mutex m_mutex;
  std::function<void(const std::string&)> m_listener;
};

}  // namespace vitrine::wall
