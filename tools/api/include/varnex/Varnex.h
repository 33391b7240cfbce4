#pragma once

// The high-level API in one include: parts, their import, signatures, comparisons and the
// index.
#include "varnex/Comparison.h"
#include "varnex/ImportOptions.h"
#include "varnex/Importer.h"
#include "varnex/Index.h"
#include "varnex/Part.h"
#include "varnex/Result.h"
#include "varnex/Signature.h"
#include "varnex/Version.h"
