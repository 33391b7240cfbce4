/*
 * Turns VRML 2.0 text into placed triangle meshes in two passes. The Lexer cuts the text into
 * tokens on demand and the Parser builds a tree of shared, read-only nodes from them; the Emitter
 * then walks that tree from each root, multiplying placements on the way down and writing a mesh
 * for each face set that yields triangles. DEF and USE share node pointers, so the tree can be far
 * smaller than the walk over it, and both passes check the same Limits. A VrmlError thrown at any
 * depth ends the read, which then returns the error alone.
 */
#include "tools/import/VrmlReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/math/TAVMathTransformation.h"

namespace {

using varnex::import::detail::MeshData;
using varnex::import::detail::ReadOutcome;

// Internal failure of the parse; caught in read(), never leaves this file.
struct VrmlError {
  std::string message;
};

enum class TokenKind { End, Word, String, OpenBrace, CloseBrace, OpenBracket, CloseBracket };

struct Token {
  TokenKind kind = TokenKind::End;
  // A view into the text given to read(), valid only as long as that text; a string keeps its
  // quotes and escapes as written.
  std::string_view text;
  int line = 1;
};

bool isSpace(char c) {
  // A comma counts as blank space, so "1,2,3" and "1 2 3" give the same three words.
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',';
}
bool isSpecial(char c) {
  return c == '{' || c == '}' || c == '[' || c == ']' || c == '"' || c == '#';
}

// Gives one token of lookahead: peek() scans at most once and keeps the result until next() takes
// it.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  // The reference is to the single stored token, which the next scan overwrites, so use it before
  // reading on.
  const Token& peek() {
    if (!hasPeeked_) {
      peeked_ = scan();
      hasPeeked_ = true;
    }
    return peeked_;
  }

  Token next() {
    Token t = peek();
    hasPeeked_ = false;
    return t;
  }

  int line() const { return hasPeeked_ ? peeked_.line : line_; }

