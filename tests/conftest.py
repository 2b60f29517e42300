"""Shared fixtures: the build modules, the core's live-object count and
three fresh variables.  Shared helpers are in support.py."""
import ctypes
import gc
import importlib
import os
import pathlib
import signal

import pytest

from support import counted, fresh_vars

# Started from a job that ignores SIGINT (a shell's background job), the
# interpreter leaves Ctrl-C ignored, and so would the children it starts; the
# interrupt tests send SIGINT and expect Python's own handler.  A handler,
# unlike an ignored signal, is reset to the default in a child at exec.
if signal.getsignal(signal.SIGINT) == signal.SIG_IGN:
    signal.signal(signal.SIGINT, signal.default_int_handler)

ALL_BUILDS = [
    "bigint_deg2",
    "int64_wide_any",
    "int64_wide_deg2",
    "int128_wide_any",
    "int64_wide_deg4",
    "int32_narrow_deg2",
]
# Builds on which the whole behaviour is exercised; the others get the table
# of build differences.
FULL_BUILDS = ["bigint_deg2", "int64_wide_any"]

DIST = pathlib.Path(os.environ.get("ZOLVO_TEST_DIST") or pathlib.Path(__file__).resolve().parent.parent / "build" / "dist")

# Numeric settings of each build: coefficient bits, energy bits (0 means
# arbitrary precision) and the degree cap (0 means unbounded).
SETTINGS = {
    "bigint_deg2": (0, 0, 2),
    "int64_wide_any": (64, 128, 0),
    "int64_wide_deg2": (64, 128, 2),
    "int128_wide_any": (128, 128, 0),
    "int64_wide_deg4": (64, 128, 4),
    "int32_narrow_deg2": (32, 32, 2),
}


def load(tag):
    only = os.environ.get("ZOLVO_TEST_ONLY_BUILDS")
    if only and tag not in {t.strip() for t in only.split(",")}:
        pytest.skip(f"build {tag} is not part of this run")
    return importlib.import_module("_nb_" + tag)


class Core:
    """The core library of one build, opened the way the module opens it."""

    def __init__(self, tag):
        self.tag = tag
        self.lib = ctypes.CDLL(str(DIST / f"zolvo_{tag}.so"), mode=os.RTLD_GLOBAL)
        self.lib.zolvo_test_live_objects.restype = ctypes.c_int64

    def live_objects(self):
        return self.lib.zolvo_test_live_objects()


@pytest.fixture(params=FULL_BUILDS)
def zv(request):
    """A module of one of the fully tested builds."""
    return load(request.param)


@pytest.fixture(params=ALL_BUILDS)
def any_build(request):
    """(tag, module) for every build."""
    return request.param, load(request.param)


@pytest.fixture
def core(zv):
    return Core(zv.__name__[len("_nb_"):])


@pytest.fixture
def no_leaks(core):
    """Fails the test when it leaves more core objects alive than it found.
    Core variable arrays live until the process ends by design, so a test
    that makes variable arrays calls the yielded function after making them
    to start the count from there."""
    with counted(core) as restart:
        yield restart


@pytest.fixture
def xyz(zv):
    """Three new binary variables."""
    return fresh_vars(zv, 3)


def pytest_collection_finish(session):
    """The leak counts collect the garbage twice per test.  What collection
    built (modules, parameters, the test items) lives to the end of the run,
    so it is collected once here and frozen: each later collection walks
    only the objects made since, which still holds every object a test
    makes.  The leak count freezes again after each of its checks."""
    gc.collect()
    gc.freeze()


def pytest_sessionfinish(session, exitstatus):
    """Frozen objects are never collected: what became garbage after its
    freeze is freed here, so that the binding library's own count of live
    instances at exit still sees only real leaks."""
    gc.unfreeze()
    gc.collect()


def pytest_collection_modifyitems(config, items):
    """ZOLVO_TEST_ONLY_BUILDS (comma-separated tags) restricts a run to the
    builds that were built, for example in a sanitizer build of two of them."""
    only = os.environ.get("ZOLVO_TEST_ONLY_BUILDS")
    if not only:
        return
    wanted = {tag.strip() for tag in only.split(",")}
    others = [tag for tag in ALL_BUILDS if tag not in wanted]
    kept, dropped = [], []
    for item in items:
        label = item.name
        if any(f"[{tag}]" in label or f"[{tag}-" in label or f"-{tag}]" in label or f"-{tag}-" in label
               for tag in others):
            dropped.append(item)
        else:
            kept.append(item)
    if dropped:
        config.hook.pytest_deselected(items=dropped)
        items[:] = kept
