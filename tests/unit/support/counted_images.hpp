// Counts the images made through the image allocator (display_image.hpp): what a decoding
// helper makes in the memory the program gives it, and so what a picture costs the program.
#pragma once

#include <atomic>
#include <cstddef>

#include "picture/pixels/display_image.hpp"

namespace vitrine::testing {

// Installs itself as the image allocator when made, and the default again when it goes. The
// images it makes are ordinary ones of the process's own memory. One at a time.
class CountedImages {
 public:
  CountedImages() {
    made_images().store(0);
    made_bytes().store(0);
    set_image_allocator(&make);
  }
  ~CountedImages() { set_image_allocator(nullptr); }
  CountedImages(const CountedImages&) = delete;
  CountedImages& operator=(const CountedImages&) = delete;

  // The images made through the allocator since the start, and the bytes of their pixels.
  std::size_t images() const { return made_images().load(); }
  std::size_t bytes() const { return made_bytes().load(); }

  // The bytes of the pixels of an image of `size`.
  static std::size_t bytes_of(Size size) {
    return std::size_t(image_stride(size.width)) * std::size_t(size.height);
  }

 private:
  static std::atomic<std::size_t>& made_images() {
    static std::atomic<std::size_t> count{0};
    return count;
  }
  static std::atomic<std::size_t>& made_bytes() {
    static std::atomic<std::size_t> count{0};
    return count;
  }
  static DisplayImage make(Size size, Opacity opacity) {
    DisplayImage image = new_display_image(size, opacity, ImageMemory::own);
    if (image) {
      ++made_images();
      made_bytes() += image_bytes(image);
    }
    return image;
  }
};

}  // namespace vitrine::testing
