// Where the decoders put a picture's rows as they come, top to bottom: into one image of the
// whole, or straight on into the images of the sizes it is shown at, scaled as the rows
// arrive, so that the decoded picture is never held whole.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "picture/pixels/display_image.hpp"

namespace vitrine {

// Takes a picture's rows in order. A decoder asks where a few rows go, writes them, then
// says they are written, again and again until the last row.
class RowSink {
 public:
  virtual ~RowSink() = default;
  // Where row `y` goes (its width in 32-bit pixels, as image_row gives them): valid until
  // the next rows_written. Rows are asked for in order, at most `rows_at_once` of them
  // between two calls of rows_written. Null when `y` is out of turn.
  virtual std::uint32_t* row(int y) = 0;
  // Every row above `end` is written. False when the sink cannot go on (memory).
  virtual bool rows_written(int end) = 0;
};

// The rows kept as they are, in one image of the whole picture.
class WholeImageRows final : public RowSink {
 public:
  // An image of `size`, made in `memory`; image() is null when memory for it cannot be had.
  WholeImageRows(Size size, Opacity opacity, ImageMemory memory = ImageMemory::given)
      : m_image(new_display_image(size, opacity, memory)) {}
  std::uint32_t* row(int y) override { return image_row(m_image, y); }
  bool rows_written(int) override { return true; }
  // The picture, once every row is written; null when it could not be made.
  DisplayImage image();

 private:
  DisplayImage m_image;
};

// The rows scaled on arrival to each of a list of sizes, with the same pixels that
// scale_image() gives from the whole picture, holding no more than a few rows of it.
class ScaledRows final : public RowSink {
 public:
  // Whether a picture of `source` pixels is scaled to `target` by the one linear step that
  // can be taken as rows come: smaller on no side, on neither side by half or more, and
  // not the same size (that is the picture itself).
  static bool can_scale(Size source, Size target);

  // For a picture of `source` pixels of `opacity`, towards each of `targets` (each of
  // which can_scale), asked for at most `rows_at_once` rows at a time. ok() says whether
  // memory for it all was had.
  ScaledRows(Size source, Opacity opacity, const std::vector<Size>& targets, int rows_at_once);
  // The rows of `upper`'s picture from row `first` on, into the same images: for a second
  // decoder that reads that lower part while `upper` takes the rows above, at the same
  // time, each sink making the target rows of its own part. `upper` then takes its rows up
  // to upper.rows_needed() only; `first` must lie within `upper`'s rows not yet written.
  ScaledRows(ScaledRows& upper, int first, int rows_at_once);
  ~ScaledRows() override;
  ScaledRows(const ScaledRows&) = delete;
  ScaledRows& operator=(const ScaledRows&) = delete;

  bool ok() const;
  // The row below the last one this sink takes: the picture's height, unless a lower
  // part was split off.
  int rows_needed() const;
  std::uint32_t* row(int y) override;
  bool rows_written(int end) override;
  // The images, in the order of the targets, once every row is written (by both sinks,
  // where a lower part was split off); empty when they could not be made.
  std::vector<DisplayImage> images();

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace vitrine
