#!/usr/bin/env bash
# Builds two builds with AddressSanitizer in build-asan/ and runs the C++ and
# Python tests against them.  Usage: tools/asan_test.sh [pytest args...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build-asan"
"$root/.venv/bin/cmake" -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_MAKE_PROGRAM="$root/.venv/bin/ninja" -DPython_EXECUTABLE="$root/.venv/bin/python" \
    -DZOLVO_ASAN=ON -DZOLVO_BENCH=OFF "-DZOLVO_ONLY_BUILDS=bigint_deg2;int64_wide_any" >/dev/null
"$root/.venv/bin/cmake" --build "$out" -j "$(nproc)"
(cd "$out" && "$root/.venv/bin/ctest" --output-on-failure -j "$(nproc)")
# The interpreter is not built with the sanitizer: preload its runtime, and
# the C++ runtime so that the sanitizer finds the real exception functions.
# Under the preloaded runtime dlopen() no longer sees the module's run path,
# hence the library path.
export LD_PRELOAD="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libstdc++.so)"
export LD_LIBRARY_PATH="$out/dist" PYTHONPATH="$out/dist" ZOLVO_TEST_DIST="$out/dist"
export ASAN_OPTIONS=detect_leaks=0 ZOLVO_TEST_ONLY_BUILDS=bigint_deg2,int64_wide_any
"$root/.venv/bin/python" -m pytest -q -p no:cacheprovider "$root/tests" -k "not loader" "$@"
