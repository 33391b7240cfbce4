/*
 * Sorts the parts of an index into byte-identical files, same geometry, near variants and mirror
 * pairs. Paths alone decide the first kind: one part id with several paths is a set of copies. The
 * other three come from a finder that answers in row numbers, so the rows are put in path order
 * before it is built and must keep that order until the last group is written. Group numbers run
 * on through the four sections, so the order of filling them shows in the result.
 */
#include "tools/api/DuplicateGrouping.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>

#include "tools/parts/IndexStore.h"
#include "tools/parts/SizeDistance.h"
#include "tools/parts/WorkerPool.h"

namespace varnex::cli {
namespace {

using Member = DuplicateMember;
using Group = DuplicateGroup;
using Section = DuplicateSection;

// Puts the rows in the byte order of their first paths (rows without a path last, by id), so
// that which member comes first, the groups' order and the mirror pair kept do not depend on
// the order the parts were stored in: parallel or concurrent indexers store them in the order
// they finish.
void orderByFirstPath(IndexVectors& v,
                      const std::map<std::int64_t, std::vector<std::string>>& pathsOf) {
  const std::size_t rows = v.ids.size();
  std::vector<std::size_t> order(rows);
  for (std::size_t r = 0; r < rows; ++r) order[r] = r;
  auto firstPath = [&](std::size_t r) -> const std::string* {
    auto it = pathsOf.find(v.ids[r]);
    return it == pathsOf.end() || it->second.empty() ? nullptr : &it->second.front();
  };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    const std::string* px = firstPath(x);
    const std::string* py = firstPath(y);
    if (px && py && *px != *py) return *px < *py;
    if ((px == nullptr) != (py == nullptr)) return py == nullptr;
    return v.ids[x] < v.ids[y];
  });
  auto permute = [&](auto& values, std::size_t width) {
    // An array that does not hold width values for each row, an empty one for example, is left
    // alone, as the copy below would read past its end.
    if (values.size() != rows * width || width == 0) return;
    std::remove_reference_t<decltype(values)> out(values.size());
    for (std::size_t r = 0; r < rows; ++r) {
      // order[r] is the old row and r the new one: with width 3 and order[0] = 2, values 6 to 8
      // move to places 0 to 2.
      std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(order[r] * width), width,
                  out.begin() + static_cast<std::ptrdiff_t>(r * width));
    }
    values = std::move(out);
  };
  permute(v.ids, 1);
  permute(v.values, v.dimension);
  permute(v.preconditions, v.preconditionDimension);
  permute(v.mirrors, v.dimension);
  permute(v.hasMirror, 1);
}

}  // namespace

