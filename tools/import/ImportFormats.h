#pragma once

#include <string>
#include <vector>

// The file extensions the importers read, known without loading any reader library: assimp's
// list is taken from assimp when the project is built, so that the tool can choose files without
// linking assimp.
class ImportFormats {
 public:
  // True when the extension (case-insensitive) names a format the importers read.
  static bool isSupportedExtension(const std::string& path);
  // The extensions read, lower case, without dot, sorted.
  static std::vector<std::string> supportedExtensions();
  // The extension of path's file name, lower case, without dot; a known two-part extension
  // ("mesh.xml") when the name ends with it.
  static std::string lowerExtension(const std::string& path);
  // True for the lower-case extensions read by our own readers and Open CASCADE.
  static bool isOwnExtension(const std::string& extension);
  // True for the lower-case extensions assimp reads.
  static bool isAssimpExtension(const std::string& extension);
  // assimp's extensions, lower case, without dot, sorted, as listed when the project was built.
  static const std::vector<std::string>& assimpExtensions();
};
