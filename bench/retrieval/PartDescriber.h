#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bench/retrieval/PartMesh.h"

namespace varnex::retrieval {

// What the evaluation keeps of one part (or one altered copy of it).
struct PartRecord {
  std::string error;  // empty when the part was imported and described
  double importSeconds = 0;
  double signatureSeconds = 0;
  double d2Seconds = 0;
  double esfSeconds = 0;
  std::size_t triangles = 0;
  std::map<std::string, std::vector<double>> entries;  // the signature's numeric entries by key
  std::vector<double> d2;
  std::vector<double> esf;

  bool ok() const { return error.empty(); }
  // The values of the entry key, or null when the signature has none.
  const std::vector<double>* entry(const std::string& key) const;
};

// Imports parts and describes them: the library's signature and the peer descriptors.
class PartDescriber {
 public:
  struct Options {
    double vrmlUnit = 1;  // millimetres per VRML unit (VRML files carry no unit)
    bool d2 = true;
    bool esf = false;  // ignored when the program was built without PCL
    std::size_t d2Pairs = 1'000'000;
    std::size_t esfPoints = 20'000;
  };

  // True when this program was built with the PCL peer (ESF).
  static bool hasEsf();
  // Imports the file at path into mesh, in millimetres: CAD files are read in millimetres,
  // VRML files are multiplied by options.vrmlUnit, mesh files are taken as they are. Sets
  // record.error and gives false on failure; record.importSeconds is set either way.
  static bool load(const std::string& path, const Options& options, PartMesh& mesh,
                   PartRecord& record);
  // Computes the signature of mesh through the library and, as options say, the peers drawn
  // with seed, into record (error set when the library gives no "shconcat_signature").
  static void describe(const PartMesh& mesh, const Options& options, std::uint64_t seed,
                       PartRecord& record);
};

}  // namespace varnex::retrieval
