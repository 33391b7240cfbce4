#pragma once

#include <cstddef>
#include <cstdint>

namespace varnex::cli::detail {

// A checksum of n bytes in four independent lanes, so that verifying a file runs at the speed of
// memory; seed tells blocks apart (a block moved elsewhere fails its check). Detects damage, not
// a deliberate forgery.
std::uint64_t blockChecksum(const unsigned char* bytes, std::size_t n, std::uint64_t seed);

}  // namespace varnex::cli::detail
