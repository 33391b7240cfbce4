#include <cstdio>

#include "module/VarnexModule.h"
#include "platform/kit/TAVUnicodeString.h"

int main() {
  TAVUnicodeString s("consumer");
  if (ORVANTIQ_KOV2_INTERNAL_Varnex() != 1 || s.GetLengthInChar() != 8) return 1;
  std::puts("consumer: ok");
  return 0;
}
