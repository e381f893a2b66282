# Installs BUILD_DIR into a temporary prefix, checks that the exported targets
# carry no sanitizer option, then configures, builds and runs the consumer
# project against the prefix and checks what it prints. Then a consumer of the
# rules alone configures, builds and runs with PostgreSQL, OpenSSL and Qt hidden
# from find_package, the same consumer asking for the value sources as well,
# and asking for the store as well.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    if(DEFINED work)
      file(REMOVE_RECURSE ${work})
    endif()
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

run("making a temporary directory" mktemp -d)
string(STRIP "${output}" work)
set(prefix ${work}/prefix)

run("installing" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
file(GLOB_RECURSE exported ${prefix}/*.cmake)
foreach(file IN LISTS exported)
  file(READ ${file} text)
  if(text MATCHES "-fsanitize")
    message(FATAL_ERROR "${file} exports a sanitizer option to consumers")
  endif()
endforeach()

# A sanitized library needs the sanitizer runtimes; the consumer asks for them itself.
set(link_flags "")
if(SANITIZE)
  set(link_flags -fsanitize=address,undefined,float-cast-overflow)
endif()
run("configuring the consumer" ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${work}/build
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
  "-DCMAKE_EXE_LINKER_FLAGS=${link_flags}")
run("building the consumer" ${CMAKE_COMMAND} --build ${work}/build)
run("running the consumer" ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
  LSAN_OPTIONS=suppressions=${LSAN_SUPPRESSIONS} ${work}/build/westgard_consumer)
if(NOT output STREQUAL "Westgard rule <1,3> failed.\nRun reject: 1-2s,R-4s\n")
  file(REMOVE_RECURSE ${work})
  message(FATAL_ERROR "the consumer printed: ${output}")
endif()

set(hidden -DCMAKE_DISABLE_FIND_PACKAGE_PostgreSQL=ON -DCMAKE_DISABLE_FIND_PACKAGE_OpenSSL=ON
  -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON -DCMAKE_DISABLE_FIND_PACKAGE_X11=ON)
run("configuring the rules consumer without PostgreSQL" ${CMAKE_COMMAND} -S ${RULES_CONSUMER_DIR} -B ${work}/rules
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
  "-DCMAKE_EXE_LINKER_FLAGS=${link_flags}" ${hidden})
run("building the rules consumer" ${CMAKE_COMMAND} --build ${work}/rules)
run("running the rules consumer" ${CMAKE_COMMAND} -E env
  LSAN_OPTIONS=suppressions=${LSAN_SUPPRESSIONS} ${work}/rules/westgard_rules_consumer)
if(NOT output STREQUAL "Westgard rule <1,3> failed.\nRun reject: 1-2s,R-4s\n")
  file(REMOVE_RECURSE ${work})
  message(FATAL_ERROR "the rules consumer printed: ${output}")
endif()

# The value sources read SQLite and CSV files: the package finds them with PostgreSQL hidden too.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${RULES_CONSUMER_DIR} -B ${work}/sources
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DWESTGARD_CONSUMER_COMPONENTS=Rules;Engine;Sources" ${hidden}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  file(REMOVE_RECURSE ${work})
  message(FATAL_ERROR "the value sources were not found without PostgreSQL (${rc}):\n${out}\n${err}")
endif()

# The store loads the PostgreSQL client when it opens a server and OpenSSL's
# library for the first hash, and links neither: asking for the store with
# both hidden is found. (The components' ";" would split the arguments of run.)
execute_process(COMMAND ${CMAKE_COMMAND} -S ${RULES_CONSUMER_DIR} -B ${work}/store
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DWESTGARD_CONSUMER_COMPONENTS=Rules;Store" ${hidden}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE ${work})
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the store was not found without PostgreSQL and OpenSSL (${rc}):\n${out}\n${err}")
endif()
