// Hostile inputs through the built tool: files made to exhaust memory, to hang a reader, to make
// a reader read outside the part's folder, names that are not files, and option values that are
// not numbers. Each gives an error line and exit status 1 (2 for options), or a valid result, in
// bounded time; an index over them stores every good file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/TempDir.h"
#include "tools/varnex/PartFiles.h"

using varnex::testing::TempDir;

namespace {

namespace fs = std::filesystem;

// Sanitized builds run several times slower; a hang is still far beyond this.
constexpr std::chrono::seconds kDeadline{120};

struct ToolRun {
  int exitCode = -1;  // -1: killed by a signal or by the deadline
  int signal = 0;
  bool timedOut = false;
  std::string out;
  std::string err;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the tool in dir, with the extra environment variables env ("NAME=value"), and kills it when
// it outlives the deadline: a hang fails the test instead of stopping the suite.
ToolRun runTool(const std::vector<std::string>& args, const std::string& dir,
                const std::vector<std::string>& env = {}) {
  const std::string out = dir + "/.hostile-stdout";
  const std::string err = dir + "/.hostile-stderr";
  const pid_t pid = fork();
  if (pid == 0) {
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = open("/dev/null", O_RDONLY);
    if (o < 0 || e < 0 || in < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || dup2(in, 0) < 0 ||
        chdir(dir.c_str()) != 0) {
      _exit(127);
    }
    static std::string lsan =
        std::string("LSAN_OPTIONS=print_suppressions=0:suppressions=") + VARNEX_LSAN_SUPPRESSIONS;
    putenv(lsan.data());
    for (const std::string& v : env) putenv(const_cast<char*>(v.c_str()));
    std::string tool = VARNEX_TOOL;
    std::vector<char*> argv{tool.data()};
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(tool.c_str(), argv.data());
    _exit(127);
  }
  ToolRun r;
  const auto end = std::chrono::steady_clock::now() + kDeadline;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      r.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!r.timedOut && WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  if (!r.timedOut && WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  r.out = slurp(out);
  r.err = slurp(err);
  unlink(out.c_str());
  unlink(err.c_str());
  return r;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string describe(const ToolRun& r) {
  return "exit " + std::to_string(r.exitCode) + ", signal " + std::to_string(r.signal) +
         (r.timedOut ? ", timed out" : "") + "\nstderr: " + r.err.substr(0, 2000);
}

std::string u32(std::uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  return s;
}

std::string floats(std::initializer_list<float> values) {
  std::string s;
  for (float v : values) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, 4);
    s += u32(bits);
  }
  return s;
}

// A glTF part of one triangle whose positions are read from the buffer at uri.
std::string gltf(const std::string& uri) {
  return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],
"meshes":[{"primitives":[{"attributes":{"POSITION":0},"mode":4}]}],
"buffers":[{"uri":")" +
         uri + R"(","byteLength":36}],"bufferViews":[{"buffer":0,"byteLength":36}],
"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3",
"min":[0,0,0],"max":[9,9,9]}]})";
}

const std::string kTetraObj =
    "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n";

// A hostile file of the corpus and what the tool must say of it. Every one is refused with a
// line naming it, except those marked good, which give a signature.
struct Hostile {
  std::string name;
  std::string reason;  // part of the error line; empty for a good file
  bool good = false;
  bool indexed = true;  // part of the folder that is indexed
  // The reader itself dies (a stack overflow in the library): the worker's end is the reason,
  // "crashed (signal 11)", or under a sanitizer its report's abort or exit status.
  bool crashes = false;
};

bool workerDied(const std::string& err) {
  return err.find("crashed (signal ") != std::string::npos ||
         err.find("the import worker exited with status ") != std::string::npos;
}

