#pragma once

#include "module/VarnexExport.h"

// The module marker: tells the host that this library is loaded. Always 1.
extern "C" VARNEX_API int ORVANTIQ_KOV2_INTERNAL_Varnex();
