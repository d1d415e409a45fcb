# Runs kvtool with ARGS ('|' between arguments) and passes when it exits non-zero with a
# standard error that matches MESSAGE: a refusal for the wrong reason fails.
string(REPLACE "|" ";" args "${ARGS}")
execute_process(COMMAND ${KVTOOL} ${args} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(status EQUAL 0)
  message(FATAL_ERROR "kvtool answered with status 0:\n${out}\n${err}")
endif()
if(NOT err MATCHES "${MESSAGE}")
  message(FATAL_ERROR "kvtool refused (status ${status}) without \"${MESSAGE}\":\n${err}")
endif()
