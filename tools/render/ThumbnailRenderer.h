#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/scene/TAVRep.h"
#include "tools/render/PrincipalView.h"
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
// The same part and options always give the same pixels. A renderer keeps its working memory
// from one picture to the next (much of a small picture's cost is getting fresh memory), so a
// loop over many parts should use one renderer per thread; it is not for two threads at once.
class ThumbnailRenderer {
 public:
  // The picture of every triangle of the tree (placements applied); nullopt when no finite
  // triangle has area. Throws std::invalid_argument when options.size is out of range.
  std::optional<ThumbnailImage> render(const TAVRep& rep, const ThumbnailOptions& options);
  // The PNG file of render's picture; empty when there is nothing to draw or the encoder
  // failed. Throws like render.
  std::vector<unsigned char> renderPng(const TAVRep& rep, const ThumbnailOptions& options);

  // One drawn triangle: unit normal in screen axes turned to the viewer, depth slope per sample
  // and shade (0..255).
  struct Face {
    float nx, ny, nz;
    float dzdx, dzdy;
    float grey;
  };

 private:
  PrincipalView frame_;
  std::vector<double> corners_;  // the part's corners, then their screen coordinates
  std::vector<Face> faces_;
  std::vector<float> depth_;
  std::vector<int> face_;
  std::vector<std::uint8_t> inkRows_;
  std::vector<float> sums_;
};

// The PNG file of the thumbnail of rep, drawn by a fresh renderer (see
// ThumbnailRenderer::renderPng).
std::vector<unsigned char> renderThumbnailPng(const TAVRep& rep, const ThumbnailOptions& options);
