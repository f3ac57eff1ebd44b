# The counter on a loop of two instructions per turn: two runs differ by
# exactly twice the difference of their turns, the count of one run is its
# loop plus the few instructions of the end mark (the 200000 turns outside
# the marks do not count), and each run is one window.
include(${CMAKE_CURRENT_LIST_DIR}/RunCounted.cmake)
if(NOT COMMAND vsb_run_counted)
  return()
endif()

vsb_run_counted(short ${PROGRAM} 1000)
vsb_run_counted(long ${PROGRAM} 5000)
message("1000 turns: ${short}\n5000 turns: ${long}")
vsb_count_field(shortCount "${short}" instructions)
vsb_count_field(longCount "${long}" instructions)
vsb_count_field(windows "${long}" windows)
vsb_count_field(frames "${long}" frames)
math(EXPR difference "${longCount} - ${shortCount}")
math(EXPR overhead "${shortCount} - 2 * 1000")
if(NOT difference EQUAL 8000)
  message(FATAL_ERROR "4000 more turns counted as ${difference} instructions, not 8000")
endif()
if(overhead LESS 1 OR overhead GREATER 16)
  message(FATAL_ERROR "a run of 1000 turns counted ${shortCount} instructions: ${overhead} beyond the loop")
endif()
if(NOT windows EQUAL 1 OR NOT frames EQUAL 5000)
  message(FATAL_ERROR "expected one window of 5000 frames: ${long}")
endif()
