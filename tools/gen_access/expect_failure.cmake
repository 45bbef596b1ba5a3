# Runs gen_access on a faulty grant and checks that it fails with one line that names the
# fault. Variables: TOOL, CATALOGUE, CAPABILITIES, EXPECT (the permission the line must name),
# WORK_DIR.
execute_process(
  COMMAND "${TOOL}" table --function probe::table --source "${WORK_DIR}/table.cpp"
          --header "${WORK_DIR}/table.hpp" --catalogue ${CATALOGUE} --capabilities ${CAPABILITIES}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
if(status EQUAL 0)
  message(FATAL_ERROR "gen_access accepted ${CAPABILITIES}")
endif()
string(FIND "${err}" "unknown permission `${EXPECT}`" at)
if(at EQUAL -1 OR NOT err MATCHES "^gen_access: error: ")
  message(FATAL_ERROR "unexpected message: ${err}")
endif()
string(REGEX MATCHALL "\n" breaks "${err}")
list(LENGTH breaks lines)
if(NOT lines EQUAL 1)
  message(FATAL_ERROR "expected one line, got ${lines}: ${err}")
endif()
if(EXISTS "${WORK_DIR}/table.cpp")
  message(FATAL_ERROR "a failed run left ${WORK_DIR}/table.cpp behind")
endif()
message(STATUS "${err}")
