# What the Windows cross build (cmake/mingw-w64-x86_64.cmake) needs beyond the Linux one: programs
# and DLLs side by side in one folder (Windows finds a program's DLLs there), the test programs run
# under wine64 in a prefix of the build tree's own, and GoogleTest compiled for the target.

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

# The compiler's runtime DLLs (libstdc++, libgcc, winpthread), found by Wine through WINEPATH.
set(_varnex_runtime_dirs "")
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${_path}" OR NOT EXISTS "${_path}")
    message(FATAL_ERROR "Windows build: the compiler does not know ${dll}")
  endif()
  get_filename_component(_dir "${_path}" DIRECTORY)
  list(APPEND _varnex_runtime_dirs "${_dir}")
endforeach()
list(REMOVE_DUPLICATES _varnex_runtime_dirs)
set(VARNEX_WINDOWS_RUNTIME_DIRS ${_varnex_runtime_dirs})

if(VARNEX_BUILD_TESTS AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(VARNEX_WINE64 wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
  find_program(VARNEX_WINE64 wine64)
  if(NOT VARNEX_WINE64)
    message(FATAL_ERROR "Windows build: wine64 is needed to run the tests (scripts/deps.sh windows)")
  endif()
  set(VARNEX_WINEPREFIX ${PROJECT_BINARY_DIR}/wine-prefix)
  string(JOIN ";" VARNEX_WINEPATH ${VARNEX_WINDOWS_RUNTIME_DIRS})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/varnex-wine.sh.in ${PROJECT_BINARY_DIR}/varnex-wine.sh
                 @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                 GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_BINARY_DIR}/varnex-wine.sh)
endif()

if(VARNEX_BUILD_TESTS)
  # Debian's googletest source package, built with this compiler; it gives GTest::gtest and the
  # other targets under the names the installed package has.
  set(VARNEX_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the target")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${VARNEX_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL
                   SYSTEM)
endif()
