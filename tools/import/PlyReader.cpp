/*
 * Turns the bytes of a PLY file into one joined triangle mesh, an error, or a declined result that
 * leaves the file to another reader. Control runs from PlyReader::read through readChecked, which
 * parses the header, picks a Layout and holds the declared counts against the file size before
 * readAscii or readBinary reserves memory by them. Both body readers take the values in file
 * order, vertices first, and hand the finished position array to Triangles, which looks up each
 * face's corners and joins them. Numbers travel as doubles between these steps, since a double
 * holds every PLY scalar type exactly.
 */
#include "tools/import/PlyReader.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/import/detail/FastReal.h"
#include "tools/import/detail/HeaderCheck.h"
#include "tools/import/detail/MeshAssembly.h"
#include "tools/import/detail/PositionJoiner.h"
#include "tools/import/detail/TextLines.h"

namespace {

using varnex::import::detail::ByteSource;
using varnex::import::detail::declined;
using varnex::import::detail::failure;
using varnex::import::detail::finiteTriangle;
using varnex::import::detail::HeaderCheck;
using varnex::import::detail::isBlank;
using varnex::import::detail::JoinedMesh;
using varnex::import::detail::parseFastReal;
using varnex::import::detail::PositionJoiner;
using varnex::import::detail::StreamedRead;
using varnex::import::detail::TextLines;
using varnex::import::detail::wordsOf;

// The most BinaryBody asks of the source at a time. A value cut in two by a chunk's end is put
// together again in take().
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
// An ASCII vertex or face line longer than this is no mesh line of ours.
constexpr std::size_t kMaxLine = 4096;

// The PLY types once their two spellings are merged. bytesOf, isInteger and BinaryBody::scalar all
// go by this list, so a new entry needs a case in each.
enum class Scalar { Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64 };

// Takes the older names (uchar) and the sized ones (uint8) alike, by exact, case-sensitive match.
// nullopt ends as a header error in parseHeader.
std::optional<Scalar> scalarOf(std::string_view name) {
  static constexpr std::pair<const char*, Scalar> kNames[] = {
      {"char", Scalar::Int8},      {"int8", Scalar::Int8},       {"uchar", Scalar::UInt8},
      {"uint8", Scalar::UInt8},    {"short", Scalar::Int16},     {"int16", Scalar::Int16},
      {"ushort", Scalar::UInt16},  {"uint16", Scalar::UInt16},   {"int", Scalar::Int32},
      {"int32", Scalar::Int32},    {"uint", Scalar::UInt32},     {"uint32", Scalar::UInt32},
      {"float", Scalar::Float32},  {"float32", Scalar::Float32}, {"double", Scalar::Float64},
      {"float64", Scalar::Float64}};
  for (const auto& [n, s] : kNames) {
    if (name == n) return s;
  }
  return std::nullopt;
}

// The width of a value in a binary file. Both the reads in BinaryBody and the size check in
// readChecked rest on it, so the two cannot disagree about how long a record is.
std::size_t bytesOf(Scalar s) {
  switch (s) {
    case Scalar::Int8:
    case Scalar::UInt8:
      return 1;
    case Scalar::Int16:
    case Scalar::UInt16:
      return 2;
    case Scalar::Int32:
    case Scalar::UInt32:
    case Scalar::Float32:
      return 4;
    case Scalar::Float64:
      return 8;
  }
  return 0;
}

// Asked of list counts and corner indices, which must be whole numbers, and by asciiScalar to
// choose how to parse a word.
bool isInteger(Scalar s) {
  return s != Scalar::Float32 && s != Scalar::Float64;
}

// For a list, type is that of the items and countType that of the count written before them. For a
// single value countType is not used.
struct Property {
  std::string name;
  Scalar type = Scalar::Float32;
  bool list = false;
  Scalar countType = Scalar::UInt8;
};

// The properties stay in header order, which is the order of the values in each record of the
// body.
struct Element {
  std::string name;
  std::uint64_t count = 0;
  std::vector<Property> properties;
};

enum class Encoding { Ascii, LittleEndian, BigEndian };

// bodyStart counts from the start of the file to the byte just after the newline of end_header.
struct Header {
  Encoding encoding = Encoding::Ascii;
  std::vector<Element> elements;
  std::uint64_t bodyStart = 0;
};

// The whole word must be an unsigned decimal number: "12a", "-1", an empty word and a value of
// 2^64 or more all give nullopt.
std::optional<std::uint64_t> countOf(std::string_view word) {
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), n);
  if (ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return n;
}

