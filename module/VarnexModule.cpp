#include "module/VarnexModule.h"

#if defined(_WIN32)
#include <windows.h>

// The load step: decline thread start and end notifications; nothing else happens at load.
BOOL APIENTRY DllMain(HMODULE module, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(module);
  }
  return TRUE;
}
#endif

extern "C" int ORVANTIQ_KOV2_INTERNAL_Varnex() {
  return 1;
}
