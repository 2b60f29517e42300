#!/usr/bin/env bash
# Prints the path of a CPython 3.12 or newer, installing Debian's python3.13
# when the machine has none.  3.11 cannot load modules built for the 3.12
# stable interface, so it is never used.
set -euo pipefail

usable() {
    "$1" -c 'import sys, venv; sys.exit(0 if sys.version_info >= (3, 12) else 1)' >/dev/null 2>&1
}

candidates=()
if command -v pyenv >/dev/null 2>&1 || [ -d "${PYENV_ROOT:-$HOME/.pyenv}/versions" ]; then
    root="${PYENV_ROOT:-$HOME/.pyenv}"
    for v in "$root"/versions/3.12* "$root"/versions/3.13* "$root"/versions/3.14*; do
        [ -x "$v/bin/python3" ] && candidates+=("$v/bin/python3")
    done
fi
for name in python3.12 python3.13 python3.14 /usr/bin/python3.13 /usr/bin/python3.12; do
    path=$(command -v "$name" 2>/dev/null || true)
    [ -n "$path" ] && candidates+=("$path")
done

for c in "${candidates[@]}"; do
    if usable "$c" && "$c" -c 'import sysconfig,os,sys; sys.exit(0 if os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h")) else 1)'; then
        echo "$c"
        exit 0
    fi
done

echo "no Python 3.12 or newer found: installing Debian's python3.13" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq >&2
apt-get install -y -qq python3.13 python3.13-venv python3.13-dev >&2
echo /usr/bin/python3.13
