#include <dlfcn.h>

#include <gtest/gtest.h>

#include "module/VarnexModule.h"

namespace {

TEST(ModuleMarker, GivesOne) {
  EXPECT_EQ(ORVANTIQ_KOV2_INTERNAL_Varnex(), 1);
}

// The host finds the marker by name in the loaded shared object, so it must be exported unmangled.
TEST(ModuleMarker, IsExportedFromTheSharedObject) {
  void* handle = dlopen(VARNEX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  using Marker = int (*)();
  auto marker = reinterpret_cast<Marker>(dlsym(handle, "ORVANTIQ_KOV2_INTERNAL_Varnex"));
  ASSERT_NE(marker, nullptr) << dlerror();
  EXPECT_EQ(marker(), 1);
  dlclose(handle);
}

// Helpers stay hidden: only what carries the export macro is visible. The names are real symbols
// of the libraries' objects (the built-in descriptors' factory and registration, which are not
// exported); a lookup through the same handle finds an exported function of the platform layer, so
// a null result means hidden, not "not searched".
TEST(ModuleMarker, InternalSymbolsAreHidden) {
  void* handle = dlopen(VARNEX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  EXPECT_NE(dlsym(handle, "ORVANTIQ_KOV2_INTERNAL_Varnex"), nullptr);
  EXPECT_NE(dlsym(handle, "_Z23TAVInstantiateComponentPKcRK6TAVIIDPPv"), nullptr);
  for (const char* internal : {
           "_ZN17TAVSimilarSDDLate6CreateEv",  // TAVSimilarSDDLate::Create()
           "_Z29TAVRegisterBuiltinDescriptorsR20TAVComponentRegistry",  // built-in registration
           "_ZN6varnex11descriptors6detail12SpectrumSizeEi",            // detail::SpectrumSize(int)
       }) {
    EXPECT_EQ(dlsym(handle, internal), nullptr) << internal;
  }
  dlclose(handle);
}

}  // namespace
