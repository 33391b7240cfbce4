#pragma once

#include "tools/import/ExternalReaders.h"

// The external readers linked into the program (Open CASCADE and assimp load with it).
class LinkedReaders final : public ExternalReaders {
 public:
  // As OcctImporter::readStep.
  varnex::import::detail::ReadOutcome readStep(const std::string& path,
                                               const ImportOptions& options) override;
  // As OcctImporter::readIges.
  varnex::import::detail::ReadOutcome readIges(const std::string& path,
                                               const ImportOptions& options) override;
  // As AssimpImporter::read.
  varnex::import::detail::ReadOutcome readAssimp(const std::string& path, int fd) override;
};
