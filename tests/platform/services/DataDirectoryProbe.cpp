// Loads the platform library found at argv[1] and prints the data directory it reports. Runs as
// its own process so that the copy under test is the only platform library loaded.
#include <dlfcn.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <platform library>\n", argv[0]);
    return 2;
  }
  void* handle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  using DataDirectoryFn = std::string (*)();
  auto dataDirectory = reinterpret_cast<DataDirectoryFn>(
      dlsym(handle, "_ZN21PLMBasicFileUtilities13dataDirectoryB5cxx11Ev"));
  if (dataDirectory == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  std::fputs(dataDirectory().c_str(), stdout);
  return 0;
}
