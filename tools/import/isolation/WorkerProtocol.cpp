/*
 * Turns import requests and results into framed bytes and back. Writer and Reader handle the
 * little-endian primitives; encodeNode and Decoder walk the representation tree on top of them, in
 * the same field order. Encoding an answer takes two passes: nodeBytes first measures the tree and
 * rejects what cannot be sent, then encodeNode writes it into a buffer of that size. Decoding
 * checks each count against the bytes left before allocating for it, and turns a broken rule into
 * a failed result that carries the reason. A change to the layout has to be made in the encoder,
 * the size computation and the decoder together.
 */
#include "tools/import/isolation/WorkerProtocol.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "platform/scene/TAV3DBagRep.h"
#include "platform/scene/TAV3DMeshRep.h"

namespace {

// The two magics differ in the last letter only, which is enough for readHeader to refuse a
// request where an answer is expected, and the reverse.
constexpr char kRequestMagic[4] = {'V', 'X', 'I', 'Q'};
constexpr char kAnswerMagic[4] = {'V', 'X', 'I', 'A'};
constexpr std::uint8_t kMeshNode = 1;
constexpr std::uint8_t kBagNode = 2;
// Encoding refuses trees deeper than any importer makes; the decoder has its own bound.
constexpr std::size_t kMaxEncodeDepth = 64;

// Appends values to one growing string. Nothing here can fail or checks a range, so callers settle
// what may be written beforehand.
class Writer {
 public:
  void u8(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void u16(std::uint16_t v) { le(v, 2); }
  void u32(std::uint32_t v) { le(v, 4); }
  void u64(std::uint64_t v) { le(v, 8); }
  void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
  void f64(double v) { u64(std::bit_cast<std::uint64_t>(v)); }
  void text(const std::string& s) {
    u32(static_cast<std::uint32_t>(s.size()));
    out_.append(s);
  }
  // 32-bit words (floats as their bits) in order, little-endian.
  template <typename Word>
  void words(const std::vector<Word>& v) {
    // The bulk copy below and the bit_cast both rely on elements of exactly four bytes.
    static_assert(sizeof(Word) == 4);
    // On a little-endian machine the memory of the vector already is the wire form, so a large
    // mesh goes out in one append; elsewhere each word goes through u32 to get the same bytes.
    if constexpr (std::endian::native == std::endian::little) {
      out_.append(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(Word));
    } else {
      for (Word x : v) u32(std::bit_cast<std::uint32_t>(x));
    }
  }
  // Open to callers so that they can reserve space, append a finished payload and move the result
  // out without a copy.
  std::string& bytes() { return out_; }

 private:
  void le(std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  }
  std::string out_;
};

// Reads values from the front of a view it does not own, so the bytes must outlive it. The
// fixed-size reads return false when too few bytes are left, and then change neither the position
// nor the output value.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  bool u8(std::uint8_t& v) {
    std::uint64_t w;
    if (!le(w, 1)) return false;
    v = static_cast<std::uint8_t>(w);
    return true;
  }
  bool u16(std::uint16_t& v) {
    std::uint64_t w;
    if (!le(w, 2)) return false;
    v = static_cast<std::uint16_t>(w);
    return true;
  }
  bool u32(std::uint32_t& v) {
    std::uint64_t w;
    if (!le(w, 4)) return false;
    v = static_cast<std::uint32_t>(w);
    return true;
  }
  bool u64(std::uint64_t& v) { return le(v, 8); }
  bool f32(float& v) {
    std::uint32_t w;
    if (!u32(w)) return false;
    v = std::bit_cast<float>(w);
    return true;
  }
  bool f64(double& v) {
    std::uint64_t w;
    if (!u64(w)) return false;
    v = std::bit_cast<double>(w);
    return true;
  }
  bool text(std::string& s, std::size_t maxBytes) {
    std::uint32_t n;
    // The length is tested against the bytes really present before anything is assigned, so a
    // false length cannot cause a large allocation. On failure the length itself may already be
    // consumed; callers give up at that point.
    if (!u32(n) || n > maxBytes || n > remaining()) return false;
    s.assign(in_.substr(pos_, n));
    pos_ += n;
    return true;
  }
  // True when at least count items of size bytes each are left (no overflow).
  bool has(std::uint64_t count, std::size_t size) const { return count <= remaining() / size; }
  std::size_t remaining() const { return in_.size() - pos_; }

