// Specification file parsing on arbitrary bytes: never crashes, a failed load leaves the set
// empty, a successful one survives being written back and read again, and the file path gives
// the same result as the text.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/similarity/TAVSimilarSpecifications.h"

namespace {

struct Snapshot {
  HRESULT code = S_OK;
  int version = 0;
  std::vector<std::string> ids;
  std::vector<std::vector<std::pair<std::string, std::string>>> pairs;
  bool operator==(const Snapshot&) const = default;
};

Snapshot Take(TAVSimilarSpecifications& set, HRESULT code) {
  Snapshot s;
  s.code = code;
  set.GetVersion(s.version);
  int count = 0;
  set.GetNbDescriptors(count);
  TAVRawCollint perDescriptor(0);
  set.GetNbSpecsPerDescriptor(perDescriptor);
  if (perDescriptor.Size() != count) std::abort();
  int position = 1;
  for (int d = 0; d < count; ++d) {
    s.ids.push_back(set.GetDescriptorId(d));
    s.pairs.emplace_back();
    for (int k = 0; k < perDescriptor[d + 1]; ++k, ++position) {
      TAVUnicodeString key;
      TAVUnicodeString value;
      if (set.GetKeyValueAt(position, key, value) < 0) std::abort();
      s.pairs.back().emplace_back(key.ToUtf8(), value.ToUtf8());
    }
  }
  TAVUnicodeString key;
  TAVUnicodeString value;
  if (set.GetKeyValueAt(position, key, value) >= 0) std::abort();
  return s;
}

std::string Write(const Snapshot& s) {
  std::string text = "VARNEX-SIMILAR-SPECS " + std::to_string(s.version) + "\n";
  for (std::size_t d = 0; d < s.ids.size(); ++d) {
    text += "[" + s.ids[d] + "]\n";
    for (const auto& [key, value] : s.pairs[d]) text += key + " = " + value + "\n";
  }
  return text;
}

// The scratch file of this process: a file in memory (memfd), named through /proc, so that an
// input costs no disk writes; the loader opens, sizes and reads it as any regular file.
struct Scratch {
  int fd = -1;
  std::string path;
};

const Scratch& TheScratch() {
  static const Scratch scratch = [] {
    Scratch s;
    s.fd = memfd_create("varnex-fuzz-specs", MFD_CLOEXEC);
    if (s.fd < 0) std::abort();
    s.path = "/proc/self/fd/" + std::to_string(s.fd);
    return s;
  }();
  return scratch;
}

bool WriteScratch(const std::uint8_t* data, std::size_t size) {
  const Scratch& s = TheScratch();
  if (ftruncate(s.fd, 0) != 0) return false;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t w = pwrite(s.fd, data + done, size - done, static_cast<off_t>(done));
    if (w <= 0) return false;
    done += static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TAVSimilarSpecifications* set = TAVSimilarSpecifications::Create();
  const Snapshot loaded = Take(*set, set->LoadFromText(text));
  if (loaded.code < 0 && (loaded.version != 0 || !loaded.ids.empty())) std::abort();

  if (loaded.code >= 0) {
    const Snapshot again = Take(*set, set->LoadFromText(Write(loaded)));
    if (!(again == loaded)) std::abort();
  }

  if (WriteScratch(data, size)) {
    const Snapshot fromFile =
        Take(*set, set->LoadFromFile(TAVUnicodeString::FromUtf8(TheScratch().path)));
    if (!(fromFile == loaded)) std::abort();
  }
  set->Release();
  return 0;
}
