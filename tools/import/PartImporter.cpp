#include "tools/import/PartImporter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>
#include <utility>

#include "tools/import/AssimpImporter.h"
#include "tools/import/OcctImporter.h"
#include "tools/import/VrmlReader.h"
#include "tools/import/detail/FormatSniffer.h"
#include "tools/import/detail/MeshAssembly.h"

namespace {

namespace fs = std::filesystem;
using varnex::import::detail::PartFormat;
using varnex::import::detail::ReadOutcome;

constexpr std::size_t kHeadBytes = 4096;
// Formats this importer reads itself, beside what assimp reads.
const char* const kOwnExtensions[] = {"iges", "igs", "step", "stp", "vrml", "wrl"};

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The extension of the file name, lower case, without dot. Where a known extension has two parts
// ("mesh.xml") and the name ends with it, that one.
std::string lowerExtension(const std::string& path) {
  const std::string name = lower(fs::path(path).filename().string());
  std::string ext = lower(fs::path(name).extension().string());
  if (!ext.empty()) ext.erase(0, 1);
  for (const std::string& known : AssimpImporter::extensions()) {
    if (known.size() > ext.size() && known.find('.') != std::string::npos &&
        name.size() > known.size() + 1 && name.ends_with("." + known)) {
      ext = known;
    }
  }
  return ext;
}

bool isOwnExtension(const std::string& ext) {
  return std::find(std::begin(kOwnExtensions), std::end(kOwnExtensions), ext) !=
         std::end(kOwnExtensions);
}

ImportResult failure(std::string reason) {
  ImportResult r;
  r.error = std::move(reason);
  return r;
}

// Reads up to limit bytes from the start of the file.
bool readBytes(std::ifstream& in, std::size_t limit, std::string& out) {
  out.resize(limit);
  in.read(out.data(), static_cast<std::streamsize>(limit));
  out.resize(static_cast<std::size_t>(in.gcount()));
  return !in.bad();
}

ImportResult importChecked(const std::string& path, const ImportOptions& options) {
  std::error_code ec;
  const fs::file_status status = fs::status(fs::path(path), ec);
  if (ec || !fs::exists(status)) {
    return failure(ec && ec != std::errc::no_such_file_or_directory
                       ? "cannot open the file: " + ec.message()
                       : "cannot open the file: no such file");
  }
  if (fs::is_directory(status)) return failure("cannot read a directory as a part file");

  std::ifstream in(fs::path(path), std::ios::binary);
  if (!in) return failure(std::string("cannot open the file: ") + std::strerror(errno));
  const std::uintmax_t size = fs::file_size(fs::path(path), ec);
  if (ec) return failure("cannot read the file size: " + ec.message());
  if (size == 0) return failure("empty file");

  std::string head;
  if (!readBytes(in, std::min<std::uintmax_t>(size, kHeadBytes), head)) {
    return failure("cannot read the file");
  }
  if (head.empty()) return failure("empty file");

  const std::string ext = lowerExtension(path);
  const bool assimpExt = !isOwnExtension(ext) && AssimpImporter::readsExtension(ext);
  const varnex::import::detail::SniffResult sniff =
      varnex::import::detail::sniffFormat(head, size, ext, assimpExt);
  if (!sniff.error.empty()) return failure(sniff.error);

  ReadOutcome outcome;
  switch (sniff.format) {
    case PartFormat::Step:
      outcome = OcctImporter::readStep(path, options);
      break;
    case PartFormat::Iges:
      outcome = OcctImporter::readIges(path, options);
      break;
    case PartFormat::Vrml: {
      if (size > VrmlReader::Limits{}.maxBytes) return failure("VRML file too large");
      std::string text;
      in.seekg(0);
      if (!readBytes(in, static_cast<std::size_t>(size), text)) {
        return failure("cannot read the file");
      }
      outcome = VrmlReader::read(text);
      break;
    }
    case PartFormat::BinaryStl:
    case PartFormat::AsciiStl:
    case PartFormat::AssimpOther:
      outcome = AssimpImporter::read(path);
      break;
    case PartFormat::Unknown:
      return failure("unsupported file format");
  }
  return varnex::import::detail::assembleMeshes(std::move(outcome));
}

}  // namespace

ImportResult PartImporter::importFile(const std::string& path, const ImportOptions& options) {
  try {
    return importChecked(path, options);
  } catch (const std::bad_alloc&) {
    return failure("out of memory");
  } catch (const std::exception& e) {
    return failure(std::string("import failed: ") + e.what());
  } catch (...) {
    return failure("import failed");
  }
}

bool PartImporter::isSupportedExtension(const std::string& path) {
  const std::string ext = lowerExtension(path);
  if (ext.empty()) return false;
  return isOwnExtension(ext) || AssimpImporter::readsExtension(ext);
}

std::vector<std::string> PartImporter::supportedExtensions() {
  std::vector<std::string> out = AssimpImporter::extensions();
  out.insert(out.end(), std::begin(kOwnExtensions), std::end(kOwnExtensions));
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}