 private:
  Token scan() {
    // Blanks and comments may alternate, so the loop runs until neither stands at pos_. The
    // newline ending a comment is left for the blank loop, which counts it.
    for (;;) {
      while (pos_ < text_.size() && isSpace(text_[pos_])) {
        if (text_[pos_] == '\n') ++line_;
        ++pos_;
      }
      if (pos_ < text_.size() && text_[pos_] == '#') {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
        continue;
      }
      break;
    }
    Token t;
    t.line = line_;
    if (pos_ >= text_.size()) return t;
    const std::size_t start = pos_;
    const char c = text_[pos_];
    switch (c) {
      case '{':
        t.kind = TokenKind::OpenBrace;
        ++pos_;
        break;
      case '}':
        t.kind = TokenKind::CloseBrace;
        ++pos_;
        break;
      case '[':
        t.kind = TokenKind::OpenBracket;
        ++pos_;
        break;
      case ']':
        t.kind = TokenKind::CloseBracket;
        ++pos_;
        break;
      case '"': {
        t.kind = TokenKind::String;
        ++pos_;
        for (;;) {
          if (pos_ >= text_.size()) {
            throw VrmlError{"VRML line " + std::to_string(t.line) + ": unterminated string"};
          }
          const char s = text_[pos_++];
          if (s == '"') break;
          if (s == '\n') ++line_;
          // A backslash takes the next character with it, so an escaped quote does not end the
          // string. An escaped newline is counted here because the test above never sees it.
          if (s == '\\' && pos_ < text_.size()) {
            if (text_[pos_] == '\n') ++line_;
            ++pos_;
          }
        }
        break;
      }
      default:
        t.kind = TokenKind::Word;
        while (pos_ < text_.size() && !isSpace(text_[pos_]) && !isSpecial(text_[pos_])) ++pos_;
        break;
    }
    t.text = text_.substr(start, pos_ - start);
    return t;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 1;
  Token peeked_;
  bool hasPeeked_ = false;
};

enum class NodeKind { Group, Transform, Switch, Shape, IndexedFaceSet, Coordinate, Other };

// One struct serves all kinds; the comments beside the fields name the kinds that use them. The
// initial values stand when the file omits a field: an identity placement, no choice,
// counter-clockwise faces.
struct Node {
  NodeKind kind = NodeKind::Other;
  std::vector<std::shared_ptr<const Node>> children;  // grouping nodes; Switch choices; LOD levels
  // An index into children; a negative value or one past the end places nothing.
  int whichChoice = -1;                               // Switch; LOD uses 0
  double translation[3] = {0, 0, 0};
  double rotation[4] = {0, 0, 1, 0};
  double scale[3] = {1, 1, 1};
  double scaleOrientation[4] = {0, 0, 1, 0};
  double center[3] = {0, 0, 0};
  std::shared_ptr<const Node> geometry;  // Shape
  std::shared_ptr<const Node> coord;     // IndexedFaceSet
  std::vector<std::int32_t> coordIndex;  // IndexedFaceSet
  bool ccw = true;                       // IndexedFaceSet
  std::vector<float> points;             // Coordinate
};

using NodePtr = std::shared_ptr<const Node>;

// Types placed alike share a kind. A name not in the table, such as an instance of a PROTO,
// becomes Other and places nothing.
NodeKind kindOf(std::string_view type) {
  static const std::map<std::string_view, NodeKind> kinds = {
      {"Group", NodeKind::Group},
      {"Anchor", NodeKind::Group},
      {"Billboard", NodeKind::Group},
      {"Collision", NodeKind::Group},
      {"Transform", NodeKind::Transform},
      {"Switch", NodeKind::Switch},
      {"LOD", NodeKind::Switch},
      {"Shape", NodeKind::Shape},
      {"IndexedFaceSet", NodeKind::IndexedFaceSet},
      {"Coordinate", NodeKind::Coordinate}};
  auto it = kinds.find(type);
  return it == kinds.end() ? NodeKind::Other : it->second;
}

// The loss of these shapes is reported in a warning, whereas other unknown nodes, such as
// materials, drop out silently.
bool isGeometryWeSkip(std::string_view type) {
  return type == "Box" || type == "Cone" || type == "Cylinder" || type == "Sphere" ||
         type == "ElevationGrid" || type == "Extrusion" || type == "Text";
}

bool looksNumeric(std::string_view w) {
  if (w.empty()) return false;
  const char c = w.front();
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
}

// Recursive descent: parseStatement picks the form, parseNode reads the braces and parseField
// reads one value. Each consumes just what it recognises, so the next token stands where its
// caller expects it. The counters are complete once parseFile() returns, and limits must outlive
// the parser.
class Parser {
 public:
  Parser(std::string_view text, const VrmlReader::Limits& limits) : lex_(text), limits_(limits) {}

  std::vector<NodePtr> parseFile() {
    std::vector<NodePtr> roots;
    while (lex_.peek().kind != TokenKind::End) {
      if (NodePtr n = parseStatement()) roots.push_back(std::move(n));
    }
    return roots;
  }

  // Counted once per place in the text, however often the node around it is instanced, unlike the
  // Emitter's counters.
  std::size_t undefinedUses = 0;
  std::set<std::string, std::less<>> skippedGeometry;
  std::size_t skippedGeometryCount = 0;

 private:
  [[noreturn]] void fail(const std::string& what, int line = -1) {
    throw VrmlError{"VRML line " + std::to_string(line < 0 ? lex_.line() : line) + ": " + what};
  }

  Token expectWord(const std::string& what) {
    Token t = lex_.next();
    if (t.kind != TokenKind::Word) fail("expected " + what, t.line);
    return t;
  }

  void expect(TokenKind kind, const std::string& what) {
    Token t = lex_.next();
    if (t.kind != kind) {
      fail(t.kind == TokenKind::End ? "unexpected end of file, expected " + what
                                    : "expected " + what,
           t.line);
    }
  }

  // After an opening brace or bracket: skips up to its partner, checking that pairs match.
  void skipBalanced(TokenKind opener) {
    // A stack of the closers still owed, innermost last: in `{ [ }` the closing brace meets an
    // owed `]` and fails at once. As a loop it needs no recursion, so skipped text does not count
    // against maxDepth. Braces inside a string do not matter, since a string is one token.
    std::vector<TokenKind> closers{opener == TokenKind::OpenBrace ? TokenKind::CloseBrace
                                                                  : TokenKind::CloseBracket};
    while (!closers.empty()) {
      Token t = lex_.next();
      switch (t.kind) {
        case TokenKind::End:
          fail("unexpected end of file: unbalanced braces or brackets", t.line);
        case TokenKind::OpenBrace:
          closers.push_back(TokenKind::CloseBrace);
          break;
        case TokenKind::OpenBracket:
          closers.push_back(TokenKind::CloseBracket);
          break;
        case TokenKind::CloseBrace:
        case TokenKind::CloseBracket:
          if (t.kind != closers.back()) fail("unbalanced braces or brackets", t.line);
          closers.pop_back();
          break;
        default:
          break;
      }
    }
  }

