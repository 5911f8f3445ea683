// Where the show gets its pictures from: a path and the sizes it will be shown at go in,
// the picture comes back on the program's event loop, at once or once it is decoded.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "picture/load_result.hpp"
#include "picture/picture.hpp"
#include "support/picture_formats.hpp"

namespace vitrine {

// Receives the picture asked for, or why the file gives none.
using Delivery = std::function<void(LoadResult loaded)>;

class PictureSource {
 public:
  virtual ~PictureSource() = default;

  // Asks for the upright picture of `path`, prepared for `shown_sizes`. `deliver` is
  // called exactly once, on the event loop, possibly before fetch returns, unless the
  // source is destroyed first. Pictures asked for in one order may arrive in another.
  virtual void fetch(const std::string& path, ShownSizes shown_sizes, Delivery deliver) = 0;

  // Says that `path` will soon be fetched with `shown_sizes`; a source may start on it.
  // May be called on any thread.
  virtual void preload(const std::string& path, ShownSizes shown_sizes) {
    (void)path;
    (void)shown_sizes;
  }

  // The formats the source may decode from now on, told by their content: JPEG and PNG
  // are always read, the others only when they are allowed. May be called on any thread.
  virtual void allow_formats(FormatSet formats) { (void)formats; }

  // Whether the file at `path` is, by its header, a picture of `formats`, for a file that
  // arrives in a followed folder. May be called on any thread, and may take as long as the
  // file system does.
  virtual bool reads_as_picture(const std::string& path, FormatSet formats) = 0;
};

}  // namespace vitrine
