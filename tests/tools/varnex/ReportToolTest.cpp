// `varnex report`: the page holds what duplicates and search give, the stored pictures inline,
// nothing fetched from elsewhere, and every path escaped.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "tools/varnex/IndexRows.h"
#include "tools/varnex/PartFiles.h"
#include "tools/varnex/ToolProcess.h"

namespace {

using varnex::testing::TempDir;

const std::string kSamples = VARNEX_SAMPLES;

// True as well for an empty part, which find() matches at position 0.
bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Moves on by one character after a match, so overlapping matches count too: "aa" occurs twice in
// "aaa".
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

// Gives an empty string when the file can't be opened, so a missing page shows up in the checks on
// its content. Binary mode keeps the STL bytes unchanged.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The HTML escape of text, written out here independently of the tool's helper.
std::string escaped(const std::string& text) {
  std::string out;
  // One pass over the input, so the ampersand of an entity just written is never escaped again.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string base64(const std::string& bytes) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Three bytes are packed into 24 bits and read out as four 6-bit digits. The casts keep bytes
    // from 0x80 up from being sign-extended into the other bits. A lone byte 0x4D gives the digits
    // 19 and 16 and two pads, "TQ==".
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? digits[v & 63] : '=';
  }
  return out;
}

// Contains each of the five characters that escaped() replaces, and no slash, so it can still
// serve as a file name.
const std::string kHostile = "a<script>alert(\"x\")&'.stl";