  // PROTO, EXTERNPROTO and ROUTE statements: nothing of them is kept.
  bool skipDeclaration(std::string_view word) {
    if (word == "PROTO") {
      expectWord("a PROTO name");
      expect(TokenKind::OpenBracket, "'[' after the PROTO name");
      skipBalanced(TokenKind::OpenBracket);
      expect(TokenKind::OpenBrace, "'{' for the PROTO body");
      skipBalanced(TokenKind::OpenBrace);
      return true;
    }
    if (word == "EXTERNPROTO") {
      expectWord("an EXTERNPROTO name");
      expect(TokenKind::OpenBracket, "'[' after the EXTERNPROTO name");
      skipBalanced(TokenKind::OpenBracket);
      Token t = lex_.next();
      if (t.kind == TokenKind::OpenBracket) {
        skipBalanced(TokenKind::OpenBracket);
      } else if (t.kind != TokenKind::String) {
        fail("expected the EXTERNPROTO URL", t.line);
      }
      return true;
    }
    if (word == "ROUTE") {
      expectWord("a ROUTE source");
      expectWord("TO");
      expectWord("a ROUTE destination");
      return true;
    }
    return false;
  }

  // A statement where a node may stand: a node, DEF, USE, NULL, or a declaration (gives null).
  NodePtr parseStatement() {
    Token t = lex_.next();
    if (t.kind != TokenKind::Word) {
      fail(t.kind == TokenKind::End ? "unexpected end of file, expected a node"
                                    : "expected a node, found '" + std::string(t.text) + "'",
           t.line);
    }
    if (t.text == "DEF") {
      Token name = expectWord("a name after DEF");
      Token type = expectWord("a node type after DEF " + std::string(name.text));
      NodePtr node = parseNode(type);
      // Registered once complete, so a node can never contain itself.
      defs_[std::string(name.text)] = node;
      return node;
    }
    if (t.text == "USE") {
      Token name = expectWord("a name after USE");
      // Finds the latest DEF of the name so far. A later DEF replaces the entry, while nodes
      // already handed out stay as they were. An unknown name is counted for a warning and treated
      // as absent, not as an error.
      auto it = defs_.find(std::string(name.text));
      if (it == defs_.end()) {
        ++undefinedUses;
        return nullptr;
      }
      return it->second;
    }
    if (t.text == "NULL") return nullptr;
    if (skipDeclaration(t.text)) return nullptr;
    return parseNode(t);
  }

  NodePtr parseNode(const Token& type) {
    expect(TokenKind::OpenBrace, "'{' after " + std::string(type.text));
    // Bounds the recursion through parseField and parseStatement, so deep nesting ends in an error
    // and not in an exhausted stack. The normal exits lower depth_ again; a throw need not, as it
    // ends the parse.
    if (++depth_ > limits_.maxDepth) fail("nodes nested too deeply", type.line);
    auto node = std::make_shared<Node>();
    node->kind = kindOf(type.text);
    if (node->kind == NodeKind::Other) {
      if (isGeometryWeSkip(type.text)) {
        ++skippedGeometryCount;
        skippedGeometry.emplace(type.text);
      }
      // A Script declares its interface with a syntax of its own: skip it whole. Other nodes
      // are read field by field, so that names they DEF (a Coordinate of an IndexedLineSet,
      // say) can be USEd later.
      if (type.text == "Script") {
        skipBalanced(TokenKind::OpenBrace);
        --depth_;
        return node;
      }
    }
    // LOD is kept as a Switch fixed on its first level; parseField changes whichChoice only for a
    // real Switch.
    if (type.text == "LOD") node->whichChoice = 0;
    for (;;) {
      Token t = lex_.next();
      if (t.kind == TokenKind::CloseBrace) break;
      if (t.kind != TokenKind::Word) {
        fail(t.kind == TokenKind::End ? "unexpected end of file inside " + std::string(type.text)
                                      : "expected a field name in " + std::string(type.text),
             t.line);
      }
      if (skipDeclaration(t.text)) continue;
      parseField(*node, type.text, t.text);
    }
    --depth_;
    return node;
  }

