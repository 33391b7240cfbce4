/*
 * Merges found holes into one record per position, then sorts those records and groups them into
 * kinds whose counts add up the records' instance counts. The record list counts from 1 and the
 * through flags from 0, so record p has its flag at p - 1, and the two must grow together.
 */
#include "tools/lightspecs/HoleTally.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "lightspecs/PLMHoleSpec.h"

namespace varnex::lightspecs {
namespace {

// The tolerance of compareTessellationSpec, used for kinds as well.
constexpr double kTolerance = 0.1;

}  // namespace

HoleTallyResult HoleTally::tally(const std::vector<detail::FoundHole>& holes) {
  HoleTallyResult result;
  TAVListValPLMHoleSpec& list = *result.config.getHoleList();
  for (const detail::FoundHole& found : holes) {
    PLMHoleSpec hole;
    hole.origin.SetCoord(found.origin[0], found.origin[1], found.origin[2]);
    hole.direction.SetCoord(found.direction[0], found.direction[1], found.direction[2]);
    hole.diameter = found.diameter;
    hole.depth = found.depth;
    int at = 0;
    // Stops at the first match; at stays 0 when no earlier record fits, which is the sign to
    // append.
    for (int p = 1; p <= list.Size() && at == 0; ++p) {
      if (result.through[static_cast<std::size_t>(p - 1)] == found.through &&
          list[p].compareTessellationSpec(hole) == 1) {
        at = p;
      }
    }
    if (at == 0) {
      list.Append(hole);
      result.through.push_back(found.through);
      at = list.Size();
    }
    list[at].incrementInstanceCount();
  }

  // Kinds: records in order of diameter, blind first, then depth, so that a kind's first member
  // (its reference) does not depend on the order the faces came in.
  std::vector<int> order(static_cast<std::size_t>(list.Size()));
  std::iota(order.begin(), order.end(), 1);
  // Diameters are compared exactly, since a comparison with a tolerance would not be a consistent
  // ordering. Through holes of equal diameter count as equal and keep their record order.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    if (list[a].diameter != list[b].diameter) return list[a].diameter < list[b].diameter;
    const bool ta = result.through[static_cast<std::size_t>(a - 1)];
    const bool tb = result.through[static_cast<std::size_t>(b - 1)];
    if (ta != tb) return !ta;
    return !ta && list[a].depth < list[b].depth;
  });
  for (int p : order) {
    PLMHoleSpec& hole = list[p];
    const bool through = result.through[static_cast<std::size_t>(p - 1)];
    auto kind = std::find_if(result.kinds.begin(), result.kinds.end(), [&](const HoleKind& k) {
      // Measured from the kind's first member, so kinds cannot drift: with through holes of 6.00,
      // 6.08 and 6.15, the second joins the first, but 6.15 is 0.15 away from 6.00 and opens a new
      // kind.
      return k.through == through && std::abs(k.diameter - hole.diameter) <= kTolerance &&
             (through || std::abs(k.depth - hole.depth) <= kTolerance);
    });
    if (kind == result.kinds.end()) {
      result.kinds.push_back({hole.diameter, through, through ? 0.0 : hole.depth, 0});
      // push_back may move the vector's storage, so the iterator is taken afresh.
      kind = result.kinds.end() - 1;
    }
    kind->count += hole.getNumberOfInstanceCount();
  }
  return result;
}

}  // namespace varnex::lightspecs
