// STEP and IGES reads share Open CASCADE's process-wide reader state; tessellation runs beside
// other threads' reads. Many threads importing different files at once must give exactly what a
// lone thread gives: the same triangles to the bit, the same warnings and the same failure
// reasons (a reason is collected per thread, never from a neighbour's read).

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ImportTestSupport.h"
#include "tools/import/PartImporter.h"

namespace {

using import_test::TempDirTest;
using import_test::trianglesOf;

struct Outcome {
  std::string error;
  std::vector<std::string> warnings;
  std::vector<float> corners;  // every triangle's corners, in the importer's order

  bool operator==(const Outcome&) const = default;
};

Outcome importOutcome(const std::string& path, const ImportOptions& options) {
  ImportResult r = PartImporter::importFile(path, options);
  Outcome o{r.error, r.warnings, {}};
  if (r.rep != nullptr) {
    for (const auto& t : trianglesOf(r.rep.get()).corners)
      o.corners.insert(o.corners.end(), t.begin(), t.end());
  }
  return o;
}

struct Job {
  std::string path;
  ImportOptions options;
};

using OcctThreads = TempDirTest;

TEST_F(OcctThreads, ManyThreadsGiveWhatOneThreadGives) {
  const std::string samples = VARNEX_SAMPLES_DIR;
  const ImportOptions coarse{};
  const ImportOptions fine{0.005, 0.1};  // heavier tessellation, to overlap other threads' reads
  const std::string badStep =
      write("bad.step", "ISO-10303-21;\nHEADER;\nFILE_NAME(;\nENDSEC;\nDATA;\n#1=FOO(#2;\n");
  const std::string badIges =
      write("bad.igs", std::string(72, ' ') + "S0000001\n" + std::string(72, 'x') + "G0000001\n");
  const std::vector<Job> jobs = {
      {samples + "/bracket.step", coarse}, {samples + "/bracket-mirror.step", fine},
      {samples + "/flange.step", fine},    {samples + "/flange.igs", coarse},
      {samples + "/flange.igs", fine},     {badStep, coarse},
      {samples + "/bracket.step", fine},   {badIges, coarse},
      {samples + "/flange.step", coarse},
  };

  std::vector<Outcome> expected;
  for (const Job& job : jobs) expected.push_back(importOutcome(job.path, job.options));
  // The table holds what it is meant to: good reads with triangles, bad ones with a reason.
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    const bool bad = jobs[j].path == badStep || jobs[j].path == badIges;
    EXPECT_EQ(expected[j].error.empty(), !bad) << jobs[j].path << ": " << expected[j].error;
    EXPECT_EQ(expected[j].corners.empty(), bad) << jobs[j].path;
  }
  ASSERT_NE(expected[5].error.find("could not be parsed: "), std::string::npos)
      << expected[5].error;

  constexpr int kThreads = 12;
  constexpr int kRounds = 4;
  std::vector<std::vector<std::size_t>> wrong(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      // Each thread walks the table from its own place, so different files meet each round.
      for (int round = 0; round < kRounds; ++round) {
        for (std::size_t i = 0; i < jobs.size(); ++i) {
          const std::size_t j = (i + static_cast<std::size_t>(t) * 5 + round) % jobs.size();
          if (!(importOutcome(jobs[j].path, jobs[j].options) == expected[j])) wrong[t].push_back(j);
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    for (const std::size_t j : wrong[t]) {
      ADD_FAILURE() << "thread " << t << " got another outcome for " << jobs[j].path;
    }
  }
}

}  // namespace
