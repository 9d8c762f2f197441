# The hardening Debian builds its own packages with: checked libc calls where the compiler knows
# the buffer sizes, stack protector, and relocations made read-only before the program runs.
# Left out of the sanitizer builds, whose instrumentation does these checks its own way.
if(NOT SANITIZE AND NOT BUILD_FUZZER)
  add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo>:_FORTIFY_SOURCE=2>)
  add_compile_options(-fstack-protector-strong)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
