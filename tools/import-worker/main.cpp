// varnex-import-worker: the program that reads part files for the varnex tool, so that the tool
// starts without any file reader. Our own readers are linked in; Open CASCADE and assimp come as
// plugins from the worker's own folder, loaded by the first file that needs them.
//   varnex-import-worker [--memory-mib N]   serve imports on descriptor 3 (started by the tool)
//   varnex-import-worker lightspecs ARGS    the tool's lightspecs command (varnex-lightspecs)
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "tools/import/PartFileReader.h"
#include "tools/import/PluginReaders.h"
#include "tools/import/isolation/ImportWorker.h"
#include "tools/import/isolation/WorkerLocator.h"

namespace {

constexpr const char* kLightSpecsProgram = "varnex-lightspecs";

// The folder of this program, where its plugins and the lightspecs program are.
std::string ownFolder() {
  return std::filesystem::path(WorkerLocator::selfPath()).parent_path().string();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "lightspecs") {
    const std::string program = ownFolder() + "/" + kLightSpecsProgram;
    ::execv(program.c_str(), argv);
    std::fprintf(stderr, "varnex: cannot run %s: %s\n", program.c_str(), std::strerror(errno));
    return 1;
  }
  PluginReaders readers(ownFolder());
  return ImportWorker::run(argc - 1, argv + 1,
                           [&readers](const std::string& path, const ImportOptions& options) {
                             return PartFileReader::read(path, options, readers);
                           });
}