  // Fields that matter return from within the switch; the others break out to skipValue(). Either
  // way the value is consumed, so parseNode finds a field name or the closing brace next.
  void parseField(Node& node, std::string_view type, std::string_view field) {
    switch (node.kind) {
      case NodeKind::Group:
      case NodeKind::Transform:
        if (field == "children") return parseNodes(node.children);
        if (node.kind == NodeKind::Transform) {
          if (field == "translation") return parseNumbers(node.translation, 3);
          if (field == "rotation") return parseNumbers(node.rotation, 4);
          if (field == "scale") return parseNumbers(node.scale, 3);
          if (field == "scaleOrientation") return parseNumbers(node.scaleOrientation, 4);
          if (field == "center") return parseNumbers(node.center, 3);
        }
        break;
      case NodeKind::Switch:
        if ((type == "Switch" && field == "choice") || (type == "LOD" && field == "level")) {
          return parseNodes(node.children);
        }
        if (type == "Switch" && field == "whichChoice") {
          node.whichChoice = parseInt();
          return;
        }
        break;
      case NodeKind::Shape:
        if (field == "geometry") {
          node.geometry = parseStatement();
          return;
        }
        break;
      case NodeKind::IndexedFaceSet:
        if (field == "coord") {
          node.coord = parseStatement();
          return;
        }
        if (field == "coordIndex") return parseInts(node.coordIndex);
        if (field == "ccw") {
          node.ccw = parseBool();
          return;
        }
        break;
      case NodeKind::Coordinate:
        if (field == "point") return parsePoints(node.points);
        break;
      case NodeKind::Other:
        break;
    }
    skipValue();
  }

  // The value of a field this reader does not use: a bracketed list, a node, or a run of
  // numbers, strings and truth values.
  void skipValue() {
    // Only peeked, because parseStatement below must see this same word again as the start of the
    // node.
    const Token& t = lex_.peek();
    if (t.kind == TokenKind::OpenBracket) {
      lex_.next();
      skipBalanced(TokenKind::OpenBracket);
      return;
    }
    // In `appearance Appearance { ... }` the second word is neither a number nor a truth value, so
    // it must start a node statement.
    if (t.kind == TokenKind::Word && !looksNumeric(t.text) && t.text != "TRUE" &&
        t.text != "FALSE") {
      parseStatement();  // a node value (DEF inside is kept for later USE), or NULL
      return;
    }
    bool any = false;
    // Nothing here knows how many values a field has, so the run goes on until something else
    // comes: after `radius`, the words `2 side TRUE` stop at side, the next field name.
    for (;;) {
      const Token& v = lex_.peek();
      const bool scalar = v.kind == TokenKind::String ||
                          (v.kind == TokenKind::Word &&
                           (looksNumeric(v.text) || v.text == "TRUE" || v.text == "FALSE"));
      if (!scalar) break;
      lex_.next();
      any = true;
    }
    if (!any) fail("expected a field value");
  }

  // Appends the nodes of a bracketed list, or a single node. Null results (NULL, an undefined USE,
  // a declaration) are left out, so the Emitter can dereference the entries without a test.
  void parseNodes(std::vector<NodePtr>& out) {
    if (lex_.peek().kind == TokenKind::OpenBracket) {
      lex_.next();
      while (lex_.peek().kind != TokenKind::CloseBracket) {
        if (lex_.peek().kind == TokenKind::End) fail("unexpected end of file in a node list");
        if (NodePtr n = parseStatement()) out.push_back(std::move(n));
      }
      lex_.next();
      return;
    }
    if (NodePtr n = parseStatement()) out.push_back(std::move(n));
  }

