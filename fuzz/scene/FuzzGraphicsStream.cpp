// Reads untrusted bytes as a graphics stream. Whatever reads must write back to the very same
// bytes (a tree has exactly one stream), and must end cleanly.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/scene/TAVGraphicsStream.h"
#include "platform/scene/TAVRep.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) return 0;
  const long live = TAVRep::GetLiveCount();
  TAV3DRep* rep = TAVReadTsb(data, static_cast<int>(size));
  if (rep == nullptr) {
    if (TAVRep::GetLiveCount() != live) {
      std::fprintf(stderr, "refused stream left representations alive\n");
      std::abort();
    }
    return 0;
  }
  unsigned char* buffer = nullptr;
  int length = 0;
  const int code = TAVWriteTsb(rep, buffer, length, TAVSettingTsbDefault, nullptr, 0);
  if (code != 0 || static_cast<std::size_t>(length) != size ||
      std::memcmp(buffer, data, size) != 0) {
    std::fprintf(stderr, "round trip changed the stream (code %d, %d of %zu bytes)\n", code, length,
                 size);
    std::abort();
  }
  std::free(buffer);
  rep->Destroy();
  if (TAVRep::GetLiveCount() != live) {
    std::fprintf(stderr, "Destroy left representations alive\n");
    std::abort();
  }
  return 0;
}
