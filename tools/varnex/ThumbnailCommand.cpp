/*
 * Imports one part file, draws it into PNG bytes in memory, and only then opens the destination,
 * so a failed import or drawing leaves an existing output file as it was. configure binds the
 * options to members that run reads, so parsing must come first. Failures are reported through
 * Diagnostics and give 1.
 */
#include "tools/varnex/ThumbnailCommand.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <vector>

#include "tools/api/SignatureComputer.h"
#include "tools/varnex/Diagnostics.h"

namespace varnex::cli {
namespace {

// Writes bytes to out; false on a short write or a failed flush.
bool writeAll(FILE* out, const std::vector<unsigned char>& bytes) {
  // The flush brings out errors that buffering would hide, such as a full disk, while the caller
  // can still report them.
  return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() && std::fflush(out) == 0;
}

}  // namespace

std::string ThumbnailCommand::summary() const {
  return "Draw a part as a small grey PNG picture, seen from a fixed corner of its "
         "principal frame";
}

void ThumbnailCommand::configure(CLI::App& subcommand) {
  CLI::App* command = &subcommand;
  command->add_option("file", file_, "Part file (STL, OBJ, PLY, STEP, IGES, VRML, ...)")
      ->required();
  command->add_option("-o,--output", output_, "PNG file to write ('-' for standard output)")
      ->required();
  command->add_option("--size", options_.size, "Width and height in pixels")
      ->check(CLI::Range(ThumbnailOptions::kMinSize, ThumbnailOptions::kMaxSize))
      ->capture_default_str();
  command->add_flag("--transparent", options_.transparent,
                    "Transparent background instead of white");
  common_.addTo(*command);
  command->footer(
      "The same part gives the same bytes. The view is fixed in the part's principal frame, so a "
      "moved or turned copy of a part without symmetries gives the same picture, or nearly.");
}

int ThumbnailCommand::run(FILE* out) {
  ImportResult imported = SignatureComputer::importFile(file_, common_.import);
  for (const std::string& w : imported.warnings) Diagnostics::warning(file_, w);
  if (!imported.ok()) {
    Diagnostics::error(file_, imported.error.empty() ? "cannot import the file" : imported.error);
    return 1;
  }
  std::vector<unsigned char> png;
  try {
    // The import was checked above, so rep is dereferenced only after ok() held.
    png = renderThumbnailPng(*imported.rep, options_);
  } catch (const std::exception& e) {
    Diagnostics::error(file_, std::string("cannot draw the part: ") + e.what());
    return 1;
  }
  // Tested before fopen, so a part with nothing to draw does not leave an empty file.
  if (png.empty()) {
    Diagnostics::error(file_, "nothing to draw (no triangle with an area)");
    return 1;
  }
  if (output_ == "-") {
    if (!writeAll(out, png)) {
      Diagnostics::note("cannot write the picture to standard output");
      return 1;
    }
    return 0;
  }
  // Mode "wb" truncates an existing file at once, so a write that fails after this can leave it
  // incomplete.
  FILE* file = std::fopen(output_.c_str(), "wb");
  if (file == nullptr) {
    Diagnostics::error(output_, std::strerror(errno));
    return 1;
  }
  const bool written = writeAll(file, png);
  // Closed in a statement of its own: joined to the write by &&, a failed write would skip fclose
  // and leak the handle.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    Diagnostics::error(output_, "cannot write the picture");
    return 1;
  }
  return 0;
}

}  // namespace varnex::cli