class HostileCorpus : public ::testing::Test {
 protected:
  void SetUp() override {
    // dir/outside.bin is a valid buffer outside the part folder dir/corpus: read, it would give
    // a triangle, so a leak shows as success.
    dir_.Write("outside.bin", floats({0, 0, 0, 9, 0, 0, 0, 9, 0}));
    dir_.Write("outside.mtl", "newmtl m\nKd 1 0 0\n");
    dir_.Write("outside.stl", PartFiles::binaryStl(PartFiles::box(3, 4, 5)));
    const std::string ply =
        "ply\nformat ascii 1.0\nelement vertex 400000000\nproperty float x\nproperty float y\n"
        "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n"
        "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
    const std::string plyBinary =
        "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\n"
        "property float y\nproperty float z\nelement face 30000000\n"
        "property list uchar int vertex_indices\nend_header\n" +
        floats({0, 0, 0, 1, 0, 0, 0, 1, 0}) + "\x03" + u32(0) + u32(1) + u32(2);
    const std::vector<std::pair<Hostile, std::string>> files = {
        {{"good.stl", "", true}, PartFiles::binaryStl(PartFiles::box(10, 20, 30))},
        {{"good.gltf", "", true}, gltf("good.bin")},
        // The 49-byte OFF whose counts made the reader ask for 15 GB.
        {{"lying.off", "OFF header declares 3 vertices and 1000000 faces"},
         "OFF\n3 1000000 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n"},
        {{"lying.ply", "PLY header declares 400000000 vertex elements, more than"}, ply},
        {{"lying-binary.ply", "PLY header declares 30000000 face elements, more than the 49"},
         plyBinary},
        {{"no-end-header.ply", "PLY header without end_header"},
         "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n" + std::string(100000, '0')},
        {{"lying-count.stl", "truncated binary STL: the header declares 4000000 triangles"},
         PartFiles::binaryStl(PartFiles::box(1, 1, 1), 4000000)},
        {{"escape.gltf", "refused to read ../outside.bin: outside the part's folder"},
         gltf("../outside.bin")},
        {{"absolute.gltf", "could not open"}, gltf(dir_.File("outside.bin"))},
        {{"link.gltf", "refused to read outer-link.bin: outside the part's folder (through"},
         gltf("outer-link.bin")},
        {{"fifo-buffer.gltf", "refused to read pipe.bin: not a regular file (a FIFO)"},
         gltf("pipe.bin")},
        // The part reads without its materials; the refusal is a warning.
        {{"escape.obj", "warning: refused to read ../outside.mtl: outside", true},
         "mtllib ../outside.mtl\n" + kTetraObj},
        // Nesting deep enough to overflow the reader's stack: the import worker dies, the run
        // goes on.
        {{"deep-nesting.gltf", "", false, true, true},
         "{\"asset\":{\"version\":\"2.0\"},\"x\":" + repeat("[", 200000) + repeat("]", 200000) +
             "}"},
        {{"deep-nodes.dae", "", false, true, true},
         "<?xml version=\"1.0\"?><COLLADA "
         "xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">"
         "<library_visual_scenes><visual_scene id=\"s\">" +
             repeat("<node>", 20000) + repeat("</node>", 20000) +
             "</visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#s\"/>"
             "</scene></COLLADA>"},
        {{"deep-xml.dae", "Collada"},
         "<?xml version=\"1.0\"?><COLLADA>" + repeat("<a>", 20000) + repeat("</a>", 20000) +
             "</COLLADA>"},
    };
    for (const auto& [hostile, bytes] : files) {
      dir_.Write("corpus/" + hostile.name, bytes);
      corpus_.push_back(hostile);
    }
    dir_.Write("corpus/good.bin", floats({0, 0, 0, 5, 0, 0, 0, 5, 2}));
    fs::create_symlink(dir_.File("outside.bin"), dir_.File("corpus/outer-link.bin"));
    EXPECT_EQ(mkfifo(dir_.File("corpus/pipe.bin").c_str(), 0600), 0);
    // A part file that is itself a link out of the folder: the user's own file, read.
    fs::create_symlink(dir_.File("outside.stl"), dir_.File("corpus/linked-part.stl"));
    corpus_.push_back({"linked-part.stl", "", true});
    // Names that are not files: a FIFO a reader would wait on forever, a directory. A folder's
    // walk passes over both; named, they are refused.
    EXPECT_EQ(mkfifo(dir_.File("corpus/fifo.stl").c_str(), 0600), 0);
    corpus_.push_back({"fifo.stl", "not a regular file (a FIFO)", false, false});
    fs::create_directory(dir_.File("corpus/folder.stl"));
    corpus_.push_back({"folder.stl", "not a regular file (a directory)", false, false});
    // 2 GB, sparse, with a triangle count that matches its size: never read, and left out of the
    // index, whose hashing would read it all.
    const std::string huge =
        dir_.Write("corpus/big/huge.stl", std::string(80, ' ') + u32(40'000'000));
    EXPECT_EQ(truncate(huge.c_str(), 84 + 50ll * 40'000'000), 0);
  }

  static std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  }

  TempDir dir_;
  std::vector<Hostile> corpus_;
};

