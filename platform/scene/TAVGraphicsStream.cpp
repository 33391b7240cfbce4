/*
 * Turns a tree of bags, meshes and cuboids into one contiguous byte block and back. Writing takes
 * two passes: Measure computes each node's size in pre-order, then Emit walks the tree in the same
 * order and fills a buffer allocated once at the exact size. Reading descends recursively, with
 * ReadNode confining each node to the payload of its parent and handing over to the reader for its
 * type. Both directions share the size constants and the nesting limit, so a layout change has to
 * be made on both sides together.
 */
#include "platform/scene/TAVGraphicsStream.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "platform/math/TAVMathTransformation.h"
#include "platform/scene/TAV3DBagRep.h"
#include "platform/scene/TAV3DCuboidRep.h"
#include "platform/scene/TAV3DMeshRep.h"
#include "platform/scene/TAVRepPtr.h"

namespace {

constexpr unsigned char kMagic[6] = {'V', 'X', 'T', 'S', 'B', '\0'};
constexpr std::uint16_t kVersion = 1;
// These sizes must match what Emit writes field by field: 8 bytes of stream header, 9 per node
// header, 100 fixed bytes in a bag, 9 in a mesh and 52 in a cuboid.
constexpr std::size_t kHeaderSize = sizeof(kMagic) + 2;
constexpr std::size_t kNodeHeaderSize = 1 + 8;
constexpr std::size_t kBagFixedSize = 12 * 8 + 4;
constexpr std::size_t kMeshFixedSize = 1 + 4 + 4;
constexpr std::size_t kCuboidSize = 12 * 4 + 4;
// Bounds the recursion of Measure and of ReadNode with ReadBag, so a deeply nested tree or stream
// cannot exhaust the call stack. Emit has no check of its own and relies on Measure having run
// first.
constexpr int kMaxLevels = 256;
constexpr unsigned char kMeshHasNormals = 0x01;
constexpr bool kLittleHost = std::endian::native == std::endian::little;

// Array32 either copies memory as it is or converts from big-endian, so a third byte order would
// have no correct branch.
static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "mixed-endian hosts are not supported");

// ---- writing --------------------------------------------------------------------------------

class Writer {
 public:
  // The writer knows no end of its buffer; the caller must have allocated at least as many bytes
  // as will be written.
  explicit Writer(unsigned char* out) : out_(out) {}

  void U8(unsigned char v) { *out_++ = v; }
  void U16(std::uint16_t v) { PutLittle(v, 2); }
  void U32(std::uint32_t v) { PutLittle(v, 4); }
  void U64(std::uint64_t v) { PutLittle(v, 8); }
  void F64(double v) { PutLittle(std::bit_cast<std::uint64_t>(v), 8); }
  void Bytes(const void* data, std::size_t size) {
    // An empty vector may hand over a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (size != 0) std::memcpy(out_, data, size);
    out_ += size;
  }
  // count elements of four bytes (float or u32), stored little-endian.
  void Array32(const void* data, std::size_t count) {
    // On a little-endian host the elements already have the stream's byte order, so a whole array
    // goes out in one copy.
    if constexpr (kLittleHost) {
      Bytes(data, count * 4);
    } else {
      const auto* in = static_cast<const unsigned char*>(data);
      for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t v;
        std::memcpy(&v, in + 4 * i, 4);
        U32(v);
      }
    }
  }

 private:
  // Emits the lowest byte first by shifting, which gives the same bytes on any host: the value 161
  // written as eight bytes becomes a1 followed by seven zeros.
  void PutLittle(std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) *out_++ = static_cast<unsigned char>(v >> (8 * i));
  }
  unsigned char* out_;
};

// These casts give null for another class, so Measure and Emit choose a branch by the object's
// real class and not by GetType.
const TAV3DMeshRep* AsMesh(const TAVRep* rep) {
  return dynamic_cast<const TAV3DMeshRep*>(rep);
}
const TAV3DBagRep* AsBag(const TAVRep* rep) {
  return dynamic_cast<const TAV3DBagRep*>(rep);
}
const TAV3DCuboidRep* AsCuboid(const TAVRep* rep) {
  return dynamic_cast<const TAV3DCuboidRep*>(rep);
}