// Parts with one group in every section: a byte copy (with a hostile name), the same box as
// ASCII STL (same geometry), a thicker box (near variant) and the bracket with its mirror image.
struct ReportFixture : ::testing::Test {
  // Must stay declared before db, whose initializer calls dir.File(); members are initialized in
  // order of declaration.
  TempDir dir;
  std::string db = dir.File("index.db");
  void SetUp() override {
    const std::string box = PartFiles::binaryStl(PartFiles::box(30, 20, 10, 3));
    dir.Write("parts/box.stl", box);
    dir.Write("parts/copies/" + kHostile, box);
    dir.Write("parts/box-ascii.stl", PartFiles::asciiStl(PartFiles::box(30, 20, 10, 3)));
    dir.Write("parts/ell.stl", PartFiles::binaryStl(PartFiles::lShape(40, 25, 3, 12)));
    dir.Write("parts/ell-thick.stl", PartFiles::binaryStl(PartFiles::lShape(40, 25, 3.6f, 12)));
    for (const char* name : {"bracket.stl", "bracket-mirror.stl"}) {
      dir.Write(std::string("parts/") + name, readFile(kSamples + "/" + name));
    }
    // The thumbnails are stored now because the picture tests expect one for every indexed part. A
    // failed assertion in SetUp keeps the test body from running on a half-built index.
    ToolProcess::Result r = ToolProcess::run({"index", "--thumbnails", db, "parts"}, dir.Path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  // Runs the report command with extra appended to its arguments and returns the page. Each call
  // writes to the same file, so keep the returned string if an earlier page is still needed. The
  // exit code is checked with EXPECT because ASSERT can't be used in a function that returns a
  // value.
  std::string report(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"report", db, "-o", dir.File("report.html")};
    args.insert(args.end(), extra.begin(), extra.end());
    ToolProcess::Result r = ToolProcess::run(args, dir.Path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return readFile(dir.File("report.html"));
  }
};

// Takes the JSON of duplicates as the expected answer and looks for each group member in the page
// section of the same kind. Counting the rows at the end also catches rows the JSON doesn't have.
TEST_F(ReportFixture, HoldsTheGroupsOfDuplicatesWithEveryMember) {
  ToolProcess::Result json = ToolProcess::run({"duplicates", "--json", db}, dir.Path());
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const nlohmann::json groups = nlohmann::json::parse(json.out);
  const std::string page = report();
  const std::pair<const char*, const char*> titles[] = {{"identical", "byte-identical files"},
                                                        {"same_geometry", "same geometry"},
                                                        {"near_variants", "near variants"},
                                                        {"mirror_pairs", "mirror pairs"}};
  std::size_t rows = 0;
  for (const auto& [key, title] : titles) {
    const nlohmann::json& section = groups["sections"][key];
    EXPECT_EQ(section.size(), 1u) << key << ": the fixture has one group of each";
    const std::string heading = std::string(title) + ": " + std::to_string(section.size()) +
                                (section.size() == 1 ? " group" : " groups");
    const std::size_t at = page.find("<h2>" + heading + "</h2>");
    ASSERT_NE(at, std::string::npos) << heading;
    // Cuts the page down to this section, so a path or relation listed under another heading can't
    // satisfy the checks below.
    const std::size_t end = page.find("</section>", at);
    const std::string table = page.substr(at, end - at);
    for (const nlohmann::json& g : section) {
      for (const nlohmann::json& m : g["members"]) {
        ++rows;
        const std::string relation = m["relation"];
        EXPECT_TRUE(contains(table, "<tr data-relation=\"" + relation + "\""))
            << key << " " << relation;
        EXPECT_TRUE(contains(table, escaped(m["path"].get<std::string>())))
            << key << " " << m["path"];
        char distance[32];
        // Six decimals, matched together with the surrounding tag brackets, so the number must
        // fill its whole cell and not be part of a longer one.
        std::snprintf(distance, sizeof distance, "%.6f", m["distance"].get<double>());
        EXPECT_TRUE(contains(table, std::string(">") + distance + "<")) << key << " " << distance;
      }
    }
  }
  EXPECT_EQ(occurrences(page, "<tr data-relation="), rows);
  // The mirror pair is there as one.
  EXPECT_TRUE(contains(page, "<tr data-relation=\"mirror\"")) << page;
}

// Compares the count of inlined pictures with the count of rows, then removes one stored picture
// and expects exactly one to give way to the placeholder.
TEST_F(ReportFixture, InlinesTheStoredPicturesAndShowsAPlaceholderForAPartWithout) {
  std::string page = report();
  EXPECT_EQ(occurrences(page, "<div class=\"none\">"), 0u);
  const std::size_t pictures = occurrences(page, "<img alt=\"\" src=\"data:image/png;base64,");
  EXPECT_EQ(pictures, occurrences(page, "<tr data-relation="));
  // The stored bytes are the ones inlined: the thumbnail command's of the same file.
  ToolProcess::Result png =
      ToolProcess::run({"thumbnail", dir.File("parts/ell.stl"), "-o", "-"}, dir.Path());
  ASSERT_EQ(png.exitCode, 0) << png.err;
  ASSERT_GT(png.out.size(), 8u);
  // ell.stl is in one group only, so its picture is expected once. This also needs the thumbnail
  // command to produce the very bytes that indexing stored.
  EXPECT_EQ(occurrences(page, "src=\"data:image/png;base64," + base64(png.out) + "\""), 1u);

  // Removes the picture behind the tool's back while the part and its path stay. The slash in the
  // pattern ties it to the full file name, so ell-thick.stl keeps its picture.
  ASSERT_TRUE(
      IndexRows::execute(db,
                         "DELETE FROM thumbnails WHERE part_id = (SELECT part_id FROM paths WHERE "
                         "path LIKE '%/ell.stl')"));
  page = report();
  EXPECT_EQ(occurrences(page, "<div class=\"none\">no picture</div>"), 1u);
  EXPECT_EQ(occurrences(page, "<img alt=\"\" src=\"data:image/png;base64,"), pictures - 1);
}

// Uses the hostile file as the query too, so its name has to be escaped in the query's heading as
// well as in the group tables.
TEST_F(ReportFixture, FetchesNothingAndEscapesAHostileFileName) {
  const std::string page = report({"--query", dir.File("parts/copies/" + kHostile)});
  EXPECT_FALSE(contains(page, "http")) << "no reference to anything outside the page";
  EXPECT_FALSE(contains(page, "src=\"/")) << "no file fetched either";
  EXPECT_FALSE(contains(page, "url("));
  // Our own script is the only one.
  EXPECT_EQ(occurrences(page, "<script"), 1u);
  EXPECT_FALSE(contains(page, "alert(\"x\")"));
  // Spelled out by hand, so this check doesn't depend on escaped() above.
  EXPECT_TRUE(contains(page, "a&lt;script&gt;alert(&quot;x&quot;)&amp;&#39;.stl"));
  EXPECT_TRUE(contains(page, "@media print"));
}

// Runs search and report with the same query, -k and --mirror, then walks the hits in the order
// search gave them and expects the rows of the page in that order.
TEST_F(ReportFixture, ShowsTheNearestPartsOfAQueryInSearchOrder) {
  const std::string query = dir.File("parts/bracket.stl");
  ToolProcess::Result json =
      ToolProcess::run({"search", "--json", "--mirror", "-k", "4", db, query}, dir.Path());
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const nlohmann::json hits = nlohmann::json::parse(json.out)["hits"];
  ASSERT_EQ(hits.size(), 4u);
  const std::string page = report({"--query", query, "-k", "4", "--mirror"});
  const std::size_t at = page.find("<h2>Nearest parts of " + escaped(query) + "</h2>");
  ASSERT_NE(at, std::string::npos);
  const std::string section = page.substr(at, page.find("</section>", at) - at);
  // The query's own picture beside its hits'.
  EXPECT_EQ(occurrences(section, "src=\"data:image/png;base64,"), 5u);
  // Each lookup starts where the previous hit's path was found, so a row that is out of order
  // isn't found, or is found too late for the next one.
  std::size_t from = 0;
  for (const nlohmann::json& hit : hits) {
    const std::size_t row =
        section.find("<tr data-relation=\"" + hit["match"].get<std::string>() + "\"", from);
    ASSERT_NE(row, std::string::npos) << hit.dump();
    const std::size_t path = section.find(escaped(hit["path"].get<std::string>()), row);
    ASSERT_NE(path, std::string::npos) << hit.dump();
    // The path has to come before the end of this row; otherwise it was found in a later row.
    EXPECT_LT(path, section.find("</tr>", row)) << hit.dump();
    char score[32];
    std::snprintf(score, sizeof score, "%.1f", hit["score"].get<double>());
    // Only the text between the start of the row and the path is searched, so the score must stand
    // ahead of the path.
    EXPECT_TRUE(contains(section.substr(row, path - row), std::string(">") + score + "<"));
    from = path;
  }
  EXPECT_EQ(hits[1]["match"], "mirror") << "the bracket's mirror image comes right after it";
}

// Covers two failures that both exit with 1: without an index the command stops with a message,
// while a missing query file still leaves a page behind.
TEST(Report, AMissingIndexOrQueryFails) {
  TempDir dir;
  ToolProcess::Result r =
      ToolProcess::run({"report", dir.File("none.db"), "-o", dir.File("r.html")}, dir.Path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(contains(r.err, "no such index")) << r.err;
  dir.Write("p/box.stl", PartFiles::binaryStl(PartFiles::box(3, 2, 1)));
  const std::string db = dir.File("i.db");
  ASSERT_EQ(ToolProcess::run({"index", db, "p"}, dir.Path()).exitCode, 0);
  // gone.stl is never written, so the index is good and only the query fails.
  r = ToolProcess::run({"report", db, "-o", dir.File("r.html"), "--query", dir.File("gone.stl")},
                       dir.Path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(contains(readFile(dir.File("r.html")), "No answer")) << "the rest is still written";
}

}  // namespace
