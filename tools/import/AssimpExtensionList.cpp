// Prints assimp's extensions as C string literals, one a line, for ImportFormats: run at build
// time so that the tool knows the list without linking assimp. ImportFormats lowers, sorts and
// deduplicates them.
#include <assimp/Importer.hpp>
#include <cstdio>
#include <string>

int main() {
  Assimp::Importer importer;
  std::string list;
  importer.GetExtensionList(list);  // "*.3ds;*.obj;..."
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(start, end - start);
    if (item.rfind("*.", 0) == 0) item.erase(0, 2);
    // Extensions are plain names; anything that could break the literal is not one.
    if (!item.empty() && item.find_first_of("\"\\\n") == std::string::npos) {
      std::printf("\"%s\",\n", item.c_str());
    }
    start = end + 1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
