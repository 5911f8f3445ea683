#include "picture/fitting.hpp"

#include <algorithm>

namespace vitrine {

Size fitted_size(Size picture, Size box, bool shrink_to_fit) {
  const int w = picture.width;
  const int h = picture.height;
  if (!shrink_to_fit || (w <= box.width && h <= box.height)) return picture;

  const double aspect = static_cast<double>(w) / static_cast<double>(h);
  int new_width = box.width;
  int new_height = box.height;
  if (w > h) {
    new_height = static_cast<int>(box.width / aspect);
    if (new_height > box.height) {
      new_height = box.height;
      new_width = static_cast<int>(box.height * aspect);
    }
  } else {
    new_width = static_cast<int>(box.height * aspect);
    if (new_width > box.width) {
      new_width = box.width;
      new_height = static_cast<int>(box.width / aspect);
    }
  }
  // A very long thin picture would truncate to nothing on one side.
  return {std::max(1, new_width), std::max(1, new_height)};
}

PictureRef fit_picture(const PictureRef& picture, Size box, bool shrink_to_fit,
                       const ProfileRef& profile) {
  const Size size = picture->size();
  const Size target = fitted_size(size, box, shrink_to_fit);
  // A picture held at fewer pixels than its size is shown through a copy of the right size.
  if (target == size && picture->pixel_size() == size && same_profile(picture->profile(), profile))
    return picture;
  return picture->shown_as(ShownSize(target, profile));
}

}  // namespace vitrine