 private:
  bool le(std::uint64_t& v, int n) {
    if (remaining() < static_cast<std::size_t>(n)) return false;
    v = 0;
    for (int i = 0; i < n; ++i) {
      // The step through unsigned char matters where char is signed: byte 0xff would otherwise
      // widen to all ones and overwrite the higher bytes of v. The bytes 02 01 give 0x0102.
      v |= static_cast<std::uint64_t>(static_cast<unsigned char>(in_[pos_ + i])) << (8 * i);
    }
    pos_ += static_cast<std::size_t>(n);
    return true;
  }
  std::string_view in_;
  std::size_t pos_ = 0;
};

// Writes 4 + 2 + 2 + 8 = 16 bytes, which must stay equal to kHeaderBytes, as readHeader accepts no
// other size.
void header(Writer& w, const char (&magic)[4], std::size_t payloadBytes) {
  for (char c : magic) w.u8(static_cast<std::uint8_t>(c));
  w.u16(WorkerProtocol::kVersion);
  w.u16(0);
  w.u64(payloadBytes);
}

// Puts a header before a payload that is already built, at the cost of one copy. Requests are
// small enough for that; encodeAnswer writes its header first instead.
std::string frame(const char (&magic)[4], std::string payload) {
  Writer w;
  header(w, magic, payload.size());
  w.bytes().append(payload);
  return std::move(w.bytes());
}

// Writes rep and what is below it in preorder. On false, part of the tree may already be in w, so
// encodeAnswer lets nodeBytes approve the tree first. Both functions must accept exactly the same
// trees.
bool encodeNode(Writer& w, const TAVRep* rep, std::size_t depth) {
  if (rep == nullptr || depth > kMaxEncodeDepth) return false;
  if (rep->GetType() == TAVRepType::Mesh) {
    const auto* mesh = static_cast<const TAV3DMeshRep*>(rep);
    const std::vector<float>& positions = mesh->GetPositions();
    const std::vector<float>& normals = mesh->GetNormals();
    const std::vector<std::uint32_t>& indices = mesh->GetIndices();
    w.u8(kMeshNode);
    // The decoder derives the array lengths from these two counts and the flag, so the three
    // arrays must hold exactly what the counts promise; no lengths of their own are sent.
    w.u32(static_cast<std::uint32_t>(mesh->GetVertexCount()));
    w.u8(mesh->HasNormals() ? 1 : 0);
    w.u32(static_cast<std::uint32_t>(mesh->GetTriangleCount()));
    w.words(positions);
    w.words(normals);
    w.words(indices);
    return true;
  }
  if (rep->GetType() == TAVRepType::Bag) {
    const auto* bag = static_cast<const TAV3DBagRep*>(rep);
    w.u8(kBagNode);
    const TAVMathTransformation& t = bag->GetTransformation();
    for (int i = 0; i < 9; ++i) w.f64(t.GetMatrix()[i]);
    const TAVMathVector tr = t.GetTranslation();
    w.f64(tr.GetX());
    w.f64(tr.GetY());
    w.f64(tr.GetZ());
    w.u32(static_cast<std::uint32_t>(bag->GetChildCount()));
    for (int i = 0; i < bag->GetChildCount(); ++i) {
      if (!encodeNode(w, bag->GetChild(i), depth + 1)) return false;
    }
    return true;
  }
  return false;
}

