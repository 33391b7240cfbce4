#pragma once

#include <string>
#include <vector>

#include "tools/render/ThumbnailImage.h"

// Encodes images as PNG in memory. The bytes depend only on the image (and the libpng and zlib
// versions): no time chunk, no text, fixed filter and compression settings.
class PngWriter {
 public:
  // The PNG file of image (8-bit grey + alpha); empty when the image is empty or inconsistent
  // (pixel count not 2 x width x height) or libpng fails, with the reason in error if given.
  static std::vector<unsigned char> encode(const ThumbnailImage& image,
                                           std::string* error = nullptr);
};
