# Warnings for our own targets only: link brightdock_warnings PRIVATE to each of them, so that
# third-party headers and targets keep their own settings.
add_library(brightdock_warnings INTERFACE)
target_compile_options(brightdock_warnings INTERFACE -Wall -Wextra)
if(WARNINGS_AS_ERRORS)
  target_compile_options(brightdock_warnings INTERFACE -Werror)
endif()
