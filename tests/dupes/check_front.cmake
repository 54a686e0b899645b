# The check front and the file-name rule, against local lists and a coordinator in memory.
harvex_test(check_front_test ${CMAKE_CURRENT_LIST_DIR}/check_front_test.cpp)
