# Test support: GoogleTest built for the target, tests run under Wine through
# CMAKE_CROSSCOMPILING_EMULATOR (scripts/wine-run.sh with the build tree's
# private prefix).
option(ZOLMEN_BUILD_TESTS "Build the tests" ON)

if(ZOLMEN_BUILD_TESTS)
  enable_testing()
  if(CMAKE_CROSSCOMPILING)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/scripts/wine-run.sh ${CMAKE_BINARY_DIR})
  endif()
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  if(EXISTS /usr/src/googletest/CMakeLists.txt)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  else()
    find_package(GTest REQUIRED)
  endif()
endif()

# zolmen_add_test(NAME SOURCES... [LIBS libs...] [WINDOWED])
# One CTest entry per executable: Wine start-up is not free.  Windowed tests
# share the one virtual display, so they never run at the same time.
function(zolmen_add_test name)
  cmake_parse_arguments(T "WINDOWED" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main ${T_LIBS})
  # Each program's results, skipped tests with their reasons included, for
  # the skip report at the end of scripts/test.sh (relative to the working
  # folder, so the path means the same under Wine and on Windows).
  add_test(NAME ${name} COMMAND ${name} --gtest_output=xml:../test-reports/${name}.xml
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  # A crash under Wine can end a program with exit code 0: the report Wine
  # prints fails the test whatever the code.
  set_tests_properties(${name} PROPERTIES TIMEOUT 600 FAIL_REGULAR_EXPRESSION "wine: Unhandled")
  if(T_WINDOWED)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK display)
  endif()
endfunction()
