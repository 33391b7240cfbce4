// Imports in worker processes must give exactly what an in-process import gives, and a file that
// crashes, hangs, exits or exhausts memory in its worker must fail alone with its reason while
// the importer goes on with fresh workers.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ImportTestSupport.h"
#include "tools/import/PartImporter.h"
#include "tools/import/isolation/IsolatedImporter.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with a macro and Clang through __has_feature, so both are asked.
// The __has_feature call sits in its own nested #if because a preprocessor without it could not
// parse the expression.
#define TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEST_UNDER_ASAN 1
#endif
#endif

namespace {

namespace fs = std::filesystem;
using import_test::TempDirTest;

// Everything of a result, floats as their bits: equal text means bit-identical results.
std::string describe(const TAVRep* rep) {
  if (rep == nullptr) return "none";
  std::string out;
  auto bits = [&out](auto v) {
    // Widening a float to double is exact, so two different floats, or -0 and +0, never end up as
    // the same text.
    out += std::to_string(std::bit_cast<std::uint64_t>(double(v))) + ",";
  };
  // The type tag decides the cast below; whatever is not a bag is read as a mesh.
  if (rep->GetType() == TAVRepType::Bag) {
    const auto* bag = static_cast<const TAV3DBagRep*>(rep);
    out += "bag[";
    for (int i = 0; i < 9; ++i) bits(bag->GetTransformation().GetMatrix()[i]);
    // Children are written in order by recursion, so a bag with the same children in another order
    // gives another text.
    for (int i = 0; i < bag->GetChildCount(); ++i) out += describe(bag->GetChild(i)) + ";";
    return out + "]";
  }
  const auto* mesh = static_cast<const TAV3DMeshRep*>(rep);
  // The bars between the three lists keep a value that moved from the positions to the normals
  // from going unnoticed.
  out += "mesh[";
  for (float v : mesh->GetPositions()) bits(v);
  out += "|";
  for (float v : mesh->GetNormals()) bits(v);
  out += "|";
  for (std::uint32_t i : mesh->GetIndices()) out += std::to_string(i) + ",";
  return out + "]";
}

struct Outcome {
  std::string error;
  std::vector<std::string> warnings;
  std::string rep;
  bool operator==(const Outcome&) const = default;
};

// The tree is turned into text here, while r still owns it, so an Outcome can be kept and compared
// after the representation is gone.
Outcome outcomeOf(ImportResult r) {
  return Outcome{r.error, r.warnings, describe(r.rep.get())};
}

// Common base for the tests, which override single fields. The limits are wide enough that only a
// test that lowers them should meet them.
IsolatedImporter::Settings testSettings() {
  IsolatedImporter::Settings s;
  s.command = {VARNEX_TEST_WORKER};
  s.timeoutSeconds = 20;
  s.memoryMiB = 1024;
  return s;
}

// Twelve triangles over the eight corners of a cube, nine floats each, corner after corner.
// Coordinate 0 becomes -0.3 and 1 becomes about 2.2, values that binary floats can only round, so
// a detour through short decimal text would show up in the comparison.
std::vector<std::array<float, 9>> boxTriangles() {
  const float c[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                         {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  const int f[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                        {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  std::vector<std::array<float, 9>> out;
  for (const auto& t : f) {
    std::array<float, 9> tri{};
    for (int k = 0; k < 3; ++k) {
      for (int a = 0; a < 3; ++a) tri[3 * k + a] = c[t[k]][a] * 2.5f - 0.3f;
    }
    out.push_back(tri);
  }
  return out;
}

class IsolatedImporterTest : public TempDirTest {};

// The test worker and the shipped worker program both give what this process's importer gives.
class WorkerProgramTest : public TempDirTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(WorkerProgramTest, GivesBitIdenticalResultsToAnInProcessImport) {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(VARNEX_SAMPLES_DIR)) {
    // Other files in the samples directory are passed over.
    if (PartImporter::isSupportedExtension(entry.path().string())) {
      files.push_back(entry.path().string());
    }
  }
  // A directory iterator gives no fixed order; sorting makes every run send the files to the
  // worker in the same sequence.
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 5u);
  auto box = boxTriangles();
  files.push_back(write("box.stl", import_test::binaryStl(box)));
  auto withNan = box;
  // This is the y of the fourth triangle's second corner. It makes one triangle unusable, which
  // provides the warning case.
  withNan[3][4] = std::numeric_limits<float>::quiet_NaN();
  files.push_back(write("nan.stl", import_test::binaryStl(withNan)));
  files.push_back(write("two.obj",
                        "o a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"
                        "o b\nv 0 0 5\nv 1 0 5\nv 0 1 5\nf 4 5 6\n"));
  // A binary STL has 84 header bytes and 50 per triangle, so 200 bytes end 16 bytes into the third
  // triangle while the header still declares twelve.
  files.push_back(write("cut.stl", import_test::binaryStl(box).substr(0, 200)));
  // The path is only named, never written, so both importers have to report a missing file alike.
  files.push_back(dir_.File("missing.stl"));

  IsolatedImporter::Settings settings = testSettings();
  settings.command = {GetParam()};
  IsolatedImporter importer(settings);
  bool sawBag = false;
  bool sawWarning = false;
  bool sawError = false;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const Outcome expected = outcomeOf(PartImporter::importFile(file));
    const Outcome got = outcomeOf(importer.importFile(file));
    EXPECT_EQ(got, expected);
    sawBag = sawBag || expected.rep.starts_with("bag");
    sawWarning = sawWarning || !expected.warnings.empty();
    sawError = sawError || !expected.error.empty();
  }
  // The cases cover a group of meshes, a warning and failures.
  EXPECT_TRUE(sawBag);
  EXPECT_TRUE(sawWarning);
  EXPECT_TRUE(sawError);
  // Failures of the file are not failures of the worker: one worker did every file.
  EXPECT_EQ(importer.workersStarted(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Programs, WorkerProgramTest,
                         ::testing::Values(VARNEX_TEST_WORKER, VARNEX_IMPORT_WORKER),
                         [](const auto& info) {
                           // The parameters are program paths, whose slashes are not allowed in a
                           // test name, so the position picks the name.
                           return std::string(info.index == 0 ? "TestWorker" : "ShippedWorker");
                         });

TEST(WorkerProgram, RefusesToRunWithoutTheToolsChannel) {
  // Descriptor 3 is open here but leads to /dev/null, so the program must tell a mere open
  // descriptor from a real channel.
  const std::string command = std::string(VARNEX_IMPORT_WORKER) + " </dev/null 3>/dev/null 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

TEST_F(IsolatedImporterTest, TheDeflectionsReachTheWorker) {
  const std::string step = std::string(VARNEX_SAMPLES_DIR) + "/flange.step";
  ImportOptions coarse;
  coarse.linearDeflection = 0.5;
  coarse.angularDeflection = 1.0;
  IsolatedImporter importer(testSettings());
  // Both imports go through one importer, first with the default options and then with the coarse
  // ones, so the options must travel with each request and not only with the start of a worker.
  const Outcome fine = outcomeOf(importer.importFile(step));
  const Outcome rough = outcomeOf(importer.importFile(step, coarse));
  // Equal meshes here would mean that the options were ignored; the next check then shows that
  // they arrived with their exact values.
  EXPECT_NE(fine.rep, rough.rep);
  EXPECT_EQ(rough, outcomeOf(PartImporter::importFile(step, coarse)));
}

// The error is compared whole, so the numbers in it must agree with the limits that the test sets.
struct FailureCase {
  const char* name;
  const char* file;
  const char* error;
};

class WorkerFailureTest : public TempDirTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(WorkerFailureTest, FailsTheFileAndAFreshWorkerTakesTheNext) {
  const FailureCase& c = GetParam();
#ifdef TEST_UNDER_ASAN
  // AddressSanitizer reserves a huge range of addresses for its shadow memory, so an address-space
  // limit cannot be used to stop the allocation.
  if (std::string(c.file).ends_with("alloc-trigger")) {
    GTEST_SKIP() << "no address-space limit under AddressSanitizer";
  }
#endif
  const std::string good = write("box.stl", import_test::binaryStl(boxTriangles()));
  // The content is the same in every case; only the file name tells the test worker how to
  // misbehave.
  const std::string bad = write(c.file, "solid x\nendsolid x\n");
  IsolatedImporter::Settings settings = testSettings();
  // Only the hang waits for the limit; the others get room so that a loaded machine (filling
  // 512 MiB takes a while there) cannot turn them into time-outs.
  const bool hang = std::string_view(c.error).starts_with("timed out");
  settings.timeoutSeconds = hang ? 1 : 30;
  settings.memoryMiB = 512;
  IsolatedImporter importer(settings);
  // This import starts the first worker, so the bad file meets a worker that has already done a
  // job. The count of two workers at the end relies on it.
  ASSERT_EQ(outcomeOf(importer.importFile(good)).error, "");

  const auto start = std::chrono::steady_clock::now();
  const Outcome failed = outcomeOf(importer.importFile(bad));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(failed.error, c.error);
  EXPECT_EQ(failed.rep, "none");
  // The hang may take its 1 s limit plus up to 4 s for ending the worker; the other cases must
  // finish within their own limit.
  EXPECT_LT(took, std::chrono::seconds(hang ? 5 : 30));
  // A worker that failed must not go back among the idle ones, where the next file would be given
  // to it.
  EXPECT_EQ(importer.idleWorkers(), 0u);

  const Outcome after = outcomeOf(importer.importFile(good));
  EXPECT_EQ(after, outcomeOf(PartImporter::importFile(good)));
  // One worker from the first import and one replacement for the failed one; the replacement stays
  // idle for later files.
  EXPECT_EQ(importer.workersStarted(), 2u);
  EXPECT_EQ(importer.idleWorkers(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Misbehaviours, WorkerFailureTest,
    ::testing::Values(
        FailureCase{"Crash", "part.crash-trigger", "crashed (signal 11)"},
        FailureCase{"Exit", "part.exit-trigger", "the import worker exited with status 7"},
        FailureCase{"Hang", "part.hang-trigger", "timed out after 1 s"},
        FailureCase{"RunawayAllocation", "part.alloc-trigger", "over the memory limit of 512 MiB"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IsolatedImporterTest, APlyHeaderWithoutItsEndFailsWithinTheTimeLimit) {
  // A reader that loops on such a header is stopped by the time limit; one that refuses the
  // header fails at once. Either way the call comes back and the file fails.
  const std::string ply =
      write("open.ply",
            "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
            "property float z\nelement face 1\nproperty list uchar int vertex_indices\n"
            "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
  IsolatedImporter::Settings settings = testSettings();
  // A short limit keeps the test quick if the reader does loop; the 6 s bound below leaves 4 s for
  // stopping the worker.
  settings.timeoutSeconds = 2;
  IsolatedImporter importer(settings);
  const auto start = std::chrono::steady_clock::now();
  const Outcome o = outcomeOf(importer.importFile(ply));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
  EXPECT_FALSE(o.error.empty());
  EXPECT_EQ(o.rep, "none");
}

TEST_F(IsolatedImporterTest, ATriangleCapFailsLargerParts) {
  const std::string box = write("box.stl", import_test::binaryStl(boxTriangles()));
  IsolatedImporter::Settings settings = testSettings();
  // The box has 12 triangles, so 11 is just too few and 12, used below, just enough: the limit
  // itself is still allowed.
  settings.maxTriangles = 11;
  IsolatedImporter capped(settings);
  EXPECT_EQ(outcomeOf(capped.importFile(box)).error,
            "over the limit of 11 triangles (12 in the part)");
  settings.maxTriangles = 12;
  IsolatedImporter enough(settings);
  EXPECT_EQ(outcomeOf(enough.importFile(box)), outcomeOf(PartImporter::importFile(box)));
}

TEST_F(IsolatedImporterTest, AMissingWorkerProgramFailsEveryFileWithTheReason) {
  IsolatedImporter::Settings settings = testSettings();
  // Creating the importer with this command raises no error; the reason appears as the error of
  // the import that needs a worker.
  settings.command = {dir_.File("no-such-worker")};
  IsolatedImporter importer(settings);
  const std::string box = write("box.stl", import_test::binaryStl(boxTriangles()));
  EXPECT_EQ(outcomeOf(importer.importFile(box)).error,
            "cannot start the import worker: No such file or directory");
}

TEST_F(IsolatedImporterTest, ManyThreadsGetWhatOneThreadGetsAndNoWorkerOutlivesTheImporter) {
  const std::string good = write("box.stl", import_test::binaryStl(boxTriangles()));
  const std::string step = std::string(VARNEX_SAMPLES_DIR) + "/bracket.step";
  const std::string crash = write("c.crash-trigger", "x");
  const std::vector<std::string> files = {good, crash, step, good, step, crash, good, step};
  std::vector<Outcome> expected;
  for (const std::string& f : files) {
    // The crash outcome is written out by hand, because an import in this process does not go
    // through a worker that could crash.
    expected.push_back(f == crash ? Outcome{"crashed (signal 11)", {}, "none"}
                                  : outcomeOf(PartImporter::importFile(f)));
  }
  {
    // The importer lives only in this block, so its destructor has run before the check for
    // remaining children.
    IsolatedImporter importer(testSettings());
    constexpr int kThreads = 6;
    constexpr int kRounds = 3;
    std::vector<std::vector<Outcome>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // The thread number is captured by value since the loop changes it. Each thread appends only
      // to its own got[t], and the outer vector is sized beforehand, so no lock is needed.
      threads.emplace_back([&, t] {
        for (int r = 0; r < kRounds; ++r) {
          for (std::size_t i = 0; i < files.size(); ++i) {
            // Each thread starts at its own place in the list, so crashes in some workers overlap
            // good imports in others: thread 1 begins with the crash while thread 0 begins with
            // the box.
            got[t].push_back(outcomeOf(importer.importFile(files[(i + t) % files.size()])));
          }
        }
      });
    }
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
      for (std::size_t k = 0; k < got[t].size(); ++k) {
        // k counts through all rounds, and eight calls make a round, so the modulo finds the same
        // file as in the thread. For thread 5, k = 19 is round 2, i = 3, and both formulas give
        // file 0.
        EXPECT_EQ(got[t][k], expected[(k + t) % files.size()]) << "thread " << t << " call " << k;
      }
    }
    // At most six imports run at once, so there is never a need for more than six workers at rest.
    EXPECT_LE(importer.idleWorkers(), static_cast<std::size_t>(kThreads));
  }
  // Every worker, crashed or idle, has been reaped: this process has no child left.
  errno = 0;
  // With WNOHANG a running child would give 0 and an unreaped one its process id; only a process
  // without children gets -1 with ECHILD.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
