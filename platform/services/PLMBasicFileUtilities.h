#pragma once

#include <string>

#include "platform/kit/TAVResult.h"
#include "platform/kit/TAVUnicodeString.h"
#include "platform/kit/VarnexPlatformExport.h"

// File location and digests for the similarity engine.
class VARNEX_PLATFORM_API PLMBasicFileUtilities {
 public:
  // Replaces path with the default specification file: the file named by VARNEX_SIMILAR_SPECS when
  // that variable is set and not empty, otherwise the file in the data directory. S_OK when the
  // file exists, E_FAIL (path still set) when it does not.
  static HRESULT locateSimilarSpecs(TAVUnicodeString& path);

  // Replaces located with the path of the resource file called name: looked up by its plain file
  // name in the specification file's own directory, then in the data directory. A name that is
  // empty, absolute, holds a directory separator ('/' or '\\') or a drive or stream separator
  // (':', so no drive letter and no UNC name either) or is "." or "..", is refused with
  // E_INVALIDARG: resource names come from a file and must not steer the path elsewhere (a NUL
  // character is refused too). Found: S_OK and the absolute path. Not found: E_FAIL. In both
  // failures located is empty.
  static HRESULT locateSimilarResource(const TAVUnicodeString& name, TAVUnicodeString& located);

  // Replaces output with the MD5 digest of input's UTF-8 bytes, as 32 lowercase hex digits; S_OK.
  // When the digest cannot be computed (no MD5 in the crypto library): E_FAIL, output empty.
  static HRESULT computeMD5FromString(const TAVUnicodeString& input, TAVUnicodeString& output);

  // The data directory (holding the default specification file and resource files), UTF-8, found
  // from this platform library's own location: on Windows the DLL's folder when the specification
  // file is there; otherwise the installed layout's data folder relative to the library
  // (share/varnex/similar beside lib/ or bin/), which the build tree stages too. Empty when the
  // library's location cannot be known.
  static std::string dataDirectory();
};
