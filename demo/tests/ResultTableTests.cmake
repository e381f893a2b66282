# The result table: the routines in-process, and the driver program that
# the process tests start for exit status, termination and kill -9.
add_executable(result_table_driver ${CMAKE_CURRENT_LIST_DIR}/ResultTableDriver.cpp)
target_link_libraries(result_table_driver PRIVATE westgard_demo_db)
westgard_configure_target(result_table_driver)

westgard_add_test(westgard_result_table_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ResultTableTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ResultTableProcessTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ResultTableSupport.cpp
  LIBRARIES westgard_demo_db westgard_rules westgard_testing SQLite::SQLite3)
target_compile_definitions(westgard_result_table_tests PRIVATE
  RESULT_TABLE_DRIVER="$<TARGET_FILE:result_table_driver>")
add_dependencies(westgard_result_table_tests result_table_driver)
