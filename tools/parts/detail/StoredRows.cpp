/*
 * Converts part signatures between parsed text, little-endian blobs and the flat arrays that a
 * search reads. On the way in, storedValues parses one part's texts, storedSolidValues does so for
 * each solid, and toBlob and placementsBlob give the bytes. On the way out, VectorRowCheck takes
 * one add() per row, keeps or refuses it, and needs one finish() after the last add().
 * Preconditions wait in pre_ and preBytes_ until then, because their common length is known only
 * once all rows are in.
 */
#include "tools/parts/detail/StoredRows.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>

#include "signature/PLMSimilarKeys.h"
#include "tools/parts/ValueParser.h"

namespace varnex::cli::detail {

// Bytes are taken by shifting, so the blob is the same on any host: 1.0f, bits 0x3F800000, becomes
// 00 00 80 3F.
std::string toBlob(const std::vector<float>& values) {
  std::string out(values.size() * 4, '\0');
  for (std::size_t i = 0; i < values.size(); ++i) {
    auto bits = std::bit_cast<std::uint32_t>(values[i]);
    for (int b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<char>((bits >> (8 * b)) & 0xFF);
  }
  return out;
}

// Appends count little-endian floats to out, in one pass (no zero-filling first).
void appendBlob(const void* data, std::size_t count, std::vector<float>& out) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  if constexpr (std::endian::native == std::endian::little) {
    std::size_t at = out.size();
    // Rows arrive one at a time, so growth at least doubles the capacity; reserving just the
    // needed size would reallocate and copy on every call once the first reservation is used up.
    if (out.capacity() < at + count) out.reserve(std::max(at + count, out.capacity() * 2));
    out.insert(out.end(), count, 0.0f);
    std::memcpy(out.data() + at, bytes, count * 4);
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      std::uint32_t bits = 0;
      for (int b = 0; b < 4; ++b) bits |= std::uint32_t(bytes[i * 4 + b]) << (8 * b);
      out.push_back(std::bit_cast<float>(bits));
    }
  }
}

// The values a part is stored with; false, with a reason in error, when it has no usable
// signature.
bool storedValues(const PartSignature& part, std::vector<float>& signature,
                  std::vector<float>& precondition, std::vector<float>& mirror,
                  std::int64_t& triangles, std::string& code, std::string& error) {
  const std::string* signatureText = part.find(PLMSimilarKeys::kSignature);
  if (!signatureText) {
    error = "no shconcat_signature in the signature (a descriptor gave no result)";
    return false;
  }
  std::string parseError;
  // An empty list is refused even when it parses, since a row needs at least one value; parseError
  // is then empty and "no values" stands in for it.
  if (!ValueParser::parse(*signatureText, signature, parseError) || signature.empty()) {
    error = "unusable shconcat_signature: " +
            (signature.empty() && parseError.empty() ? std::string("no values") : parseError);
    return false;
  }
  if (const std::string* text = part.find(PLMSimilarKeys::kPrecondition)) {
    // Preconditions only serve the size terms: a part without readable ones is still indexed.
    if (!ValueParser::parse(*text, precondition, parseError)) precondition.clear();
  }
  mirror.clear();
  if (const std::string* text = part.find(PLMSimilarKeys::kSignatureMirror)) {
    // Only a mirror as long as the signature is comparable with other parts' signatures.
    if (!ValueParser::parse(*text, mirror, parseError) || mirror.size() != signature.size()) {
      mirror.clear();
    }
  }
  triangles = 0;
  if (const std::string* text = part.find(PLMSimilarKeys::kTriangleCount)) {
    // Text without leading digits gives 0, the same as a part with no count.
    triangles = std::strtoll(text->c_str(), nullptr, 10);
  }
  const std::string* codeText = part.find(PLMSimilarKeys::kCode);
  code = codeText ? *codeText : std::string();
  return true;
}

// No count is written: readPlacements gets it back from the blob's length.
std::string placementsBlob(const std::vector<SolidPlacement>& placements) {
  std::string out;
  out.reserve(placements.size() * kPlacementBytes);
  for (const SolidPlacement& p : placements) {
    for (double v : p) {
      const auto bits = std::bit_cast<std::uint64_t>(v);
      for (int b = 0; b < 8; ++b) out.push_back(static_cast<char>((bits >> (8 * b)) & 0xFF));
    }
  }
  return out;
}

