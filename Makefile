# make demo           builds both libraries and runs the example host against a simulated device
# make test           checks format and lint and runs every test on every build
# make test-PRESET    tests one build: release, win32, asan, tsan or fuzz
# make bench          measures what live streams cost
# make format         formats the sources

MAKEFLAGS += --no-print-directory
PRESETS := release win32 asan tsan fuzz
JOBS := $(shell nproc)
SOURCES = $(shell find * -path build -prune -o \( -name '*.h' -o -name '*.cpp' \) -print)

.PHONY: demo bench test test-native lint check-format format packages \
  $(PRESETS:%=configure-%) $(PRESETS:%=test-%)

demo: configure-release configure-win32
	cmake --build --preset win32 --target karu
	cmake --build --preset release --target karu_demo
	tools/isolated build/release/karu_demo

bench: configure-release
	cmake --build --preset release --target karu_bench
	tools/isolated build/release/karu_bench

# Three lanes run side by side. Tests mostly sleep, so the lanes share the processors by priority:
# the emulated machines, which are slow enough as it is, come first, and lint gets what is left.
test: check-format
	@$(MAKE) --jobs --keep-going --output-sync=target test-win32 test-native lint
	@echo "All checks passed."

test-native:
	@nice -n 5 $(MAKE) test-release
	@nice -n 5 $(MAKE) test-asan
	@nice -n 5 $(MAKE) test-tsan
	@nice -n 5 $(MAKE) test-fuzz

# The sanitizers cannot start where the kernel randomises more address bits than they know of.
test-asan test-tsan test-fuzz: LAUNCHER := setarch --addr-no-randomize

$(PRESETS:%=test-%): test-%: configure-%
	cmake --build --preset $* --parallel $(JOBS) -- --quiet
	$(LAUNCHER) ctest --preset $*

$(PRESETS:%=configure-%): configure-%: packages
	cmake --preset $* >/dev/null

lint: packages
	nice -n 19 tools/lint

check-format: packages
	@clang-format --dry-run --Werror $(SOURCES)

format: packages
	@clang-format -i $(SOURCES)

packages:
	@tools/install-packages
