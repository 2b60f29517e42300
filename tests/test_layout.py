"""The source folders include one way only: a folder includes its own files
and those of the folders below it, never one above.  The module and the
core meet only in include/, and the Gurobi stand-in sees only include/."""
import pathlib
import re

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)

# Each folder with the folders it may include (itself among them).  Neither
# tree is a single line: folders side by side over the same base know
# nothing of each other.

# module/ holds the registration declarations that every binding folder
# includes; its entry file calls up into them by declaration.  expr/ and
# solve/ stand side by side over it; arrays/ uses both.
_MODULE_BASE = {"builds", "core_access", "module"}
MODULE_FOLDERS = {
    "builds": {"builds"},
    "core_access": {"builds", "core_access"},
    "module": _MODULE_BASE,
    "expr": _MODULE_BASE | {"expr"},
    "solve": _MODULE_BASE | {"solve"},
    "arrays": _MODULE_BASE | {"expr", "solve", "arrays"},
}

# arrays/ and model/ both stand on algebra/; search/ uses both, api/ all.
_CORE_BASE = {"common", "algebra"}
CORE_FOLDERS = {
    "common": {"common"},
    "algebra": _CORE_BASE,
    "arrays": _CORE_BASE | {"arrays"},
    "model": _CORE_BASE | {"model"},
    "search": _CORE_BASE | {"arrays", "model", "search"},
    "api": _CORE_BASE | {"arrays", "model", "search", "api"},
}


def includes(folder):
    for path in sorted(folder.rglob("*")):
        if path.suffix in {".hpp", ".cpp", ".h"}:
            for target in INCLUDE.findall(path.read_text()):
                yield path, target


@pytest.mark.parametrize("tree, allowed", [("src", MODULE_FOLDERS), ("core/src", CORE_FOLDERS)])
def test_folders_include_downwards(tree, allowed):
    # Every folder of the tree has its place, so that a new one cannot slip
    # past the check.
    assert {p.name for p in (ROOT / tree).iterdir() if p.is_dir()} == set(allowed)
    upward = []
    for folder, reach in allowed.items():
        for path, target in includes(ROOT / tree / folder):
            top = target.split("/")[0]
            if (ROOT / "include" / top).is_dir() or "/" not in target and (path.parent / target).exists():
                continue
            if top not in allowed:
                upward.append(f"{path.relative_to(ROOT)}: {target} (outside the folder map)")
            elif top not in reach:
                upward.append(f"{path.relative_to(ROOT)}: {target}")
    assert upward == []


def test_the_two_libraries_and_the_stand_in_meet_only_in_include():
    crossing = []
    for tree, foreign in [("src", ("common/", "algebra/", "model/", "search/", "api/")),
                          ("core/src", ("core_access/", "expr/", "solve/", "module/", "builds/", "grb/")),
                          ("gurobi_standin", ("zolvo/", "core_access/", "solve/", "module/"))]:
        for path, target in includes(ROOT / tree):
            if target.startswith(foreign):
                crossing.append(f"{path.relative_to(ROOT)}: {target}")
    assert crossing == []
