# Checks the built plug-in: its dynamic symbol table defines its entry point
# (EXPORT, VSTPluginMain unless given) and nothing else, and it needs no
# library but libc, libm and the dynamic loader.
if(NOT EXPORT)
  set(EXPORT VSTPluginMain)
endif()
execute_process(COMMAND ${READELF} --dyn-syms --wide ${PLUGIN}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${READELF} failed on ${PLUGIN}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(defined "")
foreach(line IN LISTS lines)
  # Num: Value Size Type Bind Vis Ndx Name
  if(line MATCHES "^ *[0-9]+: +[0-9a-fA-F]+ +[0-9]+ +([A-Z_]+) +([A-Z_]+) +([A-Z_]+) +([A-Z0-9_]+) +([^ ]+)")
    set(ndx "${CMAKE_MATCH_4}")
    set(sym "${CMAKE_MATCH_5}")
    if(NOT ndx STREQUAL "UND" AND NOT CMAKE_MATCH_1 STREQUAL "SECTION")
      list(APPEND defined "${sym}")
    endif()
  endif()
endforeach()
if(NOT defined STREQUAL EXPORT)
  message(FATAL_ERROR "exported symbols must be exactly ${EXPORT}, found: ${defined}")
endif()

execute_process(COMMAND ${READELF} --dynamic --wide ${PLUGIN}
                OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]]+\\]" needed "${dynamic}")
foreach(entry IN LISTS needed)
  string(REGEX REPLACE ".*\\[([^]]+)\\].*" "\\1" lib "${entry}")
  if(NOT lib MATCHES "^(libc\\.so\\.6|libm\\.so\\.6|ld-linux[-a-z0-9_.]*\\.so\\.[0-9]+)$")
    message(FATAL_ERROR "unexpected run-time dependency: ${lib}")
  endif()
  message(STATUS "needs ${lib}")
endforeach()
message(STATUS "exports: ${defined}")
