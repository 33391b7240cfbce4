// Time of the full default signature (six descriptors) against the part's size (about 1.3k
// triangles, a typical small part, then 10k, 100k and 1M), the share of each stage, and the
// process's peak memory next to the mesh's own size. Single-threaded.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "platform/descriptors/detail/AngularRadialTransform.h"
#include "platform/descriptors/detail/ComponentParameters.h"
#include "platform/descriptors/detail/DepthViews.h"
#include "platform/descriptors/detail/PreparedSurface.h"
#include "platform/descriptors/detail/ShapeDistributions.h"
#include "platform/descriptors/detail/SurfaceCells.h"
#include "platform/kit/TAVListValTAVUnicodeString.h"
#include "platform/scene/TAV3DMeshRep.h"
#include "signature/PLMSimilarOper.h"

namespace {

namespace detail = varnex::descriptors::detail;

// A closed, lumpy, asymmetric surface of about `triangles` triangles (shared vertices). A round
// part has threefold lumps about its third axis only: two equal moments, a free plane.
TAV3DMeshRep* MakePart(long triangles, bool round = false) {
  const int k = std::max(2, static_cast<int>(std::lround(std::sqrt(triangles / 4.0))));
  const int nu = 2 * k, nv = k + 1;
  std::vector<float> positions;
  std::vector<std::uint32_t> indices;
  auto put = [&](double theta, double phi) {
    const double r = 1 + 0.3 * std::sin(3 * theta) * std::cos(2 * phi) +
                     (round ? 0.0 : 0.2 * std::cos(5 * phi + theta));
    positions.push_back(
        static_cast<float>((round ? 1.5 : 2.0) * r * std::sin(phi) * std::cos(theta)));
    positions.push_back(
        static_cast<float>((round ? 1.5 : 1.0) * r * std::sin(phi) * std::sin(theta)));
    positions.push_back(static_cast<float>(0.6 * r * std::cos(phi) + 0.1 * std::sin(theta)));
  };
  put(0, 0);  // north pole, vertex 0
  for (int j = 1; j < nv; ++j) {
    for (int i = 0; i < nu; ++i) put(2 * std::numbers::pi * i / nu, std::numbers::pi * j / nv);
  }
  put(0, std::numbers::pi);  // south pole
  const std::uint32_t south = static_cast<std::uint32_t>(positions.size() / 3 - 1);
  auto ring = [&](int j, int i) { return static_cast<std::uint32_t>(1 + (j - 1) * nu + (i % nu)); };
  for (int i = 0; i < nu; ++i) indices.insert(indices.end(), {0u, ring(1, i), ring(1, i + 1)});
  for (int j = 1; j + 1 < nv; ++j) {
    for (int i = 0; i < nu; ++i) {
      indices.insert(indices.end(), {ring(j, i), ring(j + 1, i), ring(j + 1, i + 1)});
      indices.insert(indices.end(), {ring(j, i), ring(j + 1, i + 1), ring(j, i + 1)});
    }
  }
  for (int i = 0; i < nu; ++i)
    indices.insert(indices.end(), {south, ring(nv - 1, i + 1), ring(nv - 1, i)});
  return TAV3DMeshRep::CreateRep(positions, {}, indices);
}

double MeshMiB(const TAV3DMeshRep* mesh) {
  return (mesh->GetPositions().size() * sizeof(float) + mesh->GetIndices().size() * 4) / 1048576.0;
}

double PeakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;  // kilobytes on Linux
}

void BM_ComputeSignature(benchmark::State& state) {
  TAV3DMeshRep* mesh = MakePart(state.range(0));
  for (auto _ : state) {
    TAVListValTAVUnicodeString keys, values;
    const HRESULT code =
        PLMSimilarOper::computeSignature(mesh, keys, values, nullptr, nullptr, nullptr);
    if (code != 0 || keys.Size() != 18) state.SkipWithError("signature incomplete");
    benchmark::DoNotOptimize(values.Size());
  }
  state.counters["triangles"] = mesh->GetTriangleCount();
  state.counters["mesh_MiB"] = MeshMiB(mesh);
  state.counters["peak_MiB"] = PeakMiB();
  mesh->Destroy();
}
BENCHMARK(BM_ComputeSignature)
    ->Arg(1300)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

// The same for a part with a free plane, whose depth images are rendered in eight turns.
void BM_ComputeSignatureFreePlane(benchmark::State& state) {
  TAV3DMeshRep* mesh = MakePart(state.range(0), true);
  for (auto _ : state) {
    TAVListValTAVUnicodeString keys, values;
    const HRESULT code =
        PLMSimilarOper::computeSignature(mesh, keys, values, nullptr, nullptr, nullptr);
    if (code != 0 || keys.Size() != 18) state.SkipWithError("signature incomplete");
    benchmark::DoNotOptimize(values.Size());
  }
  state.counters["triangles"] = mesh->GetTriangleCount();
  state.counters["peak_MiB"] = PeakMiB();
  mesh->Destroy();
}
BENCHMARK(BM_ComputeSignatureFreePlane)->Arg(1300)->Arg(100000)->Unit(benchmark::kMillisecond);