// The bytes encodeNode writes for rep; false where it would fail.
bool nodeBytes(const TAVRep* rep, std::size_t depth, std::uint64_t& bytes) {
  // The same test as in encodeNode; if the two differed, a tree could be measured as sendable and
  // then be written only in part.
  if (rep == nullptr || depth > kMaxEncodeDepth) return false;
  if (rep->GetType() == TAVRepType::Mesh) {
    const auto* mesh = static_cast<const TAV3DMeshRep*>(rep);
    // The 10 bytes are kind (1), vertex count (4), normals flag (1) and triangle count (4). One
    // triangle with three vertices and no normals takes 10 + 4 * (9 + 0 + 3) = 58 bytes. The size
    // is added to bytes, which the caller sets to its starting value.
    bytes += 10 + 4 * std::uint64_t{mesh->GetPositions().size() + mesh->GetNormals().size() +
                                    mesh->GetIndices().size()};
    return true;
  }
  if (rep->GetType() == TAVRepType::Bag) {
    const auto* bag = static_cast<const TAV3DBagRep*>(rep);
    // Kind byte, twelve doubles and the child count: 101 bytes before the first child.
    bytes += 1 + 12 * 8 + 4;
    for (int i = 0; i < bag->GetChildCount(); ++i) {
      if (!nodeBytes(bag->GetChild(i), depth + 1, bytes)) return false;
    }
    return true;
  }
  return false;
}

// Rebuilds representation trees from a Reader. The triangle total runs on over all node calls of
// one Decoder, so using one object for several trees makes them share a single limit. When node or
// mesh returns null, problem holds the reason.
struct Decoder {
  Reader& in;
  const WorkerProtocol::AnswerLimits& limits;
  std::uint64_t triangles = 0;
  std::string problem;

  TAV3DRep* fail(const char* what) {
    problem = what;
    return nullptr;
  }

  TAV3DRep* node(std::size_t depth) {
    std::uint8_t kind;
    if (!in.u8(kind)) return fail("truncated");
    if (kind == kMeshNode) return mesh();
    if (kind != kBagNode) return fail("unknown node kind");
    // Only groups are held to the depth limit. With maxDepth 8, groups may stand at depths 0 to 7,
    // and a mesh may still hang below the deepest one. The limit also bounds the recursion of
    // node.
    if (depth >= limits.maxDepth) return fail("groups nested too deeply");
    double m[9];
    double t[3];
    for (double& v : m) {
      if (!in.f64(v)) return fail("truncated");
    }
    for (double& v : t) {
      if (!in.f64(v)) return fail("truncated");
    }
    for (double v : m) {
      if (!std::isfinite(v)) return fail("non-finite placement");
    }
    for (double v : t) {
      if (!std::isfinite(v)) return fail("non-finite placement");
    }
    std::uint32_t children;
    if (!in.u32(children)) return fail("truncated");
    if (children == 0) return fail("empty group");
    // Every child takes at least its kind byte.
    if (!in.has(children, 1)) return fail("more children than bytes");
    // The group is created only after its own fields have passed, so the returns above have
    // nothing to destroy.
    TAV3DBagRep* bag = TAV3DBagRep::CreateRep();
    if (bag == nullptr) return fail("cannot build a group");
    bag->SetTransformation(TAVMathTransformation(m, TAVMathVector(t[0], t[1], t[2])));
    for (std::uint32_t i = 0; i < children; ++i) {
      TAV3DRep* child = node(depth + 1);
      // A null child has already set problem, which is kept. A child that the group did not accept
      // still belongs to this function and is destroyed here. In both cases the group goes too, so
      // a failure at any depth leaves no partial tree behind.
      if (child == nullptr || TAVFailed(bag->AddChild(child))) {
        if (child != nullptr) {
          child->Destroy();
          problem = "cannot build a group";
        }
        bag->Destroy();
        return nullptr;
      }
    }
    return bag;
  }

