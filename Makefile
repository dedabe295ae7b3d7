# SPDX-License-Identifier: Apache-2.0
# The front door. The build itself is CMake's: see CMakePresets.json.

JOBS ?= $(shell nproc)
SOAK_SECONDS ?= 120
FUZZ_SECONDS ?= 60
SOURCES = $(shell find platform src tests examples bench -name '*.h' -o -name '*.cpp' 2>/dev/null)

.PHONY: build demo bench test soak fuzz check test-package format packages clean
.NOTPARALLEL:

build: build-release
	@ln -sf build/release/compile_commands.json .

demo: configure-release
	@cmake --build --preset release -j $(JOBS) --target examples/all
	@scripts/demo build/release/examples

# What is measured again at four times the tables' configured size.
BENCH_AT_8M ?= stores
BENCH_COMMIT = $(shell git describe --always --dirty 2>/dev/null || echo unknown)

bench: configure-release
	@cmake --build --preset release -j $(JOBS) --target mld-bench
	@build/release/bench/mld-bench --commit "$(BENCH_COMMIT)"
	@build/release/bench/mld-bench --commit "$(BENCH_COMMIT)" --sources 8192000 $(BENCH_AT_8M)

test: build
	ctest --preset release -j $(JOBS)

soak: configure-release
	@cmake --build --preset release -j $(JOBS) --target soak
	build/release/soak $(SOAK_SECONDS)

fuzz: build-fuzz
	@JOBS=$(JOBS) scripts/fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

check: build-sanitize
	@clang-format-19 --dry-run --Werror $(SOURCES)
	JOBS=$(JOBS) scripts/tidy
	ctest --preset sanitize -j $(JOBS)

test-package: build
	@scripts/test-package build/release

format: packages
	@clang-format-19 -i $(SOURCES)

packages:
	@scripts/install-packages

clean:
	rm -rf build compile_commands.json

configure-%: packages
	@cmake --preset $* --log-level=WARNING >/dev/null

build-%: configure-%
	@cmake --build --preset $* -j $(JOBS)
