/*
 * Pins the binary form of a rep tree from both sides: what the writer emits, byte for byte, and
 * what the reader accepts or refuses. Trees are written, read back and compared bit by bit, while
 * broken streams come either from patching the golden bytes at known offsets or from the
 * little-endian Builder. A node is a type byte, a 64-bit payload length and the payload, and a
 * bag's payload nests its children's nodes, so lengths and counts have to agree at every level.
 * LiveCountGuard shows in several tests that refused or finished trees leave no rep behind.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/scene/SceneTestSupport.h"
#include "platform/scene/TAVGraphicsStream.h"

using scenetest::LiveCountGuard;
using scenetest::MakeCuboid;
using scenetest::MakeMesh;
using scenetest::MakeTriangle;

namespace {

using Bytes = std::vector<unsigned char>;

// Writes rep and hands back the bytes (empty when the writer refused).
Bytes Write(const TAVRep* rep) {
  // Both outputs have to start out empty: the writer answers E_INVALIDARG to a buffer that is not
  // null or a length that is not 0.
  unsigned char* buffer = nullptr;
  int length = 0;
  const int code = TAVWriteTsb(rep, buffer, length, TAVSettingTsbDefault, nullptr, 0);
  Bytes out;
  if (code == 0 && buffer != nullptr) out.assign(buffer, buffer + length);
  // The caller owns the written buffer and gives it back through free, which does nothing for the
  // null left by a refusal.
  std::free(buffer);
  return out;
}

// The caller owns the returned root and ends it with Destroy or a TAVRepPtr; null means the bytes
// were refused.
TAV3DRep* Read(const Bytes& bytes) {
  return TAVReadTsb(bytes.data(), static_cast<int>(bytes.size()));
}

// Little-endian byte builder for hand-made streams.
struct Builder {
  Bytes b;
  Builder& U8(unsigned v) {
    b.push_back(static_cast<unsigned char>(v));
    return *this;
  }
  // Pushes the n lowest bytes of v, lowest first, whatever the byte order of the machine: Le(227,
  // 2) appends e3 00. n may be at most 8, since a wider shift of a 64-bit value is undefined.
  Builder& Le(std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    return *this;
  }
  Builder& U32(std::uint32_t v) { return Le(v, 4); }
  Builder& U64(std::uint64_t v) { return Le(v, 8); }
  // The bits are carried over as an integer, so NaN payloads and the sign of zero reach the stream
  // unchanged.
  Builder& F32(float v) { return Le(std::bit_cast<std::uint32_t>(v), 4); }
  Builder& F64(double v) { return Le(std::bit_cast<std::uint64_t>(v), 8); }
  Builder& Append(const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
    return *this;
  }
  // Eight bytes in all: five letters, a NUL and the 16-bit version 1. The root node therefore
  // starts at offset 8.
  Builder& Header() {
    for (char c : std::string("VXTSB")) U8(static_cast<unsigned char>(c));
    return U8(0).Le(1, 2);
  }
  // Nine matrix entries followed by three translation entries, 12 * 8 = 96 bytes. With the 4-byte
  // child count this makes the 100 bytes that open each bag payload.
  Builder& Identity() {
    for (double v : {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}) F64(v);
    return *this;
  }
};

// A bag node holding the given child nodes, identity placement.
Bytes BagNode(const std::vector<Bytes>& children) {
  // The payload is built before the node header because the header states its length. A bag
  // without children gets a payload of 100 and takes 109 bytes.
  Builder payload;
  payload.Identity().U32(static_cast<std::uint32_t>(children.size()));
  for (const Bytes& child : children) payload.Append(child);
  return Builder().U8(1).U64(payload.b.size()).Append(payload.b).b;
}

// levels bags, each holding the next; the innermost is empty. A bag node k levels above the
// bottom is 109 * k bytes (9 of node header, 100 of placement and count, then its child).
Bytes NestedBags(int levels) {
  Builder out;
  // Written from the outermost bag inwards without recursion, as no bag has anything after its
  // child. For two levels the outer length is 109 * 2 - 9 = 209, which is 100 of its own plus the
  // 109 bytes of the inner bag.
  for (int k = levels; k >= 1; --k) {
    out.U8(1).U64(109ull * static_cast<std::uint64_t>(k) - 9).Identity().U32(k > 1 ? 1 : 0);
  }
  return out.b;
}

Bytes Stream(const Bytes& root) {
  return Builder().Header().Append(root).b;
}

// Compares memory rather than values, because a NaN never equals itself and -0.0 equals 0.0.
bool SameBits(const void* a, const void* b, std::size_t n) {
  return n == 0 || std::memcmp(a, b, n) == 0;  // an empty array may have null data
}

// Same tree: same kinds, order, placements, arrays, corners, edges and modes, bit for bit.
void ExpectSameTree(const TAVRep* a, const TAVRep* b) {
  // A failed ASSERT leaves just this call, not the calling test, so these checks guard the
  // dereferences that follow within the function.
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(a->GetType(), b->GetType());
  ASSERT_EQ(a->GetChildCount(), b->GetChildCount());
  // Goes by the real class, not by GetType, which a class is free to answer as it likes (Foreign
  // below claims to be a mesh).
  if (const auto* ma = dynamic_cast<const TAV3DMeshRep*>(a)) {
    const auto* mb = dynamic_cast<const TAV3DMeshRep*>(b);
    ASSERT_NE(mb, nullptr);
    ASSERT_EQ(ma->HasNormals(), mb->HasNormals());
    // Sizes are settled first, as the comparison of bytes below takes its length from one side and
    // would otherwise run past a shorter array on the other.
    ASSERT_EQ(ma->GetPositions().size(), mb->GetPositions().size());
    ASSERT_EQ(ma->GetNormals().size(), mb->GetNormals().size());
    EXPECT_TRUE(SameBits(ma->GetPositions().data(), mb->GetPositions().data(),
                         4 * ma->GetPositions().size()));
    EXPECT_TRUE(
        SameBits(ma->GetNormals().data(), mb->GetNormals().data(), 4 * ma->GetNormals().size()));
    EXPECT_EQ(ma->GetIndices(), mb->GetIndices());
  } else if (const auto* ba = dynamic_cast<const TAV3DBagRep*>(a)) {
    const auto* bb = dynamic_cast<const TAV3DBagRep*>(b);
    ASSERT_NE(bb, nullptr);
    EXPECT_TRUE(SameBits(ba->GetTransformation().GetMatrix(), bb->GetTransformation().GetMatrix(),
                         9 * sizeof(double)));
    const TAVMathVector ta = ba->GetTransformation().GetTranslation();
    const TAVMathVector tb = bb->GetTransformation().GetTranslation();
    // Copied into plain arrays so that a NaN translation, used by the nested round trip, can be
    // compared as bits.
    const double va[3] = {ta.GetX(), ta.GetY(), ta.GetZ()};
    const double vb[3] = {tb.GetX(), tb.GetY(), tb.GetZ()};
    EXPECT_TRUE(SameBits(va, vb, sizeof va));
    for (int i = 0; i < a->GetChildCount(); ++i) {
      // Recurses one call per level of the tree, which stays shallow here: the deepest tree
      // compared has 256 levels.
      ExpectSameTree(a->GetChild(i), b->GetChild(i));
      EXPECT_EQ(b->GetChild(i)->GetParent(), b);
    }
  } else {
    // Whatever is neither mesh nor bag is taken for a cuboid; a rep of yet another class makes a
    // cast give null and fails here.
    const auto* ca = dynamic_cast<const TAV3DCuboidRep*>(a);
    const auto* cb = dynamic_cast<const TAV3DCuboidRep*>(b);
    ASSERT_NE(ca, nullptr);
    ASSERT_NE(cb, nullptr);
    EXPECT_TRUE(SameBits(&ca->GetCorner(), &cb->GetCorner(), sizeof(TAVMathPointf)));
    EXPECT_TRUE(SameBits(&ca->GetEdgeX(), &cb->GetEdgeX(), sizeof(TAVMathVectorf)));
    EXPECT_TRUE(SameBits(&ca->GetEdgeY(), &cb->GetEdgeY(), sizeof(TAVMathVectorf)));
    EXPECT_TRUE(SameBits(&ca->GetEdgeZ(), &cb->GetEdgeZ(), sizeof(TAVMathVectorf)));
    EXPECT_EQ(ca->GetMode(), cb->GetMode());
  }
}

// The small tree pinned by the golden bytes: a bag placed at (1, 2, 3) holding one triangle
// and one cuboid of mode 2.
TAV3DBagRep* MakeGoldenTree() {
  // The caller owns the bag and the bag owns its two children. AddChild results are not looked at
  // here, so the test that uses the tree checks the child count first.
  TAV3DBagRep* bag = TAV3DBagRep::CreateRep();
  const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  bag->SetTransformation(TAVMathTransformation(identity, TAVMathVector(1, 2, 3)));
  bag->AddChild(MakeTriangle());
  bag->AddChild(MakeCuboid(0, 2));
  return bag;
}

// clang-format off
const Bytes kGolden = {
    0x56, 0x58, 0x54, 0x53, 0x42, 0x00, 0x01, 0x00,             // "VXTSB\0", version 1
    0x01, 0xe3, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,       // bag, payload 227
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf0, 0x3f,             // m00 = 1
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,             // m01
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,             // m02
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,             // m10
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf0, 0x3f,             // m11 = 1
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,             // m12
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,             // m20
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,             // m21
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf0, 0x3f,             // m22 = 1
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf0, 0x3f,             // tx = 1
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40,             // ty = 2
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x40,             // tz = 3
    0x02, 0x00, 0x00, 0x00,                                     // two children
    0x02, 0x39, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,       // mesh, payload 57
    0x00,                                                       // no normals
    0x03, 0x00, 0x00, 0x00,                                     // 3 vertices
    0x01, 0x00, 0x00, 0x00,                                     // 1 triangle
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // (0, 0, 0)
    0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // (1, 0, 0)
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0x00,  // (0, 1, 0)
    0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,  // 0 1 2
    0x03, 0x34, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,       // cuboid, payload 52
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // corner
    0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // edge x (1, 0, 0)
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00,  // edge y (0, 2, 0)
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x40,  // edge z (0, 0, 3)
    0x02, 0x00, 0x00, 0x00,                                     // mode 2
};
// clang-format on

// Offsets into kGolden used to spoil it.
constexpr std::size_t kRootPayload = 9, kChildCount = 113, kMeshType = 117, kMeshPayload = 118,
                      kMeshFlags = 126, kVertexCount = 127, kTriangleCount = 131, kLastIndex = 179,
                      kCuboidPayload = 184, kCuboidCorner = 192, kCuboidMode = 240;

// Overwrites width bytes of a copy of the golden stream, lowest byte first, and keeps its size.
// Patched(kRootPayload, 228, 8) turns e3 at offset 9 into e4 and leaves the rest of the length
// zero. The range from at to at + width must lie inside the stream, since the index is not
// checked.
Bytes Patched(std::size_t at, std::uint64_t value, int width) {
  Bytes out = kGolden;
  for (int i = 0; i < width; ++i) out[at + i] = static_cast<unsigned char>(value >> (8 * i));
  return out;
}

// ---- writing and round trips ----------------------------------------------------------------

TEST(TAVGraphicsStream, WritesTheDocumentedBytes) {
  TAVRepPtr<> tree(MakeGoldenTree());
  ASSERT_EQ(tree->GetChildCount(), 2);
  // The expected size is 8 for the header, 9 for the bag's node header and 227 of payload: 100 for
  // placement and count, 66 for the mesh node and 61 for the cuboid node, 244 bytes together.
  EXPECT_EQ(Write(tree.get()), kGolden);

  TAVRepPtr<> back(Read(kGolden));
  ExpectSameTree(tree.get(), back.get());
}

TEST(TAVGraphicsStream, RoundTripIsExact) {
  // These are NaNs with distinct bits set, so a reader or writer that passes coordinates through
  // arithmetic or replaces NaNs by a standard one would be noticed.
  const float nanPayload = std::bit_cast<float>(0x7fa00bcdu);
  const float signaling = std::bit_cast<float>(0xff800001u);
  const double nanPlacement = std::bit_cast<double>(0x7ff80000deadbeefull);
  struct Case {
    const char* what;
    std::function<TAVRep*()> make;
  };
  const Case cases[] = {
      {"mesh without normals",
       [&] {
         return MakeMesh({nanPayload, -0.0f, 1e-45f, 3, 4, 5, signaling, 7, 8, 1, 1, 1},
                         {0, 1, 2, 3, 2, 1});
       }},
      {"mesh with normals",
       [&] {
         return MakeMesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2},
                         {0, 0, 1, nanPayload, 0, -1, 0.5f, 0.5f, -0.0f});
       }},
      {"mesh without anything", [] { return MakeMesh({}, {}); }},
      {"cuboid", [] { return MakeCuboid(-2.5f, std::numeric_limits<int>::min()); }},
      {"empty bag", [] { return TAV3DBagRep::CreateRep(); }},
      {"nested bags with placements, cuboids and an empty bag",
       [&] {
         TAV3DBagRep* root = TAV3DBagRep::CreateRep();
         const double m[9] = {0, -1, 0, 1, 0, 0, 0, 0, -1};
         // The matrix turns and mirrors and the translation holds a NaN: a bag's placement has to
         // travel as it is, unlike a cuboid's coordinates, which must be finite.
         root->SetTransformation(TAVMathTransformation(m, TAVMathVector(1.5, -2, nanPlacement)));
         TAV3DBagRep* sub = TAV3DBagRep::CreateRep();
         const double s[9] = {2, 0, 0, 0, 2, 0, 0, 0, 2};
         sub->SetTransformation(TAVMathTransformation(s, TAVMathVector(0, 0, 1e300)));
         root->AddChild(MakeCuboid(1, 2));
         root->AddChild(sub);
         root->AddChild(TAV3DBagRep::CreateRep());
         root->AddChild(MakeTriangle(3));
         sub->AddChild(MakeTriangle(-1));
         sub->AddChild(MakeCuboid(4, 0));
         return root;
       }},
  };
  LiveCountGuard guard;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TAVRepPtr<> original(c.make());
    ASSERT_TRUE(original);
    const Bytes bytes = Write(original.get());
    ASSERT_FALSE(bytes.empty());
    TAVRepPtr<> copy(Read(bytes));
    ExpectSameTree(original.get(), copy.get());
    EXPECT_EQ(copy->GetParent(), nullptr);
    // Writing the copy again must give the same bytes, so the form of a tree is unique and nothing
    // shifts over repeated round trips.
    EXPECT_EQ(Write(copy.get()), bytes);
  }
  EXPECT_EQ(guard.Delta(), 0);
}

TEST(TAVGraphicsStream, WritesAHeldSubtreeOnItsOwn) {
  TAVRepPtr<TAV3DBagRep> root(TAV3DBagRep::CreateRep());
  TAV3DBagRep* sub = TAV3DBagRep::CreateRep();
  root->AddChild(sub);
  sub->AddChild(MakeCuboid(1));
  // The node written first is the given rep, even though it has a parent. The copy is a tree of
  // its own, while sub still belongs to root.
  TAVRepPtr<> copy(Read(Write(sub)));
  ExpectSameTree(sub, copy.get());
}

TEST(TAVGraphicsStream, WriterRefusals) {
  // Has to be declared before the pointers below: each Foreign keeps a reference to it and counts
  // it up when those pointers end, in reverse order of declaration.
  int probeDestroyed = 0;
  // A writer that went by GetType alone and cast to a mesh would read arrays this class does not
  // have, so the real class has to be checked.
  class Foreign : public TAV3DRep {
   public:
    explicit Foreign(int& d) : d_(d) {}
    TAVRepType GetType() const override { return TAVRepType::Mesh; }  // claims to be a mesh
    void Destroy() override {
      ++d_;
      delete this;
    }

   private:
    ~Foreign() override = default;
    int& d_;
  };
  TAVRepPtr<TAV3DBagRep> holdsForeign(TAV3DBagRep::CreateRep());
  holdsForeign->AddChild(MakeTriangle());
  holdsForeign->AddChild(new Foreign(probeDestroyed));
  TAVRepPtr<> foreign(new Foreign(probeDestroyed));
  TAVRepPtr<> tooDeep(TAV3DBagRep::CreateRep());
  {
    TAVRep* tip = tooDeep.get();
    // The root is level 1 and the loop adds levels 2 to 257, one more than the limit.
    for (int level = 2; level <= 257; ++level) {
      TAVRep* next = TAV3DBagRep::CreateRep();
      tip->AddChild(next);
      tip = next;
    }
  }
  struct Case {
    const char* what;
    const TAVRep* rep;
  };
  const Case cases[] = {{"null", nullptr},
                        {"a rep of another class", foreign.get()},
                        {"a bag holding a rep of another class", holdsForeign.get()},
                        {"257 levels", tooDeep.get()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unsigned char* buffer = nullptr;
    int length = 0;
    // The failure may lie deep in the tree, as with the foreign child that follows a good
    // triangle, yet no partly filled buffer or length may come out.
    EXPECT_LT(TAVWriteTsb(c.rep, buffer, length, TAVSettingTsbDefault, nullptr, 0), 0);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(length, 0);
  }

  // Buffer and length that do not come in empty are left alone (the caller's memory is theirs).
  TAVRepPtr<> mesh(MakeTriangle());
  // Memory on the stack: a writer that freed or replaced the incoming buffer would do real damage
  // here.
  unsigned char mine[4] = {};
  unsigned char* buffer = mine;
  int length = 0;
  EXPECT_EQ(TAVWriteTsb(mesh.get(), buffer, length, TAVSettingTsbDefault, nullptr, 0),
            E_INVALIDARG);
  EXPECT_EQ(buffer, mine);
  buffer = nullptr;
  length = 7;
  EXPECT_EQ(TAVWriteTsb(mesh.get(), buffer, length, TAVSettingTsbDefault, nullptr, 0),
            E_INVALIDARG);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(length, 7);
}

TEST(TAVGraphicsStream, NestingOf256LevelsIsTheLimitBothWays) {
  TAVRepPtr<> deepest(TAV3DBagRep::CreateRep());
  TAVRep* tip = deepest.get();
  // Bags fill levels 1 to 255 so that the triangle lands on level 256. Leaves count as levels just
  // as bags do.
  for (int level = 2; level <= 255; ++level) {
    TAVRep* next = TAV3DBagRep::CreateRep();
    tip->AddChild(next);
    tip = next;
  }
  tip->AddChild(MakeTriangle());  // level 256
  const Bytes bytes = Write(deepest.get());
  ASSERT_FALSE(bytes.empty());
  TAVRepPtr<> copy(Read(bytes));
  ExpectSameTree(deepest.get(), copy.get());
  EXPECT_EQ(Write(copy.get()), bytes);

  // Here the innermost level is an empty bag instead of a mesh, and the reader has to accept that
  // depth too.
  TAVRepPtr<> handMade(Read(Stream(NestedBags(256))));
  EXPECT_NE(handMade, nullptr);
}

// ---- reading untrusted bytes ----------------------------------------------------------------

TEST(TAVGraphicsStream, EveryTruncationIsRefused) {
  LiveCountGuard guard;
  for (std::size_t size = 0; size < kGolden.size(); ++size) {
    SCOPED_TRACE(size);
    // A copy of exactly size bytes, so that a read past it is caught by the sanitizers.
    const Bytes prefix(kGolden.begin(), kGolden.begin() + static_cast<std::ptrdiff_t>(size));
    // An empty vector may have null data, so size 0 is tried with a valid pointer; otherwise it
    // would test the null check instead of the length.
    TAV3DRep* rep =
        TAVReadTsb(prefix.empty() ? kGolden.data() : prefix.data(), static_cast<int>(size));
    EXPECT_EQ(rep, nullptr);
    if (rep != nullptr) rep->Destroy();
  }
  EXPECT_EQ(guard.Delta(), 0);  // partly read trees are ended
}

TEST(TAVGraphicsStream, MalformedStreamsAreRefused) {
  const std::uint64_t huge = 0xffffffffull;
  // A whole, well-formed tree followed by one extra byte: the root has to end exactly where the
  // stream does.
  Bytes trailing = kGolden;
  trailing.push_back(0);
  Bytes badMagic = kGolden;
  badMagic[4] = 'C';
  Bytes noNul = kGolden;
  noNul[5] = ' ';

  // The smallest mesh payload is 9 bytes: one of flags and two 4-byte counts, both zero here. The
  // next stream differs in the flag alone, so its refusal can be due to nothing else.
  const Bytes emptyMesh = Builder().U8(2).U64(9).U8(0).U32(0).U32(0).b;
  const Bytes normalsWithoutVertices = Builder().U8(2).U64(9).U8(1).U32(0).U32(0).b;
  auto cuboidWith = [](float corner) {
    Builder c;
    // 52 bytes are 12 floats of 4 and the 4-byte mode. The loop sets entries 0, 4 and 8 to one,
    // giving the edges (1, 0, 0), (0, 1, 0) and (0, 0, 1).
    c.U8(3).U64(52).F32(corner).F32(0).F32(0);
    for (int i = 0; i < 9; ++i) c.F32(i % 4 == 0 ? 1.0f : 0.0f);
    return c.U32(2).b;
  };
  // Sanity of the hand-made pieces: the well-formed ones read.
  ASSERT_NE(TAVRepPtr<>(Read(Stream(emptyMesh))), nullptr);
  ASSERT_NE(TAVRepPtr<>(Read(Stream(cuboidWith(1.0f)))), nullptr);
  ASSERT_NE(TAVRepPtr<>(Read(Stream(BagNode({emptyMesh, cuboidWith(1.0f)})))), nullptr);
  // Ties the two bag builders together: both have to produce the same bytes for a bag in a bag.
  ASSERT_EQ(Stream(BagNode({BagNode({})})), Stream(NestedBags(2)));

  // An inner bag whose payload runs past its one child into a second cuboid, which the outer
  // bag (counting two children) would take as its own if payload ends were not enforced.
  const Bytes cuboid = cuboidWith(1.0f);
  // Each cuboid node is 61 bytes, so this bag declares 100 + 122 = 222 although its single child
  // accounts for just 161. The node takes 231 bytes, which makes the outer payload 331.
  const Bytes overlong = Builder()
                             .U8(1)
                             .U64(100 + 2 * cuboid.size())
                             .Identity()
                             .U32(1)
                             .Append(cuboid)
                             .Append(cuboid)
                             .b;
  const Bytes swallowing =
      Builder().U8(1).U64(100 + overlong.size()).Identity().U32(2).Append(overlong).b;

  // One byte is dropped and the length at offset 9 lowered from 52 to 51 to match, so the stream
  // is consistent but for the size a cuboid has to have.
  Bytes shortCuboid = Stream(cuboidWith(1.0f));
  shortCuboid.pop_back();
  shortCuboid[8 + 1] = 51;

  struct Case {
    const char* what;
    Bytes bytes;
  };
  // Many rows spoil one number and leave the rest intact. With four vertices, for example, the
  // mesh would need 9 + 48 + 12 = 69 bytes where its payload holds 57, and with no triangles 12
  // bytes of it would remain unread. The counts of 2^32 - 1 catch sizes computed in 32 bits, and
  // the 100000 levels a reader that recurses before it checks the depth.
  const Case cases[] = {
      {"wrong magic", badMagic},
      {"magic without its NUL", noNul},
      {"version 0", Patched(6, 0, 2)},
      {"version 2", Patched(6, 2, 2)},
      {"version 256", Patched(6, 256, 2)},
      {"trailing byte", trailing},
      {"header only", Bytes(kGolden.begin(), kGolden.begin() + 8)},
      {"unknown root type 0", Patched(8, 0, 1)},
      {"unknown root type 4", Patched(8, 4, 1)},
      {"unknown root type 255", Patched(8, 255, 1)},
      {"unknown child type", Patched(kMeshType, 9, 1)},
      {"root payload one too long", Patched(kRootPayload, 228, 8)},
      {"root payload one too short", Patched(kRootPayload, 226, 8)},
      {"root payload 2^64 - 1", Patched(kRootPayload, ~0ull, 8)},
      {"root payload 2^63", Patched(kRootPayload, 1ull << 63, 8)},
      {"child payload beyond its bag", Patched(kMeshPayload, 58, 8)},
      {"child payload too short", Patched(kMeshPayload, 56, 8)},
      {"child payload 2^64 - 1", Patched(kMeshPayload, ~0ull, 8)},
      {"child count one more", Patched(kChildCount, 3, 4)},
      {"inner bag payload longer than its children", Stream(swallowing)},
      {"child count one less", Patched(kChildCount, 1, 4)},
      {"child count 2^32 - 1", Patched(kChildCount, huge, 4)},
      {"vertex count 2^32 - 1", Patched(kVertexCount, huge, 4)},
      {"triangle count 2^32 - 1", Patched(kTriangleCount, huge, 4)},
      {"vertex count one more", Patched(kVertexCount, 4, 4)},
      {"triangle count one less", Patched(kTriangleCount, 0, 4)},
      {"index equal to the vertex count", Patched(kLastIndex, 3, 4)},
      {"index 2^32 - 1", Patched(kLastIndex, huge, 4)},
      {"normals flag without the normals", Patched(kMeshFlags, 1, 1)},
      {"unknown mesh flag", Patched(kMeshFlags, 2, 1)},
      {"high mesh flag", Patched(kMeshFlags, 0x80, 1)},
      {"normals flag on a mesh without vertices", Stream(normalsWithoutVertices)},
      {"cuboid payload 53", Patched(kCuboidPayload, 53, 8)},
      {"cuboid payload 51", shortCuboid},
      {"cuboid corner NaN", Patched(kCuboidCorner, 0x7fc00000u, 4)},
      {"cuboid corner infinite", Patched(kCuboidCorner, 0xff800000u, 4)},
      {"257 levels of bags", Stream(NestedBags(257))},
      {"100000 levels of bags", Stream(NestedBags(100000))},
      {"bag payload without its child count", Stream(Builder().U8(1).U64(96).Identity().b)},
  };
  LiveCountGuard guard;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TAV3DRep* rep = Read(c.bytes);
    EXPECT_EQ(rep, nullptr);
    // A tree accepted by mistake is ended here, so the live count below tells of leaks inside the
    // reader and not of this failure.
    if (rep != nullptr) rep->Destroy();
  }
  EXPECT_EQ(guard.Delta(), 0);
  // The mode byte carries any value: it is not a way to spoil a stream.
  EXPECT_NE(TAVRepPtr<>(Read(Patched(kCuboidMode, 0xdeadbeefu, 4))), nullptr);
}

TEST(TAVGraphicsStream, BadArgumentsGiveNull) {
  EXPECT_EQ(TAVReadTsb(nullptr, 100), nullptr);
  EXPECT_EQ(TAVReadTsb(nullptr, 0), nullptr);
  EXPECT_EQ(TAVReadTsb(kGolden.data(), 0), nullptr);
  // A negative length converted to an unsigned size would become huge, so it has to be refused
  // before any such conversion.
  EXPECT_EQ(TAVReadTsb(kGolden.data(), -static_cast<int>(kGolden.size())), nullptr);
}

}  // namespace
