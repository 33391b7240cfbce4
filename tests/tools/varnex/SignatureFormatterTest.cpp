/*
 * Checks the three text forms made from a PartSignature: the full table, the shortened summary and
 * the one-line JSON. Each test fills a signature by hand and calls a static SignatureFormatter
 * method, so no part file is read. Table and summary are compared as exact text, spaces included,
 * while JSON is mostly parsed back and compared by value.
 */
#include "tools/varnex/SignatureFormatter.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace varnex::cli {
namespace {

TEST(SignatureFormatter, TableAlignsValuesAfterTheWidestKey) {
  PartSignature p;
  p.file = "samples/bracket.stl";
  // The widest key has 14 characters, so values start after those plus two spaces; the empty value
  // of k still gets its padding, which leaves trailing spaces.
  p.entries = {{"_TriangleCount", "12"}, {"SDD_2016", "0.5 0.5"}, {"k", ""}};
  EXPECT_EQ(SignatureFormatter::table(p),
            "samples/bracket.stl\n"
            "  _TriangleCount  12\n"
            "  SDD_2016        0.5 0.5\n"
            "  k               \n");
}

TEST(SignatureFormatter, SummaryShortensLongValuesToTheirCountAndFirstWords) {
  PartSignature p;
  p.file = "a.stl";
  // Five values stay whole and six are shortened, so these two entries pin the limit from both
  // sides. The stray spaces in the six-value entry must not count as values.
  p.entries = {{"_TriangleCount", "12"},
               {"shconcat_precond", "1 2 3 4 5"},
               {"SDD_2016", " 0.1  0.2 0.3 0.4 0.5 0.6 "},
               {"shconcat_code", "SDD16-SVLF16"},
               {"k", ""}};
  EXPECT_EQ(SignatureFormatter::summary(p),
            "a.stl\n"
            "  _TriangleCount    12\n"
            "  shconcat_precond  1 2 3 4 5\n"
            "  SDD_2016          6 values: 0.1 0.2 0.3 0.4 0.5 ...\n"
            "  shconcat_code     SDD16-SVLF16\n"
            "  k                 \n");
}

TEST(SignatureFormatter, JsonLineGivesTheValuesAsNumbersBesideTheEntries) {
  PartSignature p;
  p.file = "a.stl";
  // The signature key comes twice: entries keeps both, but vectors takes the first.
  p.entries = {{"_TriangleCount", "12"},
               {"shconcat_signature", "0.5 1e-07 0"},
               {"shconcat_precond", "10 20 30 2200 6000 7"},
               {"shconcat_code", "SDD16"},
               {"_ShapeHashKey", "142d6904"},
               {"shconcat_signature", "9 9"}};
  auto j = nlohmann::json::parse(SignatureFormatter::jsonLine(p));
  EXPECT_EQ(j["entries"].size(), 6u);  // unchanged
  EXPECT_EQ(j["triangles"], 12);
  EXPECT_TRUE(j["triangles"].is_number_integer());
  EXPECT_EQ(j["vectors"], nlohmann::json::parse(R"({"shconcat_signature": [0.5, 1e-07, 0],
                                      "shconcat_precond": [10, 20, 30, 2200, 6000, 7]})"));
  // The first three numbers are the extents, the fourth the area and the fifth the volume; the
  // sixth, 7, shows up only in vectors.
  EXPECT_EQ(j["sizes"],
            nlohmann::json::parse(R"({"extents": [10, 20, 30], "area": 2200, "volume": 6000})"));
  // Without five size values there are no sizes.
  p.entries[2].second = "10 20 30";
  EXPECT_FALSE(nlohmann::json::parse(SignatureFormatter::jsonLine(p)).contains("sizes"));
}

TEST(SignatureFormatter, JsonLineKeepsEntryOrderAndSaysWhyAFileFailed) {
  PartSignature ok;
  ok.file = "a.stl";
  ok.entries = {{"_TriangleCount", "12"}, {"z", "1"}, {"a", "2 3"}};
  ok.warnings = {"dropped 1 triangle"};
  std::string line = SignatureFormatter::jsonLine(ok);
  ASSERT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1);  // one line
  auto j = nlohmann::json::parse(line);
  EXPECT_EQ(j["file"], "a.stl");
  EXPECT_EQ(j["result"], 0);
  // Pairs in an array keep z before a, which a parsed object would sort by key.
  EXPECT_EQ(j["entries"],
            nlohmann::json::parse(R"([["_TriangleCount","12"],["z","1"],["a","2 3"]])"));
  EXPECT_FALSE(j.contains("error"));
  EXPECT_EQ(j["warnings"][0], "dropped 1 triangle");
  // Key order is checked on the raw line because nlohmann::json sorts object keys when parsing.
  EXPECT_LT(line.find("\"file\""), line.find("\"result\""));
  EXPECT_LT(line.find("\"result\""), line.find("\"entries\""));

  PartSignature failed;
  failed.file = "broken.stl";
  failed.result = static_cast<int>(0x80004005u);
  failed.error = "truncated binary STL";
  j = nlohmann::json::parse(SignatureFormatter::jsonLine(failed));
  // The same 32 bits read as a signed int: 2147500037 - 4294967296 = -2147467259.
  EXPECT_EQ(j["result"], -2147467259);
  EXPECT_EQ(j["error"], "truncated binary STL");
  EXPECT_TRUE(j["entries"].empty());
  EXPECT_FALSE(j.contains("warnings"));
}

TEST(SignatureFormatter, JsonLineParsesWhateverBytesTheFileNameHolds) {
  PartSignature p;
  // Neither 0xff nor 0xfe can occur in UTF-8, so each becomes its own U+FFFD (EF BF BD), while the
  // line break and quotes come back unchanged.
  p.file = std::string("bad\xff\xfe name\n\"quoted\".stl");
  p.entries = {{"k", std::string("v\x80")}};
  auto j = nlohmann::json::parse(SignatureFormatter::jsonLine(p));
  EXPECT_EQ(j["file"], "bad\xEF\xBF\xBD\xEF\xBF\xBD name\n\"quoted\".stl");
}

}  // namespace
}  // namespace varnex::cli
