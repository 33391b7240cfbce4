#pragma once

#include <string>

// STEP files of several solids with a product structure, written through Open CASCADE's document
// writer, so that each product is written once and placed by its instances. Millimetres; each
// function writes the file at path and throws on failure.
//
// The products:
// - "Bracket": a plate 40 x 20 x 5 on z = 0 with a 6 mm through hole at (12, 10);
// - "Block": a box 30 x 20 x 10 from the origin;
// - "Pin": a cylinder 8 mm across and 40 long along +z from the origin.
namespace step_assemblies {

// "Pair": "Block" moved by (100, 0, 0) and "Pin" turned +90 degrees about x, then moved by
// (0, 50, 0).
void writePair(const std::string& path);

// "Rack": "Bracket" three times: as it is, moved by (60, 0, 0), and turned +90 degrees about z
// then moved by (0, 80, 0).
void writeRack(const std::string& path);

// "Machine": the sub-assembly "Frame" (of "Bracket" as it is and moved by (0, 0, 30)) moved by
// (10, 0, 0), and "Pin" moved by (0, 0, 100).
void writeMachine(const std::string& path);

// "Twins": two products of the same geometry, "Left" (a "Bracket" copy) as it is and "Right"
// (another copy, a definition of its own) moved by (0, 40, 0).
void writeTwins(const std::string& path);

// "Bracket" alone, as a part file.
void writeBracket(const std::string& path);

// The faces of "Bracket" as an IGES file of loose trimmed surfaces (no shell, no solid, no name).
void writeLooseBracketIges(const std::string& path);

}  // namespace step_assemblies
