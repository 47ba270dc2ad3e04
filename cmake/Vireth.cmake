# Helpers shared by every folder: one static library per folder, one GoogleTest executable per
# folder registered with CTest under the folder's label.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)

set(VIRETH_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)

# vireth_library(NAME <target> SOURCES ... [PUBLIC_INCLUDE <dir>...] [DEPS <target>...] [PRIVATE_DEPS ...])
function(vireth_library)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;PUBLIC_INCLUDE;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${ARG_NAME} STATIC ${ARG_SOURCES})
  target_compile_options(${ARG_NAME} PRIVATE ${VIRETH_WARNINGS})
  if(ARG_PUBLIC_INCLUDE)
    target_include_directories(${ARG_NAME} PUBLIC ${ARG_PUBLIC_INCLUDE})
  else()
    target_include_directories(${ARG_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS} Threads::Threads PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# vireth_tests(NAME <exe> LABEL <label> SOURCES ... [DEPS ...] [ENV VAR=value ...])
# Tests run with HOME and XDG folders inside the build tree, never the real home, and each test
# program has a temporary folder of its own (TEST_TMPDIR, which GoogleTest's TempDir() returns), so
# programs running side by side never write the same file.
function(vireth_tests)
  cmake_parse_arguments(ARG "" "NAME;LABEL;TIMEOUT" "SOURCES;DEPS;ENV" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_compile_options(${ARG_NAME} PRIVATE ${VIRETH_WARNINGS})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Fixture lookup for tests run directly rather than through ctest (testing/test_fixtures.h).
  target_include_directories(${ARG_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/testing)
  target_compile_definitions(${ARG_NAME} PRIVATE VIRETH_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VIRETH_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(home ${CMAKE_BINARY_DIR}/test-home/${ARG_NAME})
  file(MAKE_DIRECTORY ${home} ${home}/tmp)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME})
  set_tests_properties(${ARG_NAME} PROPERTIES
    LABELS ${ARG_LABEL}
    TIMEOUT ${ARG_TIMEOUT}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    ENVIRONMENT "HOME=${home};TEST_TMPDIR=${home}/tmp;XDG_DATA_HOME=${home}/data;XDG_CONFIG_HOME=${home}/config;XDG_CACHE_HOME=${home}/cache;XDG_RUNTIME_DIR=${home}/run;VIRETH_SOURCE_DIR=${CMAKE_SOURCE_DIR};VIRETH_BINARY_DIR=${CMAKE_BINARY_DIR};${ARG_ENV}")
endfunction()

# -DVIRETH_SANITIZE=ON builds everything with AddressSanitizer and UndefinedBehaviorSanitizer; any
# finding ends the test that meets it (`VIRETH_SANITIZE=1 make test` runs the tensor and engine
# tests this way, in their own build folder).
option(VIRETH_SANITIZE "build with -fsanitize=address,undefined" OFF)
if(VIRETH_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
endif()
