// The answer of an import worker is untrusted: whatever its bytes, decoding never reads out of
// bounds, never builds an inconsistent or non-finite mesh and never goes past its limits; a sound
// answer rebuilds the representation to the bit.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/scene/TAV3DBagRep.h"
#include "platform/scene/TAV3DMeshRep.h"
#include "tools/import/isolation/WorkerProtocol.h"

namespace {

// Encodes answers and requests with WorkerProtocol, takes the header off, and decodes the payload
// either untouched, cut short or with chosen bytes changed. Untouched payloads must give back the
// same data, and damaged ones must be refused, for answers with an exact problem text. The byte
// offsets used here follow the encoder's layout, so a change of the wire format means changing
// oneTriangle's users, corruptions() and withSolids() together. Each frame is a header of kHeader
// bytes followed by the payload, and readHeader and the payload decoders are tested separately.
constexpr std::size_t kHeader = WorkerProtocol::kHeaderBytes;

// Sets the triangle limit alone; the other limits keep their defaults.
WorkerProtocol::AnswerLimits limits(std::uint64_t maxTriangles = 1000) {
  WorkerProtocol::AnswerLimits l;
  l.maxTriangles = maxTriangles;
  return l;
}

// Two meshes under a placed bag: one with normals, -0 and subnormal coordinates, one without.
ImportResult sampleResult() {
  const float tiny = std::numeric_limits<float>::denorm_min();
  TAV3DMeshRep* a = TAV3DMeshRep::CreateRep(std::vector<float>{0, -0.0f, tiny, 1, 0, 0, 0, 1, 0},
                                            std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1},
                                            std::vector<std::uint32_t>{0, 1, 2});
  // Two triangles on four vertices, with no normals, so both forms of a mesh node are encoded.
  TAV3DMeshRep* b =
      TAV3DMeshRep::CreateRep(std::vector<float>{5, 5, 5, 6, 5, 5, 5, 6, 5, 6, 6, 5.5f},
                              std::vector<float>{}, std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3});
  TAV3DBagRep* bag = TAV3DBagRep::CreateRep();
  bag->SetTransformation(TAVMathTransformation::Translation(TAVMathVector(1, 2, 3)) *
                         TAVMathTransformation::Rotation(TAVMathVector(0, 0, 1), 0.3));
  EXPECT_EQ(bag->AddChild(a), S_OK);
  EXPECT_EQ(bag->AddChild(b), S_OK);
  ImportResult r;
  r.rep.reset(bag);
  // The empty second warning shows that an entry without text is kept and not dropped.
  r.warnings = {"dropped 1 triangle with non-finite coordinates", ""};
  return r;
}

// The frame must hold at least the header, since substr throws when its start lies past the end.
std::string payloadOf(const std::string& frame) {
  return frame.substr(kHeader);
}

// For tests that look only at the result: the limit reported by the worker is dropped.
ImportResult decode(const std::string& payload, std::uint64_t maxTriangles = 1000) {
  WorkerProtocol::Limit hit;
  return WorkerProtocol::decodeAnswer(payload, limits(maxTriangles), hit);
}

// Overwrites four bytes in place, lowest byte first, as the protocol stores its integers: 1000
// (0x3e8) becomes e8 03 00 00. The string must already reach at + 4, as nothing is appended.
void putU32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