// Parses the header, which ends within the file's first bytes; an error, or declined, or done.
StreamedRead parseHeader(const ByteSource& source, std::uint64_t size, Header& header) {
  std::string head;
  const std::uint64_t headBytes = std::min<std::uint64_t>(size, HeaderCheck::kHeadBytes);
  // The source may give fewer bytes than asked for, so it is asked again until the head is full;
  // an empty piece ends the loop early.
  while (head.size() < headBytes) {
    std::string piece;
    if (!source(head.size(), static_cast<std::size_t>(headBytes - head.size()), piece)) {
      return failure("cannot read the file");
    }
    if (piece.empty()) break;
    head += piece;
  }
  std::size_t at = 0;
  bool first = true;
  bool sawFormat = false;
  for (;;) {
    // Every header line needs its newline within the head, end_header included. A header that runs
    // past the head therefore fails here too.
    const std::size_t eol = head.find('\n', at);
    if (eol == std::string::npos) return failure("PLY header without end_header");
    const std::string_view line = std::string_view(head).substr(at, eol - at);
    at = eol + 1;
    std::string_view w[6];
    const std::size_t n = wordsOf(line, w, 5);
    if (first) {
      if (n != 1 || w[0] != "ply") return failure("PLY file does not begin with 'ply'");
      first = false;
      continue;
    }
    if (n == 0 || w[0] == "comment" || w[0] == "obj_info") continue;
    if (w[0] == "end_header") {
      // Without this check a header lacking its format line would be read as ASCII, the default of
      // Header::encoding.
      if (!sawFormat) return failure("PLY header without a format line");
      header.bodyStart = at;
      return {};
    }
    if (w[0] == "format") {
      if (n != 3 || w[2] != "1.0") return failure("PLY format line not understood");
      if (w[1] == "ascii") {
        header.encoding = Encoding::Ascii;
      } else if (w[1] == "binary_little_endian") {
        header.encoding = Encoding::LittleEndian;
      } else if (w[1] == "binary_big_endian") {
        header.encoding = Encoding::BigEndian;
      } else {
        return failure("PLY format line not understood");
      }
      sawFormat = true;
    } else if (w[0] == "element") {
      const std::optional<std::uint64_t> count = n == 3 ? countOf(w[2]) : std::nullopt;
      if (!count) return failure("PLY element line without a count");
      header.elements.push_back({std::string(w[1]), *count, {}});
    } else if (w[0] == "property") {
      // A property belongs to the element line last seen, so there has to be one before back() is
      // called below.
      if (header.elements.empty()) return failure("PLY property before any element");
      Property p;
      if (n == 5 && w[1] == "list") {
        const std::optional<Scalar> countType = scalarOf(w[2]);
        const std::optional<Scalar> type = scalarOf(w[3]);
        if (!countType || !type || !isInteger(*countType)) {
          return failure("PLY list property of unknown type");
        }
        // For example "property list uchar int vertex_indices" becomes a property with countType
        // UInt8 and type Int32: the count's type comes first in the line, the items' type second.
        p = {std::string(w[4]), *type, true, *countType};
      } else if (n == 3) {
        const std::optional<Scalar> type = scalarOf(w[1]);
        if (!type) return failure("PLY property of unknown type '" + std::string(w[1]) + "'");
        p = {std::string(w[2]), *type, false, Scalar::UInt8};
      } else {
        return failure("PLY property line without a type and a name");
      }
      header.elements.back().properties.push_back(std::move(p));
    } else {
      return declined();  // a header line assimp may make something of
    }
  }
}

// Reads the binary body a chunk at a time.
class BinaryBody {
 public:
  // Reads from begin up to end, both file offsets. The source is held by reference and must
  // outlive this object. With swap set, each value's bytes are reversed before they are
  // interpreted.
  BinaryBody(const ByteSource& source, std::uint64_t begin, std::uint64_t end, bool swap)
      : source_(source), offset_(begin), end_(end), swap_(swap) {}