// Size of the node of rep (header included), stored in pre-order into sizes; 0 when the tree
// cannot be written. Recursion is bounded by the nesting limit.
std::uint64_t Measure(const TAVRep* rep, int level, std::vector<std::uint64_t>& sizes) {
  // The root comes in at level 1, so level 256 is still accepted and 257 fails the whole tree.
  // Zero is free to mean failure because even an empty mesh takes 18 bytes.
  if (rep == nullptr || level > kMaxLevels) return 0;
  const std::size_t slot = sizes.size();
  // The slot is reserved before the children are measured, which puts a parent ahead of its
  // descendants. For a bag holding one cuboid, sizes ends as {170, 61}: 9 + 100 + 61 for the bag
  // and 9 + 52 for the cuboid.
  sizes.push_back(0);
  std::uint64_t size = 0;
  if (const auto* mesh = AsMesh(rep)) {
    const std::uint64_t vc = static_cast<std::uint64_t>(mesh->GetVertexCount());
    const std::uint64_t tc = static_cast<std::uint64_t>(mesh->GetTriangleCount());
    // A vertex takes 12 bytes for its position and 12 more for a normal, a triangle 12 for three
    // indices. The counts are widened to 64 bits first, so the products cannot wrap.
    size = kNodeHeaderSize + kMeshFixedSize + 12 * vc * (mesh->HasNormals() ? 2 : 1) + 12 * tc;
  } else if (const auto* bag = AsBag(rep)) {
    size = kNodeHeaderSize + kBagFixedSize;
    for (int i = 0; i < bag->GetChildCount(); ++i) {
      const std::uint64_t child = Measure(bag->GetChild(i), level + 1, sizes);
      if (child == 0) return 0;
      size += child;
      // Each node is at most INT32_MAX bytes here, so this cannot wrap before it is caught.
      if (size > static_cast<std::uint64_t>(INT32_MAX)) return 0;
    }
  } else if (AsCuboid(rep) != nullptr) {
    size = kNodeHeaderSize + kCuboidSize;
  } else {
    return 0;
  }
  if (size > static_cast<std::uint64_t>(INT32_MAX)) return 0;
  sizes[slot] = size;
  return size;
}

// Precondition: sizes comes from a successful Measure of this same, unchanged tree. The shared
// slot advances once per node, so children must be visited in Measure's order or later nodes would
// get the wrong length.
void Emit(const TAVRep* rep, const std::vector<std::uint64_t>& sizes, std::size_t& slot,
          Writer& w) {
  // The stored length leaves out the node's own type and length fields, so a measured bag of 170
  // bytes is written with payload 161.
  const std::uint64_t payload = sizes[slot++] - kNodeHeaderSize;
  if (const auto* mesh = AsMesh(rep)) {
    w.U8(static_cast<unsigned char>(TAVRepType::Mesh));
    w.U64(payload);
    w.U8(mesh->HasNormals() ? kMeshHasNormals : 0);
    w.U32(static_cast<std::uint32_t>(mesh->GetVertexCount()));
    w.U32(static_cast<std::uint32_t>(mesh->GetTriangleCount()));
    w.Array32(mesh->GetPositions().data(), mesh->GetPositions().size());
    if (mesh->HasNormals()) w.Array32(mesh->GetNormals().data(), mesh->GetNormals().size());
    w.Array32(mesh->GetIndices().data(), mesh->GetIndices().size());
  } else if (const auto* bag = AsBag(rep)) {
    w.U8(static_cast<unsigned char>(TAVRepType::Bag));
    w.U64(payload);
    const TAVMathTransformation& t = bag->GetTransformation();
    for (int i = 0; i < 9; ++i) w.F64(t.GetMatrix()[i]);
    const TAVMathVector move = t.GetTranslation();
    w.F64(move.GetX());
    w.F64(move.GetY());
    w.F64(move.GetZ());
    w.U32(static_cast<std::uint32_t>(bag->GetChildCount()));
    for (int i = 0; i < bag->GetChildCount(); ++i) Emit(bag->GetChild(i), sizes, slot, w);
  } else if (const auto* cuboid = AsCuboid(rep)) {
    w.U8(static_cast<unsigned char>(TAVRepType::Cuboid));
    w.U64(payload);
    const float values[12] = {
        cuboid->GetCorner().GetX(), cuboid->GetCorner().GetY(), cuboid->GetCorner().GetZ(),
        cuboid->GetEdgeX().GetX(),  cuboid->GetEdgeX().GetY(),  cuboid->GetEdgeX().GetZ(),
        cuboid->GetEdgeY().GetX(),  cuboid->GetEdgeY().GetY(),  cuboid->GetEdgeY().GetZ(),
        cuboid->GetEdgeZ().GetX(),  cuboid->GetEdgeZ().GetY(),  cuboid->GetEdgeZ().GetZ()};
    w.Array32(values, 12);
    w.U32(static_cast<std::uint32_t>(cuboid->GetMode()));
  }
}

// ---- reading --------------------------------------------------------------------------------

