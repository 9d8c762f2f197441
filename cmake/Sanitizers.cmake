# AddressSanitizer and UndefinedBehaviorSanitizer for every object of the build. They are set
# for the whole build rather than per target on purpose: ASan's container annotations and its
# checks of globals only hold when every translation unit is instrumented alike.
# The fuzzer build uses them too; the fuzzer's own coverage flags are added in fuzz/.
if(SANITIZE OR BUILD_FUZZER)
  set(BRIGHTDOCK_SANITIZER_FLAGS
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_compile_options(${BRIGHTDOCK_SANITIZER_FLAGS})
  add_link_options(${BRIGHTDOCK_SANITIZER_FLAGS})
  # Stack traces for UBSan reports; -fno-sanitize-recover already stops at the first one.
  set(BRIGHTDOCK_TEST_ENVIRONMENT "UBSAN_OPTIONS=print_stacktrace=1")
else()
  set(BRIGHTDOCK_TEST_ENVIRONMENT "")
endif()
