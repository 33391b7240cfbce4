// Imports many part files and sums up what happened: how many import, how many fail and why,
// which warnings came. For trying the importers on real data (scripts/fetch-data.sh).
//
//   varnex-import-survey [-v] FILE...     (-v: one line per file)

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/scene/TAVSceneTriangles.h"
#include "tools/import/PartImporter.h"

int main(int argc, char** argv) {
  bool verbose = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-v") == 0) {
      verbose = true;
    } else {
      files.emplace_back(argv[i]);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: varnex-import-survey [-v] FILE...\n");
    return 2;
  }
  std::map<std::string, int> errors;
  std::map<std::string, int> warnings;
  int ok = 0;
  unsigned long long triangles = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const std::string& file : files) {
    ImportResult r = PartImporter::importFile(file);
    for (const std::string& w : r.warnings) {
      // Counts differ from file to file; group by the words.
      std::string key;
      for (char c : w) key += (c >= '0' && c <= '9') ? '#' : c;
      ++warnings[key];
    }
    if (r.ok()) {
      ++ok;
      const unsigned n = TAVSceneTriangles::Count(r.rep.get());
      triangles += n;
      if (verbose) std::printf("ok\t%u\t%s\n", n, file.c_str());
    } else {
      ++errors[r.error];
      if (verbose) std::printf("FAIL\t%s\t%s\n", r.error.c_str(), file.c_str());
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("files %zu, imported %d, failed %zu, triangles %llu, %.2f s\n", files.size(), ok,
              files.size() - static_cast<std::size_t>(ok), triangles, seconds);
  for (const auto& [reason, count] : errors)
    std::printf("  error   %5d  %s\n", count, reason.c_str());
  for (const auto& [what, count] : warnings)
    std::printf("  warning %5d  %s\n", count, what.c_str());
  return ok == static_cast<int>(files.size()) ? 0 : 1;
}