TEST(WorkerProtocol, AnAnswerRebuildsTheRepresentationToTheBit) {
  ImportResult original = sampleResult();
  const std::string frame = WorkerProtocol::encodeAnswer(original, WorkerProtocol::Limit::None);
  std::uint64_t payloadBytes = 0;
  ASSERT_TRUE(WorkerProtocol::readHeader(frame.substr(0, kHeader), false, payloadBytes));
  EXPECT_EQ(payloadBytes, frame.size() - kHeader);
  // A header also tells its direction: the one just accepted as an answer is refused when a
  // request is expected.
  EXPECT_FALSE(WorkerProtocol::readHeader(frame.substr(0, kHeader), true, payloadBytes));

  ImportResult back = decode(payloadOf(frame));
  ASSERT_TRUE(back.ok()) << back.error;
  EXPECT_EQ(back.warnings, original.warnings);
  ASSERT_EQ(back.rep->GetType(), TAVRepType::Bag);
  const auto* bagIn = static_cast<const TAV3DBagRep*>(original.rep.get());
  const auto* bagOut = static_cast<const TAV3DBagRep*>(back.rep.get());
  EXPECT_TRUE(bagOut->GetTransformation() == bagIn->GetTransformation());
  ASSERT_EQ(bagOut->GetChildCount(), 2);
  for (int i = 0; i < 2; ++i) {
    const auto* in = static_cast<const TAV3DMeshRep*>(bagIn->GetChild(i));
    const auto* out = static_cast<const TAV3DMeshRep*>(bagOut->GetChild(i));
    ASSERT_EQ(out->GetType(), TAVRepType::Mesh);
    ASSERT_EQ(out->GetPositions().size(), in->GetPositions().size());
    // Compares bytes because == on floats takes -0 and 0 as equal and would miss a lost sign.
    EXPECT_EQ(std::memcmp(out->GetPositions().data(), in->GetPositions().data(),
                          in->GetPositions().size() * sizeof(float)),
              0);
    EXPECT_EQ(out->GetNormals(), in->GetNormals());
    EXPECT_EQ(out->GetIndices(), in->GetIndices());
  }
  EXPECT_TRUE(
      std::signbit(static_cast<const TAV3DMeshRep*>(bagOut->GetChild(0))->GetPositions()[1]));
}

TEST(WorkerProtocol, AFailureCarriesItsReasonWarningsAndLimit) {
  ImportResult failed;
  failed.error = "over the memory limit of 2 GiB";
  failed.warnings = {"w"};
  // The limit travels beside the reason, so the caller learns which limit was hit without reading
  // the text.
  const std::string frame = WorkerProtocol::encodeAnswer(failed, WorkerProtocol::Limit::Memory);
  WorkerProtocol::Limit hit = WorkerProtocol::Limit::None;
  ImportResult back = WorkerProtocol::decodeAnswer(payloadOf(frame), limits(), hit);
  EXPECT_FALSE(back.ok());
  EXPECT_EQ(back.error, failed.error);
  EXPECT_EQ(back.warnings, failed.warnings);
  EXPECT_EQ(hit, WorkerProtocol::Limit::Memory);
}

TEST(WorkerProtocol, ARequestRoundTripsAndRefusesExtraOrMissingBytes) {
  ImportOptions options;
  options.linearDeflection = 0.125;
  options.angularDeflection = 0.75;
  // The path has a blank and a letter outside ASCII, which takes several bytes in UTF-8, so its
  // length must be counted in bytes.
  const std::string frame = WorkerProtocol::encodeRequest("dir/ä part.step", options, 42);
  std::uint64_t payloadBytes = 0;
  ASSERT_TRUE(WorkerProtocol::readHeader(frame.substr(0, kHeader), true, payloadBytes));
  ASSERT_EQ(payloadBytes, frame.size() - kHeader);
  std::string path;
  ImportOptions got;
  std::uint64_t cap = 0;
  ASSERT_TRUE(WorkerProtocol::decodeRequest(payloadOf(frame), path, got, cap));
  EXPECT_EQ(path, "dir/ä part.step");
  EXPECT_EQ(got.linearDeflection, 0.125);
  EXPECT_EQ(got.angularDeflection, 0.75);
  EXPECT_EQ(cap, 42u);
  // The decoder must use up the payload exactly; one byte left over is an error.
  EXPECT_FALSE(WorkerProtocol::decodeRequest(payloadOf(frame) + "x", path, got, cap));
  // Dropping the first byte shifts every later field, so lengths and values no longer fit.
  EXPECT_FALSE(WorkerProtocol::decodeRequest(payloadOf(frame).substr(1), path, got, cap));
}

