#pragma once

#include <string>

// Test parts built and written as STEP with Open CASCADE, with holes whose places and sizes the
// tests know exactly. Each function writes the file at path (millimetres) and throws on failure.
namespace step_parts {

// A plate 100 x 60 x 10 on z = 0 with a 3 x 2 pattern of 6.6 mm through holes at x = 20, 50, 80
// and y = 15, 45, and a 12 mm boss 4 mm high on top at (50, 30), which is not a hole.
void writePlate(const std::string& path);

// The faces of writePlate's plate written as loose faces (no shell, no solid), each with edges of
// its own, less the face of index dropFace in the solid's face order when it is not negative.
void writeLoosePlate(const std::string& path, int dropFace = -1);

// A block 60 x 50 x 30 on z = 0 with:
// - a flat-bottomed blind hole 5 mm across, 12 deep, from the top at (10, 10);
// - a drilled blind hole 4 mm across whose cylinder is 8 deep, ending in a 118 degree point, from
//   the top at (45, 10);
// - a counterbore 11 mm across, 6 deep, from the top at (25, 35), over a 6.6 mm through hole;
// - a counterbore 10 mm across, 5 deep, from the bottom at (50, 40), over a 5 mm through hole;
// - a blind hole 3 mm across, 10 deep, from the side face x = 0 at (y, z) = (25, 15).
void writeBlock(const std::string& path);

// Two plates 40 x 20 x 5, each with 4 mm through holes at (10, 10) and (30, 10) of its own frame:
// the first as it is, the second turned +90 degrees about x and moved by (0, 0, 50). With
// coincident set, the second sits exactly on the first instead.
void writeAssembly(const std::string& path, bool coincident = false);

}  // namespace step_parts
