# The two commands a newcomer needs: `make run` plays the show, `make test` runs the tests.
JOBS ?= $(shell nproc)
BUILD ?= build

.PHONY: all bootstrap configure build run test test-asan test-tsan bench package fuzz render clean web serve-web test-web windows test-windows windows-package

all: build

# The packages the goals asked for need (scripts/bootstrap.sh); `make bootstrap`: all of them.
bootstrap:
	@bash scripts/bootstrap.sh $(or $(MAKECMDGOALS),build)

# The default preset's settings in $(BUILD) (build/, the preset's own folder, unless told).
configure: bootstrap
	@cmake --preset default -B $(BUILD) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# `make run` hands the run over to the show: its messages and its status are the run's, and make
# adds no line of its own. The show runs in an ignored recipe line, which make reports nothing
# of under --silent; the shell waits out a stop signal (the show has its own handlers) and keeps
# the show's status. A stop by a signal then stops make by the same signal: the line stays a
# second, so that make's handler finds it still running (GNU make 4.3 fails on a job that ends
# as the signal comes). Any other failure of the show is make's failure, with make's line.
ifeq ($(MAKECMDGOALS),run)
MAKEFLAGS += --silent
endif
run: build
	-trap : INT TERM HUP QUIT; $(BUILD)/intro --data $(BUILD)/data; status=$$?; echo $$status >$(BUILD)/.run-status; \
	if [ $$status -gt 128 ] && [ $$status -lt 160 ]; then rm -f $(BUILD)/.run-status; kill -s $$((status - 128)) $$PPID; sleep 1 & wait; fi
	status=$$(cat $(BUILD)/.run-status); rm -f $(BUILD)/.run-status; exit $$status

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

# The Debian package, velk-intro_<version>_<arch>.deb in the build folder.
package: build
	cd $(BUILD) && cpack -G DEB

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

# The show in a web page: build-web/site/ holds static files that any web server can serve.
# The web preset's folder.
WEB_BUILD := build-web
web: configure
	@cmake --build $(BUILD) -j $(JOBS) --target data intro-render page_keys
	bash scripts/build_web.sh $(BUILD) $(JOBS)

serve-web: web
	cd $(WEB_BUILD)/site && /usr/bin/python3 -m http.server 8000 --bind 127.0.0.1

# The page in headless Chromium against intro-render's frames and sound.
test-web: web
	/usr/bin/python3 tests/web/test_page.py $(BUILD) $(WEB_BUILD)

# The Windows programs, cross-built: build-windows/intro.exe (velk-intro.exe in the zip),
# intro-render.exe, make-assets.exe and the tests. The first run builds SDL2, libpng and libxmp for Windows
# from Debian's sources into a prefix under ~/.cache/velk-intro-win (a few minutes, once).
WINDOWS_BUILD := build-windows
windows: bootstrap
	@prefix=$$(JOBS=$(JOBS) bash scripts/windows_prefix.sh) && \
	  cmake --preset windows -DINTRO_WINDOWS_PREFIX="$$prefix" >/dev/null
	@cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# The Windows zip and installer, build-windows/velk-intro-<version>-win64.zip and
# velk-intro-<version>-win64-setup.exe (packaging/windows/package.sh).
# The installer's "MP4 export" part: ffmpeg.exe with x264, built once from Debian's sources
# beside the libraries' prefix (scripts/windows_ffmpeg.sh).
# Its folder is asked for in a command of its own, so that a failed build stops the goal.
WINDOWS_FFMPEG = JOBS=$(JOBS) bash scripts/windows_ffmpeg.sh "$$(bash scripts/windows_prefix.sh)"
windows-package: windows
	@ffmpeg=$$($(WINDOWS_FFMPEG)) && bash packaging/windows/package.sh $(WINDOWS_BUILD) . "$$ffmpeg"

# The Windows build's unit tests under wine64, then its programs against the Linux build's
# (tests/windows/run.sh): the same bytes, and the fault cases; the window under Wine and Xvfb
# (tests/windows/window.sh); the installer's silent install and uninstall (tests/windows/installer.sh).
test-windows: windows-package build
	cd $(WINDOWS_BUILD) && ctest --output-on-failure -j $(JOBS)
	ffmpeg=$$($(WINDOWS_FFMPEG)) && FFMPEG_DIR="$$ffmpeg" bash tests/windows/run.sh $(BUILD) $(WINDOWS_BUILD)
	bash tests/windows/window.sh $(BUILD) $(WINDOWS_BUILD) .
	bash tests/windows/installer.sh "$$(ls -t $(WINDOWS_BUILD)/velk-intro-*-win64-setup.exe | head -n 1)" $(WINDOWS_BUILD) --with-mp4

clean:
	rm -rf build build-asan build-tsan build-fuzz build-web build-windows
