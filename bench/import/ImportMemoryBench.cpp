// Peak memory and time of importing large meshes: STL, PLY and OBJ through our own readers and,
// for comparison, through assimp (the path they took before), and through the import worker
// program as the tool runs it. Each import runs in a child process so that its peak resident
// size (getrusage of that child, or of the worker the child started) is its own; the figure
// reported is that peak less the peak of the same path importing a one-triangle file, against
// the bytes of the mesh the import gives (positions and indices).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/scene/TAV3DMeshRep.h"
#include "tools/import/AssimpImporter.h"
#include "tools/import/PartImporter.h"
#include "tools/import/detail/MeshAssembly.h"
#include "tools/import/isolation/IsolatedImporter.h"

namespace {

namespace fs = std::filesystem;

enum class Format { BinaryStl, AsciiStl, BinaryPly, AsciiPly, Obj };
// Chooses the code that runs in the child, and with it whose peak counts: the child's own for
// Importer and Assimp, that of the program it starts for Worker.
enum class Path { Importer, Assimp, Worker };

// Both encodings of STL, and of PLY, give the same extension, so file names that must tell them
// apart need something more.
const char* extensionOf(Format f) {
  switch (f) {
    case Format::BinaryStl:
    case Format::AsciiStl:
      return "stl";
    case Format::BinaryPly:
    case Format::AsciiPly:
      return "ply";
    case Format::Obj:
      return "obj";
  }
  return "";
}

// A height field of n x n cells, two triangles each: shared corners as in exported CAD meshes.
float height(long i, long j) {
  // Heights are multiples of 0.5 from 0 to 5: corner (2, 1) gives (14 + 3) % 11 = 6, so 3.0.
  return static_cast<float>((i * 7 + j * 3) % 11) * 0.5f;
}

// Writes a grid of cells x cells squares in the given format and returns its path, or an empty
// string when the file can't be opened or closed. A file left by an earlier run is reused.
std::string makeFile(Format format, long cells) {
  const fs::path dir = fs::temp_directory_path() / "varnex-import-bench";
  fs::create_directories(dir);
  // The enum's number keeps the two encodings apart: 707 cells give grid-707-0.stl in binary and
  // grid-707-1.stl in ASCII. Reordering Format would make files already on disk answer to the
  // wrong format.
  const std::string path =
      (dir / ("grid-" + std::to_string(cells) + "-" + std::to_string(static_cast<int>(format)) +
              "." + extensionOf(format)))
          .string();
  // Only the name is checked, so after a change to the shape or the writers below the old files
  // must be deleted.
  if (fs::exists(path)) return path;
  // Written under another name and renamed at the end, so that an interrupted run leaves nothing
  // the check above would take for a finished file.
  const std::string partial = path + ".partial";
  FILE* out = std::fopen(partial.c_str(), "wb");
  if (out == nullptr) return {};
  const long n = cells;
  // For 707 cells: 708 * 708 = 501264 vertices and 2 * 707 * 707 = 999698 triangles.
  const long vertices = (n + 1) * (n + 1);
  const long triangles = 2 * n * n;
  auto corner = [&](long i, long j, float* p) {
    // Quarter steps need few digits (1581 cells end at 395.25), so the %g of the text formats
    // prints them exactly and both encodings hold the same coordinates.
    p[0] = static_cast<float>(i) * 0.25f;
    p[1] = static_cast<float>(j) * 0.25f;
    p[2] = height(i, j);
  };
  // Cuts each cell along its (i, j) to (i + 1, j + 1) diagonal, both halves wound counterclockwise
  // seen from +z. It passes grid coordinates, not positions, so that STL can look up corners while
  // PLY and OBJ turn them into vertex numbers.
  auto forEachTriangle = [&](auto&& emit) {
    for (long i = 0; i < n; ++i) {
      for (long j = 0; j < n; ++j) {
        emit(i, j, i + 1, j, i + 1, j + 1);
        emit(i, j, i + 1, j + 1, i, j + 1);
      }
    }
  };
  if (format == Format::BinaryStl) {
    // The rest of the 80 bytes is zero. The text must not begin with "solid", the word that opens
    // an ASCII STL.
    char header[80] = "varnex import benchmark";
    std::fwrite(header, 1, sizeof header, out);
    const auto count = static_cast<std::uint32_t>(triangles);
    std::fwrite(&count, 4, 1, out);
    forEachTriangle([&](long a, long b, long c, long d, long e, long f) {
      // A fixed +z normal, then three corners: 48 bytes, and with the two attribute bytes 50 per
      // triangle.
      float facet[12] = {0, 0, 1};
      corner(a, b, facet + 3);
      corner(c, d, facet + 6);
      corner(e, f, facet + 9);
      std::fwrite(facet, 4, 12, out);
      const std::uint16_t attribute = 0;
      std::fwrite(&attribute, 2, 1, out);
    });
  } else if (format == Format::AsciiStl) {
    std::fputs("solid grid\n", out);
    forEachTriangle([&](long a, long b, long c, long d, long e, long f) {
      float p[9];
      corner(a, b, p);
      corner(c, d, p + 3);
      corner(e, f, p + 6);
      std::fprintf(out, "facet normal 0 0 1\nouter loop\n");
      for (int k = 0; k < 3; ++k) {
        std::fprintf(out, "vertex %g %g %g\n", p[3 * k], p[3 * k + 1], p[3 * k + 2]);
      }
      std::fprintf(out, "endloop\nendfacet\n");
    });
    std::fputs("endsolid grid\n", out);
  } else if (format == Format::BinaryPly || format == Format::AsciiPly) {
    const bool ascii = format == Format::AsciiPly;
    // The numbers are written as they lie in memory, so the little-endian header is true only on a
    // little-endian host.
    std::fprintf(out,
                 "ply\nformat %s 1.0\nelement vertex %ld\nproperty float x\n"
                 "property float y\nproperty float z\nelement face %ld\n"
                 "property list uchar int vertex_indices\nend_header\n",
                 ascii ? "ascii" : "binary_little_endian", vertices, triangles);
    // This order gives corner (i, j) the number i * (n + 1) + j, which the faces below rely on;
    // the OBJ branch walks the grid the same way.
    for (long i = 0; i <= n; ++i) {
      for (long j = 0; j <= n; ++j) {
        float p[3];
        corner(i, j, p);
        if (ascii) {
          std::fprintf(out, "%g %g %g\n", p[0], p[1], p[2]);
        } else {
          std::fwrite(p, 4, 3, out);
        }
      }
    }
    forEachTriangle([&](long a, long b, long c, long d, long e, long f) {
      const unsigned char three = 3;
      // With n = 707, corner (1, 2) is vertex 1 * 708 + 2 = 710.
      const std::int32_t idx[3] = {static_cast<std::int32_t>(a * (n + 1) + b),
                                   static_cast<std::int32_t>(c * (n + 1) + d),
                                   static_cast<std::int32_t>(e * (n + 1) + f)};
      if (ascii) {
        std::fprintf(out, "3 %d %d %d\n", idx[0], idx[1], idx[2]);
      } else {
        std::fwrite(&three, 1, 1, out);
        std::fwrite(idx, 4, 3, out);
      }
    });
  } else {
    for (long i = 0; i <= n; ++i) {
      for (long j = 0; j <= n; ++j) {
        float p[3];
        corner(i, j, p);
        std::fprintf(out, "v %g %g %g\n", p[0], p[1], p[2]);
      }
    }
    // OBJ counts vertices from 1, hence the extra 1: corner (1, 2) of 707 cells is 711 here.
    forEachTriangle([&](long a, long b, long c, long d, long e, long f) {
      std::fprintf(out, "f %ld %ld %ld\n", a * (n + 1) + b + 1, c * (n + 1) + d + 1,
                   e * (n + 1) + f + 1);
    });
  }
  // Closing flushes the last buffer, so a full disk may show only here; the partial file then
  // keeps its name and is not reused.
  if (std::fclose(out) != 0) return {};
  fs::rename(partial, path);
  return path;
}

// The -1 values stay when the pipe, the fork, the read or the wait fails; BM_Import tests seconds
// for it.
struct ChildFigures {
  double peakMiB = -1;
  double meshMiB = -1;
  double seconds = -1;
};

// A one-triangle file of the format, the base of a path's peak.
std::string tinyFile(Format format) {
  // Both encodings of a format share one small text file, written anew at each call.
  const fs::path dir = fs::temp_directory_path() / "varnex-import-bench";
  fs::create_directories(dir);
  const std::string path = (dir / (std::string("tiny.") + extensionOf(format))).string();
  std::string bytes;
  if (format == Format::Obj) {
    bytes = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  } else if (format == Format::BinaryPly || format == Format::AsciiPly) {
    bytes =
        "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
        "property float z\nelement face 1\nproperty list uchar int vertex_indices\n"
        "end_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
  } else {
    bytes =
        "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
        "vertex 0 1 0\nendloop\nendfacet\nendsolid t\n";
  }
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return {};
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
  return path;
}

// Runs one import in a child; the child sends the mesh's bytes, the import's seconds and, for
// the worker path, the worker's peak.
ChildFigures importInChild(const std::string& path, Path how) {
  // The results come back through this pipe because the child's memory is its own after the fork.
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // Mesh bytes, seconds, worker peak in KiB: the parent reads the array back by the same
    // positions.
    double figures[3] = {0, 0, 0};
    // Started inside the child, so the fork and the pipe are not timed.
    const auto start = std::chrono::steady_clock::now();
    ImportResult r;
    if (how == Path::Assimp) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      r = varnex::import::detail::assembleMeshes(AssimpImporter::read(path, fd));
      ::close(fd);
    } else if (how == Path::Worker) {
      IsolatedImporter::Settings settings;
      settings.command = {VARNEX_IMPORT_WORKER};
      // Local to this branch, so its destructor runs before the clock is read and before getrusage
      // below, which counts only children already waited for.
      IsolatedImporter importer(settings);
      r = importer.importFile(path);
    } else {
      r = PartImporter::importFile(path);
    }
    figures[1] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (r.ok() && r.rep->GetType() == TAVRepType::Mesh) {
      const auto* mesh = static_cast<const TAV3DMeshRep*>(r.rep.get());
      figures[0] = static_cast<double>(mesh->GetPositions().size() * sizeof(float) +
                                       mesh->GetIndices().size() * sizeof(std::uint32_t));
    }
    if (how == Path::Worker) {
      // The importer has ended and reaped its worker: the largest waited-for child is it.
      struct rusage workers {};
      ::getrusage(RUSAGE_CHILDREN, &workers);
      figures[2] = static_cast<double>(workers.ru_maxrss);
    }
    // 24 bytes fit in the pipe at once, so the child needn't wait for the reader. It leaves by
    // _exit to skip the exit handlers and stdio buffers copied from the parent.
    const bool sent = ::write(fds[1], figures, sizeof figures) == sizeof figures;
    ::_exit(sent ? 0 : 1);
  }
  ::close(fds[1]);
  double figures[3] = {-1, -1, -1};
  // The parent has closed its own write end, so if the child dies early, or the fork failed, this
  // returns 0 instead of blocking for good.
  const bool got = ::read(fds[0], figures, sizeof figures) == sizeof figures;
  ::close(fds[0]);
  int status = 0;
  struct rusage usage {};
  // wait4 gives the usage of this child alone, where RUSAGE_CHILDREN would keep the largest of all
  // so far. The pid test comes first because waiting on -1 would take any child; the read result
  // comes last so that a child which sent nothing is still reaped.
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !got) return {};
  ChildFigures out;
  // KiB on Linux; for the worker path the worker's own peak.
  out.peakMiB = (how == Path::Worker ? figures[2] : static_cast<double>(usage.ru_maxrss)) / 1024.0;
  out.meshMiB = figures[0] / (1024.0 * 1024.0);
  out.seconds = figures[1];
  return out;
}