  TAV3DRep* mesh() {
    std::uint32_t vertexCount;
    std::uint8_t hasNormals;
    std::uint32_t triangleCount;
    if (!in.u32(vertexCount) || !in.u8(hasNormals) || !in.u32(triangleCount)) {
      return fail("truncated");
    }
    if (hasNormals > 1) return fail("bad normals flag");
    if (triangleCount == 0) return fail("empty mesh");
    if (vertexCount > std::numeric_limits<std::int32_t>::max() ||
        triangleCount > std::numeric_limits<std::int32_t>::max()) {
      return fail("counts out of range");
    }
    // Counted before the arrays are allocated, so the limit also holds back memory. A total equal
    // to the limit is still accepted.
    triangles += triangleCount;
    if (triangles > limits.maxTriangles) return fail("more triangles than the limit");
    // Computed in 64 bits: both counts are below 2^31 here, so neither product can wrap. Four
    // vertices with normals and two triangles give 24 floats and 6 indices, that is 30 words or
    // 120 bytes that must be left.
    const std::uint64_t floats = 3ull * vertexCount * (hasNormals ? 2 : 1);
    const std::uint64_t indexCount = 3ull * triangleCount;
    if (!in.has(floats + indexCount, 4)) return fail("counts larger than the bytes");
    std::vector<float> positions(3ull * vertexCount);
    std::vector<float> normals(hasNormals ? 3ull * vertexCount : 0);
    std::vector<std::uint32_t> indices(indexCount);
    for (float& v : positions) {
      // The result of the read can be ignored here and in the loops below, because the check on
      // the byte count has covered all three arrays.
      in.f32(v);
      if (!std::isfinite(v)) return fail("non-finite coordinate");
    }
    for (float& v : normals) in.f32(v);
    for (std::uint32_t& i : indices) {
      in.u32(i);
      // Keeps each index inside the positions. A mesh with no vertices fails at its first index,
      // since there is at least one triangle.
      if (i >= vertexCount) return fail("vertex index out of range");
    }
    TAV3DMeshRep* rep =
        TAV3DMeshRep::CreateRep(std::move(positions), std::move(normals), std::move(indices));
    if (rep == nullptr) return fail("inconsistent mesh");
    return rep;
  }
};

// Reads the solids section of an answer with solids into out; false, with the problem, when it
// breaks the format or the limits.
bool decodeSolids(Reader& in, const WorkerProtocol::AnswerLimits& limits,
                  std::vector<ImportedSolid>& out, std::string& problem) {
  std::uint32_t count;
  if (!in.u32(count)) {
    problem = "truncated";
    return false;
  }
  if (count == 0) {
    problem = "no solids";
    return false;
  }
  // Every solid takes at least its name length, placement count and kind byte.
  if (count > limits.maxSolids || !in.has(count, 9)) {
    problem = "more solids than bytes";
    return false;
  }
  // One Decoder serves all solids, so they share the triangle limit. It starts again from 0: what
  // the part itself used is not counted here.
  Decoder decoder{in, limits, 0, {}};
  out.reserve(count);
  for (std::uint32_t s = 0; s < count; ++s) {
    ImportedSolid solid;
    std::uint32_t placements;
    if (!in.text(solid.name, limits.maxStringBytes) || !in.u32(placements)) {
      problem = "truncated";
      return false;
    }
    if (placements == 0) {
      problem = "a solid without placements";
      return false;
    }
    // A placement is twelve doubles, 96 bytes. Once this holds, the reserve is bounded by the
    // input and the reads below cannot run short.
    if (!in.has(placements, 12 * 8)) {
      problem = "more placements than bytes";
      return false;
    }
    solid.placements.reserve(placements);
    for (std::uint32_t p = 0; p < placements; ++p) {
      double v[12];
      for (double& x : v) {
        in.f64(x);
        if (!std::isfinite(x)) {
          problem = "non-finite placement";
          return false;
        }
      }
      // The first nine values of v are the matrix and the last three the translation, so the whole
      // array can be passed as the matrix argument.
      solid.placements.emplace_back(v, TAVMathVector(v[9], v[10], v[11]));
    }
    TAV3DRep* rep = decoder.node(0);
    if (rep == nullptr) {
      problem = decoder.problem;
      return false;
    }
    // From here solid.rep owns the tree, so a later failure releases it together with the vector
    // of solids.
    solid.rep.reset(rep);
    out.push_back(std::move(solid));
  }
  return true;
}

// Builds a fresh result, so nothing decoded before the problem was found reaches the caller.
ImportResult malformed(const std::string& problem) {
  ImportResult r;
  r.error = "malformed answer from the import worker (" + problem + ")";
  return r;
}

}  // namespace

std::string WorkerProtocol::encodeRequest(const std::string& path, const ImportOptions& options,
                                          std::uint64_t maxTriangles) {
  Writer w;
  w.f64(options.linearDeflection);
  w.f64(options.angularDeflection);
  w.u64(maxTriangles);
  w.text(path);
  w.u8(options.solids ? 1 : 0);
  return frame(kRequestMagic, std::move(w.bytes()));
}