  double parseDouble() {
    Token t = lex_.next();
    if (t.kind != TokenKind::Word) fail("expected a number", t.line);
    std::string_view s = t.text;
    // std::from_chars accepts a minus sign but not a plus sign.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec == std::errc::result_out_of_range) {
      // Beyond double range: keep it as an infinity so the triangle is dropped, not the file.
      return s.front() == '-' ? -std::numeric_limits<double>::infinity()
                              : std::numeric_limits<double>::infinity();
    }
    // The number must use up the whole word: `1.5x` is an error, not 1.5.
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) {
      fail("malformed number '" + std::string(t.text.substr(0, 40)) + "'", t.line);
    }
    return v;
  }

  void parseNumbers(double* out, int count) {
    for (int i = 0; i < count; ++i) out[i] = parseDouble();
  }

  std::int32_t parseInt() {
    Token t = lex_.next();
    if (t.kind != TokenKind::Word) fail("expected an integer", t.line);
    std::string_view s = t.text;
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
      negative = s.front() == '-';
      s.remove_prefix(1);
    }
    int base = 10;
    // std::from_chars wants hexadecimal digits without their prefix. A bare `0x` is not stripped
    // and fails as malformed, because base 10 stops at the x.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
      base = 16;
      s.remove_prefix(2);
    }
    // The digits of -2147483648 exceed the int32 range until the sign is applied, so the value is
    // held in 64 bits and checked afterwards.
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) {
      fail("malformed integer '" + std::string(t.text.substr(0, 40)) + "'", t.line);
    }
    if (negative) v = -v;
    if (v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max()) {
      fail("integer out of range", t.line);
    }
    return static_cast<std::int32_t>(v);
  }

  void parseInts(std::vector<std::int32_t>& out) {
    out.clear();
    if (lex_.peek().kind != TokenKind::OpenBracket) {
      out.push_back(parseInt());
      return;
    }
    lex_.next();
    while (lex_.peek().kind != TokenKind::CloseBracket) {
      if (lex_.peek().kind == TokenKind::End) fail("unexpected end of file in an index list");
      out.push_back(parseInt());
    }
    lex_.next();
  }

  void parsePoints(std::vector<float>& out) {
    out.clear();
    // Taken before the list is read, so that a wrong count is reported where the list begins and
    // not at its closing bracket.
    const int line = lex_.peek().line;
    if (lex_.peek().kind != TokenKind::OpenBracket) {
      for (int i = 0; i < 3; ++i) out.push_back(static_cast<float>(parseDouble()));
      return;
    }
    lex_.next();
    while (lex_.peek().kind != TokenKind::CloseBracket) {
      if (lex_.peek().kind == TokenKind::End) fail("unexpected end of file in a point list");
      out.push_back(static_cast<float>(parseDouble()));
    }
    lex_.next();
    if (out.size() % 3 != 0) fail("point list length is not a multiple of 3", line);
  }

  bool parseBool() {
    Token t = lex_.next();
    if (t.kind == TokenKind::Word && t.text == "TRUE") return true;
    if (t.kind == TokenKind::Word && t.text == "FALSE") return false;
    fail("expected TRUE or FALSE", t.line);
  }

  Lexer lex_;
  const VrmlReader::Limits& limits_;
  int depth_ = 0;
  // Also keeps alive named nodes that the tree dropped, such as a Coordinate inside an unsupported
  // node, for a later USE.
  std::unordered_map<std::string, NodePtr> defs_;
};

// An affine placement p' = A p + b, stored as three rows of four (A | b).
TAVMathTransformation translation(double x, double y, double z) {
  return TAVMathTransformation::Translation(TAVMathVector(x, y, z));
}

TAVMathTransformation scaling(const double f[3]) {
  const double m[9] = {f[0], 0, 0, 0, f[1], 0, 0, 0, f[2]};
  return TAVMathTransformation(m, TAVMathVector());
}

// Rotation by r[3] radians (times sign) about the axis (r[0], r[1], r[2]); a zero axis gives the
// identity.
TAVMathTransformation rotation(const double r[4], double sign = 1.0) {
  return TAVMathTransformation::Rotation(TAVMathVector(r[0], r[1], r[2]), sign * r[3]);
}

// The placement of a Transform: T C R SR S -SR -C.
TAVMathTransformation localPlacement(const Node& n) {
  // The factors act on a point from right to left. With center 1, scale 2 and translation 5 along
  // x and no rotation, x = 2 becomes 1 (center removed), 2 (scaled), 3 (center restored) and 8
  // (translated). The two scaleOrientation turns around the scale let it act along tilted axes.
  return translation(n.translation[0], n.translation[1], n.translation[2]) *
         translation(n.center[0], n.center[1], n.center[2]) * rotation(n.rotation) *
         rotation(n.scaleOrientation) * scaling(n.scale) * rotation(n.scaleOrientation, -1.0) *
         translation(-n.center[0], -n.center[1], -n.center[2]);
}

