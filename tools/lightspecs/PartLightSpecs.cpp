/*
 * Describes one part file by telling its format, then reading STEP and IGES as exact geometry and
 * anything else as a mesh. Both routes work out the part's box and end in the same closing step,
 * which fills the specs from that box and the tallied holes, so the holes must be in the result
 * before it runs. Failures travel as text in the result: a route that sets an error returns before
 * the closing step, and exceptions are turned into such texts at the entry point.
 */
#include "tools/lightspecs/PartLightSpecs.h"

#include <BRepBndLib.hxx>
#include <Bnd_Box.hxx>
#include <Standard_Failure.hxx>
#include <TopoDS_Shape.hxx>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <new>

#include "platform/math/TAVMathTransformation.h"
#include "platform/scene/TAVSceneTriangles.h"
#include "tools/import/OcctImporter.h"
#include "tools/import/detail/FormatSniffer.h"
#include "tools/lightspecs/detail/HoleFinder.h"
#include "tools/lightspecs/detail/LooseFaceSewing.h"

namespace varnex::lightspecs {
namespace {

using varnex::import::detail::PartFormat;

// The format by content where it can be told, as the importer decides it.
PartFormat formatOf(const std::string& path, std::string& error) {
  std::error_code ec;
  // This overload reports failure through ec instead of throwing; the size and the stream must
  // both be good to go on.
  const std::uint64_t size = std::filesystem::file_size(path, ec);
  std::ifstream in(path, std::ios::binary);
  if (ec || !in) {
    error = std::filesystem::is_directory(path, ec) ? "is a directory" : "cannot be opened";
    return PartFormat::Unknown;
  }
  std::string head(4096, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // A file shorter than 4096 bytes is cut to what was read, so the zero padding does not reach the
  // format check. The full file size is passed separately.
  head.resize(static_cast<std::size_t>(in.gcount()));
  std::string ext = std::filesystem::path(path).extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  // "part.STEP" ends up as "step". The cast matters because tolower is undefined for negative char
  // values.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto sniffed = varnex::import::detail::sniffFormat(
      head, size, ext, PartImporter::isSupportedExtension(path));
  error = sniffed.error;
  return sniffed.format;
}

// The box of the B-rep's exact geometry (not of a tessellation, not widened by tolerances).
bool brepBox(const TopoDS_Shape& shape, TAVMathBox& box) {
  Bnd_Box bounds;
  // The two flags switch off the use of stored triangulation and of shape tolerances, in that
  // order.
  BRepBndLib::AddOptimal(shape, bounds, Standard_False, Standard_False);
  // A void box has no corners and Get would throw, so a shape without geometry is turned away
  // here.
  if (bounds.IsVoid()) return false;
  double x0 = 0, y0 = 0, z0 = 0, x1 = 0, y1 = 0, z1 = 0;
  bounds.Get(x0, y0, z0, x1, y1, z1);
  box = TAVMathBox(TAVMathPoint(x0, y0, z0), TAVMathPoint(x1, y1, z1), 1);
  return true;
}

// The box of the representation's finite triangle corners.
bool meshBox(const TAVRep* rep, TAVMathBox& box) {
  std::vector<double> xyz;
  TAVSceneTriangles::Collect(rep, xyz);
  bool any = false;
  // Written as i + 2 < size so that an empty list does not wrap around and an incomplete last
  // triple is ignored. One bad coordinate drops the whole corner.
  for (std::size_t i = 0; i + 2 < xyz.size(); i += 3) {
    if (!std::isfinite(xyz[i]) || !std::isfinite(xyz[i + 1]) || !std::isfinite(xyz[i + 2])) {
      continue;
    }
    const TAVMathPoint p(xyz[i], xyz[i + 1], xyz[i + 2]);
    // The first finite corner starts the box, so the box does not stretch to a default point; with
    // no such corner it is left untouched.
    if (!any) {
      box = TAVMathBox(p, p, 1);
      any = true;
    } else {
      box.AddInside(p);
    }
  }
  return any;
}

// The section entry of one axis: the middle plane's coordinate, e.g. "x=12.5000".
TAVUnicodeString sectionValue(char axis, double middle) {
  char text[64];
  // Adding 0.0 turns a middle of exactly -0 into 0, which would otherwise print with a minus sign.
  std::snprintf(text, sizeof text, "%c=%.4f", axis, middle + 0.0);
  return TAVUnicodeString(text);
}

// Expects result.holes to be filled, or left empty for a mesh, and box to be a real box.
void finish(PartLightSpecsResult& result, const TAVMathBox& box) {
  TAVMathTransformation identity;  // the part is described as it lies in its file
  result.specs.updateRepostionMatrix(identity);
  result.specs.updateHoleConfig(result.holes.config);
  // Without holes there is nothing to enclose: holeBox keeps its default and hasHoleBox stays
  // false.
  if (result.holes.config.getHoleList()->Size() > 0) {
    result.holes.config.updateBB(result.holeBox);
    result.hasHoleBox = true;
  }
  // updateBB gets a copy, so box is unchanged when the corner and size are taken from it.
  TAVMathBox partBox = box;
  result.specs.updateBB(partBox);
  TAVMathPoint corner = box.GetLow();
  const TAVMathPoint high = box.GetHigh();
  TAVMathPoint size(high.GetX() - corner.GetX(), high.GetY() - corner.GetY(),
                    high.GetZ() - corner.GetZ());
  const char axes[3] = {'x', 'y', 'z'};
  const char* names[3] = {"Ox", "Oy", "Oz"};
  const double lows[3] = {corner.GetX(), corner.GetY(), corner.GetZ()};
  const double sizes[3] = {size.GetX(), size.GetY(), size.GetZ()};
  // Keys and values are appended in step, so equal positions belong together. A part from x = 10
  // with a width of 5 gives "_SectionBoundingBoxOx" and "x=12.5000".
  for (int a = 0; a < 3; ++a) {
    result.sectionKeys.Append(TAVUnicodeString("_SectionBoundingBox") + names[a]);
    // The same middle the sections are cut at: s * 0.5 + c.
    result.sectionValues.Append(sectionValue(axes[a], sizes[a] * 0.5 + lows[a]));
  }
  result.specs.updateSectionConfig(result.sectionKeys, result.sectionValues, corner, size);
}

void describeBrep(const std::string& path, PartFormat format, PartLightSpecsResult& result) {
  TopoDS_Shape shape;
  // Anything other than STEP is read as IGES here, so the caller must let only these two formats
  // through.
  result.error = format == PartFormat::Step ? OcctImporter::readStepShape(path, shape)
                                            : OcctImporter::readIgesShape(path, shape);
  if (!result.error.empty()) return;
  result.brep = true;
  TAVMathBox box;
  if (!brepBox(shape, box)) {
    result.error = "the file holds no geometry";
    return;
  }
  detail::HoleSearch search = detail::HoleFinder::find(shape);
  if (search.looseFaces > 0) {
    // Loose faces cannot tell inside from outside: sew them into shells and solids first. Files
    // whose faces all lie in bodies are searched as they are.
    const TAVMathPoint low = box.GetLow();
    const TAVMathPoint high = box.GetHigh();
    // Gives the sewing the part's overall size: a box of 3 by 4 by 12 has a diagonal of 13.
    const double diagonal =
        std::hypot(high.GetX() - low.GetX(), high.GetY() - low.GetY(), high.GetZ() - low.GetZ());
    // Replaces the first search instead of adding to it, so holes already found in bodies are not
    // counted twice. The box stays that of the shape as read.
    search = detail::HoleFinder::find(detail::LooseFaceSewing::sew(shape, diagonal));
  }
  // Tested again because sewing may leave some faces loose; this is a warning, and the holes found
  // elsewhere are kept.
  if (search.looseFaces > 0) {
    result.warnings.push_back(std::to_string(search.looseFaces) +
                              " faces belong to no solid or closed shell; holes are not looked "
                              "for in them");
  }
  result.holes = HoleTally::tally(search.holes);
  finish(result, box);
}

void describeMesh(const std::string& path, const ImportOptions& options,
                  PartLightSpecsResult& result) {
  ImportResult imported = PartImporter::importFile(path, options);
  if (!imported.ok()) {
    result.error = imported.error;
    return;
  }
  // An assignment, so it has to come before the push_back below, which it would otherwise wipe
  // out.
  result.warnings = imported.warnings;
  TAVMathBox box;
  const bool any = meshBox(imported.rep.get(), box);
  // Only the box is needed from here on, so the representation is let go early.
  imported.rep.reset();
  if (!any) {
    result.error = "the file holds no geometry";
    return;
  }
  result.warnings.push_back("holes are not looked for in meshes (no B-rep): box and sections only");
  finish(result, box);
}

}  // namespace

PartLightSpecsResult PartLightSpecs::describe(const std::string& path,
                                              const ImportOptions& options) {
  PartLightSpecsResult result;
  try {
    std::string error;
    const PartFormat format = formatOf(path, error);
    // A format that is merely not STEP or IGES is no error here; it goes to the importer, which
    // reports its own failure.
    if (!error.empty()) {
      result.error = error;
    } else if (format == PartFormat::Step || format == PartFormat::Iges) {
      describeBrep(path, format, result);
    } else {
      describeMesh(path, options, result);
    }
  } catch (const Standard_Failure& e) {
    result.error = std::string("Open CASCADE failed: ") + e.DynamicType()->Name();
  } catch (const std::bad_alloc&) {
    // Has to stand before the std::exception handler, its base class, which would otherwise catch
    // it first.
    result.error = "out of memory";
  } catch (const std::exception& e) {
    result.error = std::string("failed: ") + e.what();
  }
  // Warnings gathered before a failure are dropped, so a failed part reports its error alone.
  // Other fields may be partly filled, so callers should check ok() first.
  if (!result.error.empty()) result.warnings.clear();
  return result;
}

}  // namespace varnex::lightspecs
