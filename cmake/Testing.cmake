# GoogleTest as the system installs it. A 64-bit system has no 32-bit copy to offer
# (its package declares itself unsuitable for a 32-bit build), so there the tests'
# copy is built from GoogleTest's sources, with the build's own flags.
if(BUILD_TESTING AND NOT TARGET GTest::gtest)
  find_package(GTest 1.10 CONFIG QUIET)
  if(TARGET GTest::gtest AND NOT TARGET GTest::gmock)
    message(FATAL_ERROR "GoogleTest is installed without GoogleMock (./setup installs libgmock-dev)")
  endif()
  if(NOT TARGET GTest::gtest)
    set(va_gtest_sources /usr/src/googletest)
    if(NOT EXISTS ${va_gtest_sources}/CMakeLists.txt)
      message(FATAL_ERROR "GoogleTest: no usable installed copy for this build, and no sources in "
                          "${va_gtest_sources} to build one from (./setup installs both)")
    endif()
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    add_subdirectory(${va_gtest_sources} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    foreach(t gtest gtest_main gmock gmock_main)
      target_compile_options(${t} PRIVATE -w)
    endforeach()
  endif()
endif()
include(GoogleTest)

# va_add_gtest(NAME SOURCES src... [LIBS lib...] [DEPENDS target...])
#   One GoogleTest executable, each of its tests registered with CTest, linked with
#   the shared test support (tests/support/: running programs). VA_BIN_DIR
#   names the folder that holds the plug-ins and programs; DEPENDS lists what the
#   test runs (plug-ins, programs) so that they are built first.
function(va_add_gtest name)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;DEPENDS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} test_support GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE VA_BIN_DIR="${VA_OUT_DIR}"
                             VA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
