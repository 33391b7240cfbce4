// varnex_retrieval: leave-one-out retrieval figures of the signatures over a labelled folder tree,
// with invariance and cross-format checks and peer descriptors measured in the same run.
#include <unistd.h>
#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "bench/retrieval/D2Histogram.h"
#include "bench/retrieval/PartDescriber.h"
#include "bench/retrieval/PartMesh.h"
#include "bench/retrieval/RecordStore.h"
#include "bench/retrieval/RetrievalReport.h"
#include "bench/retrieval/metrics/RetrievalMetrics.h"
#include "tools/parts/SizeDistance.h"
#ifdef VARNEX_RETRIEVAL_ESF
#include "bench/retrieval/EsfHistogram.h"
#endif

namespace fs = std::filesystem;
using nlohmann::json;
using namespace varnex::retrieval;

namespace {

// Taken from the parts tool's own size distance, so that the "combined" distance uses the same
// weight by default.
constexpr double kPrecondWeight = varnex::cli::SizeDistance::kWeight;
constexpr double kInf = std::numeric_limits<double>::infinity();

// The choices of one run. The weights act when records are compared and not when they are made, so
// they are kept out of the record tag. What changes the content of a record has to go into tagOf.
struct Settings {
  std::string root;
  std::string out = "retrieval-out";
  std::string state;
  std::string ext = "wrl";
  std::string twinExt = "step";
  // hardware_concurrency may return 0 when the number is unknown, hence the lower limit of one.
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::size_t samples = 200;
  std::uint64_t seed = 1;
  bool esf = true;
  bool d2 = true;
  double sizeWeight = kPrecondWeight;  // of the "combined" distance
  // Factors on the L1 of each descriptor's block of the signature, in signature order (empty:
  // the plain L1), so that stored records can be re-weighted without describing them again.
  std::vector<double> familyWeights;
  PartDescriber::Options describe;
};

// One file found under the root. The label is a position in the list of class names that collect
// fills.
struct Part {
  std::string path;      // as found
  std::string relative;  // to the root, for keys and reports
  int label = 0;
};

// Changes ASCII letters only and does not depend on the locale, so the length stays the same. run
// relies on that when it cuts extensions off by their length.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return s;
}

// 64-bit FNV-1a: a part's seed depends on its name only, not on the order of the run.
std::uint64_t hashOf(const std::string& s) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

// Keys change when the file changes, so a stale record is never reused.
std::string keyOf(const std::string& variant, const Part& part, const std::string& tag) {
  // With an error code these calls do not throw. A file that has vanished still gets a key, and
  // its failure shows up when it is loaded.
  std::error_code ec;
  const auto size = fs::file_size(part.path, ec);
  const auto time = fs::last_write_time(part.path, ec).time_since_epoch().count();
  return variant + "|" + part.relative + "|" + std::to_string(size) + "|" + std::to_string(time) +
         "|" + tag;
}

// A fingerprint of this program and of the project's shared objects it has loaded, so that a
// rebuilt library (changed descriptors) never reuses records of the previous one.
std::string buildFingerprint() {
  // A set, because a library appears in the memory map once per mapped segment and must be hashed
  // once. Its sorted order also keeps the result independent of the order of the mappings.
  std::set<std::string> files = {"/proc/self/exe"};
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    const auto slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string file = line.substr(slash);
    const std::string name = fs::path(file).filename().string();
    if (name.find("Varnex") != std::string::npos || name.find("varnex") != std::string::npos)
      files.insert(file);
  }
  std::uint64_t h = 1469598103934665603ull;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> buffer(1 << 16);
    // The last block of a file is usually short: read then fails although bytes have arrived. The
    // count lets that block into the hash, and the test below ends the loop after it. A file that
    // cannot be opened adds nothing.
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
      for (std::streamsize i = 0; i < in.gcount(); ++i)
        h = (h ^ static_cast<unsigned char>(buffer[i])) * 1099511628211ull;
      if (!in) break;
    }
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

// What a record depends on besides the file.
std::string tagOf(const Settings& s) {
  // The weights are left out on purpose, so that a sweep over them finds its records again. A peer
  // that is switched off is written as "off", so turning it on later makes new records instead of
  // reusing ones without its values.
  return "build=" + buildFingerprint() + ",seed=" + std::to_string(s.seed) +
         ",unit=" + std::to_string(s.describe.vrmlUnit) +
         ",d2=" + (s.d2 ? std::to_string(s.describe.d2Pairs) : "off") +
         ",esf=" + (s.esf ? std::to_string(s.describe.esfPoints) : "off");
}

// Runs task(i) for i below n on threads workers, reporting progress on stderr.
void parallelFor(std::size_t n, unsigned threads, const std::string& what,
                 const std::function<void(std::size_t)>& task) {
  // Workers take the next free index from a shared counter, so a slow part does not hold up the
  // others and no index is handed out twice. The order of the calls is not fixed: task must write
  // to its own slot or lock. It must not throw either, since an exception that leaves a worker
  // thread ends the program.
  std::atomic<std::size_t> next{0}, done{0};
  std::mutex print;
  static const bool interactive = isatty(2) != 0;
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < n;) {
      task(i);
      const std::size_t d = ++done;
      // Progress on a terminal only: logs get the final count.
      if (d == n || (interactive && d % std::max<std::size_t>(1, n / 100) == 0)) {
        std::lock_guard lock(print);
        std::fprintf(stderr, "\r%s: %zu / %zu", what.c_str(), d, n);
        if (d == n) std::fputc('\n', stderr);
      }
    }
  };
  std::vector<std::thread> pool;
  // Starts one thread fewer than asked for, because the calling thread works as well. A count of 0
  // is treated as 1.
  for (unsigned t = 1; t < std::max(1u, threads); ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
}

