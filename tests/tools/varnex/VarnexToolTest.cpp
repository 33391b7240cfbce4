// End-to-end tests: the built tool on the sample parts and on files made here.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "signature/PLMSimilarKeys.h"
#include "support/TempDir.h"
#include "tools/varnex/IndexRows.h"
#include "tools/varnex/PartFiles.h"
#include "tools/varnex/ToolProcess.h"

namespace {

using varnex::testing::TempDir;

// Declared ahead because the standard input test uses it before its definition further down.
std::string objOf(const std::vector<PartFiles::Triangle>& triangles);

const std::string kSamples = VARNEX_SAMPLES;

std::string sample(const std::string& name) {
  return kSamples + "/" + name;
}

// Splits at line feeds without keeping them. A blank line stays as an empty string and a final
// line feed adds nothing: "a\n\nb\n" gives "a", "" and "b", and empty text gives no lines. The
// tests below rely on this when they check exact line counts.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The version on the default specification file's first line (data/similar).
std::string defaultSpecificationVersion() {
  std::ifstream in(VARNEX_DEFAULT_SPECS);
  for (std::string line; std::getline(in, line);) {
    // rfind with position 0 can match only at the start, so this is a prefix test. The prefix is
    // 21 characters long, blank included, so substr(21) is the version itself. The specification
    // test turns it into a number, which the "none" below would not allow.
    if (line.rfind("VARNEX-SIMILAR-SPECS ", 0) == 0) return line.substr(21);
  }
  return "none";
}

// Gives -1 unless the query returns exactly one row. The tests that interrupt an indexing run poll
// with it while the database file may exist without being ready, and -1 keeps them waiting like
// any count below their threshold.
long partCount(const std::string& db) {
  auto v = IndexRows::column(db, "SELECT count(*) FROM parts");
  return v.size() == 1 ? std::atol(v[0].c_str()) : -1;
}

// A folder of n different generated parts (boxes and L-shapes of varied proportions).
void makeParts(const TempDir& dir, const std::string& folder, int n, int subdivisions = 1) {
  // Odd numbers give boxes, even ones L-shapes. The lengths a and b repeat after 35 parts; i / 35
  // is an integer division that raises c by 0.5 per round so that later parts differ. Parts 2 and
  // 72 share a = 16 and b = 9, but c is 1 + 0 + 2 = 3 for the first and 1 + 1 + 0 = 2 for the
  // second. Tests that equate files with parts need this, as equal bytes would share one part.
  for (int i = 0; i < n; ++i) {
    float a = 10.0f + float(i % 7) * 3.0f;
    float b = 4.0f + float(i % 5) * 2.5f;
    float c = 1.0f + float(i / 35) * 0.5f + float(i % 3);
    auto tris =
        i % 2 ? PartFiles::box(a, b, c, subdivisions) : PartFiles::lShape(a, a * 0.7f + b, c, b);
    char name[64];
    // The number is padded with zeros so that sorting by name gives the order of creation:
    // part0009 comes before part0010.
    std::snprintf(name, sizeof name, "%s/part%04d.stl", folder.c_str(), i);
    dir.Write(name, PartFiles::binaryStl(tris));
  }
}

TEST(VarnexTool, VersionAndHelpGoToStandardOutput) {
  TempDir dir;
  auto r = ToolProcess::run({"--version"}, dir.Path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, std::string("varnex ") + VARNEX_VERSION_TEXT + "\n");
  // serve and lightspecs are answered by the programs the tool runs in their place.
  for (const char* command :
       {"signature", "query", "compare", "index", "search", "serve", "lightspecs"}) {
    r = ToolProcess::run({command, "--help"}, dir.Path());
    EXPECT_EQ(r.exitCode, 0) << command;
    EXPECT_TRUE(contains(r.out, std::string("varnex ") + command)) << command << ": " << r.out;
    EXPECT_TRUE(r.err.empty()) << command << ": " << r.err;
    // Both spellings must print the same text, including for the commands whose help comes from
    // another program.
    const auto viaHelp = ToolProcess::run({"help", command}, dir.Path());
    EXPECT_EQ(viaHelp.exitCode, 0) << command;
    EXPECT_EQ(viaHelp.out, r.out) << command;
  }
  r = ToolProcess::run({"--help"}, dir.Path());
  EXPECT_EQ(r.exitCode, 0);
  for (const char* command : {"signature", "query", "compare", "index", "search", "serve"}) {
    EXPECT_TRUE(contains(r.out, command)) << command;
  }
  r = ToolProcess::run({"compare", "--help"}, dir.Path());
  EXPECT_TRUE(contains(r.out, "same shape") && contains(r.out, "mirror image")) << r.out;
}

TEST(VarnexTool, UsageErrorsExitWithTwoAndNothingOnStandardOutput) {
  // Exit code 2 stands for a wrong command line, 1 for work that failed. The directory is empty,
  // so a.stl does not exist: getting 2 and not 1 also shows that the arguments are checked before
  // a file is opened. A size ratio of 0.5 is refused because ratios are given as 1 or more,
  // whichever part is the larger.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"signature"},
      {"signature", "--no-such-option", "a.stl"},
      {"signature", "--deflection", "-1", "a.stl"},
      {"signature", "--deflection", "abc", "a.stl"},
      {"query"},
      {"query", "a.stl", "b.stl"},
      {"compare", "a.stl"},
      {"index", "db"},
      {"index", "-j", "0", "db", "."},
      {"search", "db"},
      {"search", "-k", "0", "db", "a.stl"},
      {"search", "--max-size-ratio", "0.5", "db", "a.stl"},
  };
  TempDir dir;
  for (const auto& args : cases) {
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    auto r = ToolProcess::run(args, dir.Path());
    EXPECT_EQ(r.exitCode, 2) << shown;
    EXPECT_TRUE(r.out.empty()) << shown << ": " << r.out;
    EXPECT_FALSE(r.err.empty()) << shown;
  }
}

TEST(VarnexTool, UsageErrorsNameWhatWasNotUnderstood) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // The second case has a wrong command followed by an option: the command is what gets reported.
  // In the compare case the first two files are accepted and the third is named as the one too
  // many.
  const Case cases[] = {
      {{"frobnicate"}, "varnex: unknown command 'frobnicate'\n"},
      {{"frobnicate", "--json"}, "varnex: unknown command 'frobnicate'\n"},
      {{"--bogus"}, "varnex: unknown option '--bogus'\n"},
      {{"signature", "--no-such-option", "a.stl"}, "varnex: unknown option '--no-such-option'\n"},
      {{"compare", "a.stl", "b.stl", "c.stl"}, "varnex: unexpected argument 'c.stl'\n"},
      {{"help", "frobnicate"}, "varnex: unknown command 'frobnicate'\n"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    auto r = ToolProcess::run(c.args, dir.Path());
    EXPECT_EQ(r.exitCode, 2) << c.args[0];
    EXPECT_TRUE(r.out.empty()) << r.out;
    // A prefix test: the message must open the error output, but more text may follow it.
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
  }
}

TEST(VarnexTool, HelpCommandGivesTheSameTextAsTheHelpOption) {
  TempDir dir;
  auto all = ToolProcess::run({"help"}, dir.Path());
  EXPECT_EQ(all.exitCode, 0);
  EXPECT_EQ(all.out, ToolProcess::run({"--help"}, dir.Path()).out);
  // The command's name after help and the option after the command have to lead to one text, here
  // also for duplicates.
  for (const char* command : {"signature", "compare", "index", "search", "duplicates"}) {
    auto r = ToolProcess::run({"help", command}, dir.Path());
    EXPECT_EQ(r.exitCode, 0) << command;
    EXPECT_EQ(r.out, ToolProcess::run({command, "--help"}, dir.Path()).out) << command;
  }
}

TEST(VarnexTool, IndexOfAMissingPathMakesNoDatabaseAndAnEmptyRunSaysSo) {
  TempDir dir;
  std::filesystem::create_directories(dir.File("empty"));
  dir.Write("parts/part.stl", PartFiles::binaryStl(PartFiles::box(1, 2, 3)));
  const std::string db = dir.File("index.db");
  struct Case {
    std::vector<std::string> paths;
    int exitCode;
    const char* message;
    bool made;  // the database exists afterwards
  };
  // A single missing path stops the run before the database is made, even beside a folder that
  // could be indexed; this keeps a mistyped path from leaving a partial index. A folder that
  // exists but holds no part files is no error: exit code 0, a notice, and a database without
  // parts.
  const Case cases[] = {
      {{"missing"}, 1, "varnex: missing: no such file or directory; nothing was indexed", false},
      {{"parts", "missing"}, 1, "varnex: missing: no such file or directory", false},
      {{"empty"}, 0, "varnex: no part files found under the paths given", true},
  };
  for (const Case& c : cases) {
    // Each case starts without a database, so that the check for its existence speaks of this run
    // and not of the one before.
    std::filesystem::remove(db);
    std::vector<std::string> args = {"index", db};
    args.insert(args.end(), c.paths.begin(), c.paths.end());
    auto r = ToolProcess::run(args, dir.Path());
    EXPECT_EQ(r.exitCode, c.exitCode) << c.paths[0] << ": " << r.err;
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    EXPECT_EQ(std::filesystem::exists(db), c.made) << c.paths[0];
  }
  // Pruning a folder that is gone from an existing index is no mistake.
  ASSERT_EQ(ToolProcess::run({"index", db, "parts"}, dir.Path()).exitCode, 0);
  std::filesystem::remove_all(dir.File("parts"));
  // The folder given no longer exists, which without --prune would be the error tested above. Here
  // it is the reason for the run: the one part indexed from it is removed and the exit code stays
  // 0.
  auto r = ToolProcess::run({"index", "--prune", db, "parts"}, dir.Path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "1 removed")) << r.err;
  // The help lists the extensions collected.
  r = ToolProcess::run({"index", "--help"}, dir.Path());
  EXPECT_TRUE(contains(r.out, " stl ") && contains(r.out, " step ") && contains(r.out, " wrl "))
      << r.out;
}

