#pragma once

#include <cstddef>

namespace varnex::cli::detail {

// A row as the approximate indexes see it: the signature, then the size term's logarithms
// (SizeDistance::termLogs) times each term's weight, so that L1 over the whole is the shape L1
// plus the size term (up to the term's cap and its missing values).
class AnnEmbedding {
 public:
  // Writes dim signature values and SizeDistance::kTerms weighted term logarithms of logs (the
  // logSize forms of SizeDistance::kValues values) to out.
  static void embed(const float* signature, const double* logs, std::size_t dim, float* out);
};

}  // namespace varnex::cli::detail