bool WorkerProtocol::decodeRequest(std::string_view payload, std::string& path,
                                   ImportOptions& options, std::uint64_t& maxTriangles) {
  Reader in(payload);
  std::uint8_t solids = 0;
  // The chain reads the fields in wire order and stops at the first failure. The path needs no
  // limit but the payload's own size, and leftover bytes are refused. On false, path, maxTriangles
  // and the deflections may already be overwritten.
  if (!(in.f64(options.linearDeflection) && in.f64(options.angularDeflection) &&
        in.u64(maxTriangles) && in.text(path, payload.size()) && in.u8(solids) &&
        in.remaining() == 0 && solids <= 1)) {
    return false;
  }
  options.solids = solids == 1;
  return true;
}

// Decides the outcome completely before writing a byte, because the header in front needs the
// payload length. A tree or solid that cannot be sent turns the whole answer into a failure with a
// reason.
std::string WorkerProtocol::encodeAnswer(const ImportResult& result, Limit limit) {
  std::string error = result.error;
  bool imported = result.rep != nullptr;
  std::uint64_t treeBytes = 0;
  if (imported && !nodeBytes(result.rep.get(), 0, treeBytes)) {
    imported = false;
    error = "the import gave a representation that cannot be handed over";
  }
  const bool withSolids = imported && !result.solids.empty();
  if (withSolids) {
    // The solid count. Each solid then adds its name length and name, its placement count, 96
    // bytes per placement and its tree.
    treeBytes += 4;
    for (const ImportedSolid& solid : result.solids) {
      treeBytes += 4 + solid.name.size() + 4 + 12 * 8 * solid.placements.size();
      // The decoder refuses a solid without placements, so it is stopped here with a clearer
      // reason.
      if (solid.placements.empty() || !nodeBytes(solid.rep.get(), 0, treeBytes)) {
        imported = false;
        error = "the import gave a solid that cannot be handed over";
        break;
      }
    }
  }
  // The decoder requires a reason for a failure and refuses one beside an imported part, so the
  // text is filled or emptied to match the outcome.
  const std::string reason =
      imported ? std::string() : (error.empty() ? "cannot import the file" : error);
  // Outcome and limit bytes, reason length and text, warning count. A failure with the 22-byte
  // default reason and no warnings gives 2 + 4 + 22 + 4 = 32 bytes, a frame of 48. The sum must
  // follow the writes below exactly, as it goes into the header.
  std::uint64_t payload = 2 + 4 + reason.size() + 4 + (imported ? treeBytes : 0);
  for (const std::string& warning : result.warnings) payload += 4 + warning.size();
  // One buffer of the frame's exact size: a large mesh is copied once, never regrown.
  Writer w;
  w.bytes().reserve(static_cast<std::size_t>(kHeaderBytes + payload));
  header(w, kAnswerMagic, static_cast<std::size_t>(payload));
  // 0 is a part alone, 2 a part with solids, 1 a failure. When a solid was refused above, imported
  // is false, so withSolids no longer counts.
  w.u8(imported ? (withSolids ? 2 : 0) : 1);
  w.u8(static_cast<std::uint8_t>(limit));
  w.text(reason);
  w.u32(static_cast<std::uint32_t>(result.warnings.size()));
  for (const std::string& warning : result.warnings) w.text(warning);
  if (imported) {
    // The result can be ignored because nodeBytes has accepted this same tree; the solids below
    // were checked likewise.
    encodeNode(w, result.rep.get(), 0);
    if (withSolids) {
      w.u32(static_cast<std::uint32_t>(result.solids.size()));
      for (const ImportedSolid& solid : result.solids) {
        w.text(solid.name);
        w.u32(static_cast<std::uint32_t>(solid.placements.size()));
        for (const TAVMathTransformation& t : solid.placements) {
          for (int i = 0; i < 9; ++i) w.f64(t.GetMatrix()[i]);
          const TAVMathVector tr = t.GetTranslation();
          w.f64(tr.GetX());
          w.f64(tr.GetY());
          w.f64(tr.GetZ());
        }
        encodeNode(w, solid.rep.get(), 0);
      }
    }
  }
  return std::move(w.bytes());
}

