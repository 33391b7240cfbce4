# Warnings and sanitizers shared by every target of the project (not by consumers).
add_library(varnex_build_options INTERFACE)
target_compile_options(varnex_build_options INTERFACE -Wall -Wextra -Wpedantic)
if(VARNEX_WERROR)
  target_compile_options(varnex_build_options INTERFACE -Werror)
endif()

if(VARNEX_SANITIZE)
  set(_varnex_san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${_varnex_san})
  add_link_options(-fsanitize=address,undefined)
endif()

# An object library of one subsystem: its sources are compiled once and linked into the shared
# object that owns the subsystem. Include paths are rooted at the source tree.
function(varnex_add_object_library name)
  cmake_parse_arguments(ARG "" "EXPORT_DEFINE" "SOURCES;LINKS" ${ARGN})
  add_library(${name} OBJECT ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/varnex>)
  target_link_libraries(${name} PRIVATE varnex_build_options PUBLIC ${ARG_LINKS})
  if(ARG_EXPORT_DEFINE)
    target_compile_definitions(${name} PRIVATE ${ARG_EXPORT_DEFINE})
  endif()
endfunction()

# Adds the listed subdirectories that exist yet (folders are filled subsystem by subsystem).
macro(varnex_add_subdirectories)
  foreach(_dir ${ARGN})
    if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${_dir}/CMakeLists.txt")
      add_subdirectory(${_dir})
    endif()
  endforeach()
endmacro()
