#pragma once

#include <optional>
#include <vector>

#include "platform/scene/TAVRep.h"
#include "tools/render/ThumbnailImage.h"

// How a thumbnail is drawn.
struct ThumbnailOptions {
  int size = 128;            // width and height in pixels, kMinSize to kMaxSize
  bool transparent = false;  // transparent background instead of white
  static constexpr int kMinSize = 8;
  static constexpr int kMaxSize = 4096;
};

// Draws a part as a small grey picture without any graphics system: an orthographic z-buffer
// rasteriser, flat shading lit from the upper left, dark silhouette and crease lines, and a fixed
// isometric view in the part's principal frame, so that a moved copy of a part looks the same.
// The same part and options always give the same pixels.
class ThumbnailRenderer {
 public:
  // The picture of every triangle of the tree (placements applied); nullopt when no finite
  // triangle has area. Throws std::invalid_argument when options.size is out of range.
  static std::optional<ThumbnailImage> render(const TAVRep& rep, const ThumbnailOptions& options);
};

// The PNG file of the thumbnail of rep; empty when there is nothing to draw (see
// ThumbnailRenderer::render) or the encoder failed. Throws like ThumbnailRenderer::render.
std::vector<unsigned char> renderThumbnailPng(const TAVRep& rep, const ThumbnailOptions& options);
