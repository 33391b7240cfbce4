#pragma once

#include <assimp/IOSystem.hpp>
#include <set>
#include <string>
#include <vector>

namespace varnex::import::detail {

// The file access assimp gets for one import: the part file itself, through the descriptor that
// was opened and checked for it, and besides it only regular files inside the part's own folder
// (buffers, textures, material libraries next to it or below). Names that leave the folder ("..",
// absolute paths elsewhere, links pointing out), directories, FIFOs and devices are refused, as
// is every write.
class ConfinedIOSystem : public Assimp::IOSystem {
 public:
  // partPath as handed to assimp; partFd its open, checked descriptor, which stays the caller's
  // and must outlive this object.
  ConfinedIOSystem(const std::string& partPath, int partFd);

  // True for the part file and for files Open would open.
  bool Exists(const char* file) const override;
  // '/'.
  char getOsSeparator() const override;
  // A read-only stream of the part file or of a confined file; null (and a refusal noted) for
  // anything else or any write mode.
  Assimp::IOStream* Open(const char* file, const char* mode = "rb") override;
  // Ends a stream this object opened.
  void Close(Assimp::IOStream* file) override;
  // The first refusal that mattered: "refused to read NAME: REASON", NAME relative to the part's
  // folder; empty when nothing was refused. Loaders try a name in several places (the working
  // directory first, then the part's folder): a refusal of a name that was found elsewhere
  // afterwards does not count.
  std::string refusal() const;

 private:
  // The descriptor of a confined regular file, or -1 with reason set.
  int openConfined(const std::string& file, std::string& reason) const;
  void refuse(const std::string& file, const std::string& reason) const;
  void found(const std::string& file) const;

  int partFd_;
  std::string partKey_;      // absolute, lexically normal path of the part file
  std::string folder_;       // absolute, lexically normal folder of the part as named
  std::string realFolder_;   // the same with every link resolved; empty when it cannot be
  std::string shownPrefix_;  // the folder as written in partPath, with its separator
  struct Refusal {
    std::string name;  // last path component
    std::string text;
  };
  mutable std::vector<Refusal> refusals_;
  mutable std::set<std::string> found_;  // last path components of the files opened
};

}  // namespace varnex::import::detail
