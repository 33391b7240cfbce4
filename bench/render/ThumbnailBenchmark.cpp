// Cost of one thumbnail: the whole road from a representation to PNG bytes with a fresh renderer
// and with one kept from picture to picture, the picture alone and the encoder alone, for
// tessellated parts of a given triangle count.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/scene/TAV3DMeshRep.h"
#include "platform/scene/TAVRepPtr.h"
#include "tools/render/PngWriter.h"
#include "tools/render/ThumbnailRenderer.h"

namespace {

// A closed ellipsoid of about the requested number of triangles with a bump on one side, so
// that its principal spreads and moments differ as an imported part's do.
TAVRepPtr<TAV3DMeshRep> MakePart(std::int64_t triangles) {
  const auto rings = static_cast<std::uint32_t>(std::max(3.0, std::sqrt(triangles / 2.0)));
  const std::uint32_t segments = rings;
  std::vector<float> positions;
  for (std::uint32_t r = 0; r <= rings; ++r) {
    const double theta = M_PI * r / rings;
    for (std::uint32_t s = 0; s < segments; ++s) {
      const double phi = 2 * M_PI * s / segments;
      const double bump = 1.0 + 0.3 * std::exp(-8 * (theta - 1.0) * (theta - 1.0) - 4 * phi * phi);
      positions.insert(positions.end(), {float(40 * bump * std::sin(theta) * std::cos(phi)),
                                         float(20 * bump * std::sin(theta) * std::sin(phi)),
                                         float(10 * bump * std::cos(theta))});
    }
  }
  std::vector<std::uint32_t> indices;
  for (std::uint32_t r = 0; r < rings; ++r) {
    for (std::uint32_t s = 0; s < segments; ++s) {
      const std::uint32_t a = r * segments + s, b = r * segments + (s + 1) % segments;
      const std::uint32_t c = a + segments, d = b + segments;
      indices.insert(indices.end(), {a, b, d, a, d, c});
    }
  }
  return TAVRepPtr<TAV3DMeshRep>(
      TAV3DMeshRep::CreateRep(std::move(positions), std::vector<float>{}, std::move(indices)));
}

void BM_ThumbnailPng(benchmark::State& state) {
  const auto part = MakePart(state.range(0));
  const ThumbnailOptions options{static_cast<int>(state.range(1)), false};
  for (auto _ : state) {
    std::vector<unsigned char> png = renderThumbnailPng(*part, options);
    benchmark::DoNotOptimize(png.data());
  }
  state.counters["triangles"] = part->GetTriangleCount();
}

// One renderer for every picture, as a loop over many parts would hold it.
void BM_ThumbnailPngReused(benchmark::State& state) {
  const auto part = MakePart(state.range(0));
  const ThumbnailOptions options{static_cast<int>(state.range(1)), false};
  ThumbnailRenderer renderer;
  for (auto _ : state) {
    std::vector<unsigned char> png = renderer.renderPng(*part, options);
    benchmark::DoNotOptimize(png.data());
  }
  state.counters["triangles"] = part->GetTriangleCount();
}

void BM_ThumbnailPicture(benchmark::State& state) {
  const auto part = MakePart(state.range(0));
  const ThumbnailOptions options{static_cast<int>(state.range(1)), false};
  ThumbnailRenderer renderer;
  for (auto _ : state) {
    auto image = renderer.render(*part, options);
    benchmark::DoNotOptimize(image->pixels.data());
  }
  state.counters["triangles"] = part->GetTriangleCount();
}

void BM_PngEncode(benchmark::State& state) {
  const auto part = MakePart(10000);
  const ThumbnailImage image = *ThumbnailRenderer().render(*part, {128, false});
  for (auto _ : state) {
    std::vector<unsigned char> png = PngWriter::encode(image);
    benchmark::DoNotOptimize(png.data());
  }
}

}  // namespace

BENCHMARK(BM_ThumbnailPng)
    ->Args({1000, 128})
    ->Args({10000, 128})
    ->Args({100000, 128})
    ->Args({10000, 256})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThumbnailPngReused)
    ->Args({1000, 128})
    ->Args({10000, 128})
    ->Args({100000, 128})
    ->Args({10000, 256})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThumbnailPicture)
    ->Args({10000, 128})
    ->Args({1000, 128})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PngEncode)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
