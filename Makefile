# Everything a fresh Debian machine needs: `make run` and `make test`.
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test test-again test-scaled run bench clean

all: build

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS) > /dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

# The end-to-end and X11 tests again (REPEAT more runs each, stopping at a failure): one
# that passes by luck fails here, before it lands. Run after `test`, on the same build.
REPEAT ?= 1
test-again:
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300 -L 'e2e|x11' --repeat until-fail:$(REPEAT)

# The widget tests again on a desktop scaled to 125 % (QT_FONT_DPI=120: Qt draws at a device
# pixel ratio of 1.25), offscreen and on the Xorg dummy server: a test that holds only at
# 100 %, or by a pixel, fails here. Run after `test`, on the same build. (The programs on
# the X server carry the one label x11-widgets: -L takes a pattern, and a discovered test
# takes one label only.)
test-scaled:
	@cd $(BUILD) && QT_FONT_DPI=120 ctest --output-on-failure -j $(JOBS) --timeout 300 -L widgets

run: build
	@bash scripts/run $(BUILD)

bench: build
	@bash scripts/bench $(BUILD)

clean:
	rm -rf $(BUILD)
