"""NumPy operands on the left of our operators, and NumPy integers as array
bounds.  NumPy would answer `np.int64(1) == v` itself, with an array of
bools, and `np.int64(2) * v` with an object array; our classes leave the
operator to their reflected forms.  The result is then ours or an
exception, never a NumPy array or scalar; the builds that read NumPy's
integers as integers give what a Python int gives, the others refuse."""
import operator
import re
import types

import numpy as np
import pytest

from conftest import ALL_BUILDS, SETTINGS, Core, load
from support import counted, fresh_int, fresh_name, fresh_vars


def takes_numpy_integers(tag):
    return SETTINGS[tag][0] in (64, 32)


def right_operands(zv):
    """One object of every symbolic and integer-array class, three elements
    along the last axis where it has axes."""
    x, y = fresh_vars(zv, 2)
    v = zv.var(fresh_name(), 3)
    return {
        "Var": x,
        "Term": 2 * x,
        "Expr": x + y,
        "IntVar": fresh_int(zv, 0, 3),
        "_ExprRef": (v + 0)[1],
        "ExprArr": v + 1,
        "ExprArr 2-D": zv.var(fresh_name(), 2, 3) + 0,
        "_VarArr1D": v,
        "_VarArr2D": zv.var(fresh_name(), 2, 3),
        "_VarArr3D": zv.var(fresh_name(), 1, 2, 3),
        "_VarArr4D": zv.var(fresh_name(), 1, 1, 2, 3),
        "_VarArrND": zv.var(fresh_name(), 1, 1, 1, 2, 3),
        "_IntArr": zv.array([1, 2, 3]),
    }


OPERATORS = {
    "+": operator.add, "-": operator.sub, "*": operator.mul, "/": operator.truediv,
    "//": operator.floordiv, "%": operator.mod, "**": operator.pow, "@": operator.matmul,
    "==": operator.eq, "!=": operator.ne, "<": operator.lt, "<=": operator.le,
    ">": operator.gt, ">=": operator.ge,
}

# NumPy scalars of the value 2, which must act as the Python int 2 does.
NUMPY_SCALARS = {
    "int64": np.int64(2),
    "int32": np.int32(2),
    "uint8": np.uint8(2),
}
# Arrays, which must give ours or an exception.  (A 0-axis array is the one
# number it holds: see the 0-d tests at the end.)
NUMPY_ARRAYS = {
    "0-axis array": np.array(2),
    "1-axis array": np.full(3, 2),
    "2-axis array": np.full((2, 3), 2),
}


def outcome(f):
    try:
        return f()
    except Exception as e:  # noqa: BLE001 - the kind of failure is the datum
        return e


def ours(zv, result):
    if isinstance(result, list):
        return all(ours(zv, item) for item in result)
    return type(result).__module__ == zv.__name__


def text(result):
    # Slack variables are numbered by creation; the rest must agree.
    return re.sub(r"_slack\d+", "_slack", str(result))


def left_operand_faults(tag, zv, right, left, python_twin):
    """What goes wrong with `left` on the left of every operator."""
    faults = []
    for name, op in OPERATORS.items():
        got = outcome(lambda: op(left, right))
        if isinstance(got, Exception):
            if python_twin is not None and takes_numpy_integers(tag) \
                    and not isinstance(outcome(lambda: op(python_twin, right)), Exception):
                faults.append(f"{name}: refused ({got!r}) though the Python int is taken")
            continue
        if not ours(zv, got):
            faults.append(f"{name}: {type(got).__name__} {got!r}")
        elif python_twin is not None:
            if not takes_numpy_integers(tag):
                faults.append(f"{name}: taken, though this build reads Python ints only")
            elif text(got) != text(op(python_twin, right)):
                faults.append(f"{name}: {got} differs from the Python int's {op(python_twin, right)}")
    return faults


