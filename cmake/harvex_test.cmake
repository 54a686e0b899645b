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

# The test redis-server (tests/support/redis_fixture.sh): started once before the first
# test that asks for it and stopped by its process id after the last, in its own folder of
# the build tree, whose path those tests find in HARVEX_REDIS_DIR (a test under Wine reads
# it as it is: Wine opens a Unix path). It runs natively in both builds, beside Wine in the
# cross build, with a supervisor through which a test stops and starts it.
set(HARVEX_REDIS_DIR "${CMAKE_BINARY_DIR}/redis-fixture")
set(HARVEX_REDIS_SCRIPT "${PROJECT_SOURCE_DIR}/tests/support/redis_fixture.sh")
add_test(NAME redis_start COMMAND sh ${HARVEX_REDIS_SCRIPT} start ${HARVEX_REDIS_DIR})
add_test(NAME redis_stop COMMAND sh ${HARVEX_REDIS_SCRIPT} stop ${HARVEX_REDIS_DIR})
set_tests_properties(redis_start PROPERTIES FIXTURES_SETUP redis TIMEOUT 60)
set_tests_properties(redis_stop PROPERTIES FIXTURES_CLEANUP redis TIMEOUT 60)

# harvex_test(NAME source... [LIBS lib...] [LOCK name...] [TIMEOUT s] [REDIS])
# One GoogleTest program, run as one ctest entry (under Wine in the cross build), linked
# with the product's core and the test-support library (tests/support/).
# LOCK serialises tests that share machine-wide names in the one Wine prefix:
#   coordinator_names  the mailslots and the "Harvex Coordinator" window title
#   settings_file      C:\windows\kvncoord.ini
#   desktop_input      the one Wine desktop of the prefix: a test that shows a window takes
#                      the foreground from the others, and a key that a test sends goes to
#                      whichever window holds it; every test that shows windows holds this
#   redis_server       the test redis-server, which some tests stop and start again
# REDIS: the test needs the test redis-server (the redis fixture, its lock and
# HARVEX_REDIS_DIR); it may stop and start it (tests/support/test_redis.h), as long as
# it leaves it running.
function(harvex_test name)
  cmake_parse_arguments(arg "REDIS" "TIMEOUT" "LIBS;LOCK" ${ARGN})
  add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE harvex_core harvex_test_support ${arg_LIBS} GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${arg_TIMEOUT})
  set(fixtures "")
  set(environment "")
  if(arg_REDIS)
    list(APPEND arg_LOCK redis_server)
    list(APPEND fixtures redis)
    list(APPEND environment "HARVEX_REDIS_DIR=${HARVEX_REDIS_DIR}")
  endif()
  if(arg_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${arg_LOCK}")
  endif()
  if(CMAKE_CROSSCOMPILING)
    list(APPEND fixtures wine)
    list(APPEND environment ${WINE_TEST_ENV})
  endif()
  if(fixtures)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${fixtures}")
  endif()
  if(environment)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}")
  endif()
endfunction()