  // The next scalar of type s as a double; false at the end of the file or on a read error.
  bool scalar(Scalar s, double& out) {
    // Eight bytes hold the widest type, Float64.
    unsigned char b[8];
    const std::size_t n = bytesOf(s);
    if (!take(b, n)) return false;
    // Turns big-endian order into little-endian: the UInt32 bytes 00 00 01 00 become 00 01 00 00,
    // which is 256. A single byte stays as it is.
    if (swap_) std::reverse(b, b + n);
    switch (s) {
      case Scalar::Int8:
        // The cast gives the byte its sign: 0xFF is -1 here but 255 as UInt8.
        out = static_cast<std::int8_t>(b[0]);
        break;
      case Scalar::UInt8:
        out = b[0];
        break;
      case Scalar::Int16:
        out = load<std::int16_t>(b);
        break;
      case Scalar::UInt16:
        out = load<std::uint16_t>(b);
        break;
      case Scalar::Int32:
        out = load<std::int32_t>(b);
        break;
      case Scalar::UInt32:
        out = load<std::uint32_t>(b);
        break;
      case Scalar::Float32:
        out = load<float>(b);
        break;
      case Scalar::Float64:
        out = load<double>(b);
        break;
    }
    return true;
  }

  // Tells a failed source from a file that merely ended too soon; scalar() returns false for both.
  bool failed() const { return failed_; }

 private:
  template <typename T>
  static T load(const unsigned char* b) {
    // Copied rather than read through a cast pointer, which the aliasing and alignment rules of
    // C++ would not allow.
    T v;
    std::memcpy(&v, b, sizeof v);
    return v;
  }

  // Gives the next n bytes, fetching more only when the buffer holds fewer. With 3 bytes left and
  // 4 wanted, the 3 move to the front, a chunk is appended behind them and its first byte
  // completes the value. at_ never passes the buffer's size, so the subtraction cannot wrap.
  bool take(unsigned char* out, std::size_t n) {
    if (buffer_.size() - at_ < n) {
      buffer_.erase(0, at_);
      at_ = 0;
      while (buffer_.size() < n && offset_ < end_) {
        std::string chunk;
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(kChunkBytes, end_ - offset_));
        // An empty chunk before end_ counts as a read error; otherwise the loop would ask for the
        // same bytes forever.
        if (!source_(offset_, want, chunk) || chunk.empty()) {
          failed_ = true;
          return false;
        }
        offset_ += chunk.size();
        buffer_ += chunk;
      }
      // The file ended inside a value. failed_ stays false, so that the caller reports truncation
      // and not a read error.
      if (buffer_.size() < n) return false;
    }
    std::memcpy(out, buffer_.data() + at_, n);
    at_ += n;
    return true;
  }

  const ByteSource& source_;
  std::uint64_t offset_;
  std::uint64_t end_;
  bool swap_;
  std::string buffer_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

// Reads one ASCII word of a line as the scalar type (integers as assimp's reader takes them,
// reals to the same bits); false when it is not one.
bool asciiScalar(std::string_view word, Scalar s, double& out) {
  // Plain decimal numbers only: assimp's PLY reader takes special values and commas its own way.
  for (char c : word) {
    if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E')) {
      return false;
    }
  }
  // Parsed as 64 bits so that both negative values and 4294967295 fit. from_chars takes no leading
  // plus and stops at a point, so "+3" and "3.0" are refused for an integer type.
  if (isInteger(s)) {
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
    if (ec != std::errc() || end != word.data() + word.size()) return false;
    // Only the values of a 32-bit integer read the same in every reader.
    if (v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::uint32_t>::max()) {
      return false;
    }
    out = static_cast<double>(v);
    return true;
  }
  // Parsed straight to float: going through double would round twice and could change the last
  // bit. Widening the float afterwards is exact, and so is the way back in coordinate().
  if (s == Scalar::Float32) {
    float f = 0;
    if (!parseFastReal(word, f)) return false;
    out = f;
    return true;
  }
  return parseFastReal(word, out);
}

// A coordinate as assimp stores it: every type to float. (Values of every type but the 64-bit
// real are exact as doubles, so the one rounding is the one a direct conversion makes.)
float coordinate(double v) {
  return static_cast<float>(v);
}

// Where the readers find what they need. -1 means not found; a Layout returned by layoutOf has no
// -1 left.
struct Layout {
  std::size_t vertexElement = 0;
  std::size_t faceElement = 0;
  int axis[3] = {-1, -1, -1};  // property index of x, y, z in the vertex element
  int indices = -1;            // property index of the corner list in the face element
};

