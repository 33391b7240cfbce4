// Specification file parsing on arbitrary bytes: never crashes, a failed load leaves the set
// empty, a successful one survives being written back and read again, and the file path gives
// the same result as the text.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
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

const std::string& ScratchPath() {
  static const std::string path = [] {
    char pattern[] = "/tmp/varnex-fuzz-specs-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0) std::abort();
    close(fd);
    return std::string(pattern);
  }();
  return path;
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

  if (std::FILE* file = std::fopen(ScratchPath().c_str(), "wb")) {
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    const Snapshot fromFile =
        Take(*set, set->LoadFromFile(TAVUnicodeString::FromUtf8(ScratchPath())));
    if (!(fromFile == loaded)) std::abort();
  }
  set->Release();
  return 0;
}