// Finds the files with extension ext below each first-level folder of the root. With an empty
// class list it names the classes as it goes, and otherwise it uses the given names and skips
// other folders. The set has to be collected before the twins, so that both share the same labels.
std::vector<Part> collect(const Settings& s, std::vector<std::string>& classes,
                          const std::string& ext) {
  std::vector<fs::path> dirs;
  for (const auto& e : fs::directory_iterator(s.root))
    if (e.is_directory()) dirs.push_back(e.path());
  // Directory iteration has no fixed order, so folders and files are sorted. Labels and part
  // numbers, and with them the seeded choice of samples, then stay the same from run to run.
  std::sort(dirs.begin(), dirs.end());
  std::vector<Part> parts;
  const bool naming = classes.empty();
  for (std::size_t c = 0; c < dirs.size(); ++c) {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(dirs[c]))
      if (e.is_regular_file() && lower(e.path().extension().string()) == "." + ext)
        files.push_back(e.path());
    std::sort(files.begin(), files.end());
    // A folder without matching files gets no label, so the classes have no gaps: if b is empty
    // among a, b and c, then a is 0 and c is 1.
    if (naming && files.empty()) continue;
    int label = -1;
    const std::string name = dirs[c].filename().string();
    if (naming) {
      label = static_cast<int>(classes.size());
      classes.push_back(name);
    } else {
      const auto it = std::find(classes.begin(), classes.end(), name);
      if (it == classes.end()) continue;
      label = static_cast<int>(it - classes.begin());
    }
    for (const auto& f : files)
      parts.push_back({f.string(), f.lexically_relative(s.root).string(), label});
  }
  return parts;
}

// Takes its own copy to sort. 1, 2, 10 give 2, and 1, 2, 4, 10 give the mean of the middle two, 3.
// An empty list gives 0.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

double l1(const std::vector<double>& a, const std::vector<double>& b) {
  // Vectors that are missing or of different length count as infinitely far apart, so a record
  // without the descriptor cannot come out as a close match.
  if (a.size() != b.size() || a.empty()) return kInf;
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(a[i] - b[i]);
  return sum;
}

// The blocks of the concatenated signature, in its order: one per descriptor of the default file.
const char* const kFamilyEntries[] = {"SDD_2016", "SVLF_2016_pca", "ART3D_2015_surf_pca"};

// L1 between two concatenated signatures with the block of descriptor f (as long as that
// descriptor's entry in record sizes) multiplied by weights[f]; infinite when the blocks do not
// add up to the signature.
double weightedL1(const std::vector<double>& a, const std::vector<double>& b,
                  const PartRecord& sizes, const std::vector<double>& weights) {
  // Walks the signature block by block. With blocks of 2, 3 and 1 values whose differences sum to
  // 0.1, 0.2 and 0.3, weights 1 and 2 give 0.1 + 0.4 + 0.3 = 0.8, as a block without a weight
  // counts once.
  if (a.size() != b.size() || a.empty()) return kInf;
  std::size_t at = 0;
  double sum = 0;
  for (std::size_t f = 0; f < std::size(kFamilyEntries); ++f) {
    const auto* block = sizes.entry(kFamilyEntries[f]);
    if (!block || at + block->size() > a.size()) return kInf;
    double part = 0;
    for (std::size_t i = at; i < at + block->size(); ++i) part += std::abs(a[i] - b[i]);
    sum += (f < weights.size() ? weights[f] : 1.0) * part;
    at += block->size();
  }
  // Values left over after the last block mean that the layout is not the expected one, and
  // weights would then fall on the wrong values.
  return at == a.size() ? sum : kInf;
}

// The size term of the search distance (SizeDistance) between two records' size values.
double sizeTerm(const std::vector<double>* a, const std::vector<double>* b) {
  if (!a || !b || a->size() != b->size() || a->empty()) return kInf;
  // The values are narrowed to float because the shared distance function takes float vectors.
  const std::vector<float> fa(a->begin(), a->end()), fb(b->begin(), b->end());
  return varnex::cli::SizeDistance::meanLogRatio(fa, fb);
}

// Parts of identical geometry: the same signature and sizes, value for value.
bool sameGeometry(const PartRecord& x, const PartRecord& y) {
  const auto *a = x.entry("shconcat_signature"), *b = y.entry("shconcat_signature");
  const auto *pa = x.entry("shconcat_precond"), *pb = y.entry("shconcat_precond");
  // Records that lack one of the four entries are not the same, even if both lack it.
  return a && b && pa && pb && *a == *b && *pa == *pb;
}

