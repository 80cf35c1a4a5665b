# Nuvra Zavive: `make run` starts the reader, `make test` runs every test.
BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G Ninja

.PHONY: all deps configure build run test test-asan test-tsan bench fuzz clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The device the reader is installed on and runs from: $NUVRA_DEVICE_ROOT, else the per-user one.
DEVICE_ROOT = $(or $(NUVRA_DEVICE_ROOT),$(or $(XDG_DATA_HOME),$(HOME)/.local/share)/nuvra-zavive/device)

# Without a display the reader cannot open its window: `make run` says so, and how to run it under
# xvfb-run, and ends non-zero before it installs or builds anything. Then it builds only what the
# reader needs (the `reader` target: no test program, no benchmark), installs the package into the
# device (only when the build is newer than what is installed) and starts the installed reader in a
# window.
run:
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY$$NUVRA_HEADLESS" ]; then \
	  echo "make run: the reader opens a window and needs a display, but neither DISPLAY nor WAYLAND_DISPLAY is set." >&2; \
	  echo "Without a display, run it under a virtual X server:  xvfb-run -a make run" >&2; \
	  exit 1; \
	fi
	@$(MAKE) --no-print-directory configure
	cmake --build $(BUILD) -j $(JOBS) --target reader
	$(BUILD)/tools/PackageInstaller install --if-newer
	"$(DEVICE_ROOT)/Program Files/Nuvra/Veltrano.exe"

test: build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

$(ASAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DNZ_SANITIZE=ON

test-asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_BUILD) -j $(JOBS) --output-on-failure

$(TSAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(TSAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNZ_TSAN=ON

# Every test under ThreadSanitizer; a report fails its test. Only uninstrumented third-party code
# is suppressed (tsan.supp).
test-tsan: deps $(TSAN_BUILD)/build.ninja
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	TSAN_OPTIONS="suppressions=$(CURDIR)/tsan.supp second_deadlock_stack=1 history_size=4" \
	  ctest --test-dir $(TSAN_BUILD) -j $(JOBS) --output-on-failure

bench: build
	@for b in $(BUILD)/bench/*; do [ -x "$$b" ] && [ -f "$$b" ] && "$$b"; done

# Builds the reader fuzz targets with clang and runs each for FUZZ_SECONDS from its seed corpus;
# what they learn stays in $(FUZZ_BUILD)/corpus, crashes land in $(FUZZ_BUILD).
FUZZ_TARGETS := feed:FeedReaderFuzz opml:OpmlReaderFuzz sync:SyncReaderFuzz

fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DNZ_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(foreach t,$(FUZZ_TARGETS),$(word 2,$(subst :, ,$(t))))
	@set -e; for t in $(FUZZ_TARGETS); do \
	  name=$${t%%:*}; prog=$${t##*:}; \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$name; \
	  echo "== $$prog for $(FUZZ_SECONDS) s"; \
	  (cd $(FUZZ_BUILD) && ./fuzz/$$prog -max_total_time=$(FUZZ_SECONDS) -dict=$(CURDIR)/fuzz/xml.dict \
	    -rss_limit_mb=2048 -print_final_stats=1 corpus/$$name $(CURDIR)/fuzz/corpus/$$name); \
	done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
