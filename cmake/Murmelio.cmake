# murmelio_module(NAME [DEPS targets...] [PKG pkg-config modules...])
# One static library per source folder; every .cpp/.c below the folder belongs to it.
function(murmelio_module name)
  cmake_parse_arguments(M "" "" "DEPS;PKG" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${M_DEPS} Threads::Threads)
  foreach(pkg ${M_PKG})
    string(MAKE_C_IDENTIFIER "${pkg}" var)
    string(TOUPPER "${var}" var)
    pkg_check_modules(PKG_${var} REQUIRED IMPORTED_TARGET ${pkg})
    target_link_libraries(${name} PUBLIC PkgConfig::PKG_${var})
  endforeach()
endfunction()

option(MURMELIO_PCH "Precompile GoogleTest's headers for the test executables" ON)

# murmelio_tests(NAME DEPS...)
# One GoogleTest executable per test folder, each test registered with CTest on its own.
function(murmelio_tests name)
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARGN} testsupport GTest::gtest GTest::gmock)
  # GoogleTest's headers are a third of a test source's compile time: precompiled once per executable.
  if(MURMELIO_PCH)
    target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <gmock/gmock.h> <filesystem> <functional>
                              <memory> <string> <vector>)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT 120 LABELS ${name})
endfunction()
