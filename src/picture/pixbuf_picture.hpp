// The program's pictures and prepared_for, under the name this header had when the
// pictures were GdkPixbuf images; they are cairo images now (image_picture.hpp).
#pragma once

#include "picture/image_picture.hpp"
