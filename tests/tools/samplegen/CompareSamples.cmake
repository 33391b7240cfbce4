# Runs the sample program into OUT and compares every file it writes with SAMPLES.
file(REMOVE_RECURSE "${OUT}")
execute_process(COMMAND "${GENERATOR}" "${OUT}" RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "varnex-samplegen failed: ${rc}")
endif()
file(GLOB made RELATIVE "${OUT}" "${OUT}/*")
list(LENGTH made count)
if(count LESS 7)
  message(FATAL_ERROR "varnex-samplegen wrote only: ${made}")
endif()
foreach(name IN LISTS made)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${OUT}/${name}" "${SAMPLES}/${name}"
                  RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "samples/${name} differs from what varnex-samplegen makes; "
                        "run varnex-samplegen samples and commit the files")
  endif()
endforeach()