@pytest.mark.parametrize("tag", ALL_BUILDS)
def test_numpy_on_the_left_gives_ours_or_an_exception(tag):
    zv = load(tag)
    operands = right_operands(zv)
    faults = []
    with counted(Core(tag)):
        for kind, right in operands.items():
            for left_name, left in NUMPY_SCALARS.items():
                faults += [f"{left_name} {f} {kind}"
                           for f in left_operand_faults(tag, zv, right, left, 2)]
            for left_name, left in NUMPY_ARRAYS.items():
                faults += [f"{left_name} {f} {kind}"
                           for f in left_operand_faults(tag, zv, right, left, None)]
    assert not faults, "\n".join(faults)


def test_numpy_scalar_equality_is_the_constraint(any_build):
    """The reproducers: the comparison reaches our reflected operator."""
    tag, zv = any_build
    v = zv.var(fresh_name(), 3)
    if takes_numpy_integers(tag):
        assert str(np.int64(1) == v) == str(v == 1)
        assert str(zv.sum(np.int64(1) == v)) == str(zv.sum(v == 1))
        assert text(np.int64(1) <= 2 * v) == text(1 <= 2 * v)
        assert type(np.int64(2) * v) is zv.ExprArr
    else:
        with pytest.raises(TypeError):
            np.int64(1) == v  # noqa: B015
        with pytest.raises(TypeError):
            np.int64(2) * v
    with pytest.raises(TypeError):
        np.int64(1) == zv.array([1, 2])  # noqa: B015


# ------------------------------------------------------------ array bounds

def bound_arrays(zv):
    """The arrays whose comparisons take bounds, three elements along the
    last axis; a sub-view among them."""
    m = zv.var(fresh_name(), 2, 3)
    return {
        "_VarArr1D": zv.var(fresh_name(), 3),
        "_VarArr2D": m,
        "_VarArr1D sub-view": zv.var(fresh_name(), 2, 3)[1],
        "_VarArr3D": zv.var(fresh_name(), 1, 2, 3),
        "ExprArr": zv.var(fresh_name(), 3) + 0,
        "ExprArr 2-D": m + 0,
    }


def row_list(a, value):
    """A nested list of `value` in a's shape."""
    out = value
    for extent in reversed(a.shape):
        out = [out] * extent
    return out


# Each position takes the bound `b` (built from one integer k) in one place.
POSITIONS = {
    "a <= k": lambda zv, a, k: a <= k,
    "a >= k": lambda zv, a, k: a >= k,
    "k <= a": lambda zv, a, k: k <= a,
    "k >= a": lambda zv, a, k: k >= a,
    "a == k": lambda zv, a, k: a == k,
    "a <= list": lambda zv, a, k: a <= row_list(a, k),
    "a >= list": lambda zv, a, k: a >= row_list(a, k),
    "a == list": lambda zv, a, k: a == row_list(a, k),
    "_array_between lists": lambda zv, a, k: zv._array_between(a, row_list(a, 0), row_list(a, k)),
}
ARRAY_ONLY = {"_array_between lists"}


@pytest.mark.parametrize("numpy_int", [np.int64, np.int32, np.uint16, np.array],
                         ids=["int64", "int32", "uint16", "0-axis array"])
@pytest.mark.parametrize("position", POSITIONS.values(), ids=POSITIONS.keys())
def test_numpy_integers_in_every_integer_position_of_array_comparisons(any_build, position, numpy_int):
    tag, zv = any_build
    faults = []
    for kind, a in bound_arrays(zv).items():
        if position is POSITIONS["_array_between lists"] and not kind.startswith("ExprArr"):
            continue
        if position in (POSITIONS["a == k"], POSITIONS["a == list"]) and kind.endswith("sub-view"):
            continue  # == needs the array's own handle
        want = outcome(lambda: position(zv, a, 1))
        got = outcome(lambda: position(zv, a, numpy_int(1)))
        assert not isinstance(want, Exception), (kind, want)
        if takes_numpy_integers(tag):
            if isinstance(got, Exception) or text(got) != text(want):
                faults.append(f"{kind}: {got!r} where the Python int gives {want}")
        elif not isinstance(got, (TypeError, RuntimeError)):
            faults.append(f"{kind}: {got!r}, though this build reads Python ints only")
    assert not faults, "\n".join(faults)


