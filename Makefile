# make demo    - set up everything needed, build the modules, and run the example
# make test    - set up everything needed, build, and run all tests
# make build   - build only (modules, core libraries, tests and benchmarks)
# make modules - build only the modules and their core libraries (build/dist)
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

.PHONY: all setup system-deps venv configure build modules test test-core test-python test-sanitize \
        test-install demo bench clean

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

# The module _nb_<tag> and core library zolvo_core_<tag> of every configured
# build (all six unless ZOLVO_ONLY_BUILDS picked some): what Python imports,
# without the test suites and benchmarks that make up most of `make build`.
# The targets are read from the build files, so a build folder configured
# for a few builds asks for those only.
modules: configure
	targets=$$($(VENV)/bin/ninja -C $(BUILD) -t targets all | \
	  sed -n -E 's/^((_nb|zolvo_core)_[a-z0-9_]+): phony$$/\1/p' | grep -v '^zolvo_core_obj_'); \
	$(VENV)/bin/cmake --build $(BUILD) -j $(JOBS) --target $$targets

test-core: build
	cd $(BUILD) && $(VENV)/bin/ctest --output-on-failure -j $(JOBS)

test-python: build
	PYTHONPATH=$(DIST) ZOLVO_TEST_DIST=$(DIST) $(PY) -m pytest -q tests

test: test-core test-python

# The two fully tested builds (SANITIZE_BUILDS, a space-separated list of
# tags) with AddressSanitizer and UndefinedBehaviorSanitizer in their own
# folder, both test suites; a report aborts the process and fails the run.
# CI runs the 64-bit any-degree build alone, to keep within its time.
# Line tables only (-g1): the reports still name files and lines, at a
# fraction of the compile time of full debug information.
# Warnings are not errors here: the instrumented code draws false
# uninitialised-use warnings from Boost, and `make test` checks warnings.
# The interpreter is not instrumented: its process preloads the sanitizer
# runtime and the C++ runtime (so that the sanitizer finds the real exception
# functions); under the preloaded runtime dlopen() no longer sees the
# module's run path, hence the library path.  The loader tests and the
# check against the real Gurobi library start their own interpreters with
# controlled environments and stay out.
SANITIZE_BUILD ?= $(ROOT)/build-sanitize
SANITIZE_BUILDS ?= bigint_deg2 int64_wide_any
empty :=
space := $(empty) $(empty)
comma := ,
SANITIZE_PRELOAD = $(shell g++ -print-file-name=libasan.so) $(shell g++ -print-file-name=libstdc++.so)
test-sanitize: venv
	$(VENV)/bin/cmake -S $(ROOT) -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" -DCMAKE_MAKE_PROGRAM=$(VENV)/bin/ninja \
	  -DPython_EXECUTABLE=$(PY) -DZOLVO_SANITIZE=ON -DZOLVO_BENCH=OFF -DZOLVO_WERROR=OFF \
	  "-DZOLVO_ONLY_BUILDS=$(subst $(space),;,$(strip $(SANITIZE_BUILDS)))"
	$(VENV)/bin/cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  $(VENV)/bin/ctest --output-on-failure -j $(JOBS)
	LD_PRELOAD="$(SANITIZE_PRELOAD)" LD_LIBRARY_PATH=$(SANITIZE_BUILD)/dist \
	  PYTHONPATH=$(SANITIZE_BUILD)/dist ZOLVO_TEST_DIST=$(SANITIZE_BUILD)/dist \
	  ZOLVO_TEST_ONLY_BUILDS=$(subst $(space),$(comma),$(strip $(SANITIZE_BUILDS))) \
	  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  $(PY) -m pytest -q -p no:cacheprovider tests -k "not loader and not gurobi_real"

# Builds a wheel of one build with pip, installs it into a new virtual
# environment outside the checkout and imports it there (tests/test_install.py).
test-install: venv
	ZOLVO_TEST_INSTALL=1 $(PY) -m pytest -q -p no:cacheprovider tests/test_install.py

demo: modules
	PYTHONPATH=$(DIST) $(PY) examples/demo.py

bench: build
	PYTHONPATH=$(DIST) $(PY) bench/run_all.py

clean:
	rm -rf $(BUILD)
