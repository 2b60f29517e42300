"""The lazy loader of the core library, observed from outside.

Each case runs a fresh interpreter on a copy of a build module placed in a
temporary folder, with a chosen set of core libraries around it, and looks at
what the process printed, which core file it mapped, and how it ended: the
three fatal loader messages are exact, and each ends the process by abort.

The libraries placed around the module:
- the partial core (build/fixtures/partial_core.so): only zolvo_new_var, so
  `var("x")` works and `str(var("x"))` aborts for want of zolvo_var_str;
- a decoy, a different complete-looking core library of the build: when the
  loader opens it instead of the expected file, the mapped path shows it.
"""
import importlib.util
import json
import os
import pathlib
import shutil
import signal
import subprocess
import sys

import pytest

from conftest import ALL_BUILDS, load

FALLBACK_DIR = pathlib.Path("/usr/lib/zolvo")

# Runs the steps named on the command line against the module and prints one
# line per step, flushed, so a later abort does not swallow earlier output.
SCRIPT = r"""
import importlib, json, sys
m = importlib.import_module(sys.argv[1])
print("imported", flush=True)
for step in sys.argv[2:]:
    if step == "var":
        print("var", m.var("x").index, flush=True)
    elif step == "str":
        print("str", str(m.var("y")), flush=True)
    elif step == "maps":
        paths = sorted({line.split()[-1] for line in open("/proc/self/maps")
                        if line.split()[-1].endswith(".so")
                        and "/zolvo_" in line.split()[-1]})
        print("maps", json.dumps(paths), flush=True)
    elif step == "classes":
        print("classes", sum(isinstance(v, type) for v in vars(m).values()), flush=True)
"""


def module_file(tag):
    found = importlib.util.find_spec("_nb_" + tag)
    assert found is not None and found.origin, f"module _nb_{tag} not found on sys.path"
    return pathlib.Path(found.origin)


def fixtures_dir(tag):
    return module_file(tag).parent.parent / "fixtures"


def partial_core(tag):
    path = fixtures_dir(tag) / "partial_core.so"
    if not path.exists():
        pytest.skip("partial core fixture not built")
    return path


def decoy_core(tag):
    """A loadable core library of the build that is not the partial one."""
    for path in (fixtures_dir(tag) / f"fake_{tag}" / f"zolvo_{tag}.so",
                 module_file(tag).parent / f"zolvo_{tag}.so"):
        if path.exists():
            return path
    pytest.skip("no second core library of this build to use as decoy")


def lib_name(tag):
    return f"zolvo_{tag}.so"


def needs_var(tag):
    if not hasattr(load(tag), "var"):
        pytest.skip("module function var is not registered yet")


def folder(tmp_path, name, tag, module=False, core=None):
    """A folder with, optionally, a copy of the module and a core library
    copied under the build's core file name."""
    path = tmp_path / name
    path.mkdir()
    if module:
        shutil.copy2(module_file(tag), path / module_file(tag).name)
    if core is not None:
        shutil.copy2(core, path / lib_name(tag))
    return path


def run(tag, pythonpath, steps, env=None):
    clean = {k: v for k, v in os.environ.items()
             if k not in ("ZOLVO_LIB_DIR", "LD_LIBRARY_PATH", "PYTHONPATH")}
    clean["PYTHONPATH"] = str(pythonpath)
    clean.update(env or {})
    proc = subprocess.run(
        [sys.executable, "-c", SCRIPT, "_nb_" + tag, *steps],
        env=clean, capture_output=True, text=True, timeout=120, cwd=str(pythonpath))
    lines = {}
    for line in proc.stdout.splitlines():
        key, _, value = line.partition(" ")
        lines[key] = value
    return proc, lines


def mapped(lines):
    return json.loads(lines["maps"])


def assert_aborted(proc, message):
    assert proc.returncode == -signal.SIGABRT, (proc.returncode, proc.stderr)
    assert proc.stderr == message


def cannot_open(path):
    return f"{path}: cannot open shared object file: No such file or directory"


@pytest.fixture(params=ALL_BUILDS)
def tag(request):
    return request.param


# ---- import never needs the core ------------------------------------------

@pytest.mark.parametrize("lib_dir", [None, "", "empty", "missing"])
def test_imports_without_any_core_library(tmp_path, tag, lib_dir):
    alone = folder(tmp_path, "alone", tag, module=True)
    env = {}
    if lib_dir == "":
        env["ZOLVO_LIB_DIR"] = ""
    elif lib_dir == "empty":
        env["ZOLVO_LIB_DIR"] = str(folder(tmp_path, "empty", tag))
    elif lib_dir == "missing":
        env["ZOLVO_LIB_DIR"] = str(tmp_path / "no" / "such" / "dir")
    proc, lines = run(tag, alone, ["classes", "maps"], env)
    assert proc.returncode == 0, proc.stderr
    assert proc.stderr == ""
    assert lines["classes"] == "20"  # 19 classes and the enumeration
    assert mapped(lines) == []


def test_import_does_not_open_the_core_beside_the_module(tmp_path, tag):
    beside = folder(tmp_path, "beside", tag, module=True, core=partial_core(tag))
    proc, lines = run(tag, beside, ["maps"])
    assert proc.returncode == 0, proc.stderr
    assert mapped(lines) == []