// Zero bytes are refused as well, since a solid needs at least one placement. On a value that is
// not finite, out is left resized and partly filled, so it is usable only after true.
bool readPlacements(std::int64_t id, const unsigned char* bytes, std::size_t n,
                    std::vector<SolidPlacement>& out, std::string& error) {
  if (n == 0 || n % kPlacementBytes != 0 || bytes == nullptr) {
    error = "solid " + std::to_string(id) + ": its placements have " + std::to_string(n) +
            " bytes, not a multiple of " + std::to_string(kPlacementBytes);
    return false;
  }
  out.resize(n / kPlacementBytes);
  for (std::size_t i = 0; i < out.size(); ++i) {
    for (std::size_t k = 0; k < 12; ++k) {
      std::uint64_t bits = 0;
      const unsigned char* at = bytes + i * kPlacementBytes + k * 8;
      for (int b = 0; b < 8; ++b) bits |= std::uint64_t(at[b]) << (8 * b);
      const double v = std::bit_cast<double>(bits);
      if (!std::isfinite(v)) {
        error = "solid " + std::to_string(id) + ": a placement holds a value that is not finite";
        return false;
      }
      out[i][k] = v;
    }
  }
  return true;
}

namespace {

// With 4 values expected, 12 bytes read "3 values, not 4" and 10 bytes read "10 bytes, not 4".
std::string lengthText(std::size_t bytes, std::size_t expected) {
  return (bytes % 4 == 0 ? std::to_string(bytes / 4) + " values"
                         : std::to_string(bytes) + " bytes") +
         ", not " + std::to_string(expected);
}

bool finite(const float* values, std::size_t n) {
  return std::all_of(values, values + n, [](float v) { return std::isfinite(v); });
}

}  // namespace

bool storedSolidValues(const std::vector<SolidSignature>& solids, std::vector<SolidVectors>& out,
                       std::string& error) {
  // Fresh elements matter here: storedValues leaves precondition as it found it when a part has
  // none, so reused ones could keep another solid's values.
  out.assign(solids.size(), {});
  for (std::size_t i = 0; i < solids.size(); ++i) {
    std::int64_t triangles = 0;
    std::string code;
    if (solids[i].placements.empty()) {
      error = "solid \"" + solids[i].name + "\" has no placement";
      return false;
    }
    // The triangle count and code are required by the call but dropped for solids. The first bad
    // solid ends the loop, with its name put before the reason.
    if (!storedValues(solids[i].signature, out[i].signature, out[i].precondition, out[i].mirror,
                      triangles, code, error)) {
      error = "solid \"" + solids[i].name + "\": " + error;
      return false;
    }
  }
  return true;
}

// Keeps a reference to out, which must outlive this object. With dimension 0 add() refuses every
// row, so nothing is reserved.
VectorRowCheck::VectorRowCheck(std::size_t dimension, bool withMirrors, std::size_t rowCount,
                               IndexVectors& out)
    : dimension_(dimension), withMirrors_(withMirrors), out_(out) {
  if (dimension == 0) rowCount = 0;
  out.ids.reserve(rowCount);
  out.values.reserve(rowCount * dimension);
  if (withMirrors) {
    out.mirrors.reserve(rowCount * dimension);
    out.hasMirror.reserve(rowCount);
  }
  preBytes_.reserve(rowCount);
}

// The counters take in every problem, while the list stops at kReportedProblems, so totals must
// come from the counters and not from the list's size.
void VectorRowCheck::note(std::int64_t id, std::string reason, bool refused) {
  (refused ? out_.skipped : out_.withoutSizes) += 1;
  if (out_.problems.size() < IndexVectors::kReportedProblems) {
    out_.problems.push_back({id, std::move(reason), refused});
  }
}

