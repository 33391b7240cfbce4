#pragma once

#include <string>

#include "tools/lightspecs/PartLightSpecs.h"

namespace varnex::lightspecs {

// Text forms of a part's light description. Lengths are millimetres; numbers are rounded to four
// decimals in the table and to 1e-6 in JSON, so that the output is the same run after run.
class LightSpecsFormatter {
 public:
  // The file's name, then aligned lines: source, hole kinds, one line per hole record, the boxes,
  // the transformation and the three sections. A failed part gives its name and the error only.
  static std::string table(const std::string& file, PartLightSpecsResult& part);
  // One JSON object and a line end: "file", "result" ("ok" or "error"), "error" or the light
  // description ("source", "holes", "hole_kinds", "hole_box", "bounding_box", "reposition",
  // "sections"), and "warnings" when there are any.
  static std::string jsonLine(const std::string& file, PartLightSpecsResult& part);
};

}  // namespace varnex::lightspecs
