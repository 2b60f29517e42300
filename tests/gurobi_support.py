"""Support for the Gurobi backend's tests: the stand-in library, fresh
variable names, and the table of models every formulation is checked on."""
import ctypes
import os
import random

import pytest

from conftest import DIST
from support import fresh_int, fresh_name, fresh_vars

STANDIN_DIR = DIST.parent / "standin"
STANDIN = STANDIN_DIR / "libgurobi130.so"
FAULT = "ZOLVO_GRB_STANDIN_FAIL"

_loaded = []


def load_standin():
    """Opens the stand-in under its soname, so that the module's own
    dlopen("libgurobi130.so") finds it, exactly as it finds the real one."""
    if not STANDIN.exists():
        pytest.skip("the Gurobi stand-in is not built")
    if not _loaded:
        _loaded.append(ctypes.CDLL(str(STANDIN), mode=os.RTLD_GLOBAL))


def names(zv, count):
    """count new binary variables with names of their own (Gurobi's model
    files tell columns apart by name)."""
    return fresh_vars(zv, count, "g")


def int_var(zv, lo, hi):
    return fresh_int(zv, lo, hi)


def varint(zv, lo, hi):
    return zv._make_varint(fresh_name("w"), lo, hi)


def dense_qubo(zv, rnd, v):
    """A dense QUBO over the variables v with coefficients in [-9, 9] drawn
    from rnd."""
    e = zv.Expr()
    for i in range(len(v)):
        e += rnd.randint(-9, 9) * v[i]
        for j in range(i + 1, len(v)):
            e += rnd.randint(-9, 9) * v[i] * v[j]
    return e


def hard_qubo(zv, n, seed):
    """A dense QUBO over n new variables with random coefficients in
    [-9, 9]: hard enough that a search takes many nodes."""
    return dense_qubo(zv, random.Random(seed), names(zv, n))


def qubo_chain(zv, n=6):
    """A small QUBO over n new variables: a chain of pair terms and a few
    terms with the first variable."""
    v = names(zv, n)
    e = zv.Expr()
    for i in range(n):
        e += (i % 3 - 1) * v[i]
        if i:
            e += 2 * v[i - 1] * v[i] - (i % 2) * v[0] * v[i]
    return e


def exhaustive_optimum(zv, e):
    solver = zv.ExhaustiveSolver(e)
    if zv.Model(e).int_var_count:
        return solver.search(best_energy_sols=1).energy
    return solver.search().energy


# Each builder returns an expression whose optimum satisfies its constraints
# (their weights exceed what a violation could gain), so a formulation with
# hard rows and the penalty model share one optimum.
def _qubo(zv):
    x, y, z, w = names(zv, 4)
    return x + 2 * y - 3 * x * y + z - 2 * x * z + 4 * w * y - w


def _native_int(zv):
    x, y = names(zv, 2)
    n = int_var(zv, -2, 4)
    return (n - 3) * (n - 3) + (n * x) * 2 - 5 * x + 3 * x * y - 2 * y


def _range(zv):
    x, y, z = names(zv, 3)
    return -x - y - 2 * z + 3 * x * z + 20 * zv._cons_between(x + y + z, 1, 2)


def _equality(zv):
    x, y, z = names(zv, 3)
    return 3 * x - 2 * y - z + 20 * zv._cons_between(x + 2 * y + z, 2, 2)


def _one_sided(zv):
    x, y, z = names(zv, 3)
    return (x + y + z + 20 * zv._cons_between(x + y, 1, None)
            + 20 * zv._cons_between(y + z - 1, None, 0))


def _abs_relu(zv):
    x, y, z = names(zv, 3)
    return (x - 2 * y + z - x * y + 3 * zv._abs_term(x + y - 1, 1)
            + 2 * zv._relu_term(2 * x - y + z - 1, 2))


def _int_constraint(zv):
    x, y = names(zv, 2)
    n = int_var(zv, -3, 5)
    return -2 * n - x + y + 30 * zv._cons_between(n + 2 * x + y, -1, 3)


def _varint_linear(zv):
    x, y = names(zv, 2)
    v = varint(zv, 0, 5)
    return x - 2 * y - 3 * v + 40 * zv._cons_between(v + x + y, 1, 4)


def _linear_native_int(zv):
    x, y, z = names(zv, 3)
    n = int_var(zv, -2, 4)
    return 2 * n - x + 3 * y - z + 40 * zv._cons_between(x + y + z + n, 0, 2)


# Coefficients near 2^22 and beyond: optima that a relative tolerance of
# one in a million would miss by a few units.
def _large_pair(zv):
    x0, x1, x2 = names(zv, 3)
    return -4194306 * x1 * x2 - x1 * x0


def _large_qubo(zv):
    x, y, z, w = names(zv, 4)
    big = 2 ** 22
    return ((big + 1) * x * y - big * x - (big + 2) * y + 3 * z - (big + 1) * z * w + big * w
            - 2 * x * z + (big - 1) * y * w)


