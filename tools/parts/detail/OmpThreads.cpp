/*
 * The constructor reads the caller's count before setting its own, so the destructor can put it
 * back.
 */
#include "tools/parts/detail/OmpThreads.h"

#include <omp.h>
#include <algorithm>

namespace varnex::cli::detail {

OmpThreads::OmpThreads(unsigned threads) : before_(omp_get_max_threads()) {
  omp_set_num_threads(static_cast<int>(std::max(1u, threads)));
}

OmpThreads::~OmpThreads() {
  omp_set_num_threads(before_);
}

}  // namespace varnex::cli::detail
