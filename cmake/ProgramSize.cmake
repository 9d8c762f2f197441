# The program's own code is glue around the engine: it runs once per start, and what it costs is
# the pages of it that stay resident in the program's process, not its speed. A Release build (the
# package's and the start-up benchmark's) compiles it for size and optimises it across its files
# when it is linked. The URL parser, whose speed is measured against GLib's, keeps the build
# type's own level; the development build (RelWithDebInfo) and the sanitizer builds are as they
# were.
include(CheckIPOSupported)
check_ipo_supported(RESULT BRIGHTDOCK_LINK_TIME_OPTIMIZATION LANGUAGES CXX)

function(brightdock_build_for_size target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-Os>)
  if(BRIGHTDOCK_LINK_TIME_OPTIMIZATION AND NOT SANITIZE AND NOT BUILD_FUZZER)
    set_property(TARGET ${target} PROPERTY INTERPROCEDURAL_OPTIMIZATION_RELEASE ON)
  endif()
endfunction()
