"""The optima the constraint benchmark measures its gaps against are the
optima of the models it searches: on small ones, the exhaustive solver's."""
import importlib.util
import pathlib

import pytest

BENCH = pathlib.Path(__file__).resolve().parent.parent / "bench" / "bench_constraints.py"


def bench_module():
    spec = importlib.util.spec_from_file_location("bench_constraints", BENCH)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


# (model maker, sets, items per set): a knapsack whose best load would pass
# its capacity if the excess cost 10 a unit (it costs 10 times its square),
# and an allowed-value set with an integer member.
@pytest.mark.parametrize("make, sets, items", [("knapsacks", 1, 15), ("allowed_sets", 1, 10)])
def test_optimum_is_the_exhaustive_one(zv, make, sets, items):
    expr, optimum = getattr(bench_module(), make)(zv, sets, items)
    assert zv.ExhaustiveSolver(expr).search().energy == optimum