TEST(VarnexTool, SignatureTableHasAHeaderAndAlignedEntries) {
  TempDir dir;
  auto r = ToolProcess::run({"signature", "--full", sample("bracket.stl"), sample("flange.stl")},
                            dir.Path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto l = lines(r.out);
  ASSERT_GT(l.size(), 4u);
  EXPECT_EQ(l[0], sample("bracket.stl"));
  EXPECT_EQ(l[1].rfind("  _TriangleCount  ", 0), 0u) << l[1];
  // Every value starts in the same column within a file's block.
  std::size_t column = std::string::npos;
  std::vector<std::string> keys;
  std::size_t i = 1;
  // Walks the first file's block up to the blank line. Each entry is two blanks, the key, padding
  // and the value, so the key ends at the first blank from position 2 on and the value begins at
  // the next character that is not blank. The first entry sets the column and the later ones must
  // agree with it.
  for (; i < l.size() && !l[i].empty(); ++i) {
    ASSERT_EQ(l[i].rfind("  ", 0), 0u) << l[i];
    std::size_t keyEnd = l[i].find(' ', 2);
    std::size_t valueStart = l[i].find_first_not_of(' ', keyEnd);
    keys.push_back(l[i].substr(2, keyEnd - 2));
    if (column == std::string::npos) column = valueStart;
    EXPECT_EQ(valueStart, column) << l[i].substr(0, 60);
  }
  for (const char* key :
       {"SDD_2016", "SVLF_2016_pca", "ART3D_2015_surf_pca", PLMSimilarKeys::kSignature,
        PLMSimilarKeys::kPrecondition, PLMSimilarKeys::kCode, PLMSimilarKeys::kShapeHashKey,
        PLMSimilarKeys::kSignatureMirror}) {
    EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key;
  }
  // A blank line, then the second file's block.
  ASSERT_LT(i + 1, l.size());
  EXPECT_EQ(l[i + 1], sample("flange.stl"));
}

TEST(VarnexTool, SignatureWithoutFullIsShortAndJsonIsComplete) {
  TempDir dir;
  auto full = ToolProcess::run({"signature", "--full", sample("bracket.stl")}, dir.Path());
  auto brief = ToolProcess::run({"signature", sample("bracket.stl")}, dir.Path());
  auto json = ToolProcess::run({"signature", "--json", sample("bracket.stl")}, dir.Path());
  ASSERT_EQ(brief.exitCode, 0) << brief.err;
  auto f = lines(full.out);
  auto b = lines(brief.out);
  // With the same number of lines, index i means the same entry in both outputs, which the loop
  // below needs.
  ASSERT_EQ(b.size(), f.size());  // the same entries, one line each
  // The short form has to be less than a tenth of the full one in bytes, so shortening must take
  // effect on the long vectors and not just on a few of them.
  EXPECT_LT(brief.out.size() * 10, full.out.size()) << brief.out;
  auto o = nlohmann::json::parse(json.out);
  // The shortened line gives the count and the first values of the full one.
  for (std::size_t i = 1; i < b.size(); ++i) {
    // Entries that are short already are printed whole in both forms and must be equal. The rest
    // of the loop body is for lines that give a count in place of the full list.
    if (!contains(b[i], " values: ")) {
      EXPECT_EQ(b[i], f[i]);
      continue;
    }
    const std::string key = b[i].substr(2, b[i].find(' ', 2) - 2);
    ASSERT_TRUE(o["vectors"].contains(key)) << key;
    // The count is checked against the JSON vector, the blank before it making sure that the whole
    // number is compared: 28 would otherwise be found inside 128.
    EXPECT_TRUE(contains(b[i], " " + std::to_string(o["vectors"][key].size()) + " values: "))
        << b[i];
    // Cuts the listed values out of the short line: from two characters after the colon to four
    // characters before the end of the line. The subtraction of 6 is those 2 and 4 together.
    const std::string head = b[i].substr(b[i].find(": ") + 2, b[i].size() - b[i].find(": ") - 6);
    // The values in the full line must begin in the column where the count begins in the short
    // line. That column is the position of " values: " less the count's digits: with a count of
    // 128 and the word's blank at position 30, it is 30 - 3 = 27.
    EXPECT_EQ(f[i].find(head),
              b[i].find(" values: ") - std::to_string(o["vectors"][key].size()).size())
        << b[i] << "\n"
        << f[i].substr(0, 120);
  }
  // --json holds every value, as text and as numbers.
  const std::string signatureText = [&] {
    for (const auto& e : o["entries"])
      if (e[0] == PLMSimilarKeys::kSignature) return e[1].get<std::string>();
    return std::string();
  }();
  std::istringstream words(signatureText);
  std::size_t n = 0;
  for (double v; words >> v; ++n) {
    ASSERT_LT(n, o["vectors"][PLMSimilarKeys::kSignature].size());
    // Compared exactly, without a tolerance: the text and the JSON number have to give the same
    // double. The assertion before it keeps n inside the JSON vector, and the check after the loop
    // finds a text that is too short.
    EXPECT_EQ(o["vectors"][PLMSimilarKeys::kSignature][n].get<double>(), v) << n;
  }
  EXPECT_EQ(n, o["vectors"][PLMSimilarKeys::kSignature].size());
  EXPECT_GT(n, 100u);
  EXPECT_EQ(o["triangles"], std::stol(o["entries"][0][1].get<std::string>()));
  EXPECT_EQ(o["sizes"]["extents"].size(), 3u);
}

TEST(VarnexTool, JsonLinesParseEvenWhenAPartFails) {
  TempDir dir;
  // The 500 passed beside the mesh makes this a file that cannot be read as a part. It stands
  // between two good ones, so the test sees both that the run goes on and that the order is kept.
  std::string broken = dir.Write("broken.stl", PartFiles::binaryStl(PartFiles::box(1, 1, 1), 500));
  auto r = ToolProcess::run(
      {"signature", "--json", sample("bracket.stl"), broken, sample("flange.stl")}, dir.Path());
  EXPECT_EQ(r.exitCode, 1);
  auto l = lines(r.out);
  // One line per file in the order of the arguments, the failed one included. A caller can
  // therefore pair lines with files by position, although the exit code is 1 for the run as a
  // whole.
  ASSERT_EQ(l.size(), 3u) << r.out;
  std::vector<nlohmann::json> objects;
  for (const auto& line : l) {
    ASSERT_NO_THROW(objects.push_back(nlohmann::json::parse(line))) << line.substr(0, 200);
  }
  EXPECT_EQ(objects[0]["file"], sample("bracket.stl"));
  EXPECT_EQ(objects[0]["result"], 0);
  EXPECT_FALSE(objects[0].contains("error"));
  ASSERT_TRUE(objects[0]["entries"].is_array());
  EXPECT_EQ(objects[0]["entries"][0][0], PLMSimilarKeys::kTriangleCount);
  EXPECT_EQ(objects[1]["file"], broken);
  EXPECT_TRUE(objects[1].contains("error"));
  // Here the import itself fails and the result is negative. A result of 0 does not prove success,
  // as the next test shows; the presence of "error" is what tells a failed part.
  EXPECT_LT(objects[1]["result"].get<int>(), 0);
  EXPECT_EQ(objects[2]["result"], 0);
  EXPECT_TRUE(contains(r.err, "varnex: " + broken + ": ")) << r.err;
}

TEST(VarnexTool, LibraryMessagesStayOffStandardOutput) {
  // Triangles without area: imported, counted, but no descriptor gives a result, and the library
  // prints its failure message on standard output once per descriptor.
  TempDir dir;
  // In both triangles the corners lie on one line: (0,0,0), (1,1,1), (2,2,2) on the diagonal and
  // (0,0,0), (1,0,0), (3,0,0) on the x axis. Their area is zero, yet the file is a valid STL.
  std::string flat =
      dir.Write("flat.stl", PartFiles::binaryStl({{{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}},
                                                  {{{0, 0, 0}, {1, 0, 0}, {3, 0, 0}}}}));
  auto r = ToolProcess::run({"signature", "--json", flat, sample("flange.stl")}, dir.Path());
  EXPECT_EQ(r.exitCode, 1);
  auto l = lines(r.out);
  // Two files, two lines. A library message on standard output would add a line or spoil one, and
  // a program reading JSON line by line would stop there.
  ASSERT_EQ(l.size(), 2u) << r.out;
  // With false as the third argument the parser returns a discarded value rather than throwing, so
  // a failure can show the line in question.
  auto first = nlohmann::json::parse(l[0], nullptr, false);
  ASSERT_FALSE(first.is_discarded()) << l[0];
  EXPECT_EQ(first["result"], 0);  // the library's code: it reached its end
  EXPECT_TRUE(first.contains("error"));
  // Just the triangle count is left, since it does not depend on a descriptor.
  EXPECT_EQ(first["entries"].size(), 1u);
  EXPECT_FALSE(nlohmann::json::parse(l[1], nullptr, false).is_discarded()) << l[1];
  EXPECT_TRUE(contains(r.err, "[PLMSimilarOper::computeSignature] GenerateDescriptor fail"))
      << r.err;
  EXPECT_TRUE(contains(r.err, "varnex: " + flat + ": no descriptor gave a result")) << r.err;
}

TEST(VarnexTool, AnUnusableSpecificationFileIsReportedOnceWithItsPath) {
  TempDir dir;
  const std::string missing = dir.File("missing.specs");
  const std::string junk = dir.Write("junk.specs", "not a specification\n");
  struct Case {
    std::string specs;
    std::string message;
  };
  // A file that is absent and one that cannot be understood have separate messages, each with the
  // path, so that a user with a wrong VARNEX_SIMILAR_SPECS sees which of the two it is.
  const Case cases[] = {
      {missing, "varnex: cannot describe parts: no specification file at " + missing + "\n"},
      {junk, "varnex: cannot describe parts: cannot read the specification file " + junk + "\n"},
  };
  const std::vector<std::vector<std::string>> commands = {
      {"signature", sample("bracket.stl"), sample("flange.stl")},
      {"signature", "--json", sample("bracket.stl"), sample("flange.stl")},
      {"compare", sample("bracket.stl"), sample("flange.stl")},
      {"query", sample("bracket.stl")},
  };
  for (const Case& c : cases) {
    for (const auto& args : commands) {
      auto r = ToolProcess::run(args, dir.Path(), {"VARNEX_SIMILAR_SPECS=" + c.specs});
      EXPECT_EQ(r.exitCode, 1) << args[0];
      EXPECT_TRUE(r.out.empty()) << r.out;
      EXPECT_TRUE(contains(r.err, c.message)) << r.err;
      EXPECT_FALSE(contains(r.err, "no descriptor gave a result")) << r.err;
      // The first and the last occurrence are the same, so there is exactly one; the check for the
      // message above rules out that both searches found nothing. Two of the commands name two
      // parts, and a report per part would show up here.
      EXPECT_EQ(r.err.find("varnex: "), r.err.rfind("varnex: ")) << r.err;  // one line of ours
    }
  }
}

TEST(VarnexTool, DashReadsAPartFromStandardInputWhenItsContentTellsTheFormat) {
  TempDir dir;
  const auto box = PartFiles::box(3, 2, 1);
  struct Case {
    std::string input;
    std::string sameAs;  // a file of the same part, "" when the input cannot be read
    const char* error;
  };
  // The names .bin and .txt say nothing about the format, and the tool sees just a stream anyway.
  // Each input is paired with a file of the same content under a telling extension, whose result
  // is the one expected. The last two cases cannot be recognised: one has unknown content, the
  // other none.
  const Case cases[] = {
      {dir.Write("binary.bin", PartFiles::binaryStl(box)),
       dir.Write("a.stl", PartFiles::binaryStl(box)), ""},
      {dir.Write("ascii.txt", PartFiles::asciiStl(box)),
       dir.Write("b.stl", PartFiles::asciiStl(box)), ""},
      {dir.Write("obj.txt", objOf(box)), dir.Write("c.obj", objOf(box)), ""},
      {sample("flange.step"), sample("flange.step"), ""},
      {sample("flange.igs"), sample("flange.igs"), ""},
      {dir.Write("junk.txt", "hello\n"), "", "varnex: -: cannot tell the format of standard input"},
      {dir.Write("empty.txt", ""), "", "varnex: -: standard input is empty"},
  };
  for (const Case& c : cases) {
    auto r = ToolProcess::runWithInput({"signature", "--json", "-"}, dir.Path(), c.input);
    auto o = nlohmann::json::parse(r.out);
    EXPECT_EQ(o["file"], "-");
    if (c.sameAs.empty()) {
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_TRUE(contains(r.err, c.error)) << r.err;
      continue;
    }
    ASSERT_EQ(r.exitCode, 0) << c.input << ": " << r.err;
    auto named =
        nlohmann::json::parse(ToolProcess::run({"signature", "--json", c.sameAs}, dir.Path()).out);
    // The entries are compared and not the whole object, because "file" is "-" in one and the path
    // in the other.
    EXPECT_EQ(o["entries"], named["entries"]) << c.input;
  }
  // compare takes it too, and the spooled copy is gone afterwards.
  auto r = ToolProcess::runWithInput({"compare", "-", sample("bracket-mirror.stl")}, dir.Path(),
                                     sample("bracket.stl"), {"TMPDIR=" + dir.File("")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(lines(r.out).back(), "verdict: mirror image");
  // The run above had TMPDIR set to this directory, so a spooled copy that was not deleted would
  // be found here by the start of its name.
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    EXPECT_EQ(entry.path().filename().string().rfind("varnex-stdin-", 0), std::string::npos)
        << entry.path();
  }
}

TEST(VarnexTool, QueryLineStartsWithTheTriangleCount) {
  TempDir dir;
  auto s = ToolProcess::run({"signature", "--json", sample("bracket.stl")}, dir.Path());
  ASSERT_EQ(s.exitCode, 0) << s.err;
  auto j = nlohmann::json::parse(s.out);
  std::string count = j["entries"][0][1];
  std::string values;
  // Builds the expected line from the JSON entries: their values in the same order, joined by
  // single blanks, without the keys. The triangle count is the first entry and so comes first in
  // the query line.
  for (const auto& e : j["entries"]) {
    if (!values.empty()) values += ' ';
    values += e[1].get<std::string>();
  }

  auto r = ToolProcess::run({"query", sample("bracket.stl")}, dir.Path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto l = lines(r.out);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].substr(0, l[0].find(' ')), count);
  EXPECT_GT(std::atoi(count.c_str()), 0);
  EXPECT_EQ(l[0], values);  // the values of the entries, one blank apart
}

TEST(VarnexTool, CompareGivesTheVerdict) {
  struct Case {
    std::string a;
    std::string b;
    const char* verdict;
  };
  // Swapping the bracket and its mirror image must not change the verdict. The STEP and IGES files
  // have the same shape but another mesh than the STL, so these cases need a tolerance for
  // tessellation that is still narrow enough to tell the bracket from its mirror image.
  const Case cases[] = {
      {sample("bracket.stl"), sample("bracket.stl"), "verdict: same shape"},
      {sample("bracket.stl"), sample("bracket-mirror.stl"), "verdict: mirror image"},
      {sample("bracket-mirror.stl"), sample("bracket.stl"), "verdict: mirror image"},
      {sample("bracket.stl"), sample("flange.stl"), "verdict: different"},
      // The same parts tessellated by the CAD importer instead of the STL's own mesh.
      {sample("bracket.stl"), sample("bracket.step"), "verdict: same shape"},
      {sample("flange.stl"), sample("flange.step"), "verdict: same shape"},
      {sample("flange.stl"), sample("flange.igs"), "verdict: same shape"},
      {sample("bracket.step"), sample("bracket-mirror.stl"), "verdict: mirror image"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    auto r = ToolProcess::run({"compare", c.a, c.b}, dir.Path());
    ASSERT_EQ(r.exitCode, 0) << c.a << " " << c.b << ": " << r.err;
    auto l = lines(r.out);
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l.back(), c.verdict) << c.a << " vs " << c.b << "\n" << r.out;
  }
  // The table: one row per descriptor, then overall, mirror, size ratio, distance and score, each
  // value in one column.
  auto r = ToolProcess::run({"compare", sample("bracket.stl"), sample("bracket.stl")}, dir.Path());
  auto l = lines(r.out);
  // Six descriptor rows at 0 to 5, then overall, mirror, size ratio, distance and score at 6 to
  // 10, and the verdict at 11: twelve lines. The fixed indexes below depend on this order.
  ASSERT_EQ(l.size(), 12u) << r.out;
  EXPECT_EQ(l[0].rfind("SDD_2016  ", 0), 0u) << l[0];
  EXPECT_EQ(l[6].rfind("overall  ", 0), 0u) << l[6];
  EXPECT_EQ(l[6].substr(l[6].find_last_of(' ') + 1), "0.000000");
  EXPECT_EQ(l[7].rfind("mirror  ", 0), 0u) << l[7];
  EXPECT_EQ(l[8].rfind("size ratio  ", 0), 0u) << l[8];
  EXPECT_EQ(l[8].substr(l[8].find_last_of(' ') + 1), "1.000000");
  EXPECT_EQ(l[9].rfind("distance  ", 0), 0u) << l[9];
  EXPECT_EQ(l[9].substr(l[9].find_last_of(' ') + 1), "0.000000");
  EXPECT_EQ(l[10].rfind("score  ", 0), 0u) << l[10];
  EXPECT_EQ(l[10].substr(l[10].find_last_of(' ') + 1), "100.0");
  // The last blank before the value has to stand at the same position as in the first row, which
  // is what puts the values in one column. The verdict at index 11 is text and is left out.
  for (std::size_t i = 1; i < 11; ++i) {
    EXPECT_EQ(l[i].find_last_of(' '), l[0].find_last_of(' ')) << l[i];
  }
  auto j = ToolProcess::run({"compare", "--json", sample("bracket.stl"), sample("bracket.stl")},
                            dir.Path());
  auto o = nlohmann::json::parse(j.out);
  EXPECT_EQ(o["overall"], 0.0);
  EXPECT_EQ(o["score"], 100.0);
  EXPECT_GT(o["chirality"].get<double>(), 0.004);  // the bracket is chiral (0.0104)
  EXPECT_EQ(o["verdict"], "same shape");
  for (const auto& d : o["descriptors"]) EXPECT_EQ(d["distance"], 0.0) << d["name"];

  // A box against its copy twice as large: the same shape, extents x2, area x4, volume x8, so
  // e1 (weight 1/2), e2, e3 and area / e1 x2 and volume / e1 x4: a size ratio of 2^(5.5/4.5);
  // the verdict's shape word stays on the shape and the size is noted.
  const std::string small = dir.Write("small.stl", PartFiles::binaryStl(PartFiles::box(1, 2, 3)));
  const std::string large = dir.Write("large.stl", PartFiles::binaryStl(PartFiles::box(2, 4, 6)));
  j = ToolProcess::run({"compare", "--json", small, large}, dir.Path());
  ASSERT_EQ(j.exitCode, 0) << j.err;
  o = nlohmann::json::parse(j.out);
  EXPECT_EQ(o["verdict"], "same shape, 2.3x larger");
  // The verdict describes the second file as seen from the first, so exchanging the two turns
  // "larger" into "smaller" while the factor stays 2.3.
  EXPECT_EQ(nlohmann::json::parse(
                ToolProcess::run({"compare", "--json", large, small}, dir.Path()).out)["verdict"],
            "same shape, 2.3x smaller");
  // The powers of 2, weighted, add up to 0.5 + 1 + 1 + 1 + 2 = 5.5 and the weights to 4.5.
  // 2^(5.5/4.5) is about 2.333, which the verdict rounds to 2.3.
  EXPECT_NEAR(o["size_ratio"].get<double>(), std::pow(2.0, 5.5 / 4.5), 1e-3);
  // The distance is the shape's distance plus 0.11 times the logarithm of the size ratio. For this
  // pair the second term is about 0.11 * 0.847 = 0.093, so two parts of the same shape still have
  // a distance when their sizes differ.
  EXPECT_NEAR(o["distance"].get<double>(),
              o["overall"].get<double>() + 0.11 * std::log(o["size_ratio"].get<double>()), 1e-9);
}

// The triangles mirrored through the plane x = 0, each with its winding reversed so that it
// still faces outwards.
std::vector<PartFiles::Triangle> mirrored(std::vector<PartFiles::Triangle> triangles) {
  for (auto& t : triangles) {
    for (auto& v : t) v[0] = -v[0];
    std::swap(t[1], t[2]);
  }
  return triangles;
}

TEST(VarnexTool, MirrorImageOnlyForAChiralPart) {
  // A symmetric part (an L-shaped prism) matches its mirror image as well as itself: never a
  // mirror image, in compare or in search; the chiral bracket is.
  TempDir dir;
  const auto l = PartFiles::lShape(30, 20, 4, 10);
  const std::string part = dir.Write("parts/l.stl", PartFiles::binaryStl(l));
  const std::string mirror = dir.Write("parts/l-mirror.stl", PartFiles::binaryStl(mirrored(l)));
  std::filesystem::copy_file(sample("bracket.stl"), dir.File("parts/bracket.stl"));
  struct Case {
    std::string a;
    std::string b;
    const char* verdict;
    const char* match;  // of b in a --mirror search for a
  };
  // The two L-shape cases run in both directions and must come out as a direct match. The bracket
  // case is the counterpart: without it a tool that never reported a mirror image would pass.
  const Case cases[] = {
      {part, mirror, "same shape", "direct"},
      {mirror, part, "same shape", "direct"},
      {sample("bracket-mirror.stl"), dir.File("parts/bracket.stl"), "mirror image", "mirror"},
  };
  const std::string db = dir.File("index.db");
  ASSERT_EQ(ToolProcess::run({"index", db, dir.File("parts")}, dir.Path()).exitCode, 0);
  for (const Case& c : cases) {
    auto r = ToolProcess::run({"compare", "--json", c.a, c.b}, dir.Path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto o = nlohmann::json::parse(r.out);
    EXPECT_EQ(o["verdict"], c.verdict) << c.a << " vs " << c.b << ": " << r.out;
    // The index holds three parts and -k is 3, so the part looked for cannot fall off the end of
    // the list; what is tested is how it is labelled.
    r = ToolProcess::run({"search", "--json", "--mirror", "-k", "3", db, c.a}, dir.Path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    bool found = false;
    const auto answer = nlohmann::json::parse(r.out);
    for (const auto& hit : answer["hits"]) {
      if (hit["path"] != c.b) continue;
      found = true;
      EXPECT_EQ(hit["match"], c.match) << c.a << " vs " << c.b << ": " << hit.dump();
      // Both distances must be there whichever one became the match, so that a reader can see how
      // close the decision was.
      EXPECT_TRUE(hit["direct"].is_number() && hit["mirror"].is_number()) << hit.dump();
    }
    // Without this a missing hit would leave the loop's checks unrun and the case would pass.
    EXPECT_TRUE(found) << c.b << " in " << r.out;
  }
}

// Wavefront OBJ text of the triangles (three vertices of their own each).
std::string objOf(const std::vector<PartFiles::Triangle>& triangles) {
  std::string out;
  char line[128];
  for (const auto& t : triangles) {
    for (const auto& v : t) {
      // Nine significant digits are enough to give back a float unchanged, so the OBJ holds the
      // same coordinates as a binary STL of these triangles.
      std::snprintf(line, sizeof line, "v %.9g %.9g %.9g\n", v[0], v[1], v[2]);
      out += line;
    }
  }
  for (std::size_t i = 0; i < triangles.size(); ++i) {
    // OBJ counts vertices from 1 and the loop above wrote three per triangle: triangle 0 is "f 1 2
    // 3", triangle 1 is "f 4 5 6". Corners shared by neighbours are written again and not joined.
    std::snprintf(line, sizeof line, "f %zu %zu %zu\n", 3 * i + 1, 3 * i + 2, 3 * i + 3);
    out += line;
  }
  return out;
}

TEST(VarnexTool, UnitsMakeSizesMillimetresAndLeaveShapeValuesAlone) {
  // One part drawn in 0.1-inch units (as OBJ) and in millimetres (as STL).
  TempDir dir;
  const std::string tenths = dir.Write("part.obj", objOf(PartFiles::lShape(10, 6, 2, 4)));
  // The same L-shape in millimetres: 0.1 inch is 2.54 mm, so 10, 6, 2 and 4 become 25.4, 15.24,
  // 5.08 and 10.16.
  const std::string mm =
      dir.Write("part.stl", PartFiles::binaryStl(PartFiles::lShape(25.4f, 15.24f, 5.08f, 10.16f)));
  struct Case {
    std::vector<std::string> options;
    const char* verdict;
  };
  // Without units the numbers are compared as they stand, and 2.54^(5.5/4.5) is about 3.12. In the
  // third case --unit sets the unit in general and --unit-for excepts STL from it. In the last one
  // the later setting for the same extension wins, and OBJ and obj count as the same, so the file
  // is taken as millimetres again.
  const Case cases[] = {
      {{}, "same shape, 3.1x larger"},  // 2.54^(5.5/4.5)
      {{"--unit-for", "obj=0.1inch"}, "same shape"},
      {{"--unit", "0.1inch", "--unit-for", "stl=mm"}, "same shape"},
      {{"--unit-for", "obj=0.1inch", "--unit-for", "OBJ=mm"}, "same shape, 3.1x larger"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"compare", "--json"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {tenths, mm});
    auto r = ToolProcess::run(args, dir.Path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto o = nlohmann::json::parse(r.out);
    EXPECT_EQ(o["verdict"], c.verdict) << r.out;
  }
  // The signature's shape values are those of the file, byte for byte; its sizes are scaled.
  auto plain = ToolProcess::run({"signature", "--json", tenths}, dir.Path());
  auto scaled = ToolProcess::run({"signature", "--json", "--unit", "0.1inch", tenths}, dir.Path());
  ASSERT_EQ(scaled.exitCode, 0) << scaled.err;
  auto p = nlohmann::json::parse(plain.out);
  auto s = nlohmann::json::parse(scaled.out);
  ASSERT_EQ(p["entries"].size(), s["entries"].size());
  std::size_t sizes = 0;
  for (std::size_t i = 0; i < p["entries"].size(); ++i) {
    const std::string key = p["entries"][i][0];
    // The keys ending in _precond hold sizes and must scale with the unit: value 0 as a length, by
    // 2.54, and value 4 as a volume, by 2.54^3, about 16.39. The tolerance is relative, a
    // ten-thousandth of the scaled value.
    if (key.ends_with("_precond")) {
      ++sizes;
      EXPECT_NEAR(s["vectors"][key][0].get<double>(), 2.54 * p["vectors"][key][0].get<double>(),
                  1e-4 * s["vectors"][key][0].get<double>());
      EXPECT_NEAR(s["vectors"][key][4].get<double>(),
                  std::pow(2.54, 3) * p["vectors"][key][4].get<double>(),
                  1e-4 * s["vectors"][key][4].get<double>());
    } else {
      // Everything else describes the shape and is compared as text without a tolerance, so
      // applying a unit must not disturb even the last digit.
      EXPECT_EQ(p["entries"][i], s["entries"][i]) << key;
    }
  }
  // Makes sure that the branch for sizes was taken; if the keys had another ending the loop would
  // have checked no scaling at all.
  EXPECT_GT(sizes, 3u);
  // A repeatable setting takes one value each time: the positionals after it stay positionals.
  auto indexed = ToolProcess::run(
      {"index", "-q", "--unit-for", "obj=0.1inch", dir.File("units.db"), tenths, mm}, dir.Path());
  ASSERT_EQ(indexed.exitCode, 0) << indexed.err;
  auto found = ToolProcess::run({"search", "--json", dir.File("units.db"), mm}, dir.Path());
  ASSERT_EQ(found.exitCode, 0) << found.err;
  // The search is made with the STL, and the OBJ has to be in the answer. That shows that both
  // files after the database's name were taken as parts to index and not as further values of
  // --unit-for.
  EXPECT_NE(found.out.find("part.obj"), std::string::npos) << found.out;
  // Unknown units are usage errors.
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"--unit", "feet"}, {"--unit-for", "wrl"}, {"--unit-for", "wrl=feet"}}) {
    std::vector<std::string> args = {"signature"};
    args.insert(args.end(), bad.begin(), bad.end());
    args.push_back(tenths);
    // An unknown unit, a setting without an equals sign and an unknown unit after one: each must
    // be refused as a usage error, code 2, and not as a part that failed.
    EXPECT_EQ(ToolProcess::run(args, dir.Path()).exitCode, 2) << bad[1];
  }
}

TEST(VarnexTool, IndexThenSearchFindsThePartItselfFirst) {
  TempDir dir;
  for (const char* s : {"bracket.stl", "bracket-mirror.stl", "flange.stl"}) {
    std::filesystem::create_directories(dir.File("parts"));
    std::filesystem::copy_file(sample(s), dir.File(std::string("parts/") + s));
  }
  makeParts(dir, "parts/generated", 12);
  std::string db = dir.File("index.db");
  auto r = ToolProcess::run({"index", db, dir.File("parts")}, dir.Path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.out.empty()) << r.out;
  // Three samples and twelve generated parts. The number comes back below as -k 15, which lists
  // the whole index, and as the 15 unchanged files of the second run.
  EXPECT_EQ(partCount(db), 15);

  r = ToolProcess::run({"search", "-k", "3", db, sample("flange.stl")}, dir.Path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto l = lines(r.out);
  // The query's name and then one line for each of the three hits.
  ASSERT_EQ(l.size(), 4u) << r.out;
  EXPECT_EQ(l[0], sample("flange.stl"));
  // Rank, distance, score, direct and mirror distance (the flange is symmetric), size ratio, match.
  EXPECT_EQ(l[1].rfind("  1  0.000000  100.0  0.000000  0.000", 0), 0u) << l[1];
  EXPECT_TRUE(contains(l[1], "  1.000  direct  " + dir.File("parts/flange.stl"))) << l[1];

  // --mirror: the mirror image of the query is found through the query's mirror signature.
  r = ToolProcess::run(
      {"search", "--json", "--mirror", "-k", "2", db, sample("bracket-mirror.stl")}, dir.Path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto j = nlohmann::json::parse(r.out);
  ASSERT_EQ(j["hits"].size(), 2u);
  EXPECT_EQ(j["hits"][0]["path"], dir.File("parts/bracket-mirror.stl"));
  EXPECT_EQ(j["hits"][0]["match"], "direct");
  EXPECT_EQ(j["hits"][1]["path"], dir.File("parts/bracket.stl"));
  EXPECT_EQ(j["hits"][1]["match"], "mirror");
  EXPECT_LT(j["hits"][1]["distance"].get<double>(), 0.05);
  // Both distances, as compare gives them: the mirror one is the match.
  EXPECT_NEAR(j["hits"][1]["mirror"].get<double>(), j["hits"][1]["shape"].get<double>(), 1e-5);
  // The mirror image also has a direct distance, but it is more than twice the mirror one. This
  // gap is what makes "mirror" the right label for the hit.
  EXPECT_GT(j["hits"][1]["direct"].get<double>(), 2 * j["hits"][1]["mirror"].get<double>());
  // The score is the distance turned round to a scale of 100: a distance of 0.01 is a score of 99,
  // and 0 is 100.
  EXPECT_NEAR(j["hits"][1]["score"].get<double>(),
              100 * (1 - j["hits"][1]["distance"].get<double>()), 1e-9);

  // --max-distance and --min-score cut the list where the distance passes the bound.
  struct Cut {
    std::vector<std::string> option;
    std::size_t hits;
  };
  // Three hits without a bound: the part itself at distance 0, its mirror image just behind and a
  // different part. A distance of 0.01 and a score of 99 are the same bound and keep two; distance
  // 0 and score 100 keep the part itself. With both options given the stricter one decides.
  const Cut cuts[] = {
      {{}, 3},
      {{"--max-distance", "0.01"}, 2},
      {{"--max-distance", "0"}, 1},
      {{"--min-score", "99"}, 2},
      {{"--min-score", "100"}, 1},
      {{"--min-score", "99", "--max-distance", "0"}, 1},
  };
  for (const Cut& c : cuts) {
    std::vector<std::string> args = {"search", "--json", "--mirror", "-k", "3"};
    args.insert(args.end(), c.option.begin(), c.option.end());
    args.insert(args.end(), {db, sample("bracket-mirror.stl")});
    r = ToolProcess::run(args, dir.Path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out)["hits"].size(), c.hits)
        << (c.option.empty() ? "" : c.option[0]);
  }

  // Each hit gives its shape distance and size ratio; --shape-only ranks by the shape alone.
  for (const bool shapeOnly : {false, true}) {
    std::vector<std::string> args = {"search", "--json", "-k", "15", db, sample("flange.stl")};
    // Placed right after the command's name, in front of the other options and the positional
    // arguments.
    if (shapeOnly) args.insert(args.begin() + 1, "--shape-only");
    r = ToolProcess::run(args, dir.Path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    j = nlohmann::json::parse(r.out);
    ASSERT_EQ(j["hits"].size(), 15u);
    double previous = 0;
    for (const auto& hit : j["hits"]) {
      const double distance = hit["distance"].get<double>();
      const double shape = hit["shape"].get<double>();
      const double ratio = hit["size_ratio"].get<double>();
      EXPECT_GE(ratio, 1.0) << hit["path"];
      // By default a hit is ranked by its shape distance plus 0.11 times the logarithm of the size
      // ratio, as compare does it; with --shape-only the second term is left out. The ratio is
      // reported either way, so the formula can be checked from the output alone.
      EXPECT_NEAR(distance, shapeOnly ? shape : shape + 0.11 * std::log(ratio), 1e-5)
          << hit["path"];
      // The hits come nearest first. previous starts at 0, so the first comparison also rules out
      // a negative distance.
      EXPECT_GE(distance, previous);
      previous = distance;
    }
  }

  // The size filter keeps the parts of the query's extents: the bracket and its mirror image.
  r = ToolProcess::run(
      {"search", "--json", "--max-size-ratio", "1.05", "-k", "20", db, sample("bracket.stl")},
      dir.Path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  j = nlohmann::json::parse(r.out);
  std::set<std::string> paths;
  for (const auto& hit : j["hits"]) paths.insert(hit["path"]);
  // -k was 20 in an index of 15 parts, so it is the size filter and not the limit that leaves two.
  // A set is used because their order is not the point here.
  EXPECT_EQ(paths, (std::set<std::string>{dir.File("parts/bracket.stl"),
                                          dir.File("parts/bracket-mirror.stl")}));

  // A second run finds nothing new and changes nothing.
  r = ToolProcess::run({"index", db, dir.File("parts")}, dir.Path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "0 added, 0 updated, 0 moved, 0 removed, 15 unchanged, 0 failed"))
      << r.err;
  EXPECT_EQ(partCount(db), 15);
}

TEST(VarnexTool, PartsOfAnotherSpecificationAreDescribedAgainAndNotSearchedMeanwhile) {
  TempDir dir;
  makeParts(dir, "parts", 4);
  const std::string db = dir.File("index.db");
  ASSERT_EQ(ToolProcess::run({"index", db, "parts"}, dir.Path()).exitCode, 0);
  // Every part carries the specification file's version and its own descriptor codes.
  const std::string described =
      "SELECT p.specs_version || ' ' || (p.code = e.value) FROM parts p JOIN entries e "
      "ON e.part_id = p.id AND e.key = 'shconcat_code' ORDER BY p.id";
  // The query gives one row per part, the version followed by 1 if the part's own code equals its
  // shconcat_code entry and 0 if not. So "version 1" four times means that the parts and their
  // entries agree.
  const std::string version = defaultSpecificationVersion();
  EXPECT_EQ(IndexRows::column(db, described), std::vector<std::string>(4, version + " 1"));

  // A fixture: two parts described with an older specification, one of whose files is gone.
  const std::string gone = IndexRows::column(db, "SELECT path FROM paths WHERE part_id = 2").at(0);
  // Parts 1 and 2 now look as if described with the version before. The file of part 2 is deleted
  // below, so one of them can be described again and the other cannot.
  ASSERT_TRUE(
      IndexRows::execute(db, "UPDATE parts SET specs_version = specs_version - 1 WHERE id <= 2"));
  ASSERT_TRUE(std::filesystem::remove(gone));
  const std::string older = std::to_string(std::stoi(version) - 1);

  auto r = ToolProcess::run({"search", db, sample("flange.stl")}, dir.Path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.out.empty()) << r.out;
  // Distances between descriptions of different specifications would mean nothing, so the search
  // refuses to answer: code 1, no output, and a message with the number of parts concerned and the
  // command that repairs the index.
  EXPECT_TRUE(contains(r.err, "2 with version " + older)) << r.err;
  EXPECT_TRUE(contains(r.err, "run \"varnex index " + db + " PATH...\"")) << r.err;

  r = ToolProcess::run({"index", db, "parts"}, dir.Path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.err,
                       "2 parts were described with another specification; 1 described "
                       "again with version " +
                           version))
      << r.err;
  // This run had no --prune, yet the part is removed: it has an old description and no file from
  // which to make a new one, and keeping it would block searching. An up-to-date part whose file
  // is gone stays in the index until --prune is given.
  EXPECT_TRUE(contains(r.err, "1 removed (file gone)")) << r.err;
  EXPECT_TRUE(contains(r.err, gone + ": ")) << r.err;
  EXPECT_EQ(IndexRows::column(db, described), std::vector<std::string>(3, version + " 1"));
  // The entries must go with the part, or the id would still have descriptors without a part.
  EXPECT_EQ(IndexRows::column(db, "SELECT count(*) FROM entries WHERE part_id = 2"),
            std::vector<std::string>{"0"});

  r = ToolProcess::run({"search", db, sample("flange.stl")}, dir.Path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST(VarnexTool, IndexOfSchemaVersion1IsUpgradedKeepingItsParts) {
  TempDir dir;
  makeParts(dir, "parts", 3);
  const std::string db = dir.File("index.db");
  ASSERT_EQ(ToolProcess::run({"index", db, "parts"}, dir.Path()).exitCode, 0);
  // Back to the first schema: no specification with the parts, one path each in parts, no
  // mirror vectors, no pictures.
  ASSERT_TRUE(IndexRows::execute(
      db,
      "DROP TABLE thumbnails; DROP TABLE failures;"
      "DROP TABLE solid_entries; DROP TABLE solid_vectors; DROP TABLE solids; DROP "
      "TABLE solid_files;"
      "ALTER TABLE parts ADD COLUMN path TEXT NOT NULL DEFAULT '';"
      "UPDATE parts SET path = (SELECT path FROM paths WHERE part_id = id);"
      "DROP TABLE paths; ALTER TABLE vectors DROP COLUMN mirror;"
      "ALTER TABLE parts DROP COLUMN specs_version; ALTER TABLE parts DROP COLUMN "
      "code; PRAGMA user_version = 1"));
  // Both queries give id, hash and path as the same text; they differ in where the path is stored,
  // in a table of its own now and in parts in the old schema. The results before and after the
  // upgrade can therefore be compared directly.
  const std::string rows =
      "SELECT id || ' ' || hash || ' ' || path FROM parts JOIN paths ON part_id = id ORDER BY id";
  const std::string oldRows = "SELECT id || ' ' || hash || ' ' || path FROM parts ORDER BY id";
  const std::vector<std::string> before = IndexRows::column(db, oldRows);
  ASSERT_EQ(before.size(), 3u);

  auto r = ToolProcess::run({"search", db, sample("flange.stl")}, dir.Path());
  EXPECT_EQ(r.exitCode, 1);
  // Searching does not upgrade the index by itself. It stops with code 1, names the version found
  // and gives the command that does the upgrade.
  EXPECT_TRUE(contains(r.err, "schema version 1")) << r.err;
  EXPECT_TRUE(contains(r.err, "run \"varnex index " + db + " PATH...\"")) << r.err;

  r = ToolProcess::run({"index", db, "parts"}, dir.Path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.err,
                       "3 parts were described with another specification; 3 described "
                       "again"))
      << r.err;
  // Found again at their stored places, the files count as already indexed.
  EXPECT_TRUE(contains(r.err, "0 added, 0 updated, 0 moved, 0 removed, 3 unchanged, 0 failed"))
      << r.err;
  EXPECT_EQ(IndexRows::column(db, "PRAGMA user_version"), std::vector<std::string>{"6"});
  // Ids, hashes and paths are the same as before although the three parts were described again:
  // the upgrade works on the existing rows and does not build a new index.
  EXPECT_EQ(IndexRows::column(db, rows), before);
  // DISTINCT gives a single row when no part is left with another version, so this one comparison
  // covers the three parts.
  EXPECT_EQ(IndexRows::column(db, "SELECT DISTINCT specs_version FROM parts"),
            std::vector<std::string>{defaultSpecificationVersion()});
  EXPECT_EQ(ToolProcess::run({"search", db, sample("flange.stl")}, dir.Path()).exitCode, 0);
}

TEST(VarnexTool, IndexIsTheSameWhateverTheThreadCount) {
  TempDir dir;
  makeParts(dir, "parts", 24);
  std::string one = dir.File("one.db");
  std::string many = dir.File("many.db");
  ASSERT_EQ(ToolProcess::run({"index", "-j", "1", one, "parts"}, dir.Path()).exitCode, 0);
  ASSERT_EQ(ToolProcess::run({"index", "-j", "6", many, "parts"}, dir.Path()).exitCode, 0);
  // The ids are part of the comparison, so the parts must be stored in the same order with one
  // thread as with six, and not merely have the same content. hex() makes the signature and mirror
  // blobs comparable as text.
  const char* sql =
      "SELECT p.id || ' ' || x.path || ' ' || p.hash || ' ' || hex(v.signature) || ' ' || "
      "hex(v.mirror) FROM parts p JOIN vectors v ON v.part_id = p.id JOIN paths x ON "
      "x.part_id = p.id ORDER BY p.id";
  auto a = IndexRows::column(one, sql);
  EXPECT_EQ(a.size(), 24u);
  EXPECT_EQ(a, IndexRows::column(many, sql));
}

TEST(VarnexTool, IndexHandsOutLargestFilesFirstButStoresThemInFileOrder) {
  // Files that grow along the file order: the parallel run starts them last-first.
  TempDir dir;
  for (int i = 0; i < 10; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "parts/part%02d.stl", i);
    // The last argument divides the faces more finely as i grows, so the files get larger along
    // the order of their names. Handing out the largest first then means starting at the end, the
    // opposite of the order in which the rows must be stored.
    dir.Write(name, PartFiles::binaryStl(PartFiles::box(10.0f + float(i), 6.0f, 3.0f, 1 + i)));
  }
  std::string one = dir.File("one.db");
  std::string many = dir.File("many.db");
  ASSERT_EQ(ToolProcess::run({"index", "-j", "1", one, "parts"}, dir.Path()).exitCode, 0);
  ASSERT_EQ(ToolProcess::run({"index", "-j", "4", many, "parts"}, dir.Path()).exitCode, 0);
  const char* sql =
      "SELECT p.id || ' ' || x.path || ' ' || p.hash || ' ' || hex(v.signature) FROM parts p "
      "JOIN vectors v ON v.part_id = p.id JOIN paths x ON x.part_id = p.id ORDER BY p.id";
  auto a = IndexRows::column(one, sql);
  ASSERT_EQ(a.size(), 10u);
  EXPECT_EQ(a, IndexRows::column(many, sql));
  // The rows are ordered by id, so row i has to be file i. The blank after ".stl" in the name is
  // the separator the query puts behind the path, and the match thus covers the end of the path.
  for (std::size_t i = 0; i < a.size(); ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "/parts/part%02zu.stl ", i);
    EXPECT_TRUE(contains(a[i], name)) << i << ": " << a[i];
  }
}

TEST(VarnexTool, InterruptedIndexResumesWithEveryFileOnce) {
  TempDir dir;
  const int n = 200;
  makeParts(dir, "parts", n, 12);  // finer meshes: each file takes a while
  std::string db = dir.File("index.db");
  // Started without waiting, so that the test can watch the database grow and stop the process in
  // the middle of its work.
  pid_t pid = ToolProcess::start({"index", "-j", "2", db, "parts"}, dir.Path());
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  long seen = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::filesystem::exists(db)) {
      seen = partCount(db);
      // Three stored parts are enough to show that something was committed, and few enough of the
      // 200 to leave work for the second run. The deadline ends the loop if the count is not
      // reached.
      if (seen >= 3) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // SIGKILL cannot be caught, so the tool gets no chance to tidy up: what the index holds now is
  // what its transactions had secured.
  kill(pid, SIGKILL);
  auto killed = ToolProcess::wait(pid);
  ASSERT_EQ(killed.signal, SIGKILL) << "the first run ended before it could be interrupted";
  long kept = partCount(db);
  // The run goes on between the last count and the kill, so more than seen may be stored, but not
  // fewer.
  EXPECT_GE(kept, seen);  // nothing committed was lost
  ASSERT_LT(kept, n);
  EXPECT_EQ(IndexRows::column(db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});

  auto r = ToolProcess::run({"index", db, "parts"}, dir.Path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The generated parts all differ, so parts and files can be set against each other: if 7 were
  // kept, the second run must report 193 added and 7 unchanged.
  EXPECT_TRUE(contains(r.err, std::to_string(n - kept) + " added, 0 updated, 0 moved, 0 removed, " +
                                  std::to_string(kept) + " unchanged"))
      << r.err;
  EXPECT_EQ(partCount(db), n);
  EXPECT_EQ(IndexRows::column(db, "SELECT count(DISTINCT path) FROM paths"),
            std::vector<std::string>{std::to_string(n)});
  // Looks for a part stored without its vectors, which would show that the two were not committed
  // together when the process was killed.
  EXPECT_EQ(IndexRows::column(db,
                              "SELECT count(*) FROM parts p WHERE NOT EXISTS "
                              "(SELECT 1 FROM vectors v WHERE v.part_id = p.id)"),
            std::vector<std::string>{"0"});
}

TEST(VarnexTool, IndexStoppedBySignalSaysWhatWasKeptAndResumes) {
  for (const int signal : {SIGINT, SIGTERM}) {
    TempDir dir;
    const int n = 200;
    makeParts(dir, "parts", n, 12);  // finer meshes: each file takes a while
    const std::string db = dir.File("index.db");
    const std::string err = dir.File("err.txt");
    pid_t pid = ToolProcess::start({"index", "-j", "2", db, "parts"}, dir.Path(), err);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // The file's existence is tested first, so the count is not asked of a database that is not
    // there yet. As in the test above, three stored parts mean that there is something to keep.
    while (std::chrono::steady_clock::now() < deadline &&
           !(std::filesystem::exists(db) && partCount(db) >= 3)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(pid, signal);
    auto stopped = ToolProcess::wait(pid);
    // The tool catches the signal and ends by itself with the shell's code for it: 130 for SIGINT
    // (2) and 143 for SIGTERM (15). Had the signal killed it, exitCode would be -1 and this would
    // fail.
    ASSERT_EQ(stopped.exitCode, 128 + signal) << "signal " << signal;
    const long kept = partCount(db);
    ASSERT_LT(kept, n);
    std::ifstream in(err);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The number in the message has to be the one counted in the database after the process ended,
    // so the message must be made once no further part can be stored.
    EXPECT_TRUE(contains(text, "varnex: index " + db + ": interrupted (" +
                                   (signal == SIGINT ? "SIGINT" : "SIGTERM") + "); " +
                                   std::to_string(kept) +
                                   " parts in the index are kept; run the same command again to "
                                   "resume\n"))
        << text;
    EXPECT_FALSE(contains(text, " added, ")) << text;  // no summary of a finished run
    auto r = ToolProcess::run({"index", db, "parts"}, dir.Path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The same resumption as after a kill: what was kept is recognised as unchanged, and the
    // remainder of the 200 is added.
    EXPECT_TRUE(contains(r.err, std::to_string(n - kept) +
                                    " added, 0 updated, 0 moved, 0 removed, " +
                                    std::to_string(kept) + " unchanged"))
        << r.err;
  }
}

TEST(VarnexTool, BrokenFilesGiveAnErrorLineNamingTheFile) {
  TempDir dir;
  auto box = PartFiles::box(3, 2, 1);
  std::string good = PartFiles::binaryStl(box);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The text contains a null byte at its start. Building the string with sizeof kJunk - 1 keeps
  // it, where a plain conversion would stop there, and leaves out the terminator.
  static const char kJunk[] = "\x00\x13\xfe\x7fjunk\x01\x02\x03 not a part at all";
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Each file is broken in a different way: no content, a last triangle cut off within its 50
  // bytes, a coordinate that is no number, a count that is 7 more than the triangles present, and
  // bytes that are no STEP text despite the extension.
  const Case cases[] = {
      {"empty.stl", ""},
      {"truncated.stl", good.substr(0, good.size() - 30)},
      {"nan.stl", PartFiles::binaryStl({{{{nan, 0, 0}, {1, 0, 0}, {0, 1, 0}}}})},
      {"wrong-count.stl", PartFiles::binaryStl(box, long(box.size()) + 7)},
      {"junk.step", std::string(kJunk, sizeof kJunk - 1) + std::string(2000, '\xa5')},
  };
  for (const Case& c : cases) {
    std::string path = dir.Write(c.name, c.bytes);
    auto r = ToolProcess::run({"signature", path}, dir.Path());
    EXPECT_EQ(r.exitCode, 1) << c.name << "\n" << r.err;
    EXPECT_TRUE(r.out.empty()) << c.name << ": " << r.out.substr(0, 200);
    EXPECT_TRUE(contains(r.err, "varnex: " + path + ": ")) << c.name << ": " << r.err;
    // Broken input must end in an error message and not in a crash, which would show as a signal.
    EXPECT_EQ(r.signal, 0) << c.name;
    r = ToolProcess::run({"signature", "--json", path}, dir.Path());
    EXPECT_EQ(r.exitCode, 1) << c.name;
    auto j = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << c.name << ": " << r.out;
    EXPECT_TRUE(j.contains("error")) << c.name;
  }
  // A missing file is a failed file too, and the others go on.
  auto r =
      ToolProcess::run({"signature", dir.File("nowhere.stl"), sample("flange.stl")}, dir.Path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(contains(r.err, "varnex: " + dir.File("nowhere.stl") + ": ")) << r.err;
  // The first line of output already belongs to the good file: the missing one before it left its
  // message on standard error and nothing here.
  EXPECT_EQ(lines(r.out)[0], sample("flange.stl"));
  // An index run over good and broken files stores the good ones and reports the rest.
  std::filesystem::copy_file(sample("flange.stl"), dir.File("flange.stl"));
  r = ToolProcess::run({"index", "-q", "db", dir.Path()}, dir.Path());
  EXPECT_EQ(r.exitCode, 1);
  // The broken files of the loop above are still in the directory, and so is the database that
  // this run creates. Of all these the flange alone becomes a part; the run reports the broken
  // files and ends with code 1, but keeps what it could store.
  EXPECT_EQ(partCount(dir.File("db")), 1);
  for (const Case& c : cases) EXPECT_TRUE(contains(r.err, dir.File(c.name) + ": ")) << c.name;
}

TEST(VarnexTool, TracesOnlyWithTheTraceOption) {
  TempDir dir;
  auto quiet = ToolProcess::run({"query", sample("flange.stl")}, dir.Path(), {"VARNEX_TRACE=0"});
  ASSERT_EQ(quiet.exitCode, 0);
  EXPECT_FALSE(contains(quiet.err, "[PLMSimilarOper::computeSignature]")) << quiet.err;
  auto traced =
      ToolProcess::run({"query", "--trace", sample("flange.stl")}, dir.Path(), {"VARNEX_TRACE=0"});
  ASSERT_EQ(traced.exitCode, 0);
  // Both runs have VARNEX_TRACE=0 in their environment, so the messages appearing here show that
  // the option outweighs the variable.
  EXPECT_TRUE(contains(traced.err, "[PLMSimilarOper::computeSignature] will use 6 sigs!!!"))
      << traced.err;
  EXPECT_EQ(traced.out, quiet.out);  // traces never reach standard output
}

TEST(VarnexTool, SearchReportsAMissingOrForeignIndex) {
  TempDir dir;
  auto r = ToolProcess::run({"search", dir.File("none.db"), sample("flange.stl")}, dir.Path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(contains(r.err, "none.db: no such index")) << r.err;
  // A search must not leave a new, empty database behind when the name is mistyped.
  EXPECT_FALSE(std::filesystem::exists(dir.File("none.db")));
  dir.Write("junk.db", std::string(5000, 'j'));
  r = ToolProcess::run({"search", dir.File("junk.db"), sample("flange.stl")}, dir.Path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(contains(r.err, "junk.db: ")) << r.err;
  r = ToolProcess::run({"index", dir.File("junk.db"), sample("flange.stl")}, dir.Path());
  EXPECT_EQ(r.exitCode, 1);
  // Indexing into a file that is something else has to fail too, instead of replacing its content.
  EXPECT_TRUE(contains(r.err, "not a database")) << r.err;
}

// The groups of one section of `duplicates --json` output, as each member's first path relative
// to root, with its relation.
std::vector<std::vector<std::string>> groupsOf(const nlohmann::json& j, const std::string& section,
                                               const std::string& root) {
  std::vector<std::vector<std::string>> out;
  for (const auto& g : j["sections"][section]) {
    std::vector<std::string> members;
    for (const auto& m : g["members"]) {
      std::string path = m["path"];
      // Cuts the root and the slash behind it off the path: with root "/t/lib",
      // "/t/lib/copy/a.stl" becomes "copy/a.stl", followed by the relation, as in "copy/a.stl
      // identical". Groups and members stay in the tool's order, so comparing the result checks
      // that order as well.
      members.push_back(path.substr(root.size() + 1) + " " + m["relation"].get<std::string>());
    }
    out.push_back(members);
  }
  return out;
}

// A parts library: a byte copy, another tessellation of one part, a finer mesh of a box, a 10%
// larger copy of it, a mirror pair and a different part.
void makeLibrary(const TempDir& dir) {
  // Nine files in the end but eight parts, since copy/bracket.stl has the bytes of bracket.stl.
  // The larger box is 33 x 22 x 11 against 30 x 20 x 10, a factor of 1.1 in each direction. The
  // tests below count on these numbers.
  std::filesystem::create_directories(dir.File("lib/copy"));
  for (const char* s : {"bracket.stl", "bracket-mirror.stl", "flange.stl", "flange.igs"}) {
    std::filesystem::copy_file(sample(s), dir.File(std::string("lib/") + s));
  }
  std::filesystem::copy_file(sample("bracket.stl"), dir.File("lib/copy/bracket.stl"));
  dir.Write("lib/box.stl", PartFiles::binaryStl(PartFiles::box(30, 20, 10)));
  dir.Write("lib/box-fine.stl", PartFiles::binaryStl(PartFiles::box(30, 20, 10, 8)));
  dir.Write("lib/box-larger.stl", PartFiles::binaryStl(PartFiles::box(33, 22, 11)));
  dir.Write("lib/wall.stl", PartFiles::binaryStl(PartFiles::lShape(30, 25, 4, 12)));
}

// The first search writes the vector file, the next ones map it, and a change to the index makes
// the next search read the index again: the answers are the same whichever way the rows came.
TEST(VarnexTool, SearchAnswersAlikeFromTheIndexAndFromItsVectorFile) {
  TempDir dir;
  makeLibrary(dir);
  const std::string db = dir.File("lib.db");
  ASSERT_EQ(ToolProcess::run({"index", db, "lib"}, dir.Path()).exitCode, 0);
  // One command for the four searches, so differences in the answers can come only from the index
  // and its vector file. -v makes the tool say on standard error where the rows came from.
  const std::vector<std::string> search = {
      "search", "-v", "--mirror", "-k", "20", db, sample("bracket.stl"), sample("flange.stl")};
  const auto first = ToolProcess::run(search, dir.Path());
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_TRUE(contains(first.err, "no vector file; read from the index")) << first.err;
  EXPECT_TRUE(contains(first.err, "written for the next search")) << first.err;
  const auto second = ToolProcess::run(search, dir.Path());
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_TRUE(contains(second.err, "rows mapped")) << second.err;
  EXPECT_FALSE(contains(second.err, "read from the index")) << second.err;
  EXPECT_EQ(second.out, first.out);

  dir.Write("lib/box-new.stl", PartFiles::binaryStl(PartFiles::box(31, 20, 10)));
  ASSERT_EQ(ToolProcess::run({"index", db, "lib"}, dir.Path()).exitCode, 0);
  const auto stale = ToolProcess::run(search, dir.Path());
  ASSERT_EQ(stale.exitCode, 0) << stale.err;
  // The new part changed the index, so the vector file no longer fits. It must be noticed and not
  // mapped, or the new box would be missing from the answer.
  EXPECT_TRUE(contains(stale.err, "made from another state of the index")) << stale.err;
  const auto mapped = ToolProcess::run(search, dir.Path());
  EXPECT_TRUE(contains(mapped.err, "rows mapped")) << mapped.err;
  EXPECT_EQ(mapped.out, stale.out);
  // The search after that maps the file again, and the new part is in its answer: the file was
  // written anew and not just ignored.
  EXPECT_TRUE(contains(mapped.out, "box-new.stl")) << mapped.out;
}

// index --ann makes the approximate index; search --ann answers from it (over so few parts its
// candidates are all of them: the exact answer), and once the index changed searches exactly,
// with a warning, until index --ann runs again.
TEST(VarnexTool, ApproximateSearchUsesTheGraphOnlyWhileItMatchesTheIndex) {
  TempDir dir;
  makeLibrary(dir);
  const std::string db = dir.File("lib.db");
  const std::vector<std::string> exact = {
      "search", "--mirror", "-k", "4", db, sample("bracket.stl"), sample("flange.stl")};
  std::vector<std::string> approximate = exact;
  approximate.insert(approximate.begin() + 1, "--ann");
  auto r = ToolProcess::run({"index", "--ann", db, "lib"}, dir.Path());
  // A failure is accepted only when the message says that the approximate index was not built; any
  // other failure ends the test. The block below then checks the stated reason and skips, since
  // the remaining checks need the graph.
  if (!contains(r.err, "not built") && r.exitCode != 0) FAIL() << r.err;
  if (r.exitCode != 0) {
    EXPECT_TRUE(contains(r.err, "built without FAISS")) << r.err;
    GTEST_SKIP() << "built without FAISS";
  }
  EXPECT_TRUE(std::filesystem::exists(db + ".ann"));
  const auto plain = ToolProcess::run(exact, dir.Path());
  const auto fromGraph = ToolProcess::run(approximate, dir.Path());
  ASSERT_EQ(fromGraph.exitCode, 0) << fromGraph.err;
  // Equal output alone would not show that the graph was used, as an exact search gives the same.
  // The missing warning is what shows it.
  EXPECT_FALSE(contains(fromGraph.err, "searched exactly")) << fromGraph.err;
  EXPECT_EQ(fromGraph.out, plain.out);

  dir.Write("lib/box-new.stl", PartFiles::binaryStl(PartFiles::box(31, 20, 10)));
  // Indexed without --ann, so the graph file stays as it was while the index moves on.
  ASSERT_EQ(ToolProcess::run({"index", db, "lib"}, dir.Path()).exitCode, 0);
  const auto stale = ToolProcess::run(approximate, dir.Path());
  ASSERT_EQ(stale.exitCode, 0) << stale.err;
  EXPECT_TRUE(contains(stale.err, "another state of the index")) << stale.err;
  EXPECT_TRUE(contains(stale.err, "searched exactly")) << stale.err;
  // Falling back is no error: the exit code is 0, the reason is given as a warning, and the answer
  // is that of an exact search over the changed index.
  EXPECT_EQ(stale.out, ToolProcess::run(exact, dir.Path()).out);
}

TEST(VarnexTool, DuplicatesGroupsCopiesSameGeometryNearVariantsAndMirrorPairs) {
  TempDir dir;
  makeLibrary(dir);
  const std::string db = dir.File("lib.db");
  auto r = ToolProcess::run({"index", db, "lib"}, dir.Path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.err,
                       "9 added, 0 updated, 0 moved, 0 removed, 0 unchanged, 0 failed; "
                       "8 parts in the index"))
      << r.err;
  const std::string root = dir.File("lib");

  struct Case {
    std::vector<std::string> options;
    std::vector<std::vector<std::string>> same, near;
  };
  const std::vector<Case> cases = {
      // By default the larger box is a near variant (its size counts), not the same geometry.
      {{},
       {{"box-fine.stl first", "box.stl same"}, {"flange.igs first", "flange.stl same"}},
       {{"box-fine.stl first", "box-larger.stl near", "box.stl same"}}},
      // Shape alone: the larger box is the same geometry, so no near group is left.
      {{"--shape-only"},
       {{"box-fine.stl first", "box-larger.stl same", "box.stl same"},
        {"flange.igs first", "flange.stl same"}},
       {}},
      // Below the flange's tessellation noise (0.0003) and the bracket's mirror distance
      // (0.00005) only the byte copies and the finer mesh of the box are left: the box's cube
      // cells are exact, so its two meshes agree to rounding.
      {{"--max-distance", "0.00001"}, {{"box-fine.stl first", "box.stl same"}}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"duplicates", "--json"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(db);
    r = ToolProcess::run(args, dir.Path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto j = nlohmann::json::parse(r.out);
    const std::string label = c.options.empty() ? "default" : c.options[0];
    // The same group is expected with each set of options, because byte copies are told by their
    // content and not by a distance.
    EXPECT_EQ(groupsOf(j, "identical", root),
              (std::vector<std::vector<std::string>>{
                  {"bracket.stl first", "copy/bracket.stl identical"}}))
        << label;
    EXPECT_EQ(groupsOf(j, "same_geometry", root), c.same) << label;
    EXPECT_EQ(groupsOf(j, "near_variants", root), c.near) << label;
    // The two-element options are those of the distance bound of 0.00001. The bracket's mirror
    // distance of 0.00005 lies above it, so no mirror pair may be reported, and the checks on the
    // pair are passed over.
    if (c.options.size() == 2) {
      EXPECT_TRUE(groupsOf(j, "mirror_pairs", root).empty()) << label;
      continue;
    }
    // The mirror image matches through the stored mirror signature, at the noise level.
    ASSERT_EQ(j["sections"]["mirror_pairs"].size(), 1u) << label;
    const auto& pair = j["sections"]["mirror_pairs"][0]["members"];
    EXPECT_EQ(pair[0]["relation"], "first");
    EXPECT_EQ(pair[1]["relation"], "mirror");
    EXPECT_LT(pair[1]["distance"].get<double>(), 0.01);
    // The byte copy's part lists both its paths.
    const auto& withCopy = pair[0]["paths"].size() == 2 ? pair[0] : pair[1];
    EXPECT_EQ(withCopy["paths"],
              (nlohmann::json{root + "/bracket.stl", root + "/copy/bracket.stl"}));
  }

  // The larger box: 1.1 times the extents, so its size ratio is 1.1^(5.5/4.5) (e1 at half
  // weight, e2, e3 and area per length as 1.1, volume per length as 1.1^2), and its row says how
  // it relates to the group's first member.
  r = ToolProcess::run({"duplicates", "--csv", db}, dir.Path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto rows = lines(r.out);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], "section,group,path,distance,size_ratio,relation");
  std::string larger;
  for (const auto& row : rows) {
    if (contains(row, "box-larger.stl")) larger = row;
  }
  EXPECT_TRUE(contains(larger, "near_variants,"));
  std::vector<std::string> fields;
  std::istringstream row(larger);
  for (std::string f; std::getline(row, f, ',');) fields.push_back(f);
  ASSERT_EQ(fields.size(), 6u) << larger;
  // Field 4 is the size ratio, about 1.1^1.222 = 1.124. The distance in field 3 must be at least
  // the share that the size adds, 0.11 * ln(1.124), about 0.0128, less a tolerance; the shape's
  // own distance may come on top.
  EXPECT_NEAR(std::stod(fields[4]), std::pow(1.1, 5.5 / 4.5), 1e-3) << larger;
  EXPECT_GT(std::stod(fields[3]), 0.11 * 5.5 / 4.5 * std::log(1.1) - 1e-3) << larger;
  EXPECT_EQ(fields[5], "near");
  r = ToolProcess::run({"duplicates", db}, dir.Path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "byte-identical files: 1 group\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "near variants: 1 group\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "mirror pairs: 1 group\n")) << r.out;
  // The copy's second path on the line below its first.
  EXPECT_TRUE(contains(r.out, root + "/bracket.stl\n    ")) << r.out;

  // search names every path of a hit too.
  r = ToolProcess::run({"search", "--json", "-k", "1", db, sample("bracket.stl")}, dir.Path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto hit = nlohmann::json::parse(r.out)["hits"][0];
  EXPECT_EQ(hit["path"], root + "/bracket.stl");
  EXPECT_EQ(hit["paths"], (nlohmann::json{root + "/bracket.stl", root + "/copy/bracket.stl"}));
  r = ToolProcess::run({"search", "-k", "1", db, sample("bracket.stl")}, dir.Path());
  auto l = lines(r.out);
  ASSERT_EQ(l.size(), 3u) << r.out;
  EXPECT_TRUE(contains(l[1], "direct  " + root + "/bracket.stl")) << l[1];
  // The second path stands under the first. The first ends its line, so the line's length less the
  // path's length is the number of blanks needed before the second.
  EXPECT_EQ(l[2], std::string(l[1].size() - (root + "/bracket.stl").size(), ' ') + root +
                      "/copy/bracket.stl");
}

// Parallel or concurrent indexers store parts in the order they finish: the groups, their first
// members and the mirror pair kept must not follow that order.
TEST(VarnexTool, DuplicatesDoNotDependOnTheOrderPartsWereStoredIn) {
  TempDir dir;
  makeLibrary(dir);
  const std::string inOrder = dir.File("in-order.db");
  const std::string reversed = dir.File("reversed.db");
  ASSERT_EQ(ToolProcess::run({"index", "-j", "1", inOrder, "lib"}, dir.Path()).exitCode, 0);
  // The files that sort last stored first.
  for (const char* first :
       {"lib/wall.stl", "lib/flange.stl", "lib/copy", "lib/box.stl", "lib/bracket.stl"}) {
    // Separate runs for single files and a folder give these parts the lowest ids, in an order
    // unlike that of their names. The run over the whole library then adds what is still missing.
    ASSERT_EQ(ToolProcess::run({"index", "-j", "1", reversed, first}, dir.Path()).exitCode, 0);
  }
  ASSERT_EQ(ToolProcess::run({"index", "-j", "1", reversed, "lib"}, dir.Path()).exitCode, 0);
  auto withoutIds = [&](const std::string& db) {
    const auto r = ToolProcess::run({"duplicates", "--json", db}, dir.Path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    nlohmann::json j = nlohmann::json::parse(r.out);
    for (auto& [name, groups] : j["sections"].items()) {
      for (auto& g : groups) {
        // The ids follow the order of storing and must differ between the two databases, so they
        // are taken out. Groups, first members, distances and relations remain and have to be
        // equal.
        for (auto& m : g["members"]) m.erase("id");
      }
    }
    return j;
  };
  const nlohmann::json expected = withoutIds(inOrder);
  // Guards against two outputs that agree because both are empty.
  EXPECT_FALSE(expected["sections"]["same_geometry"].empty());
  EXPECT_EQ(withoutIds(reversed), expected);
}

TEST(VarnexTool, IndexFollowsChangedRenamedAndDeletedFiles) {
  TempDir dir;
  makeLibrary(dir);
  const std::string db = dir.File("lib.db");
  ASSERT_EQ(ToolProcess::run({"index", db, "lib"}, dir.Path()).exitCode, 0);
  const std::string root = dir.File("lib");
  // SQL counts characters from 1, so root.size() + 2 is the first one after the root and its
  // slash. With the root "/t/lib", six characters long, the name starts at character 8. A row
  // reads like "box.stl 4", name and part id.
  const std::string paths = "SELECT substr(path, " + std::to_string(root.size() + 2) +
                            ") || ' ' || part_id FROM paths ORDER BY path";
  const std::vector<std::string> before = IndexRows::column(db, paths);
  auto idOf = [&](const std::vector<std::string>& rows, const std::string& name) {
    for (const auto& row : rows) {
      // The blank after the name is part of the prefix, so a name is matched to its end. What
      // follows it is the id; "none" stands for a path that is not in the index.
      if (row.rfind(name + " ", 0) == 0) return row.substr(name.size() + 1);
    }
    return std::string("none");
  };

  // Renamed, changed, deleted, and copied.
  std::filesystem::create_directories(dir.File("lib/old"));
  std::filesystem::rename(dir.File("lib/box.stl"), dir.File("lib/old/box-v1.stl"));
  dir.Write("lib/wall.stl", PartFiles::binaryStl(PartFiles::lShape(30, 25, 6, 12)));
  std::filesystem::remove(dir.File("lib/flange.igs"));
  std::filesystem::copy_file(sample("flange.stl"), dir.File("lib/old/flange.stl"));

  auto r = ToolProcess::run({"index", db, "lib"}, dir.Path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The copied flange is the one added, the wall the one updated, the renamed box the one moved,
  // and the other six files are unchanged. The number of parts stays 8: the wall's new part takes
  // the place of the old one, the copied flange shares an existing part, and the deleted
  // flange.igs is still counted.
  EXPECT_TRUE(contains(r.err,
                       "1 added, 1 updated, 1 moved, 0 removed, 6 unchanged, 0 failed; "
                       "8 parts in the index; 1 indexed files are gone (--prune removes "
                       "them)"))
      << r.err;
  std::vector<std::string> after = IndexRows::column(db, paths);
  EXPECT_EQ(idOf(after, "old/box-v1.stl"), idOf(before, "box.stl"));  // the same entry, moved
  EXPECT_EQ(idOf(after, "box.stl"), "none");
  // A new path with known bytes joins the part that is already there, with no second description.
  EXPECT_EQ(idOf(after, "old/flange.stl"), idOf(before, "flange.stl"));
  EXPECT_NE(idOf(after, "wall.stl"), idOf(before, "wall.stl"));      // described again
  EXPECT_EQ(idOf(after, "flange.igs"), idOf(before, "flange.igs"));  // kept without --prune
  EXPECT_EQ(
      IndexRows::column(db, "SELECT count(*) FROM parts WHERE id = " + idOf(before, "wall.stl")),
      std::vector<std::string>{"0"});  // the old content's part went with its only path

  r = ToolProcess::run({"index", "--prune", db, "lib"}, dir.Path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "varnex: " + root + "/flange.igs: file gone, removed from the index"))
      << r.err;
  // The file added, the one changed and the one moved by the run before are settled now, which
  // gives nine unchanged. Removing flange.igs takes its part with it, as it had no other path: 8 -
  // 1 = 7.
  EXPECT_TRUE(contains(r.err,
                       "0 added, 0 updated, 0 moved, 1 removed, 9 unchanged, 0 failed; "
                       "7 parts in the index\n"))
      << r.err;
  after = IndexRows::column(db, paths);
  EXPECT_EQ(idOf(after, "flange.igs"), "none");
  EXPECT_EQ(after.size(), 9u);
}

// Makes shared (holding files) a file server's share: the files read-only, in a folder nobody
// may write, reachable by all. Empty, or why other users cannot reach it (the folder is then
// writable again and the test must be skipped: as root the readers run as another user).
std::string makeReadOnlyShare(const TempDir& dir, const std::string& shared,
                              const std::vector<std::string>& files) {
  namespace fs = std::filesystem;
  // Other users need the execute permission on this directory to reach what is inside it.
  fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  for (const std::string& file : files) {
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
  // Without write permission on the folder, a reader cannot create files beside the index;
  // read-only files alone would not prevent that.
  fs::permissions(shared, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);
  // A path can be opened only if each directory above it grants execute permission, so the parents
  // are checked up to the root. This matters when running as root, because then the readers run as
  // nobody; otherwise they are the same user and the loop ends at once.
  for (fs::path p = fs::path(dir.Path()).parent_path(); geteuid() == 0 && p != p.root_path();
       p = p.parent_path()) {
    if ((fs::status(p).permissions() & fs::perms::others_exec) == fs::perms::none) {
      fs::permissions(shared, fs::perms::owner_all);
      return p.string() + " is closed to other users; set TMPDIR to a folder they can reach";
    }
  }
  return {};
}

// Copies an index to shared/ as a killed writer leaves it on a share: its -wal holds a committed
// removal of flange.stl's path never merged into the file, and there is no -shm beside it.
void shareWithUnmergedLog(const std::string& db, const std::string& shared) {
  namespace fs = std::filesystem;
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db.c_str(), &writer, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  // With automatic checkpoints off, the deletion is committed but stays in the log. The connection
  // also has to remain open during the copying: closing the last one would merge the log into the
  // database and delete it.
  ASSERT_EQ(sqlite3_exec(writer,
                         "PRAGMA wal_autocheckpoint = 0;"
                         "DELETE FROM paths WHERE path LIKE '%flange.stl'",
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(writer);
  fs::create_directories(shared);
  // An empty or merged log would make the copy an ordinary index and the test meaningless.
  ASSERT_GT(fs::file_size(db + "-wal"), 0u);
  fs::copy_file(db, shared + "/lib.db");
  fs::copy_file(db + "-wal", shared + "/lib.db-wal");
  // Closing may now merge the original's log; the copies in the shared folder are not touched by
  // it.
  sqlite3_close(writer);
}

TEST(VarnexTool, ReadOnlyIndexIsSearchedAndGrouped) {
  TempDir dir;
  makeLibrary(dir);
  const std::string shared = dir.File("shared");
  std::filesystem::create_directories(shared);
  const std::string db = shared + "/lib.db";
  // Indexed while the folder can still be written; it is closed to writing afterwards.
  ASSERT_EQ(ToolProcess::run({"index", db, "lib"}, dir.Path()).exitCode, 0);
  namespace fs = std::filesystem;
  if (const std::string why = makeReadOnlyShare(dir, shared, {db}); !why.empty()) {
    GTEST_SKIP() << why;
  }
  auto r = ToolProcess::runUnprivileged({"search", "-v", "-k", "1", db, sample("flange.stl")},
                                        dir.Path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.out, dir.File("lib/flange.stl"))) << r.out;
  // No vector file can be written beside the index: the rows come from the index, said so.
  EXPECT_TRUE(contains(r.err, "the next search reads the index again")) << r.err;
  EXPECT_FALSE(fs::exists(db + ".vectors"));
  r = ToolProcess::runUnprivileged({"duplicates", "--csv", db}, dir.Path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "mirror_pairs,")) << r.out;
  // Neither a log nor its shared-memory file may appear: reading has to work without creating
  // anything beside the index.
  EXPECT_FALSE(fs::exists(db + "-wal"));
  EXPECT_FALSE(fs::exists(db + "-shm"));
  // Made writable again so that the temporary directory can be deleted with its content.
  fs::permissions(shared, fs::perms::owner_all);
}

TEST(VarnexTool, ReadOnlyIndexWithUnmergedLogIsRefusedRatherThanReadWithoutIt) {
  TempDir dir;
  makeLibrary(dir);
  const std::string db = dir.File("lib.db");
  ASSERT_EQ(ToolProcess::run({"index", db, "lib"}, dir.Path()).exitCode, 0);
  const std::string shared = dir.File("shared");
  shareWithUnmergedLog(db, shared);
  namespace fs = std::filesystem;
  if (const std::string why =
          makeReadOnlyShare(dir, shared, {shared + "/lib.db", shared + "/lib.db-wal"});
      !why.empty()) {
    GTEST_SKIP() << why;
  }
  // Read without its log the index would still list flange.stl, which the writer removed.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"search", "-k", "1", shared + "/lib.db", sample("flange.stl")},
        std::vector<std::string>{"duplicates", shared + "/lib.db"}}) {
    auto r = ToolProcess::runUnprivileged(args, dir.Path());
    // Refusing is the right result here: an answer without the log would be out of date, and
    // nothing would tell the user so.
    EXPECT_NE(r.exitCode, 0) << args[0] << ": " << r.out;
    EXPECT_TRUE(contains(r.err, "lib.db-wal holds changes that cannot be read")) << r.err;
    EXPECT_FALSE(contains(r.out, "lib/flange.stl")) << r.out;
  }
  fs::permissions(shared, fs::perms::owner_all);
  // Where the folder can be written the log is read and merged: the removal is there.
  auto r = ToolProcess::run({"search", "-k", "20", shared + "/lib.db", sample("flange.stl")},
                            dir.Path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // -k 20 is more than the parts in the index, so the missing path cannot be a matter of rank: the
  // removal in the log has been taken in.
  EXPECT_FALSE(contains(r.out, "lib/flange.stl")) << r.out;
}

}  // namespace
