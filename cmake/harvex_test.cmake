# Test plumbing shared by every area: GoogleTest for both builds, the Wine prefix
# fixture for the cross build, and harvex_test() to add one test program.
if(WIN32)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL)
  # gtest's own sources do not build cleanly under our warning flags.
  foreach(gtest_target gtest gtest_main)
    target_compile_options(${gtest_target} PRIVATE -w)
  endforeach()
else()
  find_package(GTest REQUIRED)
endif()

if(CMAKE_CROSSCOMPILING)
  set(WINE_TEST_PREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "WINEPREFIX for ctest")
  set(WINE_TEST_ENV "WINEPREFIX=${WINE_TEST_PREFIX}" "WINEDEBUG=-all" "WINEDLLOVERRIDES=mscoree,mshtml=")
  add_test(NAME wine_prefix_init COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/wine-prefix-init.sh)
  add_test(NAME wine_prefix_stop COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/wine-prefix-stop.sh)
  set_tests_properties(wine_prefix_init PROPERTIES FIXTURES_SETUP wine ENVIRONMENT "${WINE_TEST_ENV}" TIMEOUT 180)
  set_tests_properties(wine_prefix_stop PROPERTIES FIXTURES_CLEANUP wine ENVIRONMENT "${WINE_TEST_ENV}" TIMEOUT 60)
endif()

# harvex_test(NAME source... [LIBS lib...] [LOCK name...] [TIMEOUT s])
# One GoogleTest program, run as one ctest entry (under Wine in the cross build), linked
# with the product's core and the test-support library (tests/support/).
# LOCK serialises tests that share machine-wide names in the one Wine prefix:
#   coordinator_names  the mailslots and the "Harvex Coordinator" window title
#   settings_file      C:\windows\kvncoord.ini
#   desktop_input      the one Wine desktop of the prefix: a test that shows a window takes
#                      the foreground from the others, and a key that a test sends goes to
#                      whichever window holds it; every test that shows windows holds this
function(harvex_test name)
  cmake_parse_arguments(arg "" "TIMEOUT" "LIBS;LOCK" ${ARGN})
  add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE harvex_core harvex_test_support ${arg_LIBS} GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${arg_TIMEOUT})
  if(arg_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${arg_LOCK}")
  endif()
  if(CMAKE_CROSSCOMPILING)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${WINE_TEST_ENV}" FIXTURES_REQUIRED wine)
  endif()
endfunction()