TEST(WorkerProtocol, EveryCutOfAnAnswerIsRefused) {
  ImportResult original = sampleResult();
  const std::string payload =
      payloadOf(WorkerProtocol::encodeAnswer(original, WorkerProtocol::Limit::None));
  original.rep.reset();
  // Tries each proper prefix, from nothing up to one byte short, so a cut falls inside each field
  // and between fields.
  for (std::size_t n = 0; n < payload.size(); ++n) {
    ImportResult r = decode(payload.substr(0, n));
    EXPECT_FALSE(r.ok()) << "cut at " << n;
    EXPECT_TRUE(r.error.starts_with("malformed answer from the import worker")) << r.error;
  }
}

// An answer of one mesh, vertex count at 6, triangle count at 11, positions from 15.
std::string oneTriangle() {
  // Without normals the payload stays short and has fixed offsets: 20 bytes up to the positions,
  // 36 for nine floats and 12 for three indices, 68 in all.
  TAV3DMeshRep* mesh =
      TAV3DMeshRep::CreateRep(std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}, std::vector<float>{},
                              std::vector<std::uint32_t>{0, 1, 2});
  ImportResult r;
  r.rep.reset(mesh);
  const std::string payload =
      payloadOf(WorkerProtocol::encodeAnswer(r, WorkerProtocol::Limit::None));
  return payload;
}

// One damaged answer: its test name, its bytes and the words expected in the brackets of the
// error. The name becomes part of a test name, so it must be unique and made of letters and
// digits.
struct Corruption {
  const char* name;
  std::string payload;
  const char* problem;
};

class CorruptAnswerTest : public ::testing::TestWithParam<Corruption> {};

TEST_P(CorruptAnswerTest, IsRefusedWithTheProblem) {
  const Corruption& c = GetParam();
  // The limit is 10 triangles, which makes 11 the smallest count that goes over it.
  ImportResult r = decode(c.payload, 10);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.error, std::string("malformed answer from the import worker (") + c.problem + ")");
}

