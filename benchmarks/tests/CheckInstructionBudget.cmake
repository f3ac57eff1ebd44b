# Counts the plug-in's instructions per stereo frame (defaults, the benchmark
# noise, 48 kHz, 512-frame blocks) and fails when they exceed the budget
# for the architecture in BUDGETS.
include(${CMAKE_CURRENT_LIST_DIR}/RunCounted.cmake)
if(NOT COMMAND vsb_run_counted)
  return()
endif()

file(STRINGS ${BUDGETS} budgetLines REGEX "^${ARCH}[ \t]")
if(NOT budgetLines MATCHES "^${ARCH}[ \t]+([0-9]+)")
  message(FATAL_ERROR "no budget for ${ARCH} in ${BUDGETS}")
endif()
set(budget ${CMAKE_MATCH_1})

vsb_run_counted(line ${HOST} -- ${PLUGIN})
vsb_count_field(perFrame "${line}" per-frame)
message("${ARCH}: ${perFrame} instructions per frame, budget ${budget}")
if(perFrame GREATER budget)
  message(FATAL_ERROR "${ARCH}: ${perFrame} instructions per frame exceed the budget of ${budget} (${BUDGETS})")
endif()