// Reads the payload front to back and accepts it only if it ends exactly after the last field.
// limit stays None for a malformed answer and takes the sent value only once everything has been
// checked.
ImportResult WorkerProtocol::decodeAnswer(std::string_view payload, const AnswerLimits& limits,
                                          Limit& limit) {
  limit = Limit::None;
  Reader in(payload);
  std::uint8_t outcome;
  std::uint8_t limitByte;
  if (!in.u8(outcome) || !in.u8(limitByte)) return malformed("truncated");
  if (outcome > 2) return malformed("unknown outcome");
  if (limitByte > 1) return malformed("unknown limit");
  ImportResult result;
  std::uint32_t warningCount;
  if (!in.text(result.error, limits.maxStringBytes) || !in.u32(warningCount)) {
    return malformed("truncated");
  }
  // Every warning takes at least its 4-byte length, so the resize below is bounded by the bytes
  // left as well as by maxWarnings.
  if (warningCount > limits.maxWarnings || !in.has(warningCount, 4)) {
    return malformed("too many warnings");
  }
  result.warnings.resize(warningCount);
  for (std::string& warning : result.warnings) {
    if (!in.text(warning, limits.maxStringBytes)) return malformed("truncated");
  }
  // A failure ends after the warnings: it must give a reason and carry no tree.
  if (outcome == 1) {
    if (result.error.empty()) return malformed("a failure without a reason");
    if (in.remaining() != 0) return malformed("bytes after the end");
    limit = static_cast<Limit>(limitByte);
    return result;
  }
  if (!result.error.empty()) return malformed("an imported part with an error");
  Decoder decoder{in, limits, 0, {}};
  TAV3DRep* rep = decoder.node(0);
  if (rep == nullptr) return malformed(decoder.problem);
  // Ownership passes to the result at once, so the returns below also free the tree.
  result.rep.reset(rep);
  if (outcome == 2) {
    std::string problem;
    if (!decodeSolids(in, limits, result.solids, problem)) return malformed(problem);
  }
  if (in.remaining() != 0) return malformed("bytes after the end");
  limit = static_cast<Limit>(limitByte);
  return result;
}

// The version must match exactly, so tool and worker have to be built for the same format.
// payloadBytes may be written even when the answer is false and means something only on true.
bool WorkerProtocol::readHeader(std::string_view header, bool request,
                                std::uint64_t& payloadBytes) {
  if (header.size() != kHeaderBytes) return false;
  const char* magic = request ? kRequestMagic : kAnswerMagic;
  if (std::memcmp(header.data(), magic, 4) != 0) return false;
  Reader in(header.substr(4));
  std::uint16_t version;
  std::uint16_t flags;
  return in.u16(version) && in.u16(flags) && in.u64(payloadBytes) && version == kVersion &&
         flags == 0;
}

// Null counts as 0. A representation that hangs under several groups is counted once for each
// place it is reached from, as the encoder also writes it each time.
std::uint64_t WorkerProtocol::triangleCount(const TAVRep* rep) {
  if (rep == nullptr) return 0;
  // Walk without recursion: a group may nest deeply.
  std::uint64_t total = 0;
  std::vector<const TAVRep*> stack{rep};
  while (!stack.empty()) {
    const TAVRep* r = stack.back();
    stack.pop_back();
    if (r->GetType() == TAVRepType::Mesh) {
      total += static_cast<std::uint64_t>(static_cast<const TAV3DMeshRep*>(r)->GetTriangleCount());
    }
    for (int i = 0; i < r->GetChildCount(); ++i) stack.push_back(r->GetChild(i));
  }
  return total;
}

// Adds up the solids' own trees, each taken once however many placements it has, which is how
// decodeSolids counts them against the limit.
std::uint64_t WorkerProtocol::triangleCount(const std::vector<ImportedSolid>& solids) {
  std::uint64_t total = 0;
  for (const ImportedSolid& solid : solids) total += triangleCount(solid.rep.get());
  return total;
}
