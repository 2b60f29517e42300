"""The optima the constraint benchmark measures its gaps against are the
optima of the models it searches: on small ones, the exhaustive solver's."""
import importlib
import pathlib
import sys

import pytest

BENCH_DIR = pathlib.Path(__file__).resolve().parent.parent / "bench"


def bench_module():
    """bench/bench_constraints.py as a module (the bench folder on the path)."""
    if str(BENCH_DIR) not in sys.path:
        sys.path.insert(0, str(BENCH_DIR))
    return importlib.import_module("bench_constraints")


# (model maker, sets, items per set): a knapsack whose best load would pass
# its capacity if the excess cost 10 a unit (it costs 10 times its square),
# and an allowed-value set with an integer member.
@pytest.mark.parametrize("make, sets, items", [("knapsacks", 1, 15), ("allowed_sets", 1, 10)])
def test_optimum_is_the_exhaustive_one(zv, make, sets, items):
    expr, optimum = getattr(bench_module(), make)(zv, sets, items)
    assert zv.ExhaustiveSolver(expr).search().energy == optimum
