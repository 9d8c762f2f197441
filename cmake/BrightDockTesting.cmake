# brightdock_add_gtest(<name>
#   SOURCES <file>...
#   [LIBRARIES <target>...]
#   [DEFINITIONS <definition>...]
#   [LABELS <label>...])
#
# A GoogleTest executable of our own, with warnings on, linked to gtest_main, and each of its
# tests registered with CTest under "<name>." plus the test's name. Every test gets the label
# "unit" unless LABELS says otherwise.
function(brightdock_add_gtest name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES;DEFINITIONS;LABELS")
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "brightdock_add_gtest(${name}): SOURCES is required")
  endif()
  if(NOT arg_LABELS)
    set(arg_LABELS unit)
  endif()

  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} GTest::gtest GTest::gmock GTest::gtest_main
    brightdock_warnings)
  target_compile_definitions(${name} PRIVATE ${arg_DEFINITIONS})

  set(properties LABELS "${arg_LABELS}")
  if(BRIGHTDOCK_TEST_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${BRIGHTDOCK_TEST_ENVIRONMENT}")
  endif()
  # Listing the tests when CTest runs, not at build time, keeps a build that cannot run its
  # binaries (cross or broken environment) from failing for that reason alone.
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ${properties})
endfunction()
