#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/import/PartImporter.h"

class TAVRep;

// The bytes that pass between the tool and an import worker, all little-endian.
//
// A frame is: magic (4 bytes, "VXIQ" for a request, "VXIA" for an answer), version (u16, now 1),
// flags (u16, zero), payload length (u64), then the payload.
//
// Request payload: linear deflection (f64), angular deflection (f64), triangle cap (u64), path
// length (u32) and path bytes (UTF-8), solids wanted (u8: 0 or 1).
//
// Answer payload: outcome (u8: 0 imported, 1 failed, 2 imported with its solids), limit (u8: 0
// none, 1 the worker hit its memory limit), error (string), warning count (u32) and warnings
// (strings), then for an imported part its representation as one node; with its solids, then a
// solid count (u32, at least 1) and per solid its name (string), placement count (u32, at least
// 1), placements (12 f64 each: matrix row by row, translation) and its representation (a node).
// A string is a u32 byte count and the bytes. A node is a kind (u8) and its body:
//   1 mesh: vertex count (u32), normals present (u8: 0 or 1), triangle count (u32), positions
//     (3 f32 per vertex), normals (3 f32 per vertex when present), indices (3 u32 per triangle);
//   2 bag: matrix (9 f64, row by row), translation (3 f64), child count (u32), the children.
// Floats travel as their bit patterns, so a decoded mesh is bit-identical to the encoded one.
// The triangle limit holds for the part and, apart, for its solids together.
class WorkerProtocol {
 public:
  static constexpr std::size_t kHeaderBytes = 16;
  static constexpr std::uint16_t kVersion = 2;

  // What an answer frame says beside the import result.
  enum class Limit : std::uint8_t { None = 0, Memory = 1 };

  // Bounds the decoder of an answer holds the worker to.
  struct AnswerLimits {
    std::uint64_t maxTriangles = 0;  // over all meshes; 0 refuses every mesh
    std::size_t maxDepth = 8;        // nesting of bags
    std::size_t maxStringBytes = 1 << 16;
    std::size_t maxWarnings = 1024;
    std::size_t maxSolids = 1 << 20;
  };

  // The request frame asking for the import of path.
  static std::string encodeRequest(const std::string& path, const ImportOptions& options,
                                   std::uint64_t maxTriangles);
  // Reads a request payload (without its header); false when it is malformed.
  static bool decodeRequest(std::string_view payload, std::string& path, ImportOptions& options,
                            std::uint64_t& maxTriangles);

  // The answer frame for an import outcome; error holds a reason when the outcome holds a
  // representation of a kind the format does not carry.
  static std::string encodeAnswer(const ImportResult& result, Limit limit);
  // Rebuilds the import result from an untrusted answer payload (without its header). A payload
  // that breaks the format or the limits gives a failed result whose error starts with
  // "malformed answer from the import worker". Coordinates must be finite, as an in-process
  // import never hands out others.
  static ImportResult decodeAnswer(std::string_view payload, const AnswerLimits& limits,
                                   Limit& limit);

  // Checks a frame header: magic, version, flags; gives the payload length. False when it is not
  // a header of the expected kind (request or answer).
  static bool readHeader(std::string_view header, bool request, std::uint64_t& payloadBytes);

  // Triangles of every mesh under rep, rep included.
  static std::uint64_t triangleCount(const TAVRep* rep);
  // Triangles of every solid's representation.
  static std::uint64_t triangleCount(const std::vector<ImportedSolid>& solids);
};
