#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <gtest/gtest.h>

#include <string>

#include "module/VarnexModule.h"

namespace {

TEST(ModuleMarker, GivesOne) {
  EXPECT_EQ(ORVANTIQ_KOV2_INTERNAL_Varnex(), 1);
}

#if defined(_WIN32)
// The full path of the DLL beside this program (Windows programs and their DLLs share a folder).
std::wstring LibraryBesideThisProgram() {
  std::wstring self(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
  self.resize(n);
  const std::wstring::size_type slash = self.find_last_of(L"\\/");
  const std::string name = VARNEX_LIBRARY_NAME;
  return self.substr(0, slash + 1) + std::wstring(name.begin(), name.end());
}

// The host loads the DLL by path and finds the marker by its plain name.
TEST(ModuleMarker, IsExportedFromTheDll) {
  HMODULE module = LoadLibraryW(LibraryBesideThisProgram().c_str());
  ASSERT_NE(module, nullptr) << "LoadLibraryW failed: " << GetLastError();
  using Marker = int (*)();
  const FARPROC found = GetProcAddress(module, "ORVANTIQ_KOV2_INTERNAL_Varnex");
  ASSERT_NE(found, nullptr);
  // Through void (*)(): FARPROC's own type differs from the marker's.
  auto marker = reinterpret_cast<Marker>(reinterpret_cast<void (*)()>(found));
  EXPECT_EQ(marker(), 1);
  // A name the DLL does not export is not found, so the lookup above means something.
  EXPECT_EQ(GetProcAddress(module, "ORVANTIQ_KOV2_INTERNAL_Absent"), nullptr);
  FreeLibrary(module);
}
#else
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
           "_ZN6varnex11descriptors6detail12SpectrumSizeEiii",  // detail::SpectrumSize(3 ints)
       }) {
    EXPECT_EQ(dlsym(handle, internal), nullptr) << internal;
  }
  dlclose(handle);
}
#endif

}  // namespace
