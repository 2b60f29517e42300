# make demo   - set up everything needed, build, and run the example
# make test   - set up everything needed, build, and run all tests
# make build  - build only (the six modules and core libraries in build/dist)
SHELL := /bin/bash
ROOT := $(abspath .)
VENV := $(ROOT)/.venv
PY := $(VENV)/bin/python
BUILD := $(ROOT)/build
DIST := $(BUILD)/dist
JOBS ?= $(shell nproc)
DEB_PACKAGES := g++ make libboost-dev libgtest-dev
CMAKE_ARGS ?=
# Compiler warnings are errors in every build made through this file (and so
# in CI); WERROR=OFF for a quick local experiment.
WERROR ?= ON

.PHONY: all setup system-deps venv configure build test test-core test-python demo bench clean

all: build

system-deps:
	@if ! dpkg -s $(DEB_PACKAGES) >/dev/null 2>&1; then \
	  echo "installing Debian packages: $(DEB_PACKAGES)"; \
	  export DEBIAN_FRONTEND=noninteractive; \
	  apt-get update -qq && apt-get install -y -qq $(DEB_PACKAGES); \
	fi

$(VENV)/.installed: requirements-dev.txt tools/find_python.sh
	@$(MAKE) --no-print-directory system-deps
	@if [ ! -x $(PY) ] || ! $(PY) -c 'import sys; sys.exit(sys.version_info < (3, 12))'; then \
	  rm -rf $(VENV); \
	  $$(tools/find_python.sh) -m venv $(VENV); \
	fi
	$(PY) -m pip install -q --disable-pip-version-check -r requirements-dev.txt
	@touch $@

venv: $(VENV)/.installed

setup: system-deps venv

$(BUILD)/build.ninja: $(VENV)/.installed CMakeLists.txt
	$(VENV)/bin/cmake -S $(ROOT) -B $(BUILD) -G Ninja \
	  -DCMAKE_MAKE_PROGRAM=$(VENV)/bin/ninja -DPython_EXECUTABLE=$(PY) \
	  -DZOLVO_WERROR=$(WERROR) $(CMAKE_ARGS)

configure: setup $(BUILD)/build.ninja

build: configure
	$(VENV)/bin/cmake --build $(BUILD) -j $(JOBS)

test-core: build
	cd $(BUILD) && $(VENV)/bin/ctest --output-on-failure -j $(JOBS)

test-python: build
	PYTHONPATH=$(DIST) ZOLVO_TEST_DIST=$(DIST) $(PY) -m pytest -q tests

test: test-core test-python

demo: build
	PYTHONPATH=$(DIST) $(PY) examples/demo.py

bench: build
	PYTHONPATH=$(DIST) $(PY) bench/run_all.py

clean:
	rm -rf $(BUILD)