// A distance between a query record and a set record.
struct Measure {
  // The name is also a key: it labels the results, and run looks for "shape" and "combined" by
  // name.
  std::string name;
  std::string description;
  std::function<double(const PartRecord& query, const PartRecord& item, bool mirrored)> distance;
};

// Builds the list of distances for this run, with shape and combined always in it. The functions
// hold copies of the settings they use, so they do not depend on s living on. They only read the
// records, which lets many threads call them at once.
std::vector<Measure> measures(const Settings& s) {
  auto signature = [](const PartRecord& r, bool mirrored) {
    // For a mirrored copy the query's mirror signature is compared with the plain signature of the
    // set part. The items themselves are always read by their plain entry.
    return r.entry(mirrored ? "shconcat_signature_mirror" : "shconcat_signature");
  };
  auto shape = [=](const std::vector<double>& a, const std::vector<double>& b,
                   const PartRecord& p) {
    return s.familyWeights.empty() ? l1(a, b) : weightedL1(a, b, p, s.familyWeights);
  };
  // The weights are written into the description, so that reports of a sweep can be told apart.
  // Weights 1 and 2 give " (descriptor blocks x 1, 2)", and no weights leave the text empty.
  std::string weighted;
  for (std::size_t f = 0; f < s.familyWeights.size(); ++f) {
    char text[64];
    std::snprintf(text, sizeof text, "%s%g", f ? ", " : " (descriptor blocks x ",
                  s.familyWeights[f]);
    weighted += text;
  }
  if (!weighted.empty()) weighted += ")";
  std::vector<Measure> m;
  m.push_back({"shape", "shconcat_signature L1" + weighted + " (shape only)",
               [=](const PartRecord& q, const PartRecord& p, bool mirrored) {
                 const auto* a = signature(q, mirrored);
                 const auto* b = p.entry("shconcat_signature");
                 return a && b ? shape(*a, *b, p) : kInf;
               }});
  char weight[32];
  std::snprintf(weight, sizeof weight, "%g", s.sizeWeight);
  m.push_back({"combined",
               "shconcat_signature L1" + weighted + " + " + weight +
                   " x weighted mean |ln ratio| of e1 (half), e2, e3, area / e1, volume / e1 "
                   "(shconcat_precond)",
               [=](const PartRecord& q, const PartRecord& p, bool mirrored) {
                 const auto* a = signature(q, mirrored);
                 const auto* b = p.entry("shconcat_signature");
                 if (!a || !b) return kInf;
                 // A missing size entry makes the size term infinite, and the sum with it, when
                 // the weight is above zero.
                 return shape(*a, *b, p) + s.sizeWeight * sizeTerm(q.entry("shconcat_precond"),
                                                                   p.entry("shconcat_precond"));
               }});
  if (s.d2)
    m.push_back({"d2", "D2 histogram (64 bins, 10^6 pairs) L1",
                 [](const PartRecord& q, const PartRecord& p, bool) { return l1(q.d2, p.d2); }});
#ifdef VARNEX_RETRIEVAL_ESF
  if (s.esf)
    m.push_back({"esf", "PCL ESF (640 values, 20,000 surface points) chi-square",
                 [](const PartRecord& q, const PartRecord& p, bool) {
                   if (q.esf.empty() || q.esf.size() != p.esf.size()) return kInf;
                   return EsfHistogram::chiSquare(q.esf, p.esf);
                 }});
#endif
  return m;
}

// A uniformly random rotation (Shoemake's quaternion method), row-major.
std::array<double, 9> randomRotation(std::mt19937_64& random) {
  // Built from the generator's raw bits, because the standard distributions may give different
  // numbers with another library.
  auto u = [&] { return static_cast<double>(random() >> 11) * 0x1.0p-53; };
  const double u1 = u(), u2 = 2 * M_PI * u(), u3 = 2 * M_PI * u();
  const double a = std::sqrt(1 - u1), b = std::sqrt(u1);
  const double x = a * std::sin(u2), y = a * std::cos(u2), z = b * std::sin(u3),
               w = b * std::cos(u3);
  return {1 - 2 * (y * y + z * z), 2 * (x * y - z * w),     2 * (x * z + y * w),
          2 * (x * y + z * w),     1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
          2 * (x * z - y * w),     2 * (y * z + x * w),     1 - 2 * (x * x + y * y)};
}

// The altered copies of the invariance check.
const std::vector<std::string> kCopies = {"moved", "subdivided", "mirrored", "translated"};

// Makes one altered copy. "moved" takes its numbers from seed in a fixed order: three for the
// rotation, one for the scale, three for the shift. The other kinds do not use the seed. Another
// draw in between would change the copies while the stored records keep their keys.
PartMesh alteredCopy(const PartMesh& mesh, const std::string& kind, std::uint64_t seed) {
  PartMesh copy = kind == "subdivided" ? mesh.subdivided() : mesh;
  if (kind == "moved") {
    std::mt19937_64 random(seed);
    auto u = [&] { return static_cast<double>(random() >> 11) * 0x1.0p-53; };
    std::array<double, 9> m = randomRotation(random);
    // The factor lies between 0.5 and 2, so a moved copy differs in size as well as in place.
    const double scale = 0.5 + 1.5 * u();
    for (double& v : m) v *= scale;
    // The shift grows with the part: a diagonal of 50 allows up to 500 either way along an axis.
    // The lower limit of 1 still moves very small parts by a clear distance.
    const double reach = 10 * std::max(mesh.diagonal(), 1.0);
    copy.transform(m, {reach * (2 * u() - 1), reach * (2 * u() - 1), reach * (2 * u() - 1)});
  } else if (kind == "mirrored") {
    // Negating x alone has determinant -1, so transform also reverses the winding.
    copy.transform({-1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0});
  } else if (kind == "translated") {
    copy.transform({1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0});
  }
  return copy;
}

