#include "bench/retrieval/EsfHistogram.h"

#include <cstddef>
#include <ctime>
#include <random>

#include "bench/retrieval/SurfaceSampler.h"

// The estimator's generator calls, srand(time(nullptr)) and rand(), are unqualified names inside
// namespace pcl bound where its template is defined; these declarations, seen first, route them
// to a per-thread generator whose seed the caller sets.
namespace pcl {
namespace varnex_seeded {
inline thread_local unsigned seed = 1;
inline thread_local std::minstd_rand generator;
}  // namespace varnex_seeded
inline std::time_t time(std::nullptr_t) {
  return static_cast<std::time_t>(varnex_seeded::seed);
}
inline void srand(unsigned s) {
  varnex_seeded::generator.seed(s == 0 ? 1 : s);
}
inline int rand() {
  return static_cast<int>(varnex_seeded::generator() - 1);
}
}  // namespace pcl

// Header-only instantiation for a point type of our own, so that the library's prebuilt
// estimator (which uses the clock) is never linked in its place.
#define PCL_NO_PRECOMPILE
#include <pcl/features/esf.h>
#include <pcl/point_types.h>

namespace varnex_esf {
struct EIGEN_ALIGN16 Point {
  PCL_ADD_POINT4D;
  PCL_MAKE_ALIGNED_OPERATOR_NEW
};
}  // namespace varnex_esf
POINT_CLOUD_REGISTER_POINT_STRUCT(varnex_esf::Point, (float, x, x)(float, y, y)(float, z, z))

namespace varnex::retrieval {

std::vector<double> EsfHistogram::compute(const PartMesh& mesh, std::uint64_t seed,
                                          std::size_t points) {
  SurfaceSampler sampler(mesh, seed);
  if (!sampler.usable() || points == 0) return {};
  auto cloud = std::make_shared<pcl::PointCloud<varnex_esf::Point>>();
  cloud->resize(points);
  for (std::size_t i = 0; i < points; ++i) {
    double p[3];
    sampler.next(p);
    (*cloud)[i].x = static_cast<float>(p[0]);
    (*cloud)[i].y = static_cast<float>(p[1]);
    (*cloud)[i].z = static_cast<float>(p[2]);
  }
  pcl::varnex_seeded::seed = static_cast<unsigned>(seed ^ (seed >> 32)) | 1u;
  pcl::ESFEstimation<varnex_esf::Point, pcl::ESFSignature640> esf;
  esf.setInputCloud(cloud);
  pcl::PointCloud<pcl::ESFSignature640> out;
  esf.compute(out);
  if (out.size() != 1) return {};
  std::vector<double> values(out[0].histogram, out[0].histogram + 640);
  return values;
}

double EsfHistogram::chiSquare(const std::vector<double>& a, const std::vector<double>& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const double s = a[i] + b[i];
    if (s > 0) sum += (a[i] - b[i]) * (a[i] - b[i]) / s;
  }
  return sum;
}

}  // namespace varnex::retrieval
