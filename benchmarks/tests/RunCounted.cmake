# vsb_run_counted(<out-var> <program> <arg>...): runs the program under the
# emulator (EMULATOR, arguments separated by '|') with the counter (COUNTER)
# and sets <out-var> to the counter's line "instructions=... per-frame=...".
# Prints "SKIPPED ..." and stops when the counter or the emulator is missing.
string(REPLACE "|" ";" _emulator "${EMULATOR}")
if(NOT EXISTS "${COUNTER}")
  message("SKIPPED: no instruction counter at ${COUNTER} (build the native preset)")
  return()
endif()
list(GET _emulator 0 _qemu)
find_program(_qemu_found "${_qemu}")
if(NOT _qemu OR NOT _qemu_found)
  message("SKIPPED: no emulator (${_qemu})")
  return()
endif()

function(vsb_run_counted out program)
  string(RANDOM LENGTH 8 _tag)
  set(_file ${CMAKE_CURRENT_BINARY_DIR}/count-${_tag}.txt)
  execute_process(COMMAND ${_emulator} -plugin ${COUNTER},out=${_file} ${program} ${ARGN}
                  RESULT_VARIABLE _status ERROR_VARIABLE _errors OUTPUT_QUIET)
  if(NOT _status EQUAL 0 OR NOT EXISTS ${_file})
    message(FATAL_ERROR "counted run of ${program} failed (${_status}): ${_errors}")
  endif()
  file(READ ${_file} _line)
  file(REMOVE ${_file})
  string(STRIP "${_line}" _line)
  set(${out} "${_line}" PARENT_SCOPE)
endfunction()

# The value of `key=` in a counter line.
function(vsb_count_field out line key)
  if(NOT line MATCHES "${key}=([0-9.]+)")
    message(FATAL_ERROR "no ${key} in \"${line}\"")
  endif()
  set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()
