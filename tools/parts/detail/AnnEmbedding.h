#pragma once

#include <cstddef>

namespace varnex::cli::detail {

// A row as the approximate indexes see it: the signature, then the size logarithms times the
// size term's weight per value, so that L1 over the whole is the shape L1 plus the size term (up
// to the term's cap and its missing values).
class AnnEmbedding {
 public:
  // Writes dim signature values and SizeDistance::kValues weighted logarithms of logs to out.
  static void embed(const float* signature, const double* logs, std::size_t dim, float* out);
};

}  // namespace varnex::cli::detail