// Deterministic choice of k of n indices (a seeded partial Fisher-Yates), sorted.
std::vector<std::size_t> sample(std::size_t n, std::size_t k, std::uint64_t seed) {
  std::vector<std::size_t> all(n);
  for (std::size_t i = 0; i < n; ++i) all[i] = i;
  std::mt19937_64 random(seed);
  k = std::min(k, n);
  for (std::size_t i = 0; i < k; ++i) {
    // Step i swaps in one of the entries from i on, so none is chosen twice. For k = 2 of n = 5,
    // the first step draws from five entries and the second from the four left. With n = 0 the
    // loop does not run, so there is no division by zero.
    const std::size_t j = i + static_cast<std::size_t>(random() % (n - i));
    std::swap(all[i], all[j]);
  }
  all.resize(k);
  std::sort(all.begin(), all.end());
  return all;
}

// These short names are the ones the report reads for its micro and macro columns.
json summaryJson(const Summary& s) {
  return {{"nn", s.nn}, {"ft", s.ft}, {"st", s.st}, {"dcg", s.dcg}, {"map", s.map}};
}

// Runs the whole evaluation: describe the set, measure retrieval, query altered copies, query
// twins, then write the results. The later steps all use the records of the first one. Gives 1
// when the set has no file and 0 otherwise, even if some parts failed.
int run(const Settings& s) {
  const auto wallStart = std::chrono::steady_clock::now();
  std::vector<std::string> classes;
  std::vector<Part> parts = collect(s, classes, s.ext);
  if (parts.empty()) {
    std::cerr << "varnex_retrieval: no ." << s.ext << " file under " << s.root << "\n";
    return 1;
  }
  std::vector<Part> twins;
  if (!s.twinExt.empty()) twins = collect(s, classes, s.twinExt);
  const std::string tag = tagOf(s);
  // The suffix starts with the separator and ends every key made by keyOf with this tag, so the
  // store keeps exactly the records of this build and these settings.
  RecordStore store(s.state, "|" + tag);
  std::fprintf(stderr, "%zu parts in %zu classes, %zu .%s twins, %zu records of this build\n",
               parts.size(), classes.size(), twins.size(), s.twinExt.c_str(), store.loaded());
  PartDescriber::Options options = s.describe;
  // The two switches are set on Settings from the command line and copied here. The peers that are
  // computed then agree with the tag and with the list of distances.
  options.d2 = s.d2;
  options.esf = s.esf;

  // 1. Every part of the set.
  std::vector<PartRecord> records(parts.size());
  parallelFor(parts.size(), s.threads, "set", [&](std::size_t i) {
    const std::string key = keyOf("set", parts[i], tag);
    // A record from an earlier run saves both the import and the description. Each call writes to
    // its own element of records, which therefore needs no lock.
    if (auto found = store.find(key)) {
      records[i] = std::move(*found);
      return;
    }
    PartRecord r;
    PartMesh mesh;
    if (PartDescriber::load(parts[i].path, options, mesh, r))
      PartDescriber::describe(mesh, options, s.seed ^ hashOf(parts[i].relative), r);
    // Failed parts are stored too, with their error, so they are not imported again until the file
    // or the tag changes.
    store.add(key, r);
    records[i] = std::move(r);
  });

  // Items: the parts described; failures are reported and left out.
  std::vector<std::size_t> items;
  json failures = json::array();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (records[i].ok())
      items.push_back(i);
    else
      failures.push_back({{"file", parts[i].relative}, {"error", records[i].error}});
  }
  // From here on a number below n is an item, not a part. If part 1 of three failed, items is {0,
  // 2}, and item 1 is part 2. Labels follow the items, and records and parts are reached through
  // items[].
  std::vector<int> labels;
  for (std::size_t i : items) labels.push_back(parts[i].label);
  const std::size_t n = items.size();

  json out;
  out["set"] = {{"root", s.root},
                {"extension", s.ext},
                {"vrml_unit_mm", s.describe.vrmlUnit},
                {"classes", classes.size()},
                {"parts", parts.size()},
                {"described", n},
                {"failures", failures},
                {"seed", s.seed},
                {"threads", s.threads}};

  // 2. Leave-one-out retrieval, one distance after the other.
  const std::vector<Measure> ms = measures(s);
  json retrieval = json::array();
  for (const Measure& m : ms) {
    // Row a holds the distances from query a to every item. Both halves are computed, so a
    // distance need not be symmetric. The matrix grows with the square of the set, 200 MB for
    // 5,000 items, which is why there is just one at a time.
    std::vector<double> matrix(n * n);
    parallelFor(n, s.threads, "distances " + m.name, [&](std::size_t a) {
      for (std::size_t b = 0; b < n; ++b)
        matrix[a * n + b] = a == b ? 0 : m.distance(records[items[a]], records[items[b]], false);
    });
    const Evaluation e = RetrievalMetrics::evaluate(matrix, labels, s.threads);
    json perClass = json::object();
    for (std::size_t c = 0; c < classes.size() && c < e.classNN.size(); ++c)
      perClass[classes[c]] = e.classNN[c];
    json confusions = json::array();
    // Up to 15 pairs go into the results, of which the report prints the first eight.
    for (std::size_t k = 0; k < e.confusions.size() && k < 15; ++k)
      confusions.push_back({{"from", classes[e.confusions[k].from]},
                            {"to", classes[e.confusions[k].to]},
                            {"count", e.confusions[k].count}});
    retrieval.push_back({{"measure", m.name},
                         {"description", m.description},
                         {"micro", summaryJson(e.micro)},
                         {"macro", summaryJson(e.macro)},
                         {"class_nn", perClass},
                         {"confusions", confusions},
                         {"precision_at_recall", e.precision}});
  }
  out["retrieval"] = retrieval;

  // 3. Invariance: altered copies of sampled parts against the whole set.
  const std::vector<std::size_t> picked = sample(n, s.samples, s.seed);
  // One map per sampled part, from kind to record. A kind that is absent means that its copy could
  // not be made, and the loops below skip it.
  std::vector<std::map<std::string, PartRecord>> copies(picked.size());
  parallelFor(picked.size(), s.threads, "invariance", [&](std::size_t k) {
    const Part& part = parts[items[picked[k]]];
    std::map<std::string, std::string> keys;
    for (const auto& kind : kCopies) {
      keys[kind] = keyOf(kind, part, tag);
      if (auto found = store.find(keys[kind])) copies[k][kind] = std::move(*found);
    }
    // The original is imported only if at least one of its copies is not in the store.
    if (copies[k].size() == kCopies.size()) return;
    PartRecord loaded;
    PartMesh mesh;
    if (!PartDescriber::load(part.path, options, mesh, loaded)) return;
    // Derived from the part's name and then from the kind, so a copy comes out the same whichever
    // parts were sampled and whichever thread made it.
    const std::uint64_t seed = s.seed ^ hashOf(part.relative);
    for (const auto& kind : kCopies) {
      if (copies[k].count(kind)) continue;
      PartRecord r;
      PartDescriber::Options copyOptions = options;
      // The translation check looks at the signature alone.
      if (kind == "translated") copyOptions.d2 = copyOptions.esf = false;
      // The peers sample the copy afresh: with the original's points they would only show
      // their own determinism.
      PartDescriber::describe(alteredCopy(mesh, kind, seed ^ hashOf(kind)), copyOptions,
                              seed ^ hashOf("sampling " + kind), r);
      store.add(keys[kind], r);
      copies[k][kind] = std::move(r);
    }
  });
  // Two set parts count as the same geometry when their search distance is no more than a
  // re-tessellation moves a part: the largest search distance of a subdivided copy to its original.
  // A query whose nearest is such a part of its original (the same surface tessellated otherwise, a
  // colour variant) has found the original's shape, though the strict rules (a hit, or a tie with
  // a part of value-for-value identical signature) do not count it. Reported apart, with every
  // miss listed.
  const Measure* search = nullptr;
  for (const Measure& m : ms)
    if (m.name == "combined") search = &m;
  // Stays 0 when no subdivided copy was described, and then only parts at search distance 0 count
  // as the same shape.
  double retessellation = 0;
  for (std::size_t k = 0; k < picked.size() && search; ++k) {
    const auto it = copies[k].find("subdivided");
    if (it != copies[k].end() && it->second.ok())
      retessellation =
          std::max(retessellation, search->distance(it->second, records[items[picked[k]]], false));
  }
  auto sameShapeAs = [&](std::size_t a, std::size_t b) {
    // Takes item numbers. The test uses the "combined" distance whichever distance is being
    // reported, so the figure means the same for all of them.
    return search &&
           search->distance(records[items[a]], records[items[b]], false) <= retessellation;
  };
  auto listsMisses = [](const Measure& m) { return m.name == "shape" || m.name == "combined"; };
  json invariance = json::object();
  invariance["samples"] = picked.size();
  invariance["same_geometry_distance"] = retessellation;
  for (const auto& kind : {"moved", "subdivided", "mirrored"}) {
    json byMeasure = json::object();
    // Tells the distance functions to read the mirror signature of the query. The D2 and ESF
    // distances do not use it.
    const bool mirrored = std::string(kind) == "mirrored";
    for (const Measure& m : ms) {
      int hits = 0, ties = 0, identicalTies = 0, sameShape = 0, queried = 0;
      std::vector<double> toOriginal;
      json misses = json::array();
      for (std::size_t k = 0; k < picked.size(); ++k) {
        const auto it = copies[k].find(kind);
        if (it == copies[k].end() || !it->second.ok()) continue;
        ++queried;
        const double own = m.distance(it->second, records[items[picked[k]]], mirrored);
        double nearestOther = kInf;
        // n stands for "none found", which happens when no other part lies at a finite distance.
        // It has to be tested before it is used as an index.
        std::size_t nearest = n;
        bool nearestIdentical = true;  // every other part at the nearest distance is a duplicate
        for (std::size_t b = 0; b < n; ++b) {
          if (b == picked[k]) continue;
          const double d = m.distance(it->second, records[items[b]], mirrored);
          // A nearer part starts the test for duplicates afresh, and one at the same distance must
          // pass it as well. Distances 0.4, 0.2 and 0.2 leave the answer to the last two, and a
          // single one that is not a duplicate makes it false.
          if (d < nearestOther) {
            nearestOther = d;
            nearest = b;
            nearestIdentical = sameGeometry(records[items[b]], records[items[picked[k]]]);
          } else if (d == nearestOther) {
            nearestIdentical =
                nearestIdentical && sameGeometry(records[items[b]], records[items[picked[k]]]);
          }
        }
        toOriginal.push_back(own);
        if (own < nearestOther) {
          ++hits;
          continue;
        }
        // The comparison is exact: a duplicate in the set has the same values and so gives the
        // same distance to the last bit. A tie with some other part is not accepted and goes on to
        // the shape test.
        if (own == nearestOther) {
          ++ties;
          if (nearestIdentical) {
            ++identicalTies;
            continue;
          }
        }
        const bool shapeFound = nearest < n && sameShapeAs(nearest, picked[k]);
        sameShape += shapeFound;
        if (listsMisses(m) && nearest < n)
          misses.push_back(
              {{"file", parts[items[picked[k]]].relative},
               {"distance_to_original", own},
               {"nearest", parts[items[nearest]].relative},
               {"nearest_distance", nearestOther},
               {"nearest_to_original",
                search ? search->distance(records[items[nearest]], records[items[picked[k]]], false)
                       : kInf},
               {"same_geometry", shapeFound}});
      }
      // A query adds to at most one of hits, identicalTies and sameShape, so they can be summed.
      // With 10 queries, 7 hits, 1 identical tie and 1 same shape, the figures are 0.7, 0.8 and
      // 0.9. The ties figure holds all ties, identical or not.
      json v = {{"queried", queried},
                {"hit", queried ? static_cast<double>(hits) / queried : 0.0},
                {"ties", ties},
                {"hit_or_identical_tie",
                 queried ? static_cast<double>(hits + identicalTies) / queried : 0.0},
                {"hit_tie_or_same_geometry",
                 queried ? static_cast<double>(hits + identicalTies + sameShape) / queried : 0.0},
                {"median_distance_to_original", median(toOriginal)}};
      if (listsMisses(m)) v["misses"] = misses;
      byMeasure[m.name] = v;
    }
    invariance[kind] = byMeasure;
  }
  // The largest relative change of a signature value under a translation by 1 unit, entry by
  // entry. Values below 1e-3 of their entry's largest magnitude are left out of the relative
  // figure (the library prints six significant digits, so such values move by whole digits).
  struct Change {
    double relative = 0, absolute = 0;
    std::string relativeAt, absoluteAt;
    std::size_t compared = 0, changed = 0;
  };
  std::map<std::string, Change> changes;
  std::vector<double> signatureShift;  // shconcat_signature L1 between the two
  for (std::size_t k = 0; k < picked.size(); ++k) {
    const auto it = copies[k].find("translated");
    if (it == copies[k].end() || !it->second.ok()) continue;
    const PartRecord& original = records[items[picked[k]]];
    const std::string& where = parts[items[picked[k]]].relative;
    // Both records are ok, and describe sets an error when this entry is missing, so the pointers
    // are used without a test.
    signatureShift.push_back(
        l1(*original.entry("shconcat_signature"), *it->second.entry("shconcat_signature")));
    for (const auto& [name, values] : original.entries) {
      if (name == "_TriangleCount") continue;
      const auto* moved = it->second.entry(name);
      // Entries can be compared value by value only when they have the same length.
      if (!moved || moved->size() != values.size()) continue;
      Change& c = changes[name];
      double largest = 0;
      for (double v : values) largest = std::max(largest, std::abs(v));
      for (std::size_t v = 0; v < values.size(); ++v) {
        const double change = std::abs((*moved)[v] - values[v]);
        ++c.compared;
        c.changed += change > 0;
        char text[96];
        std::snprintf(text, sizeof text, "[%zu]: %g -> %g", v, values[v], (*moved)[v]);
        if (change > c.absolute) c.absolute = change, c.absoluteAt = where + text;
        // Such values still count as compared and changed and for the absolute figure. If the
        // largest value is 500, those below 0.5 are left out here. An entry of zeros passes the
        // first test, so the second is needed to avoid a division by zero.
        if (std::abs(values[v]) < 1e-3 * largest || values[v] == 0) continue;
        if (change / std::abs(values[v]) > c.relative)
          c.relative = change / std::abs(values[v]), c.relativeAt = where + text;
      }
    }
  }
  json translation = json::object();
  double worst = 0;
  for (const auto& [name, c] : changes) {
    worst = std::max(worst, c.relative);
    translation["entries"][name] = {
        {"largest_relative_change", c.relative}, {"relative_at", c.relativeAt},
        {"largest_absolute_change", c.absolute}, {"absolute_at", c.absoluteAt},
        {"values_compared", c.compared},         {"values_changed", c.changed}};
  }
  // Sorted so that the last value is the largest one, which is read below.
  std::sort(signatureShift.begin(), signatureShift.end());
  translation["largest_relative_change"] = worst;
  translation["median_signature_l1"] = median(signatureShift);
  translation["largest_signature_l1"] = signatureShift.empty() ? 0 : signatureShift.back();
  invariance["translation"] = translation;
  out["invariance"] = invariance;

  // 4. Cross-format: each twin (the same part in the other format) queried against the set.
  if (!twins.empty()) {
    std::map<std::string, std::size_t> itemOf;  // set file without extension -> item
    for (std::size_t a = 0; a < n; ++a) {
      const std::string& rel = parts[items[a]].relative;
      // Cuts off the extension and its dot: "bolt/a1.wrl" has 11 characters, and 11 - 3 - 1 leaves
      // "bolt/a1". The twin "bolt/a1.step" is cut to the same text, so the two must lie in the
      // same folder under the same name.
      itemOf[rel.substr(0, rel.size() - s.ext.size() - 1)] = a;
    }
    std::vector<std::pair<std::size_t, std::size_t>> pairs;  // twin, item
    for (std::size_t t = 0; t < twins.size(); ++t) {
      const std::string& rel = twins[t].relative;
      const auto it = itemOf.find(rel.substr(0, rel.size() - s.twinExt.size() - 1));
      // Twins without a described part in the set are left out, since there would be no right
      // answer to look for.
      if (it != itemOf.end()) pairs.emplace_back(t, it->second);
    }
    std::vector<PartRecord> twinRecords(pairs.size());
    parallelFor(pairs.size(), s.threads, "cross-format", [&](std::size_t k) {
      const Part& twin = twins[pairs[k].first];
      // The word "twin" keeps these records apart from those of the set in the shared store.
      const std::string key = keyOf("twin", twin, tag);
      if (auto found = store.find(key)) {
        twinRecords[k] = std::move(*found);
        return;
      }
      PartRecord r;
      PartMesh mesh;
      if (PartDescriber::load(twin.path, options, mesh, r))
        PartDescriber::describe(mesh, options, s.seed ^ hashOf(twin.relative), r);
      store.add(key, r);
      twinRecords[k] = std::move(r);
    });
    auto identical = [&](std::size_t a, std::size_t b) {
      return sameGeometry(records[items[a]], records[items[b]]);
    };
    json cross = json::object();
    std::size_t described = 0;
    for (const auto& r : twinRecords) described += r.ok();
    cross["pairs"] = pairs.size();
    cross["described"] = described;
    json byMeasure = json::object();
    for (const Measure& m : ms) {
      // -1 means that the twin was not described, 0 a miss and 1 a hit. Elements of type int can
      // be written by several threads at once, which the packed bits of a vector of bool would not
      // allow.
      std::vector<int> hit(pairs.size(), -1);
      std::vector<std::size_t> nearest(pairs.size(), n);
      std::vector<double> nearestDistance(pairs.size(), kInf), own(pairs.size(), kInf);
      parallelFor(pairs.size(), s.threads, "cross-format " + m.name, [&](std::size_t k) {
        if (!twinRecords[k].ok()) return;
        std::size_t best = n;
        double bestDistance = kInf;
        for (std::size_t b = 0; b < n; ++b) {
          const double d = m.distance(twinRecords[k], records[items[b]], false);
          if (d < bestDistance) bestDistance = d, best = b;
        }
        // Among parts at the same distance the first one wins. Accepting an identical part keeps
        // the result from depending on which of two duplicates comes first.
        hit[k] = best < n && (best == pairs[k].second || identical(best, pairs[k].second));
        nearest[k] = best;
        nearestDistance[k] = bestDistance;
        own[k] = m.distance(twinRecords[k], records[items[pairs[k].second]], false);
      });
      int hits = 0, sameShape = 0, queried = 0;
      json someMisses = json::array(), misses = json::array();
      for (std::size_t k = 0; k < pairs.size(); ++k) {
        if (hit[k] < 0) continue;
        ++queried;
        hits += hit[k];
        // Leaves the misses that have a nearest part, which may still be the same shape in another
        // tessellation.
        if (hit[k] || nearest[k] >= n) continue;
        const bool shapeFound = sameShapeAs(nearest[k], pairs[k].second);
        sameShape += shapeFound;
        // A few names are kept for each distance, while the full list with distances is made for
        // shape and combined only.
        if (someMisses.size() < 5) someMisses.push_back(twins[pairs[k].first].relative);
        if (listsMisses(m))
          misses.push_back(
              {{"file", twins[pairs[k].first].relative},
               {"distance_to_own", own[k]},
               {"nearest", parts[items[nearest[k]]].relative},
               {"nearest_distance", nearestDistance[k]},
               {"nearest_to_own", search ? search->distance(records[items[nearest[k]]],
                                                            records[items[pairs[k].second]], false)
                                         : kInf},
               {"same_geometry", shapeFound}});
      }
      json v = {
          {"queried", queried},
          {"hit", queried ? static_cast<double>(hits) / queried : 0.0},
          {"hit_or_same_geometry", queried ? static_cast<double>(hits + sameShape) / queried : 0.0},
          {"some_misses", someMisses}};
      if (listsMisses(m)) v["misses"] = misses;
      byMeasure[m.name] = v;
    }
    cross["measures"] = byMeasure;
    json twinFailures = json::array();
    for (std::size_t k = 0; k < pairs.size(); ++k)
      if (!twinRecords[k].ok())
        twinFailures.push_back(
            {{"file", twins[pairs[k].first].relative}, {"error", twinRecords[k].error}});
    cross["failures"] = twinFailures;
    std::vector<double> twinImport, twinTriangles;
    for (const auto& r : twinRecords)
      if (r.ok()) twinImport.push_back(r.importSeconds), twinTriangles.push_back(r.triangles);
    cross["median_import_ms"] = 1e3 * median(twinImport);
    cross["median_triangles"] = median(twinTriangles);
    out["cross_format"] = cross;
  }

  // 5. Time per part (each part on one core; figures of records made in earlier runs included).
  std::vector<double> importTimes, signatureTimes, d2Times, esfTimes, triangles;
  // Failed parts are left out here as well. The times are stored in seconds, hence the factor 1e3
  // for the results in milliseconds.
  for (std::size_t i : items) {
    importTimes.push_back(records[i].importSeconds);
    signatureTimes.push_back(records[i].signatureSeconds);
    d2Times.push_back(records[i].d2Seconds);
    esfTimes.push_back(records[i].esfSeconds);
    triangles.push_back(static_cast<double>(records[i].triangles));
  }
  out["time"] = {
      {"median_import_ms", 1e3 * median(importTimes)},
      {"median_signature_ms", 1e3 * median(signatureTimes)},
      {"median_d2_ms", 1e3 * median(d2Times)},
      {"median_esf_ms", 1e3 * median(esfTimes)},
      {"median_triangles", median(triangles)},
      {"records_reused", store.reused()},
      {"wall_s",
       std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count()}};

  fs::create_directories(s.out);
  // JSON has no infinity, so an infinite distance is written to this file as null. The report is
  // made from the object in memory, where the number is still intact; read back from the file, a
  // null would make its get<double>() throw.
  std::ofstream(fs::path(s.out) / "results.json") << out.dump(2) << '\n';
  std::ofstream(fs::path(s.out) / "results.md") << RetrievalReport::markdown(out);
  std::ofstream(fs::path(s.out) / "precision-recall.dat") << RetrievalReport::precisionRecall(out);
  std::cout << RetrievalReport::markdown(out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  // Replaces the default of 1 in Options. It is set before parsing, so that --vrml-unit can still
  // override it.
  s.describe.vrmlUnit = 2.54;
  CLI::App app{"Leave-one-out retrieval figures of part signatures over a labelled folder tree"};
  app.add_option("root", s.root, "folder whose first-level folders are the class labels")
      ->required()
      ->check(CLI::ExistingDirectory);
  app.add_option("--out", s.out, "folder for results.md, results.json, precision-recall.dat");
  app.add_option("--state", s.state,
                 "record file: records are reused from it and appended to it (restartable)");
  app.add_option("--ext", s.ext, "extension of the set's files");
  app.add_option("--twin-ext", s.twinExt,
                 "extension of the same parts in another format, for the cross-format check "
                 "(empty: none)");
  app.add_option("-j,--threads", s.threads, "worker threads (one part per thread at a time)");
  app.add_option("--samples", s.samples, "parts of the invariance check");
  app.add_option("--seed", s.seed, "seed of every random choice");
  app.add_option("--vrml-unit", s.describe.vrmlUnit, "millimetres per VRML unit");
  app.add_option("--d2-pairs", s.describe.d2Pairs, "point pairs of the D2 histogram");
  app.add_option("--esf-points", s.describe.esfPoints, "surface points of the ESF cloud");
  app.add_option("--size-weight", s.sizeWeight,
                 "weight of the size term in the \"combined\" distance (records are reused: "
                 "a sweep recomputes only the distances)")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--family-weights", s.familyWeights,
                 "factors on the L1 of the SDD, SVLF and ART3D blocks of the signature, e.g. "
                 "1,2,1 (records are reused: a sweep recomputes only the distances)")
      ->delimiter(',')
      ->check(CLI::NonNegativeNumber);
  bool noEsf = false, noD2 = false;
  app.add_flag("--no-esf", noEsf, "leave out the ESF peer");
  app.add_flag("--no-d2", noD2, "leave out the D2 peer");
  // Returns from main by itself after --help or a wrong argument, so the lines below see valid
  // settings only.
  CLI11_PARSE(app, argc, argv);
  // File extensions are compared in lower case, so "--ext WRL" has to become "wrl" to match
  // anything.
  s.ext = lower(s.ext);
  s.twinExt = lower(s.twinExt);
  // Without PCL the peer is off even if it was not declined, and the record tag then says so too.
  s.esf = !noEsf && PartDescriber::hasEsf();
  s.d2 = !noD2;
  try {
    // Catches what is thrown on this thread, such as a record file that cannot be written or a
    // folder that cannot be read.
    return run(s);
  } catch (const std::exception& e) {
    std::cerr << "varnex_retrieval: " << e.what() << "\n";
    return 1;
  }
}
