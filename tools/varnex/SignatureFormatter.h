#pragma once

#include <cstddef>
#include <string>

#include "tools/parts/PartSignature.h"
#include "tools/parts/SolidSignature.h"

namespace varnex::cli {

// Text forms of a part's signature for standard output.
class SignatureFormatter {
 public:
  // A header line with the file name, then one line per entry: two blanks, the key padded to the
  // widest key of the part, two blanks and the value. Every line ends with "\n".
  static std::string table(const PartSignature& part);
  // Like table, but a value of more than kSummaryValues words is shown as its count and its first
  // kSummaryValues words: "  SDD_2016  64 values: 0 0.01 0.2 0.03 0.1 ...".
  static std::string summary(const PartSignature& part);
  static constexpr std::size_t kSummaryValues = 5;
  // One JSON object on one line ending with "\n": "file", "result" (the code as an int),
  // "entries" ([[key, value], ...] in order), "error" when the file failed and "warnings" when
  // there are any; typed copies of the values besides: "triangles" (the count as a number),
  // "vectors" (each entry of two or more values that are all numbers, as an array of numbers,
  // keyed by the entry's key; the first of a repeated key), "sizes" ("extents" along the three
  // principal axes, "area" and "volume" from "shconcat_precond", when it has five values). Bytes
  // that are not UTF-8 are replaced by U+FFFD, so the line always parses.
  static std::string jsonLine(const PartSignature& part);
  // As jsonLine, with "solids": the number of solids the part was described with.
  static std::string jsonLine(const PartSignature& part, std::size_t solids);
  // The JSON line of the solid at position (1 for the first) of file: as jsonLine of its
  // signature under file's name, with "solid" after "file": "position", "name", "instances" and
  // "placements" (12 numbers each: the 3 x 3 matrix row by row, then the translation).
  static std::string solidJsonLine(const std::string& file, const SolidSignature& solid,
                                   std::size_t position);
  // The heading of the solid at position of file in tables: FILE: solid N "NAME", K instances.
  static std::string solidHeading(const std::string& file, const SolidSignature& solid,
                                  std::size_t position);
};

}  // namespace varnex::cli
