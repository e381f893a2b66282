# The main window in-process, driven with keys and clicks on Qt's offscreen platform.
westgard_add_test(westgard_window_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WindowTest.cpp
  LIBRARIES westgard_demo_window westgard_forms_testing westgard_testing)
