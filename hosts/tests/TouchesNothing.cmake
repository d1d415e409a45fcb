# Runs PROGRAM with ARGS ('|' between arguments) in an empty folder, without a display, and
# passes when it exits with STATUS, its output (standard output and error) matches PATTERN and
# the folder is still empty: asking for help or naming a wrong option runs nothing.
string(REPLACE "|" ";" args "${ARGS}")
set(dir "${WORK}/${NAME}")
file(REMOVE_RECURSE "${dir}")
file(MAKE_DIRECTORY "${dir}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
          ${PROGRAM} ${args}
  WORKING_DIRECTORY "${dir}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 20)
if(NOT status STREQUAL "${STATUS}")
  message(FATAL_ERROR "status ${status}, expected ${STATUS}:\n${out}\n${err}")
endif()
if(NOT "${out}${err}" MATCHES "${PATTERN}")
  message(FATAL_ERROR "output without \"${PATTERN}\":\n${out}\n${err}")
endif()
file(GLOB left LIST_DIRECTORIES true "${dir}/*" "${dir}/.*")
if(left)
  message(FATAL_ERROR "left in the folder: ${left}")
endif()
file(REMOVE_RECURSE "${dir}")
