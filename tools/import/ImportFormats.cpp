/*
 * Decides from a file's name alone, without opening it, whether the importers read it. The path is
 * reduced to a lower-case extension, which is looked up in a short fixed list and in assimp's
 * list, normalised once on first use.
 */
#include "tools/import/ImportFormats.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>

namespace {

namespace fs = std::filesystem;

// Formats read by our own readers and Open CASCADE, beside what assimp reads.
const char* const kOwnExtensions[] = {"iges", "igs", "step", "stp", "vrml", "wrl"};

// Written at build time by varnex-assimp-extensions from the assimp the importer links.
const char* const kAssimpExtensions[] = {
#include "AssimpExtensions.inc"
};

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

// Sorting comes after lowering, since lowering can change the order and create duplicates, and the
// binary search relies on the sorted result.
const std::vector<std::string>& ImportFormats::assimpExtensions() {
  static const std::vector<std::string> list = [] {
    std::vector<std::string> out;
    for (const char* ext : kAssimpExtensions) out.push_back(lower(ext));
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }();
  return list;
}

std::string ImportFormats::lowerExtension(const std::string& path) {
  const std::string name = lower(fs::path(path).filename().string());
  std::string ext = lower(fs::path(name).extension().string());
  // Drops the dot; a name such as "part" or ".stl" has no extension and stays empty.
  if (!ext.empty()) ext.erase(0, 1);
  // "Part.MESH.XML" first gives "xml", then the longer "mesh.xml" replaces it. Because a match
  // must be longer than the current one, the longest wins. The name needs at least one character
  // before the dot, so a file called just "mesh.xml" keeps "xml".
  for (const std::string& known : assimpExtensions()) {
    if (known.size() > ext.size() && known.find('.') != std::string::npos &&
        name.size() > known.size() + 1 && name.ends_with("." + known)) {
      ext = known;
    }
  }
  return ext;
}

bool ImportFormats::isOwnExtension(const std::string& extension) {
  return std::find(std::begin(kOwnExtensions), std::end(kOwnExtensions), extension) !=
         std::end(kOwnExtensions);
}

bool ImportFormats::isAssimpExtension(const std::string& extension) {
  const std::vector<std::string>& list = assimpExtensions();
  return std::binary_search(list.begin(), list.end(), extension);
}

// Takes a path or file name, not a bare extension: "stl" alone has no extension and gives false.
bool ImportFormats::isSupportedExtension(const std::string& path) {
  const std::string ext = lowerExtension(path);
  if (ext.empty()) return false;
  return isOwnExtension(ext) || isAssimpExtension(ext);
}

std::vector<std::string> ImportFormats::supportedExtensions() {
  std::vector<std::string> out = assimpExtensions();
  out.insert(out.end(), std::begin(kOwnExtensions), std::end(kOwnExtensions));
  std::sort(out.begin(), out.end());
  // An extension may stand in both lists, so the merged list is deduplicated again.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}