void BM_Import(benchmark::State& state, Format format, Path how) {
  const long triangles = state.range(0);
  // Two triangles per cell: 1,000,000 gives sqrt(500000) = 707 cells, 5,000,000 gives 1581, or
  // 4999122 triangles. The triangles counter reports the real number.
  const long cells = std::lround(std::sqrt(static_cast<double>(triangles) / 2.0));
  const std::string path = makeFile(format, cells);
  if (path.empty()) {
    state.SkipWithError("cannot write the benchmark file");
    return;
  }
  // Taken through the same path, so that what the process holds anyway, such as pages inherited at
  // the fork and loaded libraries, drops out of the difference.
  const ChildFigures base = importInChild(tinyFile(format), how);
  ChildFigures last;
  for (auto _ : state) {
    last = importInChild(path, how);
    if (last.seconds < 0) {
      state.SkipWithError("the import failed");
      return;
    }
    // The child's own time replaces the loop's, which would include the fork and the wait; it
    // takes effect through UseManualTime in sizes.
    state.SetIterationTime(last.seconds);
  }
  // A peak of 130 MiB over a base of 30 is 100 extra; for a mesh of 20 MiB, peak_per_mesh is 5.
  const double extra = last.peakMiB - base.peakMiB;
  state.counters["triangles"] = static_cast<double>(2 * cells * cells);
  state.counters["file_MiB"] = static_cast<double>(fs::file_size(path)) / (1024.0 * 1024.0);
  state.counters["mesh_MiB"] = last.meshMiB;
  state.counters["peak_MiB"] = extra;
  state.counters["peak_per_mesh"] = last.meshMiB > 0 ? extra / last.meshMiB : 0;
}