TEST_F(HostileCorpus, SignatureGivesAClearErrorOrAResultForEachInBoundedTime) {
  std::vector<Hostile> all = corpus_;
  all.push_back({"big/huge.stl", "file too large for the mesh reader"});
  all.push_back({"/dev/zero", "not a regular file (a device)"});
  for (const Hostile& h : all) {
    const std::string path = h.name.front() == '/' ? h.name : "corpus/" + h.name;
    const ToolRun r = runTool({"signature", path}, dir_.Path());
    ASSERT_FALSE(r.timedOut) << path << ": " << describe(r);
    EXPECT_EQ(r.exitCode, h.good ? 0 : 1) << path << ": " << describe(r);
    if (h.good) {
      EXPECT_TRUE(contains(r.out, "shconcat_signature")) << path << ": " << describe(r);
    }
    if (!h.reason.empty()) {
      EXPECT_TRUE(contains(r.err, "varnex: " + path + ": ")) << path << ": " << describe(r);
      EXPECT_TRUE(contains(r.err, h.reason)) << path << ": " << describe(r);
    }
    if (h.crashes) {
      EXPECT_TRUE(workerDied(r.err)) << path << ": " << describe(r);
    }
  }
}

long partCount(const std::string& db) {
  sqlite3* raw = nullptr;
  long n = -1;
  if (sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(raw, "SELECT count(*) FROM parts", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW) {
      n = sqlite3_column_int64(s, 0);
    }
    sqlite3_finalize(s);
  }
  sqlite3_close(raw);
  return n;
}

TEST_F(HostileCorpus, IndexOverTheFolderStoresEveryGoodFileAndNamesEveryBadOne) {
  fs::remove_all(dir_.File("corpus/big"));
  const ToolRun r = runTool({"index", "-j", "4", "parts.db", "corpus", "/dev/zero"}, dir_.Path());
  ASSERT_FALSE(r.timedOut) << describe(r);
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  long good = 0;
  long bad = 1;  // /dev/zero
  for (const Hostile& h : corpus_) {
    if (!h.indexed) continue;
    (h.good ? good : bad) += 1;
    if (!h.reason.empty()) {
      EXPECT_TRUE(contains(r.err, "corpus/" + h.name + ": ")) << h.name << ": " << describe(r);
      EXPECT_TRUE(contains(r.err, h.reason)) << h.name << ": " << describe(r);
    }
    if (h.crashes) {
      EXPECT_TRUE(contains(r.err, "corpus/" + h.name + ": ")) << h.name << ": " << describe(r);
    }
  }
  EXPECT_TRUE(workerDied(r.err)) << describe(r);
  EXPECT_TRUE(contains(r.err, "varnex: /dev/zero: not a regular file")) << describe(r);
  EXPECT_TRUE(contains(r.err, std::to_string(good) +
                                  " added, 0 updated, 0 moved, 0 removed, 0 unchanged, " +
                                  std::to_string(bad) + " failed"))
      << describe(r);
  EXPECT_EQ(partCount(dir_.File("parts.db")), good);
}

TEST(HostileNames, ControlCharactersInFileNamesAreEscapedInTableOutput) {
  TempDir dir;
  const std::string name = "evil\x1b[2J\nname\x7f.stl";
  dir.Write(name, PartFiles::binaryStl(PartFiles::box(1, 2, 3)));
  const ToolRun r = runTool({"signature", name}, dir.Path());
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "evil\\x1b[2J\\nname\\x7f.stl");
  EXPECT_FALSE(contains(r.out, "\x1b")) << r.out;
  // JSON output keeps the exact name, in JSON's own escaping.
  const ToolRun j = runTool({"signature", "--json", name}, dir.Path());
  EXPECT_TRUE(contains(j.out, R"("file":"evil\u001b[2J\nname)")) << j.out;
}

TEST(HostileOptions, NonFiniteOrOutOfRangeNumbersAreUsageErrorsOnEveryOption) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int exitCode;  // 1: parsed, then the missing file fails
  };
  std::vector<Case> cases;
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> commands = {
      {{"signature"}, {"missing.stl"}},
      {{"query"}, {"missing.stl"}},
      {{"compare"}, {"missing.stl", "missing.stl"}},
      {{"index", "-q"}, {"db", "missing.stl"}},
      {{"search"}, {"missing.db", "missing.stl"}},
  };
  for (const auto& [command, operands] : commands) {
    for (const std::string option : {"--deflection", "--angular-deflection"}) {
      for (const std::string value : {"nan", "inf", "-inf", "0", "-1", "1e999", "2x"}) {
        std::vector<std::string> args = command;
        args.insert(args.end(), {option, value});
        args.insert(args.end(), operands.begin(), operands.end());
        cases.push_back({args, 2});
      }
      std::vector<std::string> args = command;
      args.insert(args.end(), {option, "0.25"});
      args.insert(args.end(), operands.begin(), operands.end());
      cases.push_back({args, 1});
    }
  }
  for (const std::string value : {"nan", "inf", "0.5", "1e999"}) {
    cases.push_back({{"search", "--max-size-ratio", value, "missing.db", "a.stl"}, 2});
  }
  cases.push_back({{"search", "--max-size-ratio", "1.5", "missing.db", "a.stl"}, 1});
  for (const std::string value : {"nan", "inf", "0", "4097", "1.5"}) {
    cases.push_back({{"index", "-q", "-j", value, "db", "missing.stl"}, 2});
    cases.push_back({{"search", "-j", value, "missing.db", "a.stl"}, 2});
  }
  for (const std::string value : {"nan", "inf", "0", "1000001"}) {
    cases.push_back({{"search", "-k", value, "missing.db", "a.stl"}, 2});
  }
  cases.push_back({{"search", "-k", "3", "-j", "2", "missing.db", "a.stl"}, 1});
  cases.push_back({{"signature", "--angular-deflection", "3.5", "a.stl"}, 2});
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    const ToolRun r = runTool(c.args, dir.Path());
    EXPECT_EQ(r.exitCode, c.exitCode) << shown << describe(r);
    if (c.exitCode == 2) {
      EXPECT_TRUE(r.out.empty()) << shown << r.out;
    }
  }
}