// The layout our reader takes: a vertex element with scalar x, y, z, then a face element with
// one vertex index list, and nothing else; nullopt otherwise.
std::optional<Layout> layoutOf(const Header& header) {
  // The order matters as well as the number: faces are resolved against positions already read, so
  // the vertex element must come first.
  if (header.elements.size() != 2) return std::nullopt;
  Layout l{0, 1, {-1, -1, -1}, -1};
  const Element& v = header.elements[0];
  const Element& f = header.elements[1];
  if (v.name != "vertex" || f.name != "face") return std::nullopt;
  for (std::size_t i = 0; i < v.properties.size(); ++i) {
    const Property& p = v.properties[i];
    for (int a = 0; a < 3; ++a) {
      // 'x', 'y' and 'z' follow one another in the character set, so a = 0, 1, 2 gives the three
      // names.
      if (p.name == std::string(1, static_cast<char>('x' + a))) {
        // A second property of the same name would leave it open which one is the coordinate, so
        // the file is left alone.
        if (p.list || l.axis[a] >= 0) return std::nullopt;
        l.axis[a] = static_cast<int>(i);
      }
    }
  }
  for (std::size_t i = 0; i < f.properties.size(); ++i) {
    const Property& p = f.properties[i];
    if (p.name == "vertex_indices" || p.name == "vertex_index") {
      // Indices of a real type and a second index list are left to the other reader too.
      if (!p.list || !isInteger(p.type) || l.indices >= 0) return std::nullopt;
      l.indices = static_cast<int>(i);
    } else if (p.list) {
      return std::nullopt;  // texture coordinates per corner and such: assimp's to read
    }
  }
  if (l.axis[0] < 0 || l.axis[1] < 0 || l.axis[2] < 0 || l.indices < 0) return std::nullopt;
  // An empty mesh is declined rather than reported as an error.
  if (v.count == 0 || f.count == 0) return std::nullopt;
  return l;
}

// Gathers the faces' triangles from the vertices read.
class Triangles {
 public:
  // Takes over the position array, three floats per vertex. faces only sets how many triangles get
  // room; add() may be called more often than that.
  Triangles(std::vector<float>&& positions, std::uint64_t faces)
      : positions_(std::move(positions)),
        joiner_(std::min<std::size_t>(positions_.size() / 3, std::size_t{1} << 24)) {
    joiner_.reserveTriangles(static_cast<std::size_t>(faces));
  }

  // Takes three zero-based vertex numbers. A triangle with a bad corner is dropped whole and
  // counted once, however many of its corners are bad.
  void add(const double* corner) {
    const double vertices = static_cast<double>(positions_.size() / 3);
    float p[9];
    for (int c = 0; c < 3; ++c) {
      // Compared as doubles before the cast, because casting a negative double to an unsigned type
      // is undefined. With 8 vertices, 0 to 7 pass while -1 and 8 do not.
      if (!(corner[c] >= 0 && corner[c] < vertices)) {
        ++badIndex_;
        return;
      }
      const std::size_t v = static_cast<std::size_t>(corner[c]);
      std::memcpy(p + 3 * c, &positions_[3 * v], 3 * sizeof(float));
    }
    // Tested after the indices, so a dropped triangle is counted under one reason only.
    if (!finiteTriangle(p)) {
      ++nonFinite_;
      return;
    }
    joiner_.add(p);
  }

  // To be called once, after the last face: the positions are gone afterwards, so add() would find
  // no vertex. The counts of dropped triangles go along to the assembly.
  StreamedRead finish() {
    positions_ = {};
    std::vector<JoinedMesh> meshes;
    meshes.push_back(joiner_.take());
    StreamedRead r;
    r.result =
        varnex::import::detail::assembleJoinedMeshes(std::move(meshes), {}, nonFinite_, badIndex_);
    return r;
  }

 private:
  // Must stay declared before joiner_, whose initializer reads its size: members are initialized
  // in the order of declaration.
  std::vector<float> positions_;
  PositionJoiner joiner_;
  std::size_t nonFinite_ = 0;
  std::size_t badIndex_ = 0;
};