// One iteration is enough for a peak, as each import starts in a fresh child; the counters come
// from the last one.
void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1'000'000)->Arg(5'000'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

// The three paths of a format import the same file, since its name depends only on format and
// size; the first to run writes it, outside the timed part.
BENCHMARK_CAPTURE(BM_Import, BinaryStl, Format::BinaryStl, Path::Importer)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Import, BinaryStlThroughAssimp, Format::BinaryStl, Path::Assimp)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Import, BinaryStlInWorker, Format::BinaryStl, Path::Worker)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Import, AsciiStl, Format::AsciiStl, Path::Importer)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Import, AsciiStlThroughAssimp, Format::AsciiStl, Path::Assimp)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Import, AsciiStlInWorker, Format::AsciiStl, Path::Worker)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Import, BinaryPly, Format::BinaryPly, Path::Importer)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Import, BinaryPlyThroughAssimp, Format::BinaryPly, Path::Assimp)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Import, BinaryPlyInWorker, Format::BinaryPly, Path::Worker)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Import, AsciiPly, Format::AsciiPly, Path::Importer)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Import, AsciiPlyThroughAssimp, Format::AsciiPly, Path::Assimp)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Import, AsciiPlyInWorker, Format::AsciiPly, Path::Worker)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Import, Obj, Format::Obj, Path::Importer)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Import, ObjThroughAssimp, Format::Obj, Path::Assimp)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Import, ObjInWorker, Format::Obj, Path::Worker)->Apply(sizes);
BENCHMARK_MAIN();