def test_numpy_bound_keeps_the_chain_attributes(any_build):
    tag, zv = any_build
    if not takes_numpy_integers(tag):
        pytest.skip("this build reads Python ints only")
    for a in (zv.var(fresh_name(), 3), zv.var(fresh_name(), 3) + 0):
        k = np.int64(2)
        assert (a <= k)._chain_hi is k and (a <= k)._chain_body is a
        assert (k <= a)._chain_lo is k


# (A 0-axis float array of an integral value is taken as that integer, as it
# is in every other integer position: test_whole_values.py.)
@pytest.mark.parametrize("bound", [np.array([1, 1, 1]), np.array([[1, 1, 1]]), np.float64(1.0), np.array(1.5)],
                         ids=["1-axis array", "2-axis array", "float64", "0-axis float array"])
@pytest.mark.parametrize("make", [lambda zv: zv.var(fresh_name(), 3), lambda zv: zv.var(fresh_name(), 3) + 0],
                         ids=["_VarArr1D", "ExprArr"])
def test_what_is_not_one_integer_stays_refused_as_a_bound(any_build, make, bound):
    _, zv = any_build
    a = make(zv)
    word = type(a).__name__.lstrip("_")
    for op, sign in ((operator.le, "<="), (operator.ge, ">=")):
        with pytest.raises(TypeError, match=f"^{word} {sign} bound must be int, list, or integer array$"):
            op(a, bound)


def test_an_index_that_raises_its_own_error_is_not_hidden(any_build):
    tag, zv = any_build

    class Broken:
        def __index__(self):
            raise ZeroDivisionError("broken index")

    a = zv.var(fresh_name(), 3) + 0
    expected = ZeroDivisionError if takes_numpy_integers(tag) else TypeError
    with pytest.raises(expected):
        a <= Broken()  # noqa: B015


# ------------------------------------------------------------ 0-d arrays

# Forms that read one integer k.  A 0-d integer array is one number, never
# a sequence: it is read as the NumPy integer it holds is read, and refused
# where that one is refused.
ZERO_D_FORMS = {
    "k * Var": lambda zv, x, v, k: k * x,
    "Var * k": lambda zv, x, v, k: x * k,
    "k + Var": lambda zv, x, v, k: k + x,
    "k * Expr": lambda zv, x, v, k: k * (x + 1),
    "k * Term": lambda zv, x, v, k: k * (2 * x),
    "VarArr * k": lambda zv, x, v, k: v * k,
    "k * VarArr": lambda zv, x, v, k: k * v,
    "ExprArr * k": lambda zv, x, v, k: (v + 0) * k,
    "array([1, k])": lambda zv, x, v, k: zv.array([1, k]),
    "array([[1], [k]])": lambda zv, x, v, k: zv.array([[1], [k]]),
    "array([x, k])": lambda zv, x, v, k: zv.array([x, k]),
    "VarArr[k]": lambda zv, x, v, k: v[k],
    "var(name, k)": lambda zv, x, v, k: zv.var(f"{x}z", k),
}


@pytest.mark.parametrize("form", list(ZERO_D_FORMS))
def test_zero_d_array_is_the_integer_it_holds(any_build, form):
    tag, zv = any_build
    x, = fresh_vars(zv, 1)
    v = zv.var(fresh_name(), 3)
    make = ZERO_D_FORMS[form]
    want = outcome(lambda: make(zv, x, v, np.int64(2)))
    got = outcome(lambda: make(zv, x, v, np.array(2)))
    if isinstance(want, Exception):
        assert isinstance(got, (TypeError, RuntimeError)), got
        assert "0-d" not in str(got) and "iteration" not in str(got), got
    else:
        assert ours(zv, got) and text(got) == text(want) == text(make(zv, x, v, 2))