// A bounds-checked view of the untrusted bytes. Every getter first checks that its bytes lie
// before end; the caller decides what end is (the buffer's or the enclosing payload's).
class Reader {
 public:
  explicit Reader(const unsigned char* data) : data_(data) {}

  std::size_t Pos() const { return pos_; }
  // Testing end against pos_ first keeps the subtraction from wrapping, and comparing with the
  // remainder avoids a sum that could overflow on a huge length. At position 17 with end 178, 161
  // bytes fit and 162 do not.
  bool Has(std::size_t end, std::uint64_t bytes) const {
    return end >= pos_ && bytes <= end - pos_;
  }

  // The getters, Skip and Array32 advance without any test, so the bytes must have been covered
  // beforehand by Has or by an exact size comparison.
  unsigned char U8() { return data_[pos_++]; }
  std::uint16_t U16() { return static_cast<std::uint16_t>(GetLittle(2)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(GetLittle(4)); }
  std::uint64_t U64() { return GetLittle(8); }
  double F64() { return std::bit_cast<double>(GetLittle(8)); }
  float F32() { return std::bit_cast<float>(U32()); }
  void Skip(std::size_t bytes) { pos_ += bytes; }
  // count elements of four bytes, little-endian in the stream, into out (count * 4 bytes).
  void Array32(void* out, std::size_t count) {
    if constexpr (kLittleHost) {
      if (count != 0) std::memcpy(out, data_ + pos_, count * 4);
      pos_ += count * 4;
    } else {
      auto* bytes = static_cast<unsigned char*>(out);
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t v = U32();
        std::memcpy(bytes + 4 * i, &v, 4);
      }
    }
  }

 private:
  std::uint64_t GetLittle(int bytes) {
    std::uint64_t v = 0;
    // The byte is widened before the shift; as a plain int it could not be shifted by 32 bits or
    // more.
    for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint64_t>(data_[pos_++]) << (8 * i);
    return v;
  }
  const unsigned char* data_;
  std::size_t pos_ = 0;
};

// Declared ahead because ReadBag and ReadNode call each other.
TAVRepPtr<TAV3DRep> ReadNode(Reader& r, std::size_t end, int level);

TAVRepPtr<TAV3DRep> ReadBag(Reader& r, std::size_t payloadEnd, int level) {
  if (!r.Has(payloadEnd, kBagFixedSize)) return nullptr;
  double matrix[9];
  for (double& m : matrix) m = r.F64();
  const double tx = r.F64(), ty = r.F64(), tz = r.F64();
  const std::uint32_t count = r.U32();
  // Every child takes at least a node header: refuse counts the payload cannot hold.
  if (!r.Has(payloadEnd, static_cast<std::uint64_t>(count) * kNodeHeaderSize)) return nullptr;
  TAVRepPtr<TAV3DBagRep> bag(TAV3DBagRep::CreateRep());
  if (!bag) return nullptr;
  bag->SetTransformation(TAVMathTransformation(matrix, TAVMathVector(tx, ty, tz)));
  for (std::uint32_t i = 0; i < count; ++i) {
    // The child is limited to this bag's payload, not to the whole buffer, so it cannot consume
    // bytes belonging to the bag's siblings.
    TAVRepPtr<TAV3DRep> child = ReadNode(r, payloadEnd, level + 1);
    // On a refusal child still owns its node and bag the earlier ones, so both are destroyed on
    // return. Releasing child before AddChild succeeded would leak it.
    if (!child || bag->AddChild(child.get()) < 0) return nullptr;
    child.release();  // the bag holds it now
  }
  return TAVRepPtr<TAV3DRep>(bag.release());
}

TAVRepPtr<TAV3DRep> ReadMesh(Reader& r, std::size_t payloadEnd) {
  if (!r.Has(payloadEnd, kMeshFixedSize)) return nullptr;
  const unsigned char flags = r.U8();
  const std::uint64_t vc = r.U32();
  const std::uint64_t tc = r.U32();
  const bool normals = (flags & kMeshHasNormals) != 0;
  // Unknown flag bits and a normals flag without vertices are refused because a mesh would not
  // retain them, and writing it back would give different bytes.
  if ((flags & ~kMeshHasNormals) != 0 || (normals && vc == 0)) return nullptr;
  // Both counts are below 2^32, so the byte count cannot wrap in 64 bits. It must match the
  // payload exactly, which also bounds every allocation below by the input's size.
  const std::uint64_t bytes = 12 * vc * (normals ? 2 : 1) + 12 * tc;
  if (payloadEnd - r.Pos() != bytes) return nullptr;
  std::vector<float> positions(3 * vc);
  std::vector<float> normalValues(normals ? 3 * vc : 0);
  std::vector<std::uint32_t> indices(3 * tc);
  r.Array32(positions.data(), positions.size());
  r.Array32(normalValues.data(), normalValues.size());
  r.Array32(indices.data(), indices.size());
  // Index range is checked inside CreateRep; a null from there becomes an empty pointer, which
  // ReadNode passes on as failure.
  return TAVRepPtr<TAV3DRep>(
      TAV3DMeshRep::CreateRep(std::move(positions), std::move(normalValues), std::move(indices)));
}

