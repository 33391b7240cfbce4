/*
 * Stores the path that directory_ returns from writing the bytes; directory_ is declared first, so
 * it exists before path_ is initialised.
 */
#include "support/TempFile.h"

namespace varnex::testing {

TempFile::TempFile(std::string_view bytes, const std::string& name)
    : path_(directory_.Write(name, bytes)) {}

}  // namespace varnex::testing