// Walks the tree and appends the placed meshes to out. A shared node is visited anew for each USE,
// so the limits and warning counts run over all instances. One Emitter must serve all roots, or
// the limits would start afresh for each.
class Emitter {
 public:
  Emitter(const VrmlReader::Limits& limits, ReadOutcome& out) : limits_(limits), out_(out) {}

  void emit(const Node& node, const TAVMathTransformation& placement, int depth) {
    // The parser's depth check does not cover this: when each DEF uses the one before it, the text
    // stays shallow but the instances nest deeper with each step.
    if (depth > limits_.maxDepth) throw VrmlError{"VRML: instances nested too deeply"};
    // Sharing multiplies visits: a leaf below 20 Groups, each listing the next one down twice,
    // would be reached 2^20 = 1,048,576 times, past the default limit of 1,000,000.
    if (++visits_ > limits_.maxInstances) throw VrmlError{"VRML: too many node instances"};
    switch (node.kind) {
      case NodeKind::Group:
        for (const NodePtr& c : node.children) emit(*c, placement, depth + 1);
        break;
      case NodeKind::Transform: {
        const TAVMathTransformation inner = placement * localPlacement(node);
        for (const NodePtr& c : node.children) emit(*c, inner, depth + 1);
        break;
      }
      case NodeKind::Switch:
        if (node.whichChoice >= 0 &&
            static_cast<std::size_t>(node.whichChoice) < node.children.size()) {
          emit(*node.children[static_cast<std::size_t>(node.whichChoice)], placement, depth + 1);
        }
        break;
      case NodeKind::Shape:
        if (node.geometry && node.geometry->kind == NodeKind::IndexedFaceSet) {
          emitFaces(*node.geometry, placement);
        }
        break;
      default:
        break;
    }
  }

  std::size_t badPolygons = 0;
  std::size_t shortPolygons = 0;
  std::size_t facesWithoutCoordinates = 0;

 private:
  void emitFaces(const Node& faces, const TAVMathTransformation& a) {
    if (!faces.coord || faces.coord->kind != NodeKind::Coordinate) {
      if (!faces.coordIndex.empty()) ++facesWithoutCoordinates;
      return;
    }
    const std::vector<float>& pts = faces.coord->points;
    const std::size_t n = pts.size() / 3;
    if (n == 0 || faces.coordIndex.empty()) return;
    // Counts the points whether or not a face uses them, since all are copied for each instance.
    // The check comes before the array is allocated.
    vertices_ += n;
    if (vertices_ > limits_.maxVertices) throw VrmlError{"VRML: too many vertices"};

    MeshData mesh;
    mesh.positions.resize(3 * n);
    for (std::size_t i = 0; i < n; ++i) {
      const TAVMathPoint w = a.Apply(TAVMathPoint(pts[3 * i], pts[3 * i + 1], pts[3 * i + 2]));
      mesh.positions[3 * i] = static_cast<float>(w.GetX());
      mesh.positions[3 * i + 1] = static_cast<float>(w.GetY());
      mesh.positions[3 * i + 2] = static_cast<float>(w.GetZ());
    }
    // True when exactly one reason to reverse the corners holds: clockwise faces in the file, or a
    // mirroring placement, which has a negative determinant. Under a plain scale of -1 1 1 the
    // determinant is -1, so faces with ccw TRUE are flipped, while with ccw FALSE the two reasons
    // cancel out.
    const bool flip = !faces.ccw != (a.Determinant() < 0.0);
    const std::vector<std::int32_t>& idx = faces.coordIndex;
    std::size_t start = 0;
    while (start < idx.size()) {
      std::size_t end = start;
      bool valid = true;
      // A polygon ends at -1 or at the end of the list, so the last one needs no -1. Another
      // negative value, or an index of n or more, spoils only this polygon; the scan still runs to
      // its end so that the next one starts in the right place.
      while (end < idx.size() && idx[end] != -1) {
        if (idx[end] < 0 || static_cast<std::size_t>(idx[end]) >= n) valid = false;
        ++end;
      }
      const std::size_t corners = end - start;
      if (!valid) {
        ++badPolygons;
      } else if (corners < 3) {
        // Two separators in a row give an empty polygon, which passes without a warning.
        if (corners > 0) ++shortPolygons;
      } else {
        // A polygon of c corners gives c - 2 triangles, counted before they are stored so that the
        // limit also bounds memory.
        triangles_ += corners - 2;
        if (triangles_ > limits_.maxTriangles) throw VrmlError{"VRML: too many triangles"};
        const auto v0 = static_cast<std::uint32_t>(idx[start]);
        // Fans out from the first corner: 4 5 6 7 -1 gives (4, 5, 6) and (4, 6, 7).
        for (std::size_t k = start + 1; k + 1 < end; ++k) {
          const auto v1 = static_cast<std::uint32_t>(idx[k]);
          const auto v2 = static_cast<std::uint32_t>(idx[k + 1]);
          if (flip) {
            mesh.indices.insert(mesh.indices.end(), {v0, v2, v1});
          } else {
            mesh.indices.insert(mesh.indices.end(), {v0, v1, v2});
          }
        }
      }
      // Steps over the -1; after a list without a final -1 this is size() + 1, which ends the loop
      // too.
      start = end + 1;
    }
    if (!mesh.indices.empty()) out_.meshes.push_back(std::move(mesh));
  }

