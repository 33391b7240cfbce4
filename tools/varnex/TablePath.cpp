/*
 * Gives the stored path unchanged as its text in tables.
 */
#include "tools/varnex/TablePath.h"

namespace varnex::cli {

std::string TablePath::text(const std::string& path) {
  return path;
}

}  // namespace varnex::cli
