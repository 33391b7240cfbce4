#pragma once

#include <cstdint>
#include <vector>

// An 8-bit grey + alpha image, rows top to bottom, two bytes per pixel (grey, alpha).
struct ThumbnailImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;

  // Grey value of the pixel at column x, row y.
  std::uint8_t grey(int x, int y) const { return pixels[2 * (std::size_t(y) * width + x)]; }
  // Alpha value of the pixel at column x, row y (0 transparent, 255 opaque).
  std::uint8_t alpha(int x, int y) const { return pixels[2 * (std::size_t(y) * width + x) + 1]; }
};
