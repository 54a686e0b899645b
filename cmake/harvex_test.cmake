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

# The test servers. A test that needs one gets its own, started by a fixture of its own
# before it and stopped by its process ids after it (whether it passed, failed or was cut
# off by its time-out), in a folder of its own of the build tree, at free ports: so tests
# with servers run side by side, each free to stop and start its own.
# - REDIS: one redis-server (tests/support/redis_fixture.sh), whose folder the test finds
#   in HARVEX_REDIS_DIR (a test under Wine reads it as it is: Wine opens a Unix path). It
#   runs natively in both builds, beside Wine in the cross build, with a supervisor
#   through which a test stops and starts it (tests/support/test_redis.h).
# - SENTINELS: a replicated server, three data nodes and three sentinels
#   (tests/support/sentinel_fixture.sh), in HARVEX_SENTINEL_DIR, with the script in
#   HARVEX_SENTINEL_SCRIPT for the test to kill and restart nodes (native tests only).
# - TLS_REDIS: redis-servers speaking TLS, with certificates openssl makes at their start
#   (tests/support/redis_tls_fixture.sh), in HARVEX_TLS_REDIS_DIR (tests/support/test_tls_redis.h).
set(HARVEX_REDIS_SCRIPT "${PROJECT_SOURCE_DIR}/tests/support/redis_fixture.sh")
set(HARVEX_SENTINEL_SCRIPT "${PROJECT_SOURCE_DIR}/tests/support/sentinel_fixture.sh")
set(HARVEX_TLS_REDIS_SCRIPT "${PROJECT_SOURCE_DIR}/tests/support/redis_tls_fixture.sh")

# Inside harvex_test: the servers of one KIND (redis, sentinels, tls) for test NAME, started
# by SCRIPT before it and stopped after it, in a folder of their own that the test finds in
# the environment variable DIR_VARIABLE.
macro(harvex_test_servers name kind script dir_variable)
  set(dir "${CMAKE_BINARY_DIR}/test-servers/${name}-${kind}")
  set(fixture ${name}_${kind})
  add_test(NAME ${fixture}_start COMMAND sh ${script} start ${dir})
  add_test(NAME ${fixture}_stop COMMAND sh ${script} stop ${dir})
  set_tests_properties(${fixture}_start PROPERTIES FIXTURES_SETUP ${fixture} TIMEOUT 90)
  set_tests_properties(${fixture}_stop PROPERTIES FIXTURES_CLEANUP ${fixture} TIMEOUT 90)
  list(APPEND fixtures ${fixture})
  list(APPEND environment "${dir_variable}=${dir}")
endmacro()

# harvex_test(NAME source... [LIBS lib...] [LOCK name...] [TIMEOUT s] [REDIS] [SENTINELS]
#             [TLS_REDIS])
# One GoogleTest program, run as one ctest entry (under Wine in the cross build), linked
# with the product's core and the test-support library (tests/support/).
# LOCK serialises tests that share machine-wide names in the one Wine prefix:
#   coordinator_names  the mailslots and the "Harvex Coordinator" window title
#   settings_file      C:\windows\kvncoord.ini
#   desktop_input      the one Wine desktop of the prefix: a test that shows a window takes
#                      the foreground from the others, and a key that a test sends goes to
#                      whichever window holds it; every test that shows windows holds this
# REDIS: the test gets a redis-server of its own (see above); it may stop and start it,
# as long as it leaves it running.
# SENTINELS: the test gets a replicated server with sentinels of its own (see above).
# TLS_REDIS: the test gets redis-servers speaking TLS of its own (see above).
function(harvex_test name)
  cmake_parse_arguments(arg "REDIS;SENTINELS;TLS_REDIS" "TIMEOUT" "LIBS;LOCK" ${ARGN})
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
    harvex_test_servers(${name} redis ${HARVEX_REDIS_SCRIPT} HARVEX_REDIS_DIR)
  endif()
  if(arg_SENTINELS)
    harvex_test_servers(${name} sentinels ${HARVEX_SENTINEL_SCRIPT} HARVEX_SENTINEL_DIR)
    list(APPEND environment "HARVEX_SENTINEL_SCRIPT=${HARVEX_SENTINEL_SCRIPT}")
  endif()
  if(arg_TLS_REDIS)
    harvex_test_servers(${name} tls ${HARVEX_TLS_REDIS_SCRIPT} HARVEX_TLS_REDIS_DIR)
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
