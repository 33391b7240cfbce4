#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/parts/IndexStore.h"

namespace varnex::cli::detail {

// values as little-endian float32 bytes, as both stores keep vectors.
std::string toBlob(const std::vector<float>& values);
// Appends count little-endian floats to out, in one pass (no zero-filling first).
void appendBlob(const void* data, std::size_t count, std::vector<float>& out);
// Placements as 12 little-endian float64 each: matrix, translation.
std::string placementsBlob(const std::vector<SolidPlacement>& placements);
// Bytes of one stored placement.
inline constexpr std::size_t kPlacementBytes = 12 * 8;
// The placements of solid id from n stored bytes; false, with a reason in error, when they are
// not whole finite placements.
bool readPlacements(std::int64_t id, const unsigned char* bytes, std::size_t n,
                    std::vector<SolidPlacement>& out, std::string& error);

// The values a part is stored with; false, with a reason in error, when it has no usable
// signature.
bool storedValues(const PartSignature& part, std::vector<float>& signature,
                  std::vector<float>& precondition, std::vector<float>& mirror,
                  std::int64_t& triangles, std::string& code, std::string& error);

// The vectors a solid is stored with.
struct SolidVectors {
  std::vector<float> signature, precondition, mirror;
};
// storedValues of each solid, in out (one per solid); false, with a reason naming the solid in
// error, when one has no placement or no usable signature.
bool storedSolidValues(const std::vector<SolidSignature>& solids, std::vector<SolidVectors>& out,
                       std::string& error);

// Checks and lays out the vector rows of a store as they are read, in id order, into out: a row
// whose signature or mirror is not dimension finite float32 values is refused, and one whose
// preconditions are not as long as at least half of the rows' is loaded without them (NaN),
// each noted in out.problems.
class VectorRowCheck {
 public:
  // rowCount: the rows the store holds (to reserve memory for, never more).
  VectorRowCheck(std::size_t dimension, bool withMirrors, std::size_t rowCount, IndexVectors& out);
  // One stored row; mirror may be null when withMirrors is false (mirrorBytes its length then).
  void add(std::int64_t id, const void* signature, std::size_t bytes, const void* mirror,
           std::size_t mirrorBytes, const void* precondition, std::size_t preconditionBytes);
  // Lays out the preconditions and orders the problems; call once, after the last row.
  void finish();

 private:
  void note(std::int64_t id, std::string reason, bool refused);

  std::size_t dimension_;
  bool withMirrors_;
  IndexVectors& out_;
  // Preconditions as read, with their byte lengths; laid out once the rows are known.
  std::vector<float> pre_;
  std::vector<std::size_t> preBytes_;
};

}  // namespace varnex::cli::detail
