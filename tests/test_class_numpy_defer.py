"""Every class of the module leaves an operator with a NumPy operand on its
left to our side (`__array_ufunc__ = None`): NumPy would otherwise answer
`np.array([1, 2]) == sol` itself, element by element, with an array of
bools.  The classes are read from the module, so a class added later is
checked too (and needs an instance below)."""
import operator

import numpy as np
import pytest

from gurobi_support import load_standin
from support import fresh_int, fresh_name, fresh_vars


def module_classes(zv):
    return {name: cls for name, cls in vars(zv).items()
            if isinstance(cls, type) and cls.__module__ == zv.__name__}


def gurobi_solver(zv):
    load_standin()
    return zv.GurobiSolver(small_expr(zv))


def small_expr(zv):
    x, y = fresh_vars(zv, 2)
    return x + 2 * y - 3 * x * y


# One object of every class, keyed by the class's name.
INSTANCES = {
    "Var": lambda zv: fresh_vars(zv, 1)[0],
    "Term": lambda zv: 2 * fresh_vars(zv, 1)[0],
    "Expr": small_expr,
    "_ExprRef": lambda zv: (zv.var(fresh_name(), 2) + 0)[1],
    "ExprArr": lambda zv: zv.var(fresh_name(), 2) + 1,
    "IntVar": lambda zv: fresh_int(zv, 0, 3),
    "_IntArr": lambda zv: zv.array([1, 2]),
    "Model": lambda zv: zv.Model(small_expr(zv)),
    "Sol": lambda zv: zv.Sol(small_expr(zv)),
    "SolverSol": lambda zv: zv.ExhaustiveSolver(small_expr(zv)).search(),
    "EasySolver": lambda zv: zv.EasySolver(small_expr(zv)),
    "ExhaustiveSolver": lambda zv: zv.ExhaustiveSolver(small_expr(zv)),
    "CallbackEvent": lambda zv: zv.CallbackEvent.BestUpdated,
    "Ostra3Solver": lambda zv: zv.Ostra3Solver(small_expr(zv)),
    "GurobiSolver": gurobi_solver,
    "_VarArr1D": lambda zv: zv.var(fresh_name(), 2),
    "_VarArr2D": lambda zv: zv.var(fresh_name(), 1, 2),
    "_VarArr3D": lambda zv: zv.var(fresh_name(), 1, 1, 2),
    "_VarArr4D": lambda zv: zv.var(fresh_name(), 1, 1, 1, 2),
    "_VarArrND": lambda zv: zv.var(fresh_name(), 1, 1, 1, 1, 2),
}

OPERATORS = {
    "==": operator.eq, "!=": operator.ne, "<=": operator.le, ">": operator.gt,
    "+": operator.add, "-": operator.sub, "*": operator.mul,
}
NUMPY_LEFT = {
    "array": np.array([1, 2]),
    "int64": np.int64(1),
}


def numpy_answers(zv, obj):
    """The operators whose NumPy left operand answered with a NumPy result."""
    faults = []
    for left_name, left in NUMPY_LEFT.items():
        for name, op in OPERATORS.items():
            try:
                got = op(left, obj)
            except Exception:  # noqa: BLE001 - refused: what we ask for
                continue
            if isinstance(got, (np.ndarray, np.generic)):
                faults.append(f"{left_name} {name}: {type(got).__name__} {got!r}")
    return faults


def test_every_class_is_listed(zv):
    assert set(module_classes(zv)) == set(INSTANCES)


def test_every_class_defers_numpy_operands(zv):
    faults = [name for name, cls in module_classes(zv).items()
              if getattr(cls, "__array_ufunc__", 0) is not None]
    assert not faults


@pytest.mark.parametrize("name", INSTANCES)
def test_numpy_on_the_left_does_not_answer_for_an_object(zv, name):
    faults = numpy_answers(zv, INSTANCES[name](zv))
    assert not faults, "\n".join(faults)