// A binary body has no separators, so every value is read in turn, needed or not; skipping one
// would shift all that follow.
StreamedRead readBinary(const ByteSource& source, std::uint64_t size, const Header& header,
                        const Layout& layout, std::uint64_t roomForTriangles) {
  BinaryBody body(source, header.bodyStart, size, header.encoding == Encoding::BigEndian);
  const Element& ve = header.elements[layout.vertexElement];
  const Element& fe = header.elements[layout.faceElement];
  // Called just after a failed read, when body.failed() tells which of the two errors it was.
  const auto truncated = [&body] {
    return body.failed() ? failure("cannot read the file") : failure("truncated PLY file");
  };
  std::vector<float> positions;
  // Relies on readChecked having held the count against the file size.
  positions.reserve(static_cast<std::size_t>(3 * ve.count));
  for (std::uint64_t i = 0; i < ve.count; ++i) {
    float p[3] = {0, 0, 0};
    for (std::size_t k = 0; k < ve.properties.size(); ++k) {
      const Property& prop = ve.properties[k];
      double v = 0;
      if (!body.scalar(prop.type, v)) return truncated();
      // Goes by property index, so a file that lists z before x still fills p in x, y, z order.
      for (int a = 0; a < 3; ++a) {
        if (layout.axis[a] == static_cast<int>(k)) p[a] = coordinate(v);
      }
    }
    positions.insert(positions.end(), p, p + 3);
  }
  Triangles triangles(std::move(positions), roomForTriangles);
  for (std::uint64_t i = 0; i < fe.count; ++i) {
    double corner[3] = {0, 0, 0};
    for (std::size_t k = 0; k < fe.properties.size(); ++k) {
      const Property& prop = fe.properties[k];
      // A single value is treated as a list of one, which lets the loop below serve both kinds.
      double count = 1;
      if (prop.list && !body.scalar(prop.countType, count)) return truncated();
      // Has to come before the items are read, because corner has room for three. One quad, with a
      // count of 4, declines the whole file, even after many triangles.
      if (static_cast<int>(k) == layout.indices && count != 3) return declined();
      for (double j = 0; j < count; ++j) {
        double v = 0;
        if (!body.scalar(prop.type, v)) return truncated();
        if (static_cast<int>(k) == layout.indices) corner[static_cast<int>(j)] = v;
      }
    }
    triangles.add(corner);
  }
  return triangles.finish();
}

// Stricter about form than readBinary: each vertex and each face must fill exactly one line, and a
// line of another shape declines the file instead of failing it.
StreamedRead readAscii(const ByteSource& source, std::uint64_t size, const Header& header,
                       const Layout& layout, std::uint64_t roomForTriangles) {
  TextLines lines(source, header.bodyStart, size, kMaxLine);
  const Element& ve = header.elements[layout.vertexElement];
  const Element& fe = header.elements[layout.faceElement];
  std::string_view line;
  std::vector<std::string_view> words;
  // The next line's words; an error (or declined) when there is none.
  const auto nextLine = [&](StreamedRead& stop) {
    switch (lines.next(line)) {
      case TextLines::Status::Line:
        break;
      case TextLines::Status::End:
        stop = failure("truncated PLY file");
        return false;
      case TextLines::Status::TooLong:
        stop = declined();
        return false;
      case TextLines::Status::ReadError:
        stop = failure("cannot read the file");
        return false;
    }
    // The words are views into the line, not copies, and are used up before the next line is
    // fetched.
    words.clear();
    std::size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && isBlank(line[i])) ++i;
      const std::size_t start = i;
      while (i < line.size() && !isBlank(line[i])) ++i;
      if (i > start) words.push_back(line.substr(start, i - start));
    }
    return true;
  };
  StreamedRead stop;
  std::vector<float> positions;
  positions.reserve(static_cast<std::size_t>(3 * ve.count));
  for (std::uint64_t i = 0; i < ve.count; ++i) {
    if (!nextLine(stop)) return stop;
    // One value per property on the vertex's own line, as exporters write them.
    if (words.size() != ve.properties.size()) return declined();
    float p[3] = {0, 0, 0};
    for (std::size_t k = 0; k < words.size(); ++k) {
      double v = 0;
      if (!asciiScalar(words[k], ve.properties[k].type, v)) return declined();
      for (int a = 0; a < 3; ++a) {
        if (layout.axis[a] == static_cast<int>(k)) p[a] = coordinate(v);
      }
    }
    positions.insert(positions.end(), p, p + 3);
  }
  Triangles triangles(std::move(positions), roomForTriangles);
  for (std::uint64_t i = 0; i < fe.count; ++i) {
    if (!nextLine(stop)) return stop;
    double corner[3] = {0, 0, 0};
    // The next word not yet used; it moves along the line as the properties take their values.
    std::size_t w = 0;
    for (std::size_t k = 0; k < fe.properties.size(); ++k) {
      const Property& prop = fe.properties[k];
      double count = 1;
      if (prop.list) {
        if (w >= words.size() || !asciiScalar(words[w++], prop.countType, count)) {
          return declined();
        }
      }
      if (static_cast<int>(k) == layout.indices && count != 3) return declined();
      // Keeps words[w++] below within the line. For "3 0 1 2" the count is 3 and three words
      // remain, which passes; "3 0 1" leaves two and is declined. A single value with no word left
      // fails as well, as 1 is more than 0.
      if (count < 0 || count > static_cast<double>(words.size() - w)) return declined();
      for (double j = 0; j < count; ++j) {
        double v = 0;
        if (!asciiScalar(words[w++], prop.type, v)) return declined();
        if (static_cast<int>(k) == layout.indices) corner[static_cast<int>(j)] = v;
      }
    }
    // Words left over mean that the line holds more than the header declares.
    if (w != words.size()) return declined();
    triangles.add(corner);
  }
  return triangles.finish();
}

