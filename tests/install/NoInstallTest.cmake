# Configures SOURCE_DIR with WESTGARD_INSTALL=OFF in a temporary directory and
# checks that no generated install script installs anything: no library,
# header, program or package file escapes the option.
execute_process(COMMAND mktemp -d RESULT_VARIABLE rc OUTPUT_VARIABLE work OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot make a temporary directory")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${work}/build -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  -DWESTGARD_INSTALL=OFF -DWESTGARD_BUILD_TESTS=OFF -DWESTGARD_BUILD_DEMO=${BUILD_DEMO}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  file(REMOVE_RECURSE ${work})
  message(FATAL_ERROR "configuring with WESTGARD_INSTALL=OFF failed (${rc}):\n${out}\n${err}")
endif()
file(GLOB_RECURSE scripts ${work}/build/*cmake_install.cmake)
set(installing "")
foreach(script IN LISTS scripts)
  file(STRINGS ${script} lines REGEX "file\\(INSTALL ")
  foreach(line IN LISTS lines)
    string(REPLACE "${work}/build/" "" where ${script})
    list(APPEND installing "${where}: ${line}")
  endforeach()
endforeach()
file(REMOVE_RECURSE ${work})
if(installing)
  list(JOIN installing "\n" installing)
  message(FATAL_ERROR "with WESTGARD_INSTALL=OFF these still install:\n${installing}")
endif()
