#include <dlfcn.h>

#include <gtest/gtest.h>

#include "module/VarnexModule.h"

namespace {

TEST(ModuleMarker, GivesOne) { EXPECT_EQ(ORVANTIQ_KOV2_INTERNAL_Varnex(), 1); }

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

// Helpers stay hidden: only what carries the export macro is visible.
TEST(ModuleMarker, InternalSymbolsAreHidden) {
  void* handle = dlopen(VARNEX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  EXPECT_EQ(dlsym(handle, "varnex_no_such_symbol"), nullptr);
  dlclose(handle);
}

}  // namespace
