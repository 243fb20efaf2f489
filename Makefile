# Front door: `make run` starts Tessarin, `make test` builds and runs every test.
# Each target installs the packages it needs first (scripts/install-deps SET): building and
# running needs only the `run` set; tests, benchmarks and fuzzing add their own tools.
# `make install` (PREFIX, DESTDIR) and `make package` (a .deb) build the released version.

JOBS        ?= $(shell nproc)
RELEASE_DIR ?= build/release
TEST_DIR    ?= build/test
TSAN_DIR    ?= build/tsan
BENCH_DIR   ?= build/bench
FUZZ_DIR    ?= build/fuzz
DIST_DIR    ?= build/dist
PREFIX      ?= /usr/local
CMAKE_FLAGS ?=
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_BASEDIR := $(CURDIR)
# Every C++ source of the project, for the format targets (not the web tests' npm packages).
SOURCES     := find src tests bench fuzz -name node_modules -prune -o \( -name '*.cpp' -o -name '*.h' \) -print

.PHONY: all deps deps-run run-needs-display deps-test deps-bench deps-fuzz build run test test-kde test-build format-check \
	tsan tsan-build bench soak fuzz dist-build install package format clean screenshots

all: build

deps:
	@scripts/install-deps
deps-run:
	@scripts/install-deps run
deps-test:
	@scripts/install-deps test
deps-bench:
	@scripts/install-deps bench
deps-fuzz:
	@scripts/install-deps fuzz

# The desktop comes first: without one, nothing is installed or built.
run-needs-display:
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "Tessarin needs a desktop session (no DISPLAY is set)."; \
	  echo "  On a machine without one, run it in a virtual desktop:"; \
	  echo "    scripts/install-deps session && scripts/headless-session make run"; \
	  echo "  or share files with a phone without any desktop:"; \
	  echo "    make build && $(RELEASE_DIR)/tessarin share FILE"; \
	  exit 1; \
	fi

$(RELEASE_DIR)/build.ninja: | deps-run
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSARIN_TESTS=OFF $(CMAKE_FLAGS)

build: deps-run $(RELEASE_DIR)/build.ninja
	cmake --build $(RELEASE_DIR) -j $(JOBS)

run: run-needs-display
	@$(MAKE) --no-print-directory build
	$(RELEASE_DIR)/tessarin

# Debug build with AddressSanitizer and UBSan, warnings as errors.
$(TEST_DIR)/build.ninja: | deps-test
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" \
	  -DTESSARIN_SANITIZE=ON -DTESSARIN_WERROR=ON $(CMAKE_FLAGS)

test-build: deps-test $(TEST_DIR)/build.ninja
	cmake --build $(TEST_DIR) -j $(JOBS)

# The ThreadSanitizer tests come first, so that the suite's summary is the last thing shown.
test: format-check test-build tsan-build
	$(TSAN_CTEST)
	cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS) -LE kde $(CTEST_FLAGS)

# The desktop tests inside KDE Plasma's own session (KWin, its portal and KWallet), which
# installs a lot more: kept out of `make test`.
test-kde: test-build
	@scripts/install-deps kde
	cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS) -L kde $(CTEST_FLAGS)

# Both windows under the light defaults, KDE's Breeze Dark and GNOME's Adwaita-dark, for a
# person to look at: into $(SCREENSHOTS_DIR) (`make test` takes them too, into its artifacts).
SCREENSHOTS_DIR ?= build/screenshots
screenshots: deps-test $(TEST_DIR)/build.ninja
	cmake --build $(TEST_DIR) -j $(JOBS) --target desktop_settings
	mkdir -p $(SCREENSHOTS_DIR)
	cd $(TEST_DIR) && TESSARIN_SCREENSHOTS_DIR=$(abspath $(SCREENSHOTS_DIR)) \
	  GTEST_FILTER='ThemeScreenshots.*' ctest --output-on-failure -R '^desktop_settings$$'
	@echo "Screenshots: $(SCREENSHOTS_DIR)"

# Every source as .clang-format lays it out; `make format` mends what this finds.
format-check: deps-test
	$(SOURCES) | xargs clang-format --dry-run -Werror

# The tests of the code that shares data between threads (the transfer server's thread, the
# services' pipe readers) under ThreadSanitizer: a Debug build of its own, part of `make test`.
TSAN_TESTS ?= unit_server unit_controller unit_router unit_session unit_services unit_paste
TSAN_CTEST = cd $(TSAN_DIR) && ctest --output-on-failure -j $(JOBS) \
	  -R '^($(shell echo $(TSAN_TESTS) | tr ' ' '|'))$$'
$(TSAN_DIR)/build.ninja: | deps-test
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
	  -DTESSARIN_TSAN=ON -DTESSARIN_WERROR=ON $(CMAKE_FLAGS)

tsan-build: deps-test $(TSAN_DIR)/build.ninja
	cmake --build $(TSAN_DIR) -j $(JOBS) --target $(TSAN_TESTS)

tsan: tsan-build
	$(TSAN_CTEST) $(CTEST_FLAGS)

$(BENCH_DIR)/build.ninja: | deps-bench
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSARIN_TESTS=OFF -DTESSARIN_BENCH=ON $(CMAKE_FLAGS)

bench: deps-bench $(BENCH_DIR)/build.ninja
	cmake --build $(BENCH_DIR) -j $(JOBS)
	@for b in $(BENCH_DIR)/bench/bench_*; do if [ -f "$$b" ] && [ -x "$$b" ]; then echo "== $$b"; "$$b" || exit 1; fi; done
	@for s in bench/*.sh; do [ -f "$$s" ] && { echo "== $$s"; BENCH_DIR=$(BENCH_DIR) bash "$$s" || exit 1; }; done; true

# Kills a process saving history and snippets 1,000 times and opens everything after each
# kill; reports unreadable files and lost records (both must be 0). A few minutes.
soak: deps-bench $(BENCH_DIR)/build.ninja
	cmake --build $(BENCH_DIR) -j $(JOBS) --target soak_storage
	$(BENCH_DIR)/bench/soak_storage $(SOAK_KILLS)

$(FUZZ_DIR)/build.ninja: | deps-fuzz
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTESSARIN_TESTS=OFF -DTESSARIN_FUZZ=ON $(CMAKE_FLAGS)

# Builds the libFuzzer targets; run one with its options (dictionary, input size) with e.g.
# fuzz/run property_list -max_total_time=300
fuzz: deps-fuzz $(FUZZ_DIR)/build.ninja
	cmake --build $(FUZZ_DIR) -j $(JOBS)

# Release build that shows the project's version instead of "dev"; installed files and the
# package come from it.
$(DIST_DIR)/build.ninja: | deps-run
	cmake -S . -B $(DIST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSARIN_TESTS=OFF \
	  -DTESSARIN_PACKAGE=ON $(CMAKE_FLAGS)

dist-build: deps-run $(DIST_DIR)/build.ninja
	cmake --build $(DIST_DIR) -j $(JOBS)

# e.g. `sudo make install`, `make install PREFIX=$$HOME/.local`, `make install DESTDIR=/tmp/stage`
install: dist-build
	DESTDIR="$(DESTDIR)" cmake --install $(DIST_DIR) --prefix "$(PREFIX)"

# Writes $(DIST_DIR)/tessarin_VERSION_ARCH.deb
package: dist-build
	cd $(DIST_DIR) && cpack -G DEB

format:
	$(SOURCES) | xargs clang-format -i

clean:
	rm -rf build
