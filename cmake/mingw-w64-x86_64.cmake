# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads).
#   cmake -S . -B build-windows --toolchain cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_varnex_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_varnex_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_varnex_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${_varnex_triplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_varnex_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(Eigen3_DIR /usr/share/eigen3/cmake CACHE PATH "Eigen is header-only: the host copy serves")
