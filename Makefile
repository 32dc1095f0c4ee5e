# The two commands a newcomer needs: `make run` plays the show, `make test` runs the tests.
JOBS ?= $(shell nproc)
BUILD ?= build

.PHONY: all bootstrap configure build run test test-asan test-tsan bench fuzz render clean

all: build

bootstrap:
	@bash scripts/bootstrap.sh

configure: bootstrap
	@cmake --preset default >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	cd $(BUILD)/data && ../intro

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: bootstrap
	@cmake --preset asan >/dev/null
	@cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS) -LE tsan

test-tsan: bootstrap
	@cmake --preset tsan >/dev/null
	@cmake --build build-tsan -j $(JOBS) --target intro
	bash tests/tsan/run.sh build-tsan

bench: build
	$(BUILD)/show_bench

FUZZ_SECONDS ?= 60
fuzz: bootstrap
	@cmake --preset fuzz >/dev/null
	@cmake --build build-fuzz -j $(JOBS)
	bash fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

# The show as a video: `make render`, or e.g. `make render RENDER_OUT=part.mp4 RENDER_ARGS="--to 30"`.
RENDER_OUT ?= show.mp4
RENDER_ARGS ?=
render: build
	$(BUILD)/intro-render --data $(BUILD)/data --out $(RENDER_OUT) $(RENDER_ARGS)

clean:
	rm -rf build build-asan build-tsan build-fuzz