// Debian's model collections (`scripts/deps.sh testmodels` installs them): their broken files one
// by one, then an index over everything they hold.
const char* const kAssimpModels = "/usr/share/assimp/models";
const char* const kOpenscadData = "/usr/share/openscad/testdata";
// Sanitized builds: assimp leaks on some of its own error paths (its ASCII STL parser throwing
// midway), which these files reach; leaks are looked for in the corpus made above instead.
const std::vector<std::string> kNoLeakCheck = {"ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"};

TEST(DebianTestModels, BrokenFilesGiveAnErrorLineOrAResult) {
  if (!fs::is_directory(kAssimpModels) || !fs::is_directory(kOpenscadData)) {
    GTEST_SKIP() << "run scripts/deps.sh testmodels to install the model collections";
  }
  std::vector<std::string> files;
  for (const std::string& folder : {std::string(kAssimpModels) + "/invalid",
                                    std::string(kAssimpModels) + "/glTF2/wrongTypes"}) {
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  }
  for (const std::string name : {"/OFF/invalid.off", "/glTF2/issue_3269/texcoord_crash.gltf",
                                 "/glTF2/BoxBadNormals-glTF-Binary/BoxBadNormals.glb"}) {
    files.push_back(kAssimpModels + name);
  }
  for (const std::string name :
       {"/amf/amf_broken.amf", "/scad/misc/bad-stl-pcbvicebar.stl", "/scad/misc/bad-stl-tardis.stl",
        "/scad/misc/bad-stl-wing.stl", "/stl/empty.stl", "/stl/empty2.stl",
        "/stl/invalidvertex.stl", "/stl/toomanyvertices.stl", "/stl/unparseable.stl"}) {
    files.push_back(kOpenscadData + name);
  }
  std::sort(files.begin(), files.end());
  TempDir dir;
  for (const std::string& file : files) {
    if (!fs::is_regular_file(file)) continue;
    const ToolRun r = runTool({"signature", file}, dir.Path(), kNoLeakCheck);
    ASSERT_FALSE(r.timedOut) << file << ": " << describe(r);
    ASSERT_TRUE(r.exitCode == 0 || r.exitCode == 1) << file << ": " << describe(r);
    if (r.exitCode == 0) {
      EXPECT_TRUE(contains(r.out, "shconcat_signature")) << file << ": " << describe(r);
    } else {
      EXPECT_TRUE(contains(r.err, "varnex: " + file + ": ")) << file << ": " << describe(r);
    }
  }
}

TEST(DebianTestModels, IndexOverTheWholeCollectionsCompletes) {
  if (!fs::is_directory(kAssimpModels) || !fs::is_directory(kOpenscadData)) {
    GTEST_SKIP() << "run scripts/deps.sh testmodels to install the model collections";
  }
  TempDir dir;
  const ToolRun r = runTool({"index", "-j", "4", "models.db", kAssimpModels, kOpenscadData},
                            dir.Path(), kNoLeakCheck);
  ASSERT_FALSE(r.timedOut) << describe(r);
  // Some files of the collections are broken on purpose: 1, with the summary of a finished run.
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_TRUE(contains(r.err, "varnex: index models.db: ")) << describe(r);
  EXPECT_GT(partCount(dir.File("models.db")), 100) << describe(r);
}

}  // namespace