std::vector<Corruption> corruptions() {
  // Offsets follow from adding up the sizes: the positions start at 20 and take 9 * 4 bytes, so
  // the indices start at 56. They hold only while the error and the warnings are empty, since text
  // there would push everything behind it along.
  const std::string good = oneTriangle();
  // Layout: outcome, limit, error (u32 0), warning count (u32 0), kind, vertex count (u32),
  // normals flag, triangle count (u32), 9 floats, 3 indices.
  const std::size_t kind = 10, vertices = 11, normals = 15, triangles = 16, positions = 20,
                    indices = 56;
  std::vector<Corruption> out;
  // Each case changes a fresh copy of the good answer, so the expected problem comes from that one
  // change.
  auto edit = [&](const char* name, auto change, const char* problem) {
    std::string p = good;
    change(p);
    out.push_back({name, p, problem});
  };
  // The third index lies at 56 + 8 = 64. With three vertices the valid indices are 0 to 2, so 3 is
  // the first bad one.
  edit(
      "IndexOutOfRange", [&](std::string& p) { putU32(p, indices + 8, 3); },
      "vertex index out of range");
  // Hits the second float, the y of the first vertex, while the infinity below hits the first
  // float.
  edit(
      "NaNCoordinate",
      [&](std::string& p) {
        putU32(p, positions + 4,
               std::bit_cast<std::uint32_t>(std::numeric_limits<float>::quiet_NaN()));
      },
      "non-finite coordinate");
  edit(
      "InfiniteCoordinate",
      [&](std::string& p) {
        putU32(p, positions, std::bit_cast<std::uint32_t>(std::numeric_limits<float>::infinity()));
      },
      "non-finite coordinate");
  // The largest count that fits a signed 32-bit int: it passes the range check and fails because
  // so many vertices cannot lie in the bytes that are left.
  edit(
      "HugeVertexCount", [&](std::string& p) { putU32(p, vertices, 0x7fffffff); },
      "counts larger than the bytes");
  // One more than the int maximum, so the range check must answer before the sizes are compared
  // with the bytes.
  edit(
      "VertexCountOverInt", [&](std::string& p) { putU32(p, vertices, 0x80000000u); },
      "counts out of range");
  // The indices of 11 triangles are not in the payload either; the expected text shows that the
  // limit is checked before the bytes are.
  edit(
      "MoreTrianglesThanTheLimit", [&](std::string& p) { putU32(p, triangles, 11); },
      "more triangles than the limit");
  // The three indices are left over as well, but the empty mesh must be reported first.
  edit(
      "EmptyMesh", [&](std::string& p) { putU32(p, triangles, 0); }, "empty mesh");
  edit(
      "BadNormalsFlag", [&](std::string& p) { p[normals] = 2; }, "bad normals flag");
  edit(
      "UnknownKind", [&](std::string& p) { p[kind] = 9; }, "unknown node kind");
  edit(
      "TrailingByte", [&](std::string& p) { p.push_back(0); }, "bytes after the end");
  edit(
      "UnknownOutcome", [&](std::string& p) { p[0] = 3; }, "unknown outcome");
  // Keeps the first 10 bytes, which end after the warning count, and marks the outcome as a
  // failure; the error text still has length 0.
  edit(
      "FailureWithoutReason",
      [&](std::string& p) {
        p = p.substr(0, kind);
        p[0] = 1;
      },
      "a failure without a reason");
  // Replaces the zero error length at bytes 2 to 5 by a length of 1 and the text x, then goes on
  // with the warning count. The explicit size 5 is needed because the literal contains zero bytes.
  edit(
      "ErrorBesideAPart",
      [&](std::string& p) { p = p.substr(0, 2) + std::string("\x01\0\0\0x", 5) + p.substr(6); },
      "an imported part with an error");
  // The count must be refused by itself, before room is made for four billion warnings.
  edit(
      "HugeWarningCount", [&](std::string& p) { putU32(p, 6, 0xffffffffu); }, "too many warnings");
  // Bags nested deeper than any importer makes, each with one child.
  std::string bags;
  // Each level takes 101 bytes: the kind 2, twelve doubles of zero and a child count of 1. Zeros
  // are finite, so the placement check does not answer first.
  for (int d = 0; d < 9; ++d) {
    bags.push_back(2);
    bags.append(12 * 8, '\0');
    bags.append("\x01\0\0\0", 4);
  }
  // The mesh of the good answer ends up inside the ninth bag, so nothing but the depth is wrong.
  out.push_back({"NestedTooDeeply", good.substr(0, kind) + bags + good.substr(kind),
                 "groups nested too deeply"});
  std::string emptyBag = good.substr(0, kind);
  emptyBag.push_back(2);
  // Twelve doubles and the child count, all zero; the count is the last four bytes.
  emptyBag.append(12 * 8 + 4, '\0');
  out.push_back({"EmptyGroup", emptyBag, "empty group"});
  std::string manyChildren = emptyBag;
  // Claims 1000 children where only the 58 bytes of one mesh follow. The count must be compared
  // with the bytes left before children are read.
  putU32(manyChildren, manyChildren.size() - 4, 1000);
  out.push_back(
      {"MoreChildrenThanBytes", manyChildren + good.substr(kind), "more children than bytes"});
  std::string nanPlacement = good.substr(0, kind);
  nanPlacement.push_back(2);
  std::string m(12 * 8, '\0');
  const std::uint64_t nan = std::bit_cast<std::uint64_t>(std::numeric_limits<double>::quiet_NaN());
  // Puts the NaN into the tenth of the twelve doubles, bytes 72 to 79, lowest byte first; the
  // other eleven stay finite.
  for (int i = 0; i < 8; ++i) m[9 * 8 + i] = static_cast<char>((nan >> (8 * i)) & 0xff);
  nanPlacement += m + std::string("\x01\0\0\0", 4) + good.substr(kind);
  out.push_back({"NonFinitePlacement", nanPlacement, "non-finite placement"});
  return out;
}

