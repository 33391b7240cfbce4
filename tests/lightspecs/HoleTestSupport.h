#pragma once

#include <vector>

#include "lightspecs/PLMHoleSpec.h"
#include "lightspecs/TAVListValPLMHoleSpec.h"
#include "platform/math/TAVMathPoint.h"
#include "platform/math/TAVMathVector.h"

namespace lightspecs_test {

inline PLMHoleSpec MakeHole(TAVMathPoint origin, TAVMathVector direction, double diameter,
                            double depth, int instances = 0) {
  PLMHoleSpec hole;
  hole.origin = origin;
  hole.direction = direction;
  hole.diameter = diameter;
  hole.depth = depth;
  for (int i = 0; i < instances; ++i) hole.incrementInstanceCount();
  return hole;
}

// Holes told apart by diameter alone: pairwise unequal, each equal to itself.
inline PLMHoleSpec HoleOfDiameter(double diameter, int instances = 0) {
  return MakeHole({1, 2, 3}, {0, 0, 1}, diameter, 10.0, instances);
}

inline TAVListValPLMHoleSpec ListOf(const std::vector<PLMHoleSpec>& holes) {
  TAVListValPLMHoleSpec list;
  for (const PLMHoleSpec& hole : holes) list.Append(hole);
  return list;
}

// The diameters of a list's records, in position order: enough to name the records of a test.
inline std::vector<double> Diameters(const TAVListValPLMHoleSpec& list) {
  std::vector<double> result;
  for (int p = 1; p <= list.Size(); ++p) result.push_back(list[p].diameter);
  return result;
}

}  // namespace lightspecs_test
