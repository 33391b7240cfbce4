#pragma once

#include <array>
#include <cstdint>
#include <vector>

class TAV3DMeshRep;

// Small generated parts for the descriptor tests: triangle soups, nine doubles per triangle,
// outward-facing.
namespace descriptor_test {

using Soup = std::vector<double>;
using Cell = std::array<int, 3>;

// The closed surface of a set of unit cells, each cell size[0] x size[1] x size[2].
Soup Cells(const std::vector<Cell>& cells, std::array<double, 3> size = {1, 1, 1});
// A box of the given edges, each face split into an n x n grid of squares.
Soup Box(double x, double y, double z, int n = 1);
// A closed cylinder along z.
Soup Cylinder(double radius, double height, int segments);
// An L-shaped profile extruded.
Soup LShape();
// A bracket: two plates at a right angle, with two holes through the base.
Soup Bracket();
// Three arms of different lengths along +x, +y and +z from a corner cell: no mirror symmetry.
Soup Tripod();
// A long bar (15 x 2 x 2.6, a 1:1.3 cross-section) with four small bumps placed without any
// symmetry, faces split into squares of 0.5 x 0.5 x 0.65: an elongated part (a connector, a
// terminal block) whose two small principal moments differ by far less than the largest one.
Soup Connector();

// Three arms at 120 degrees about z round a 12-sided hub that stands higher: exactly equal
// moments in the xy plane, a strong third angular harmonic there. arm x width x height gives each
// arm; the hub has the given radius and height.
Soup ThreeArms(double arm, double width, double height, double hubRadius, double hubHeight);
// Unit cubes on the x axis at -10, -4, -2, 7, 9 and one raised above 0: mirror-symmetric in y and,
// though lopsided along x, with no third moment along x (the cubes' sum and the sum of their
// cubes are both 0). Both signs are left to rounding.
Soup ZeroSkewRow();

// p -> scale * R p + t, R a rotation drawn from seed.
Soup Moved(const Soup& soup, std::uint64_t seed, double scale);
// p -> R p, R the rotation of Moved(soup, seed, 1) (no shift).
Soup Rotated(const Soup& soup, std::uint64_t seed);
// p -> p + t.
Soup Shifted(const Soup& soup, std::array<double, 3> t);
// Each coordinate k times factors[k].
Soup Stretched(const Soup& soup, std::array<double, 3> factors);
// Turned by angle (radians) about coordinate axis 0, 1 or 2.
Soup TurnedAbout(const Soup& soup, int axis, double angle);
// Every triangle split into four.
Soup Subdivided(const Soup& soup);
// Reflected through the plane x = 0 (orientation kept outward).
Soup Mirrored(const Soup& soup);
// Triangles shuffled and each corner list rotated, both from seed.
Soup Shuffled(const Soup& soup, std::uint64_t seed);

// A mesh of the soup (three vertices per triangle, or shared vertices when shareVertices).
TAV3DMeshRep* MakeMesh(const Soup& soup, bool shareVertices = false);

// L1 distance of two value lists after each is divided by its own L1 sum.
double NormalisedL1(const std::vector<float>& a, const std::vector<float>& b);

}  // namespace descriptor_test
