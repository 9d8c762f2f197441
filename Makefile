# Everything a developer or CI runs. Each target installs what it needs first (make deps).
#
#   make test    build, then run the unit tests in a sanitizer build and in the normal build
#   make run     build the demo, serve it on loopback and start the program on it (needs a display)
#   make bench   Release build of the benchmarks, and run them
#   make fuzz    libFuzzer runs of FUZZ_SECONDS seconds each: the URL parser, notification
#                requests, the local origin's answers, window patterns against fnmatch, command
#                calls, the zoom file, the remembered permission answers' file, the badge's
#                message, a download's notification and its actions, the kept text's file
#   make package the Debian package, in build-package/
#   make package-check  install it on this machine, start it from its desktop entry, remove it
#
# Extra CMake settings go in CMAKE_ARGS, e.g. make test CMAKE_ARGS=-DURL_APP=https://x.example/

SHELL := /bin/bash
.SHELLFLAGS := -euo pipefail -c

CMAKE_ARGS ?=
FUZZ_SECONDS ?= 60
JOBS ?= 2

BUILD_DIR := build
ASAN_DIR := build-asan
BENCH_DIR := build-bench
FUZZ_DIR := build-fuzz
PACKAGE_DIR := build-package
WPT_DIR ?= $(abspath ../shared/fixtures/wpt)
WPT_FILES := $(WPT_DIR)/urltestdata.json $(WPT_DIR)/toascii.json \
             $(WPT_DIR)/urlencoded-parser-data.json

CONFIGURE = cmake -S . -G Ninja -Wno-dev -DWPT_DIR=$(WPT_DIR) $(CMAKE_ARGS)
SOURCE_DIRS := url shell desktop tools tests bench fuzz
empty :=
space := $(empty) $(empty)

.PHONY: all deps build build-asan test run bench fuzz package package-check clean format tidy

all: build

deps:
	@tools/install-deps.sh

build: deps
	$(CONFIGURE) -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD_DIR) -j $(JOBS)

build-asan: deps
	$(CONFIGURE) -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON -DBUILD_BENCH=OFF
	cmake --build $(ASAN_DIR) -j $(JOBS)

# The sanitizer build's unit tests run first and the normal build's last, so that the run ends
# with CTest's summary; a failure in either fails the target, after both have run.
test: build build-asan
	@status=0; \
	echo "== unit tests under AddressSanitizer and UBSan ($(ASAN_DIR))"; \
	ctest --test-dir $(ASAN_DIR) -L unit --output-on-failure -j $(JOBS) || status=1; \
	echo "== all tests ($(BUILD_DIR))"; \
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) || status=1; \
	if ((status != 0)); then echo "make test: some tests failed (see above)" >&2; fi; \
	exit $$status

# The demo build of the program (URL_APP http://localhost:8467/?bd_client=desktop) on the demo
# server; the server stops when the program ends. Without a display there is nothing to show, so
# that is checked before anything is installed or built.
run:
	@if [[ -z "$${DISPLAY:-}" && -z "$${WAYLAND_DISPLAY:-}" ]]; then \
	  echo "make run: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are both unset)." >&2; \
	  echo "Run it from a desktop session, or under a virtual one: xvfb-run -a make run" >&2; \
	  exit 1; \
	fi
	@tools/install-deps.sh
	$(CONFIGURE) -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD_DIR) -j $(JOBS) --target brightdock-desktop-demo brightdock-demo-server
	demo/run.sh $(BUILD_DIR)/demo

bench: deps
	$(CONFIGURE) -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCH=ON
	cmake --build $(BENCH_DIR) -j $(JOBS) --target url_bench desktop_bench notification_bench
	$(BENCH_DIR)/bench/url_bench $(WPT_DIR)/urltestdata.json
	$(BENCH_DIR)/bench/desktop_bench
	$(BENCH_DIR)/bench/notifications/notification_bench
	cmake --build $(BENCH_DIR) -j $(JOBS) --target run_startup_bench

# Besides the URL parser: notification requests, the local origin's answers, window patterns
# compared with the C library's matcher, command calls, the zoom file, the remembered permission
# answers' file and its merge, the shell's decision on the badge's message, a download's
# notification, the kept text's file and its merge. A run starts from the inputs kept in
# fuzz/corpus/<name>/, copied into $(FUZZ_DIR)/corpora/<name>/ so that what it adds stays out of
# the sources. Every fuzzer runs
# even when one before it fails.
FUZZERS := notification_fuzzer local_origin_fuzzer window_pattern_fuzzer command_call_fuzzer \
           zoom_file_fuzzer remembered_answers_fuzzer badge_message_fuzzer download_notice_fuzzer \
           kept_text_fuzzer

fuzz: deps
	CC=clang CXX=clang++ $(CONFIGURE) -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DBUILD_FUZZER=ON -DBUILD_BENCH=OFF
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target url_fuzzer url_corpus_writer $(FUZZERS)
	$(FUZZ_DIR)/fuzz/url_corpus_writer $(FUZZ_DIR)/corpus $(WPT_FILES)
	mkdir -p $(FUZZ_DIR)/artifacts
	@status=0; \
	echo "== url_fuzzer"; \
	$(FUZZ_DIR)/fuzz/url_fuzzer -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	  -dict=fuzz/url.dict -artifact_prefix=$(FUZZ_DIR)/artifacts/ $(FUZZ_DIR)/corpus || status=1; \
	for fuzzer in $(FUZZERS); do \
	  echo "== $$fuzzer"; \
	  mkdir -p $(FUZZ_DIR)/corpora/$$fuzzer; \
	  cp fuzz/corpus/$$fuzzer/* $(FUZZ_DIR)/corpora/$$fuzzer/; \
	  $(FUZZ_DIR)/fuzz/$$fuzzer -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    -dict=fuzz/$$fuzzer.dict -artifact_prefix=$(FUZZ_DIR)/artifacts/$$fuzzer- \
	    $(FUZZ_DIR)/corpora/$$fuzzer || status=1; \
	done; \
	if ((status != 0)); then echo "make fuzz: a fuzzer failed (see above)" >&2; fi; \
	exit $$status

package: deps
	$(CONFIGURE) -B $(PACKAGE_DIR) -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCH=OFF
	cmake --build $(PACKAGE_DIR) -j $(JOBS) \
	  --target brightdock-desktop brightdock_packaging_files icon_lookup
	tests/packaging/check_package.sh $(PACKAGE_DIR) $(PACKAGE_DIR)/deb

package-check: package
	tests/packaging/check_installed_package.sh $(PACKAGE_DIR)/deb/*.deb \
	  $(PACKAGE_DIR)/tests/packaging/icon_lookup

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(BENCH_DIR) $(FUZZ_DIR) $(PACKAGE_DIR)

# Our own C++ sources, whichever of the source folders exist.
SOURCES = $(shell find $(wildcard $(SOURCE_DIRS)) -name '*.cpp' -o -name '*.hpp' 2>/dev/null)

format:
	clang-format -i $(SOURCES)

tidy: build
	run-clang-tidy -quiet -p $(BUILD_DIR) -j $(JOBS) \
	  '^$(CURDIR)/($(subst $(space),|,$(SOURCE_DIRS)))/'