StreamedRead readChecked(const ByteSource& source, std::uint64_t size) {
  Header header;
  StreamedRead parsed = parseHeader(source, size, header);
  // Neither declined nor an error means that the header was read through to end_header.
  if (parsed.declined || !parsed.result.error.empty()) return parsed;
  const std::optional<Layout> layout = layoutOf(header);
  if (!layout) return declined();
  // The counts are trusted only once the bytes after the header can hold them.
  const Element& ve = header.elements[layout->vertexElement];
  const Element& fe = header.elements[layout->faceElement];
  const std::uint64_t body = size - header.bodyStart;
  for (const Element* e : {&ve, &fe}) {
    // Comes before the sums below, which multiply by these counts.
    if (e->count > HeaderCheck::kMaxElements) {
      return failure("PLY header declares " + std::to_string(e->count) + " " + e->name +
                     " elements, more than the " + std::to_string(HeaderCheck::kMaxElements) +
                     " read");
    }
  }
  // Least bytes per vertex and per face: any list at its count alone, and as the triangles this
  // reader takes (the corner list with three values), which its reservations rely on.
  const bool ascii = header.encoding == Encoding::Ascii;
  std::uint64_t vertexBytes = 0;
  for (const Property& p : ve.properties) vertexBytes += ascii ? 2 : bytesOf(p.type);
  std::uint64_t faceBytes = 0;
  // For a uchar count and int indices, a binary face takes at least 1 byte and a triangle 1 + 3 *
  // 4 = 13. In ASCII these are 2 and 2 + 6 = 8, the length of "3 0 1 2" with its newline.
  std::uint64_t triangleBytes = 0;
  for (std::size_t k = 0; k < fe.properties.size(); ++k) {
    const Property& p = fe.properties[k];
    // An ASCII value takes at least one character and one separator.
    const std::uint64_t least = ascii ? 2 : (p.list ? bytesOf(p.countType) : bytesOf(p.type));
    faceBytes += least;
    triangleBytes += least;
    if (static_cast<int>(k) == layout->indices) triangleBytes += ascii ? 6 : 3 * bytesOf(p.type);
  }
  // Uses faceBytes, not triangleBytes, since a face with fewer than three corners should reach the
  // reader and be declined there, not be reported as missing bytes. The 1 added to body allows for
  // a last ASCII value with no separator after it.
  if (ve.count * vertexBytes + fe.count * faceBytes > body + 1) {
    return failure("PLY header declares more elements than the " + std::to_string(body) +
                   " bytes after the header can hold");
  }
  // Room is reserved for no more triangles than the bytes hold (a short file fails as it reads).
  const std::uint64_t roomForTriangles =
      std::min<std::uint64_t>(fe.count, (body + 1) / triangleBytes);
  // If 100 faces are declared, a triangle takes 13 bytes and the body has 649, room is made for
  // 650 / 13 = 50 triangles.
  return ascii ? readAscii(source, size, header, *layout, roomForTriangles)
               : readBinary(source, size, header, *layout, roomForTriangles);
}

}  // namespace

StreamedRead PlyReader::read(const ByteSource& source, std::uint64_t size) {
  // Exceptions from the reservations and from the source end here as errors. bad_alloc is caught
  // first because it derives from std::exception.
  try {
    return readChecked(source, size);
  } catch (const std::bad_alloc&) {
    return failure("out of memory");
  } catch (const std::exception& e) {
    return failure(std::string("PLY import failed: ") + e.what());
  }
}