// The parameters are built while the tests are registered, so corruptions() and the encoder run
// before the first test does.
INSTANTIATE_TEST_SUITE_P(Answers, CorruptAnswerTest, ::testing::ValuesIn(corruptions()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WorkerProtocol, TheTriangleLimitCountsEveryMeshOfAGroup) {
  ImportResult original = sampleResult();  // 1 + 2 triangles
  const std::string payload =
      payloadOf(WorkerProtocol::encodeAnswer(original, WorkerProtocol::Limit::None));
  EXPECT_EQ(WorkerProtocol::triangleCount(original.rep.get()), 3u);
  original.rep.reset();
  // The limit is inclusive: 1 + 2 triangles pass at 3. At 2 each mesh would pass alone, so the
  // refusal shows that the count runs on across the group.
  ImportResult three = decode(payload, 3);
  EXPECT_TRUE(three.ok());
  EXPECT_EQ(decode(payload, 2).error,
            "malformed answer from the import worker (more triangles than the limit)");
}

// An answer with solids: the part of oneTriangle, then `count` solids each named "s", with
// `placements` copies of the placement p (12 values) and the same one-triangle mesh.
std::string withSolids(std::uint32_t count, std::uint32_t placements, double p0 = 1.0) {
  const std::string good = oneTriangle();
  // Byte 10 is the kind byte of the mesh, so this is a complete node that can be repeated for each
  // solid.
  const std::string mesh = good.substr(10);
  std::string out = good;
  // Outcome 2 means that a section of solids follows the part.
  out[0] = 2;
  std::string section(4, '\0');
  putU32(section, 0, count);
  for (std::uint32_t s = 0; s < count; ++s) {
    // Nine bytes: the name's length at 0, its one letter at 4 and the placement count at 5.
    std::string head(4 + 1 + 4, '\0');
    putU32(head, 0, 1);
    head[4] = 's';
    putU32(head, 5, placements);
    section += head;
    for (std::uint32_t k = 0; k < placements; ++k) {
      for (int i = 0; i < 12; ++i) {
        // Only the first value is the caller's, which lets a test plant a non-finite one; the
        // others are 0.5 * i, for example 1.5 for the fourth.
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(i == 0 ? p0 : 0.5 * i);
        for (int b = 0; b < 8; ++b) section.push_back(static_cast<char>((bits >> (8 * b)) & 0xff));
      }
    }
    section += mesh;
  }
  return out + section;
}

TEST(WorkerProtocol, SolidsTravelWithTheirNamesPlacementsAndMeshes) {
  ImportResult original = sampleResult();
  // A quarter turn about z. Its zeros and the -0.0 in the translation test the signs of zeros as
  // well.
  const double m[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
  for (const char* name : {"Bracket", "Pin [2]"}) {
    ImportedSolid solid;
    solid.name = name;
    solid.placements = {TAVMathTransformation(),
                        TAVMathTransformation(m, TAVMathVector(0, 80, -0.0))};
    solid.rep.reset(TAV3DMeshRep::CreateRep(std::vector<float>{0, 0, 0, 4, 0, 0, 0, 4, 1}, {},
                                            std::vector<std::uint32_t>{0, 1, 2}));
    original.solids.push_back(std::move(solid));
  }
  // Each solid has one triangle and two placements, and the total is 2, not 4: a mesh counts once
  // however often it is placed.
  EXPECT_EQ(WorkerProtocol::triangleCount(original.solids), 2u);
  const std::string payload =
      payloadOf(WorkerProtocol::encodeAnswer(original, WorkerProtocol::Limit::None));
  ASSERT_EQ(payload[0], 2);
  // The limit holds for the part (3 triangles) and for the solids (2) each on its own.
  ImportResult back = decode(payload, 3);
  ASSERT_TRUE(back.ok()) << back.error;
  ASSERT_EQ(back.solids.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(back.solids[i].name, original.solids[i].name);
    EXPECT_EQ(back.solids[i].placements, original.solids[i].placements);
    ASSERT_EQ(back.solids[i].rep->GetType(), TAVRepType::Mesh);
    const auto* mesh = static_cast<const TAV3DMeshRep*>(back.solids[i].rep.get());
    EXPECT_EQ(mesh->GetPositions(), (std::vector<float>{0, 0, 0, 4, 0, 0, 0, 4, 1}));
  }
  // The == on placements above may not tell -0 from 0, so the sign is checked by itself.
  EXPECT_TRUE(std::signbit(back.solids[0].placements[1].GetTranslation().GetZ()));
  // Encoding the decoded result again must give the same bytes, which also covers the fields not
  // compared above.
  EXPECT_EQ(payloadOf(WorkerProtocol::encodeAnswer(back, WorkerProtocol::Limit::None)), payload);
  // The cuts include the one right after the part: outcome 2 promises solids, so a complete part
  // alone is refused too.
  for (std::size_t n = 0; n < payload.size(); ++n) {
    EXPECT_FALSE(decode(payload.substr(0, n)).ok()) << "cut at " << n;
  }
}

TEST(WorkerProtocol, BrokenSolidsAreRefusedWithTheProblem) {
  // The builder's normal output must decode, otherwise the refusals below would prove nothing.
  ASSERT_TRUE(decode(withSolids(2, 3)).ok());
  // Each row departs from a valid section in one way. Three solids of one triangle exceed a limit
  // of 2 although the part has just one, and the bytes ff ff 00 00 claim 65535 solids with nothing
  // behind them.
  const struct {
    const char* name;
    std::string payload;
    std::uint64_t maxTriangles;
    const char* problem;
  } cases[] = {
      {"NoSolids", withSolids(0, 1), 10, "no solids"},
      {"NoPlacements", withSolids(1, 0), 10, "a solid without placements"},
      {"NonFinitePlacement", withSolids(1, 2, std::numeric_limits<double>::infinity()), 10,
       "non-finite placement"},
      {"SolidsOverTheLimit", withSolids(3, 1), 2, "more triangles than the limit"},
      {"MoreSolidsThanBytes",
       withSolids(1, 1).substr(0, oneTriangle().size()) + std::string("\xff\xff\0\0", 4), 10,
       "more solids than bytes"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode(c.payload, c.maxTriangles).error,
              std::string("malformed answer from the import worker (") + c.problem + ")")
        << c.name;
  }
  std::string manyPlacements = withSolids(1, 1);
  // The placement count lies behind the part, the four bytes of the solid count and five bytes of
  // name: 68 + 4 + 5 = 77. A thousand placements would need 96,000 bytes, far more than are left.
  putU32(manyPlacements, oneTriangle().size() + 4 + 5, 1000);
  EXPECT_EQ(decode(manyPlacements).error,
            "malformed answer from the import worker (more placements than bytes)");
}

TEST(WorkerProtocol, TheRequestSaysWhetherSolidsAreWanted) {
  for (bool solids : {false, true}) {
    ImportOptions options;
    options.solids = solids;
    const std::string payload = payloadOf(WorkerProtocol::encodeRequest("a.step", options, 7));
    std::string path;
    ImportOptions got;
    // Starts from the opposite value, so the check passes only if the decoder writes the flag.
    got.solids = !solids;
    std::uint64_t cap = 0;
    ASSERT_TRUE(WorkerProtocol::decodeRequest(payload, path, got, cap));
    EXPECT_EQ(got.solids, solids);
    std::string bad = payload;
    // The flag is the last byte of the request, and values other than 0 and 1 are not taken as
    // true.
    bad.back() = 2;
    EXPECT_FALSE(WorkerProtocol::decodeRequest(bad, path, got, cap));
  }
}

TEST(WorkerProtocol, HeadersOfAnotherVersionOrWithFlagsAreRefused) {
  ImportResult failed;
  failed.error = "e";
  std::string frame = WorkerProtocol::encodeAnswer(failed, WorkerProtocol::Limit::None);
  std::uint64_t n = 0;
  std::string versioned = frame.substr(0, kHeader);
  // The version is at byte 4 and the flags are at byte 6. Each copy changes one of them in a
  // header that is otherwise valid.
  versioned[4] = static_cast<char>(WorkerProtocol::kVersion + 1);
  EXPECT_FALSE(WorkerProtocol::readHeader(versioned, false, n));
  std::string flagged = frame.substr(0, kHeader);
  flagged[6] = 1;
  EXPECT_FALSE(WorkerProtocol::readHeader(flagged, false, n));
  // One byte short must be refused before the fields are read.
  EXPECT_FALSE(WorkerProtocol::readHeader(frame.substr(0, kHeader - 1), false, n));
}

}  // namespace
