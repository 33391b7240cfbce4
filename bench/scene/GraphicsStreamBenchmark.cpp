// Throughput of the graphics stream, the road every part takes when the signature service
// clones it. Bytes processed are stream bytes (written, read, or both for write+read).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/scene/TAV3DMeshRep.h"
#include "platform/scene/TAVGraphicsStream.h"

namespace {

// A grid of (n+1)^2 vertices and about the requested number of triangles, with normals: the
// shape of an imported tessellated part.
TAV3DMeshRep* MakeGrid(std::int64_t triangles) {
  const auto side = static_cast<std::uint32_t>(std::ceil(std::sqrt(triangles / 2.0)));
  const std::uint32_t row = side + 1;
  std::vector<float> positions, normals;
  positions.reserve(3 * static_cast<std::size_t>(row) * row);
  for (std::uint32_t j = 0; j < row; ++j) {
    for (std::uint32_t i = 0; i < row; ++i) {
      positions.insert(positions.end(), {float(i), float(j), std::sin(0.1f * float(i + j))});
      normals.insert(normals.end(), {0.0f, 0.0f, 1.0f});
    }
  }
  std::vector<std::uint32_t> indices;
  indices.reserve(static_cast<std::size_t>(triangles) * 3);
  for (std::uint32_t j = 0; j < side; ++j) {
    for (std::uint32_t i = 0; i < side; ++i) {
      if (static_cast<std::int64_t>(indices.size()) >= 3 * triangles) break;
      const std::uint32_t a = j * row + i;
      indices.insert(indices.end(), {a, a + 1, a + row, a + 1, a + row + 1, a + row});
    }
  }
  indices.resize(3 * static_cast<std::size_t>(triangles));
  return TAV3DMeshRep::CreateRep(std::move(positions), std::move(normals), std::move(indices));
}

struct Stream {
  unsigned char* buffer = nullptr;
  int length = 0;
  ~Stream() { std::free(buffer); }
};

void Write(const TAVRep* rep, Stream& s) {
  std::free(s.buffer);
  s.buffer = nullptr;
  s.length = 0;
  TAVWriteTsb(rep, s.buffer, s.length, TAVSettingTsbDefault, nullptr, 0);
}

void BM_Write(benchmark::State& state) {
  TAV3DMeshRep* mesh = MakeGrid(state.range(0));
  Stream s;
  for (auto _ : state) {
    Write(mesh, s);
    benchmark::DoNotOptimize(s.buffer);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * s.length);
  mesh->Destroy();
}

void BM_Read(benchmark::State& state) {
  TAV3DMeshRep* mesh = MakeGrid(state.range(0));
  Stream s;
  Write(mesh, s);
  for (auto _ : state) {
    TAV3DRep* copy = TAVReadTsb(s.buffer, s.length);
    benchmark::DoNotOptimize(copy);
    if (copy == nullptr)
      state.SkipWithError("stream refused");
    else
      copy->Destroy();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * s.length);
  mesh->Destroy();
}

// The clone: write, read back, free the buffer. Counted once per stream byte.
void BM_WriteRead(benchmark::State& state) {
  TAV3DMeshRep* mesh = MakeGrid(state.range(0));
  Stream s;
  for (auto _ : state) {
    Write(mesh, s);
    TAV3DRep* copy = TAVReadTsb(s.buffer, s.length);
    benchmark::DoNotOptimize(copy);
    if (copy == nullptr)
      state.SkipWithError("stream refused");
    else
      copy->Destroy();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * s.length);
  mesh->Destroy();
}

}  // namespace

BENCHMARK(BM_Write)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Read)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteRead)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
