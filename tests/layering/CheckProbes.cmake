# Builds the layering probes of BUILD_DIR: the allowed one must compile, the other two must fail
# on the include that crosses the layers (and on nothing else).
function(build_probe probe result output)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --config "${CONFIG}"
                          --target varnex_layering_probe_${probe}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result} ${code} PARENT_SCOPE)
  set(${output} "${out}${err}" PARENT_SCOPE)
endfunction()

build_probe(allowed code out)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "the allowed probe does not compile:\n${out}")
endif()

foreach(pair "upward;platform/scene/TAVRep.h" "sideways;lightspecs/PLMHoleSpec.h")
  list(GET pair 0 probe)
  list(GET pair 1 header)
  build_probe(${probe} code out)
  if(code EQUAL 0)
    message(FATAL_ERROR "the ${probe} include of ${header} was accepted")
  endif()
  string(REPLACE "." "\\." pattern "${header}")
  # GCC: "header: No such file or directory"; clang: "'header' file not found".
  if(NOT out MATCHES "${pattern}'?:? (No such file or directory|file not found)")
    message(FATAL_ERROR "the ${probe} probe failed, but not on ${header}:\n${out}")
  endif()
  message(STATUS "${probe} include of ${header} rejected")
endforeach()