// The private copy every signature starts with, for the memory it needs on its own.
void BM_CloneRep(benchmark::State& state) {
  TAV3DMeshRep* mesh = MakePart(state.range(0));
  for (auto _ : state) {
    TAV3DRep* clone = nullptr;
    PLMSimilarOper::CloneRep(mesh, clone);
    if (clone != nullptr) clone->Destroy();
  }
  state.counters["mesh_MiB"] = MeshMiB(mesh);
  state.counters["peak_MiB"] = PeakMiB();
  mesh->Destroy();
}
BENCHMARK(BM_CloneRep)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Stages of one signature, each on the same prepared data the six descriptors share.
// Cube edge of the default SDD and ART3D entries (resolution 10), in RMS radii.
constexpr double kCell = 1.0 / 10;

detail::PreparedSurface PrepareFrom(const TAV3DMeshRep* mesh) {
  std::vector<detail::Triangle> triangles;
  detail::GatherTriangles(mesh, triangles);
  detail::PreparedSurface surface;
  detail::PrepareSurface(std::move(triangles), surface);
  return surface;
}

void BM_StagePrepare(benchmark::State& state) {
  TAV3DMeshRep* mesh = MakePart(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(PrepareFrom(mesh).area);
  mesh->Destroy();
}

void BM_StageSDD(benchmark::State& state) {
  TAV3DMeshRep* mesh = MakePart(state.range(0));
  const detail::PreparedSurface surface = PrepareFrom(mesh);
  for (auto _ : state) {
    const auto points = detail::SurfaceCells(surface, kCell);
    // Computed once: the mirror variant reuses the values through the cache.
    benchmark::DoNotOptimize(detail::ShapeDistributions(points, 40, 65536, 2016));
  }
  mesh->Destroy();
}

// The cube integration alone (the first part of BM_StageSDD, shared with ART).
void BM_StageCells(benchmark::State& state) {
  TAV3DMeshRep* mesh = MakePart(state.range(0));
  const detail::PreparedSurface surface = PrepareFrom(mesh);
  for (auto _ : state) {
    benchmark::DoNotOptimize(detail::SurfaceCells(surface, kCell).points.size());
  }
  state.counters["points"] =
      static_cast<double>(detail::SurfaceCells(surface, kCell).points.size());
  mesh->Destroy();
}

void BM_StageSVLF(benchmark::State& state) {
  TAV3DMeshRep* mesh = MakePart(state.range(0));
  const detail::PreparedSurface surface = PrepareFrom(mesh);
  // The component's own defaults, so that the stage times the layout the signature computes.
  auto fallback = [](detail::SvlfParameter p) {
    return static_cast<int>(detail::kSvlfParameters[p].fallback);
  };
  const int resolution = fallback(detail::kSvlfResolution);
  const int supersample = fallback(detail::kSvlfSupersample);
  const int radius = fallback(detail::kSvlfFrequencies);
  const int rings = fallback(detail::kSvlfRings);
  const int separate = fallback(detail::kSvlfSeparate);
  for (auto _ : state) {
    const detail::DepthImages images = detail::RenderDepthImages(surface, resolution, supersample);
    benchmark::DoNotOptimize(detail::ViewSpectrum(images, radius, rings, separate));
    benchmark::DoNotOptimize(detail::ViewSpectrum(
        detail::MirrorDepthImages(images, surface.mirrorAxis), radius, rings, separate));
  }
  mesh->Destroy();
}

void BM_StageART(benchmark::State& state) {
  TAV3DMeshRep* mesh = MakePart(state.range(0));
  const detail::PreparedSurface surface = PrepareFrom(mesh);
  // The points are shared with SDD through the cache: only the transforms count here.
  const auto points = detail::SurfaceCells(surface, kCell);
  // Both variants in one pass, as the two ART runs of a signature share it.
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        detail::AngularRadialTransformPair(points, surface.maxRadius, 8, 4, surface.mirrorAxis));
  }
  mesh->Destroy();
}

#define VARNEX_STAGE(fn) \
  BENCHMARK(fn)->Arg(1300)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)
VARNEX_STAGE(BM_StagePrepare);
VARNEX_STAGE(BM_StageSDD);
VARNEX_STAGE(BM_StageCells);
VARNEX_STAGE(BM_StageSVLF);
VARNEX_STAGE(BM_StageART);

}  // namespace

BENCHMARK_MAIN();
