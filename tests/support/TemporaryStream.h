#pragma once

#include <cstdio>

namespace varnex::testing {

// A new temporary file open for reading and writing, removed when closed; null when none can be
// made. Unlike std::tmpfile() it is safe for programs running side by side on Windows, whose C
// runtime names tmpfile() files from a per-process counter in one shared folder.
std::FILE* TemporaryStream();

}  // namespace varnex::testing