def _large_range(zv):
    x, y, z = names(zv, 3)
    big = 2 ** 40
    return (big * x + (big + 1) * y - (big + 3) * x * y - z - 2 * x * z
            + 2 ** 44 * zv._cons_between(x + y + z, 1, 2))


def _large_native_int(zv):
    x, y = names(zv, 2)
    n = int_var(zv, -3, 5)
    big = 2 ** 23
    return (big + 1) * n * x - big * n - 3 * x * y + (big - 1) * y - n


NATIVE_MODELS = {
    "qubo": _qubo,
    "native_int": _native_int,
    "range": _range,
    "equality": _equality,
    "one_sided": _one_sided,
    "abs_relu": _abs_relu,
    "int_constraint": _int_constraint,
    "varint": _varint_linear,
    "large_pair": _large_pair,
    "large_qubo": _large_qubo,
    "large_range": _large_range,
    "large_native_int": _large_native_int,
}

# Linear objectives: what the core's integer-linear conversion takes.
ILP_MODELS = {
    "range": lambda zv: _range_linear(zv),
    "equality": _equality,
    "one_sided": _one_sided,
    "int_constraint": _int_constraint,
    "varint": _varint_linear,
    "linear_native_int": _linear_native_int,
}


def _range_linear(zv):
    x, y, z = names(zv, 3)
    return -x - y - 2 * z + 20 * zv._cons_between(x + y + z, 1, 2)


def lp_objective(path):
    """The objective of an LP file the stand-in wrote, each coefficient the
    exact integer of its double: {name: c} for linear terms and the
    constant ("Constant"), {(a, b): c} for products."""
    text = open(path).read()
    line = text.split("Minimize\n", 1)[1].split("Subject To", 1)[0]
    linear_part, _, rest = line.partition("[")
    quad_part = rest.partition("]")[0]

    def terms(part, width):
        tokens = part.split()
        out, sign, i = {}, 1, 0
        while i < len(tokens):
            tok = tokens[i]
            if tok in "+-":
                sign = -1 if tok == "-" else 1
                i += 1
                continue
            try:
                coef = int(float(tok))  # the double the text spells, as an exact integer
                i += 1
            except ValueError:
                coef = 1
            if width == 1:
                key = tokens[i]
                i += 1
            elif tokens[i + 1] == "^":
                key = (tokens[i], tokens[i])
                i += 3
            else:
                key = (tokens[i], tokens[i + 2])
                i += 3
            out[key] = out.get(key, 0) + sign * coef
            sign = 1
        return out

    quad = {k: v // 2 for k, v in terms(quad_part, 2).items()}  # the bracket is halved
    return terms(linear_part, 1), quad


def lp_value(objective, point):
    """The exact value of lp_objective's objective at {name: value}."""
    linear, quad = objective
    return (sum(c * point.get(k, 1 if k == "Constant" else 0) for k, c in linear.items())
            + sum(c * point[a] * point[b] for (a, b), c in quad.items()))


# ------------------------------------------------------------ the real Gurobi
#
# gurobipy's extensions need a library of the stand-in's name, so the real
# optimizer always runs in a process of its own, never beside the stand-in.

_REAL_SCRIPT = r"""
import json, sys
import gurobipy as gp
out = []
with gp.Env(params={"OutputFlag": 0}) as env:
    for path in sys.argv[1:]:
        if path.endswith(".prm"):
            with gp.Model(env=env) as m:
                m.read(path)
                out.append({"Threads": m.Params.Threads, "TimeLimit": m.Params.TimeLimit,
                            "PoolSolutions": m.Params.PoolSolutions})
            continue
        m = gp.read(path, env=env)
        m.optimize()
        out.append({
            "vars": {v.VarName: [v.VType, v.LB, v.UB] for v in m.getVars()},
            "rows": {c.ConstrName: [c.Sense, c.RHS] for c in m.getConstrs()},
            "status": m.Status, "objval": m.ObjVal if m.SolCount else None, "objcon": m.ObjCon})
        m.dispose()
print(json.dumps(out))
"""


def real_gurobi_available():
    import importlib.util
    return importlib.util.find_spec("gurobipy") is not None


def real_gurobi(*paths):
    """Reads each .lp file with the real Gurobi and optimises it, or reads
    each .prm file into a model's parameters; one record per path."""
    import json
    import subprocess
    import sys
    if not real_gurobi_available():
        pytest.skip("gurobipy is not installed")
    proc = subprocess.run([sys.executable, "-c", _REAL_SCRIPT, *map(str, paths)],
                          capture_output=True, text=True, timeout=300)
    assert proc.returncode == 0, proc.stderr
    return json.loads(proc.stdout.strip().splitlines()[-1])