void VectorRowCheck::add(std::int64_t id, const void* signature, std::size_t bytes,
                         const void* mirror, std::size_t mirrorBytes, const void* precondition,
                         std::size_t preconditionBytes) {
  IndexVectors& out = out_;
  const std::size_t dimension = dimension_;
  if (dimension == 0 || bytes != dimension * 4) {
    note(id, "its signature has " + lengthText(bytes, dimension), true);
    return;
  }
  // Checked before anything is appended, and also when mirrors are not being loaded, so a row is
  // accepted or refused alike in both modes.
  if (mirrorBytes != 0 && mirrorBytes != bytes) {
    note(id, "its mirror signature has " + lengthText(mirrorBytes, dimension), true);
    return;
  }
  // Remembers where this row starts, so that a refusal further down can cut the arrays back and
  // keep them in step with ids.
  const std::size_t at = out.values.size();
  appendBlob(signature, dimension, out.values);
  if (!finite(out.values.data() + at, dimension)) {
    out.values.resize(at);
    note(id, "its signature holds a value that is not finite", true);
    return;
  }
  if (withMirrors_ && mirrorBytes != 0) {
    const std::size_t mirrorAt = out.mirrors.size();
    appendBlob(mirror, dimension, out.mirrors);
    if (!finite(out.mirrors.data() + mirrorAt, dimension)) {
      out.values.resize(at);
      out.mirrors.resize(mirrorAt);
      note(id, "its mirror signature holds a value that is not finite", true);
      return;
    }
    out.hasMirror.push_back(1);
  } else if (withMirrors_) {
    // A row without a mirror still takes dimension zeros, so that row r's mirror starts at r *
    // dimension; hasMirror tells these zeros from real values.
    out.mirrors.insert(out.mirrors.end(), dimension, 0.0f);
    out.hasMirror.push_back(0);
  }
  out.ids.push_back(id);
  // Only whole floats go into pre_, but the length is noted for every accepted row. finish()
  // repeats the same test of 4 to find each row's values.
  if (preconditionBytes > 0 && preconditionBytes % 4 == 0) {
    appendBlob(precondition, preconditionBytes / 4, pre_);
  }
  preBytes_.push_back(preconditionBytes);
}

void VectorRowCheck::finish() {
  IndexVectors& out = out_;
  // Preconditions only serve the size terms: every row gets the length at least half of the
  // loaded rows have (none when no length does), so that the array is at most twice what the
  // file holds whatever one long row claims; a row of another length is loaded without them.
  std::map<std::size_t, std::size_t> rowsOfLength;
  for (std::size_t bytes : preBytes_) {
    if (bytes > 0 && bytes % 4 == 0) ++rowsOfLength[bytes];
  }
  std::size_t most = 0;
  std::size_t expected = 0;
  for (const auto& [bytes, rowsWithIt] : rowsOfLength) {
    if (rowsWithIt > most) {  // ascending lengths: the shortest of equally common ones
      most = rowsWithIt;
      expected = bytes;
    }
  }
  // Of 5 rows, 3 with 12 bytes give 6 >= 5, so the length is 3 values; with only 2 such rows 4 < 5
  // and no row keeps preconditions. If 2 of 4 rows have 8 bytes and 2 have 12, the shorter 8 wins.
  if (most * 2 < out.ids.size()) expected = 0;
  const std::size_t pd = expected / 4;
  out.preconditionDimension = pd;
  out.preconditions.reserve(out.ids.size() * pd);
  std::size_t from = 0;
  for (std::size_t r = 0; r < out.ids.size(); ++r) {
    if (preBytes_[r] == expected && pd > 0) {
      out.preconditions.insert(out.preconditions.end(),
                               pre_.begin() + static_cast<std::ptrdiff_t>(from),
                               pre_.begin() + static_cast<std::ptrdiff_t>(from + pd));
    } else {
      // A row stored without preconditions gets its NaN filler silently; only one whose bytes
      // cannot be used is noted, and it stays loaded.
      if (preBytes_[r] != 0) {
        note(out.ids[r], "its preconditions have " + lengthText(preBytes_[r], pd), false);
      }
      out.preconditions.insert(out.preconditions.end(), pd,
                               std::numeric_limits<float>::quiet_NaN());
    }
    // Moves past this row's values even when they were not used, or every later row would read its
    // neighbour's. With lengths 12, 6 and 12 bytes, from goes 0, 3, 3, as the 6 bytes were never
    // put in pre_.
    if (preBytes_[r] % 4 == 0) from += preBytes_[r] / 4;
  }
  // Refusals were noted during add() and size problems only here, so sorting brings them into id
  // order; being stable, it keeps the noted order for equal ids. The cap was applied earlier, so
  // the list holds the first problems met, not those with the lowest ids.
  std::stable_sort(out.problems.begin(), out.problems.end(),
                   [](const auto& a, const auto& b) { return a.id < b.id; });
}

}  // namespace varnex::cli::detail