  const VrmlReader::Limits& limits_;
  ReadOutcome& out_;
  std::size_t visits_ = 0;
  std::size_t vertices_ = 0;
  std::size_t triangles_ = 0;
};

std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

ReadOutcome VrmlReader::read(std::string_view text) {
  return read(text, Limits{});
}

ReadOutcome VrmlReader::read(std::string_view text, const Limits& limits) {
  ReadOutcome out;
  try {
    if (text.size() > limits.maxBytes) {
      out.error = "VRML file too large";
      return out;
    }
    // The byte order mark must go first, as the header tests compare from the first byte.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    if (text.substr(0, 10) == "#VRML V1.0") {
      out.error = "VRML 1.0 is not supported, only VRML 2.0";
      return out;
    }
    // The header is only tested, not removed: it starts with #, so the lexer skips it as a comment
    // and line numbers still count from the top of the file.
    if (text.substr(0, 10) != "#VRML V2.0") {
      out.error = "not a VRML 2.0 file (no #VRML V2.0 header)";
      return out;
    }
    Parser parser(text, limits);
    const std::vector<NodePtr> roots = parser.parseFile();
    Emitter emitter(limits, out);
    for (const NodePtr& root : roots) emitter.emit(*root, TAVMathTransformation{}, 0);

    // Warnings come last, from the counts of both passes, one line for each kind of loss. They do
    // not fail the read: a file with just a Box gives no mesh, one warning and no error.
    if (parser.undefinedUses > 0) {
      out.warnings.push_back("ignored " + plural(parser.undefinedUses, "USE", "USEs") +
                             " of an undefined name");
    }
    if (parser.skippedGeometryCount > 0) {
      std::string names;
      for (const std::string& s : parser.skippedGeometry) names += (names.empty() ? "" : ", ") + s;
      out.warnings.push_back(
          "ignored " + plural(parser.skippedGeometryCount, "geometry node", "geometry nodes") +
          " of unsupported types (" + names + ")");
    }
    if (emitter.badPolygons > 0) {
      out.warnings.push_back("dropped " + plural(emitter.badPolygons, "polygon", "polygons") +
                             " with a vertex index out of range");
    }
    if (emitter.shortPolygons > 0) {
      out.warnings.push_back("ignored " + plural(emitter.shortPolygons, "polygon", "polygons") +
                             " with fewer than 3 vertices");
    }
    if (emitter.facesWithoutCoordinates > 0) {
      out.warnings.push_back(
          "ignored " +
          plural(emitter.facesWithoutCoordinates, "IndexedFaceSet", "IndexedFaceSets") +
          " without coordinates");
    }
  } catch (const VrmlError& e) {
    // Some meshes may already be stored when a limit is hit; dropping them means the caller gets
    // an error alone or a complete result.
    out.meshes.clear();
    out.warnings.clear();
    out.error = e.message;
  } catch (const std::bad_alloc&) {
    out.meshes.clear();
    out.warnings.clear();
    out.error = "VRML: out of memory";
  }
  return out;
}