// Each failing return comes before the first warning is added, so on false the caller's sections
// and warnings are as they were.
bool DuplicateGrouping::find(const std::string& database, const DuplicateSettings& requested,
                             unsigned threads, std::vector<DuplicateSection>& sections,
                             std::vector<std::string>& warnings, std::string& error) {
  if (!IndexStore::mayExist(database)) {
    error = "no such index";
    return false;
  }
  std::unique_ptr<IndexStore> index = IndexStore::open(database, false, error);
  if (!index) {
    return false;
  }
  std::vector<SpecificationCount> described;
  if (!index->specifications(described, error)) {
    return false;
  }
  // A mixed index is refused before any vector is loaded, and the message counts the parts under
  // each specification.
  if (described.size() > 1) {
    std::string which;
    for (const SpecificationCount& c : described) {
      which +=
          (which.empty() ? "" : "; ") + std::to_string(c.parts) + " with " + c.specification.text();
    }
    error = "parts described with different specifications (" + which +
            ") are not comparable: run \"varnex index " + database +
            " PATH...\" to describe them again";
    return false;
  }
  std::size_t dimension = 0;
  IndexVectors vectors;
  std::vector<StoredPath> stored;
  if (!index->commonDimension(dimension, error) ||
      !index->loadVectors(dimension, vectors, error, true) || !index->paths(stored, error)) {
    return false;
  }
  for (const IndexVectors::Problem& p : vectors.problems) {
    warnings.push_back(index->describe(p) +
                       (p.refused ? "; not compared" : "; compared without its size values"));
  }
  // The list of problems can be shorter than the number of affected parts: 12 skipped and 3
  // without sizes, with 10 listed, give "5 more parts like these". The subtraction is unsigned, so
  // the list must not be longer than the two counts together.
  if (std::size_t more = vectors.skipped + vectors.withoutSizes - vectors.problems.size()) {
    warnings.push_back(std::to_string(more) + " more parts like these");
  }
  std::map<std::int64_t, std::vector<std::string>> pathsOf;  // paths() gives them in byte order
  for (const StoredPath& p : stored) pathsOf[p.id].push_back(p.path);
  orderByFirstPath(vectors, pathsOf);

  DuplicateSettings settings = requested;
  settings.threads = threads ? threads : WorkerPool::hardwareThreads();
  DuplicateFinder finder(vectors);
  const DuplicateGroups groups = finder.group(finder.pairs(settings), settings);

  const std::size_t pd = vectors.preconditionDimension;
  auto extentsOf = [&](std::size_t row) {
    std::vector<float> extents;
    for (std::size_t i = 0; i < 3 && i < pd; ++i) {
      extents.push_back(vectors.preconditions[row * pd + i]);
    }
    // Only the first value is tested: a NaN there leaves the part without extents.
    if (!extents.empty() && std::isnan(extents.front())) extents.clear();
    return extents;
  };
  std::map<std::int64_t, std::size_t> rowOf;
  for (std::size_t r = 0; r < vectors.ids.size(); ++r) rowOf[vectors.ids[r]] = r;
  // Each figure is taken against the group's first row, so two later members are not compared with
  // each other here.
  auto member = [&](std::size_t first, std::size_t row) {
    Member m;
    m.id = vectors.ids[row];
    m.paths = pathsOf[m.id];
    m.extents = extentsOf(row);
    if (row == first) {
      m.relation = "first";
      return m;
    }
    const DuplicatePair p = finder.measure(first, row, settings.shapeOnly);
    m.sizeRatio = SizeDistance::ratio(p.meanLogRatio);
    // To count as a mirror, the mirrored distance must be within maxDistance and the mirrored
    // shape must be below kMirrorRatio times the direct one. When both shapes are 0, as for a part
    // equal to its own mirror image, the strict test fails and the direct distance gives the
    // label.
    if (p.mirrorDistance <= settings.maxDistance &&
        static_cast<double>(p.mirror) <
            DuplicateFinder::kMirrorRatio * static_cast<double>(p.direct)) {
      m.distance = p.mirrorDistance;
      m.shape = p.mirror;
      m.relation = "mirror";
    } else {
      m.distance = p.directDistance;
      m.shape = p.direct;
      m.relation = p.directDistance <= settings.sameGeometry ? "same" : "near";
    }
    return m;
  };

  sections = {{"identical", "byte-identical files", {}},
              {"same_geometry", "same geometry", {}},
              {"near_variants", "near variants", {}},
              {"mirror_pairs", "mirror pairs", {}}};
  std::size_t counter = 0;
  // Byte-identical groups in the order of their first paths, as the other sections.
  std::vector<std::pair<const std::string*, std::int64_t>> copies;
  // The map runs by id, hence the sort by path below. The pointers stay good because map entries
  // do not move when others are added.
  for (const auto& [id, paths] : pathsOf) {
    if (paths.size() > 1) copies.emplace_back(&paths.front(), id);
  }
  std::sort(copies.begin(), copies.end(),
            [](const auto& x, const auto& y) { return *x.first < *y.first; });
  for (const auto& [first, id] : copies) {
    const std::vector<std::string>& paths = pathsOf[id];
    Group g{++counter, {}};
    for (std::size_t i = 0; i < paths.size(); ++i) {
      Member m;
      m.id = id;
      m.paths = {paths[i]};
      m.relation = i == 0 ? "first" : "identical";
      // A part that was left out of the loaded vectors has no row, but its copies are still
      // listed, without extents.
      if (auto row = rowOf.find(id); row != rowOf.end()) m.extents = extentsOf(row->second);
      g.members.push_back(std::move(m));
    }
    sections[0].groups.push_back(std::move(g));
  }
  auto addGroups = [&](Section& section, const std::vector<std::vector<std::size_t>>& rows) {
    for (const auto& g : rows) {
      Group group{++counter, {}};
      for (std::size_t row : g) group.members.push_back(member(g.front(), row));
      section.groups.push_back(std::move(group));
    }
  };
  addGroups(sections[1], groups.sameGeometry);
  addGroups(sections[2], groups.nearVariants);
  std::vector<std::vector<std::size_t>> mirrorRows;
  // Each pair becomes a group of two rows, with p.a as the first that p.b is measured against.
  for (const DuplicatePair& p : groups.mirrorPairs) mirrorRows.push_back({p.a, p.b});
  addGroups(sections[3], mirrorRows);
  return true;
}

}  // namespace varnex::cli