# ---- where the library is looked for ---------------------------------------

@pytest.mark.parametrize("lib_dir_value", ["{dir}", "{dir}/"], ids=["plain", "trailing_slash"])
def test_lib_dir_is_the_only_place_searched(tmp_path, tag, lib_dir_value):
    """ZOLVO_LIB_DIR names the one directory; the decoy beside the module
    (found by the ordinary search) is not used."""
    needs_var(tag)
    chosen = folder(tmp_path, "chosen", tag, core=partial_core(tag))
    beside = folder(tmp_path, "beside", tag, module=True, core=decoy_core(tag))
    env = {"ZOLVO_LIB_DIR": lib_dir_value.format(dir=chosen)}
    proc, lines = run(tag, beside, ["var", "var", "maps", "str"], env)
    assert lines["var"] == "1"  # the partial core's second variable
    assert mapped(lines) == [str(chosen / lib_name(tag))]
    assert_aborted(proc, "Zolvo: symbol not found: zolvo_var_str\n")


@pytest.mark.parametrize("lib_dir_value", ["{dir}", "{dir}/"], ids=["plain", "trailing_slash"])
def test_lib_dir_without_the_library_aborts_without_fallback(tmp_path, tag, lib_dir_value):
    needs_var(tag)
    empty = folder(tmp_path, "empty", tag)
    beside = folder(tmp_path, "beside", tag, module=True, core=decoy_core(tag))
    env = {"ZOLVO_LIB_DIR": lib_dir_value.format(dir=empty)}
    proc, lines = run(tag, beside, ["var"], env)
    assert "imported" in lines
    assert "var" not in lines
    path = empty / lib_name(tag)  # one slash between folder and file either way
    assert_aborted(
        proc, f"Zolvo: ZOLVO_LIB_DIR is set but failed to load {path}: {cannot_open(path)}\n")


@pytest.mark.parametrize("lib_dir", [None, ""], ids=["unset", "empty"])
def test_bare_name_finds_the_library_beside_the_module(tmp_path, tag, lib_dir):
    """Without ZOLVO_LIB_DIR (or with it empty) the dynamic loader's own
    search applies, which includes the module's run path ($ORIGIN)."""
    needs_var(tag)
    beside = folder(tmp_path, "beside", tag, module=True, core=partial_core(tag))
    env = {} if lib_dir is None else {"ZOLVO_LIB_DIR": lib_dir}
    proc, lines = run(tag, beside, ["var", "maps", "str"], env)
    assert lines["var"] == "0"
    assert mapped(lines) == [str(beside / lib_name(tag))]
    assert_aborted(proc, "Zolvo: symbol not found: zolvo_var_str\n")


def test_library_search_path_wins_over_the_module_folder(tmp_path, tag):
    needs_var(tag)
    searched = folder(tmp_path, "searched", tag, core=partial_core(tag))
    beside = folder(tmp_path, "beside", tag, module=True, core=decoy_core(tag))
    proc, lines = run(tag, beside, ["var", "maps"], {"LD_LIBRARY_PATH": str(searched)})
    assert proc.returncode == 0, proc.stderr
    assert mapped(lines) == [str(searched / lib_name(tag))]


@pytest.mark.parametrize("lib_dir", [None, ""], ids=["unset", "empty"])
def test_no_library_anywhere_names_the_bare_file(tmp_path, tag, lib_dir):
    needs_var(tag)
    fallback = FALLBACK_DIR / lib_name(tag)
    if fallback.exists():
        pytest.skip(f"{fallback} is installed on this machine")
    alone = folder(tmp_path, "alone", tag, module=True)
    env = {} if lib_dir is None else {"ZOLVO_LIB_DIR": lib_dir}
    proc, lines = run(tag, alone, ["var"], env)
    assert "imported" in lines
    # The bare file name, and the loader's text of the last attempt (the
    # fallback folder).
    assert_aborted(proc, f"Zolvo: failed to load {lib_name(tag)}: {cannot_open(fallback)}\n")


# ---- one function at a time ------------------------------------------------

def test_missing_function_breaks_only_its_own_calls(tmp_path, tag):
    """Calls that need only present functions work, repeatedly; the first
    call needing the missing one aborts with its name."""
    needs_var(tag)
    chosen = folder(tmp_path, "chosen", tag, core=partial_core(tag))
    alone = folder(tmp_path, "alone", tag, module=True)
    proc, lines = run(tag, alone, ["var", "var", "var", "str", "var"],
                      {"ZOLVO_LIB_DIR": str(chosen)})
    assert lines["var"] == "2"
    assert "str" not in lines
    assert_aborted(proc, "Zolvo: symbol not found: zolvo_var_str\n")


def test_library_is_opened_once(tmp_path, tag):
    needs_var(tag)
    chosen = folder(tmp_path, "chosen", tag, core=partial_core(tag))
    alone = folder(tmp_path, "alone", tag, module=True)
    script_steps = ["var", "maps", "var", "var", "maps"]
    proc, lines = run(tag, alone, script_steps, {"ZOLVO_LIB_DIR": str(chosen)})
    assert proc.returncode == 0, proc.stderr
    assert lines["var"] == "2"  # one library, one counter
    assert mapped(lines) == [str(chosen / lib_name(tag))]