TAVRepPtr<TAV3DRep> ReadCuboid(Reader& r, std::size_t payloadEnd) {
  if (payloadEnd - r.Pos() != kCuboidSize) return nullptr;
  float v[12];
  for (float& f : v) f = r.F32();
  // Mode travels as raw 32 bits, so a negative value survives: -1 is stored as ff ff ff ff and
  // converts back to -1.
  const int mode = static_cast<int>(r.U32());
  return TAVRepPtr<TAV3DRep>(TAV3DCuboidRep::CreateRep(
      TAVMathPointf(v[0], v[1], v[2]), TAVMathVectorf(v[3], v[4], v[5]),
      TAVMathVectorf(v[6], v[7], v[8]), TAVMathVectorf(v[9], v[10], v[11]), mode));
}

TAVRepPtr<TAV3DRep> ReadNode(Reader& r, std::size_t end, int level) {
  if (level > kMaxLevels || !r.Has(end, kNodeHeaderSize)) return nullptr;
  const unsigned char type = r.U8();
  const std::uint64_t payload = r.U64();
  // Once the payload is known to fit before end, narrowing it to size_t loses nothing and
  // payloadEnd cannot overflow.
  if (!r.Has(end, payload)) return nullptr;
  const std::size_t payloadEnd = r.Pos() + static_cast<std::size_t>(payload);
  TAVRepPtr<TAV3DRep> node;
  switch (type) {
    case static_cast<unsigned char>(TAVRepType::Bag):
      node = ReadBag(r, payloadEnd, level);
      break;
    case static_cast<unsigned char>(TAVRepType::Mesh):
      node = ReadMesh(r, payloadEnd);
      break;
    case static_cast<unsigned char>(TAVRepType::Cuboid):
      node = ReadCuboid(r, payloadEnd);
      break;
    default:
      return nullptr;
  }
  // Every kind must fill its payload exactly (a bag's children included).
  if (node && r.Pos() != payloadEnd) return nullptr;
  return node;
}

}  // namespace

int TAVWriteTsb(const TAVRep* rep, unsigned char*& buffer, int& length, TAVSettingTsb /*setting*/,
                TAVColorMap* /*colorMap*/, int /*flag*/) {
  // Checked before anything else, so a buffer the caller still holds is neither overwritten nor
  // leaked.
  if (buffer != nullptr || length != 0) return E_INVALIDARG;
  if (rep == nullptr) return E_INVALIDARG;
  std::vector<std::uint64_t> sizes;
  std::uint64_t rootSize = 0;
  try {
    rootSize = Measure(rep, 1, sizes);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (rootSize == 0) return E_INVALIDARG;
  const std::uint64_t total = kHeaderSize + rootSize;
  // Measure limits the root node alone to INT32_MAX; the 8 header bytes can still push the total
  // past what length can hold.
  if (total > static_cast<std::uint64_t>(INT32_MAX)) return E_FAIL;
  auto* out = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(total)));
  if (out == nullptr) return E_OUTOFMEMORY;
  Writer w(out);
  w.Bytes(kMagic, sizeof(kMagic));
  w.U16(kVersion);
  std::size_t slot = 0;
  Emit(rep, sizes, slot, w);
  // The outputs are set only after the whole stream is written, so each earlier exit leaves them
  // untouched.
  buffer = out;
  length = static_cast<int>(total);
  return S_OK;
}

TAV3DRep* TAVReadTsb(const unsigned char* buffer, int length) {
  if (buffer == nullptr || length <= 0) return nullptr;
  const auto size = static_cast<std::size_t>(length);
  // The size test has to come first, as it keeps memcmp and the version read within the buffer.
  if (size < kHeaderSize || std::memcmp(buffer, kMagic, sizeof(kMagic)) != 0) return nullptr;
  Reader r(buffer);
  r.Skip(sizeof(kMagic));
  if (r.U16() != kVersion) return nullptr;
  try {
    TAVRepPtr<TAV3DRep> root = ReadNode(r, size, 1);
    // A valid root followed by further bytes is refused too, and the pointer then destroys the
    // tree already built.
    if (!root || r.Pos() != size) return nullptr;
    return root.release();
  } catch (const std::bad_alloc&) {
    return nullptr;  // whatever was read so far has been destroyed on the way out
  }
}
