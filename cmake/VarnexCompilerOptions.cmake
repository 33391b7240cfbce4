# Warnings and sanitizers shared by every target of the project (not by consumers).
add_library(varnex_build_options INTERFACE)
target_compile_options(varnex_build_options INTERFACE -Wall -Wextra -Wpedantic)
if(VARNEX_WERROR)
  target_compile_options(varnex_build_options INTERFACE -Werror)
  # GCC 12 at -O3 reports -Wrestrict inside libstdc++'s own std::string copies (a known false
  # positive of that compiler, gone in GCC 13): it stays a warning there, not an error.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(varnex_build_options INTERFACE -Wno-error=restrict)
  endif()
endif()

if(VARNEX_SANITIZE)
  set(_varnex_san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${_varnex_san})
  add_link_options(-fsanitize=address,undefined)
endif()

# An object library of one subsystem (FOLDER, relative to the source root): its sources are
# compiled once and linked into the shared object that owns the subsystem. Includes are rooted at
# the source tree, but a target sees only its own folder and those of the targets it links (LINKS,
# the layers below it): each folder is staged alone in an include directory of its own, so an
# include that goes up or sideways fails to compile.
function(varnex_add_object_library name)
  cmake_parse_arguments(ARG "" "EXPORT_DEFINE;FOLDER" "SOURCES;LINKS" ${ARGN})
  if(NOT ARG_FOLDER)
    message(FATAL_ERROR "varnex_add_object_library(${name}): FOLDER is missing")
  endif()
  add_library(${name} OBJECT ${ARG_SOURCES})
  varnex_stage_folder(${name} ${ARG_FOLDER})
  target_link_libraries(${name} PRIVATE varnex_build_options PUBLIC ${ARG_LINKS})
  target_compile_features(${name} PUBLIC cxx_std_20)
  if(ARG_EXPORT_DEFINE)
    target_compile_definitions(${name} PRIVATE ${ARG_EXPORT_DEFINE})
  endif()
endfunction()

# Gives target a PUBLIC include directory holding only folder (a link to the source folder).
function(varnex_stage_folder target folder)
  set(stage "${PROJECT_BINARY_DIR}/include-stage/${target}")
  get_filename_component(parent "${stage}/${folder}" DIRECTORY)
  file(MAKE_DIRECTORY "${parent}")
  # Made afresh at every configure, so that a moved source tree is followed.
  file(REMOVE "${stage}/${folder}")
  file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${folder}" "${stage}/${folder}" SYMBOLIC)
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${stage}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/varnex>)
endfunction()

# Adds the listed subdirectories that exist yet (folders are filled subsystem by subsystem).
macro(varnex_add_subdirectories)
  foreach(_dir ${ARGN})
    if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${_dir}/CMakeLists.txt")
      add_subdirectory(${_dir})
    endif()
  endforeach()
endmacro()
