# Runs `embed_assets MODE` (--scripts or --compact-scripts) where it must refuse, and checks that it exits with status 1,
# says MESSAGE on its error output, and leaves no header behind (OUTPUT is written beforehand,
# as a previous build would have left it).
#
#   cmake -DEMBED_ASSETS=<path> -DOUTPUT=<header> -DMODE=<mode> -DSCRIPTS=<arg>|<arg>...
#         -DMESSAGE=<text> -P refuses.cmake
string(REPLACE "|" ";" arguments "${SCRIPTS}")
file(WRITE "${OUTPUT}" "// left by an earlier build\n")
execute_process(
  COMMAND "${EMBED_ASSETS}" ${MODE} "${OUTPUT}" refused ${arguments}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE output
  ERROR_VARIABLE error)
if(NOT status EQUAL 1)
  message(FATAL_ERROR "exit status ${status}, not 1; error output: ${error}")
endif()
string(FIND "${error}" "${MESSAGE}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "error output \"${error}\" does not say \"${MESSAGE}\"")
endif()
if(EXISTS "${OUTPUT}")
  message(FATAL_ERROR "${OUTPUT} is left behind")
endif()
