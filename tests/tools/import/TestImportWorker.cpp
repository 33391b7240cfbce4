// An import worker for tests: the tool's worker loop and importer, plus misbehaviours chosen by
// the file name's ending, so that the tests can make a worker crash, hang, exit or run out of
// memory on purpose. Only this test program knows these names; the tool's worker has none.
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/import/PartImporter.h"
#include "tools/import/isolation/ImportWorker.h"

namespace {

ImportResult misbehave(const std::string& path, const ImportOptions& options) {
  if (path.ends_with(".crash-trigger")) {
    // Straight to the default action, past any handler a sanitizer installed.
    ::signal(SIGSEGV, SIG_DFL);
    ::raise(SIGSEGV);
  }
  if (path.ends_with(".exit-trigger")) ::_exit(7);
  if (path.ends_with(".hang-trigger")) {
    volatile unsigned long spin = 0;
    for (;;) spin = spin + 1;
  }
  if (path.ends_with(".alloc-trigger")) {
    std::vector<std::vector<char>> hoard;
    for (;;) hoard.emplace_back(std::size_t{64} << 20, 'x');
  }
  return PartImporter::importFile(path, options);
}

}  // namespace

int main(int argc, char** argv) {
  return ImportWorker::run(argc - 1, argv + 1, misbehave);
}
