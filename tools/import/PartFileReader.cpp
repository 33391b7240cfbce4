#include "tools/import/PartFileReader.h"

#include <unistd.h>

#include <algorithm>
#include <exception>
#include <new>
#include <string_view>
#include <utility>

#include "tools/import/ImportFormats.h"
#include "tools/import/ObjReader.h"
#include "tools/import/PlyReader.h"
#include "tools/import/StlReader.h"
#include "tools/import/VrmlReader.h"
#include "tools/import/detail/FormatSniffer.h"
#include "tools/import/detail/HeaderCheck.h"
#include "tools/import/detail/MeshAssembly.h"
#include "tools/import/detail/RegularFile.h"

namespace {

using varnex::import::detail::HeaderCheck;
using varnex::import::detail::PartFormat;
using varnex::import::detail::ReadOutcome;
using varnex::import::detail::RegularFile;

// The format is told from the first bytes alone.
constexpr std::size_t kSniffBytes = 4096;

ImportResult failure(std::string reason) {
  ImportResult r;
  r.error = std::move(reason);
  return r;
}

// The path Open CASCADE opens: the descriptor checked here, through the process's own view of its
// descriptors, so that the file read is the one checked even if the name is swapped meanwhile.
std::string descriptorPath(const RegularFile& file, const std::string& path) {
  const std::string own = "/proc/self/fd/" + std::to_string(file.fd());
  return access(own.c_str(), R_OK) == 0 ? own : path;
}

ImportResult importChecked(const std::string& path, const ImportOptions& options,
                           ExternalReaders& readers) {
  // Opened once, checked on the descriptor, and read through it: FIFOs, devices and directories
  // are refused before a byte is read, and nothing can swap the file between check and read.
  const RegularFile file = RegularFile::open(path);
  if (!file.ok()) return failure(file.error());
  const std::uint64_t size = file.size();
  if (size == 0) return failure("empty file");

  std::string head;
  if (!file.readAt(0, std::min<std::uint64_t>(size, HeaderCheck::kHeadBytes), head)) {
    return failure("cannot read the file");
  }
  if (head.empty()) return failure("empty file");

  const std::string ext = ImportFormats::lowerExtension(path);
  const bool assimpExt =
      !ImportFormats::isOwnExtension(ext) && ImportFormats::isAssimpExtension(ext);
  const varnex::import::detail::SniffResult sniff = varnex::import::detail::sniffFormat(
      std::string_view(head).substr(0, kSniffBytes), size, ext, assimpExt);
  if (!sniff.error.empty()) return failure(sniff.error);

  ReadOutcome outcome;
  switch (sniff.format) {
    case PartFormat::Step:
      outcome = readers.readStep(descriptorPath(file, path), options);
      break;
    case PartFormat::Iges:
      outcome = readers.readIges(descriptorPath(file, path), options);
      break;
    case PartFormat::Vrml: {
      if (size > VrmlReader::Limits{}.maxBytes) return failure("VRML file too large");
      std::string text;
      if (!file.readAt(0, static_cast<std::size_t>(size), text)) {
        return failure("cannot read the file");
      }
      outcome = VrmlReader::read(text);
      break;
    }
    case PartFormat::BinaryStl:
    case PartFormat::AsciiStl: {
      std::string refused = HeaderCheck::check(head, size, sniff.format, ext);
      if (!refused.empty()) return failure(std::move(refused));
      // Our own reader, a piece at a time: assimp would hold the file and a copy of every corner.
      const StlReader::Source source = [&file](std::uint64_t offset, std::size_t n,
                                               std::string& out) {
        return file.readAt(offset, n, out);
      };
      return sniff.format == PartFormat::BinaryStl ? StlReader::readBinary(source, size)
                                                   : StlReader::readAscii(source, size);
    }
    case PartFormat::AssimpOther: {
      // The counts of the header are checked before the reader allocates from them.
      std::string refused = HeaderCheck::check(head, size, sniff.format, ext);
      if (!refused.empty()) return failure(std::move(refused));
      // PLY and OBJ triangle meshes through our own streaming readers, which need a fraction of
      // assimp's memory; what they decline goes to assimp as before.
      const varnex::import::detail::ByteSource source = [&file](std::uint64_t offset, std::size_t n,
                                                                std::string& out) {
        return file.readAt(offset, n, out);
      };
      if (ext == "ply" || head.starts_with("ply\n") || head.starts_with("ply\r\n")) {
        varnex::import::detail::StreamedRead own = PlyReader::read(source, size);
        if (!own.declined) return std::move(own.result);
      } else if (ext == "obj") {
        varnex::import::detail::StreamedRead own = ObjReader::read(source, size);
        if (!own.declined) return std::move(own.result);
      }
      outcome = readers.readAssimp(path, file.fd());
      break;
    }
    case PartFormat::Unknown:
      return failure("unsupported file format");
  }
  return varnex::import::detail::assembleMeshes(std::move(outcome));
}

}  // namespace

ImportResult PartFileReader::read(const std::string& path, const ImportOptions& options,
                                  ExternalReaders& readers) {
  try {
    return importChecked(path, options, readers);
  } catch (const std::bad_alloc&) {
    return failure("out of memory");
  } catch (const std::exception& e) {
    return failure(std::string("import failed: ") + e.what());
  } catch (...) {
    return failure("import failed");
  }
}
