"""A number that is not an int is taken as an integer only when int() keeps
its value: int() of Fraction(3, 2), Decimal("1.5") or np.float32(1.5) would
drop the fraction, so these are refused exactly as a float is, in every
integer position; their integral values convert to that value as before."""
from decimal import Decimal
from fractions import Fraction

import numpy as np
import pytest

from conftest import SETTINGS, load
from support import fresh_name, fresh_vars, poly


class Measured:
    """A number of its own kind: converts with __int__ and compares by value,
    with no __index__."""

    def __init__(self, value):
        self.value = value

    def __int__(self):
        return int(self.value)

    def __eq__(self, other):
        return self.value == other

    __hash__ = None


class IntOnly:
    """Converts with __int__ but compares by identity: int() cannot show that
    its value is whole."""

    def __int__(self):
        return 2


class TruncOnly:
    """int() reaches it through __trunc__ (deprecated, still honoured)."""

    def __trunc__(self):
        return 2


# (non-integral value, integral value of 2) of each operand kind.
KINDS = {
    "Fraction": (Fraction(3, 2), Fraction(4, 2)),
    "Decimal": (Decimal("1.5"), Decimal("2.0")),
    "float32": (np.float32(1.5), np.float32(2.0)),
    "float16": (np.float16(2.5), np.float16(2.0)),
    "Measured": (Measured(1.5), Measured(2)),
}


def varint_position(n, k):
    """How far the variable get_var(k) of integer variable n is from its
    first one."""
    return n.get_var(k).index - n.vars[0].index


# Integer positions: the call with operand k, the exception that refuses an
# operand, and whether the position takes the build's coefficient (only the
# 64- and 32-bit builds convert those from other kinds than int) or a count
# or index (64-bit in every build).
POSITIONS = {
    "Expr + k": (lambda zv, x, y, k: poly(zv, (x + y) + k), TypeError, True),
    "k * Var": (lambda zv, x, y, k: poly(zv, k * x), TypeError, True),
    "Term * k": (lambda zv, x, y, k: poly(zv, (x * y) * k), TypeError, True),
    "Term(k)": (lambda zv, x, y, k: int(zv.Term(k).coeff), TypeError, True),
    "Expr == k": (lambda zv, x, y, k: (x + y == k).cons(), TypeError, True),
    "Expr <= k": (lambda zv, x, y, k: (x + y <= k).cons(), TypeError, True),
    "VarArr <= [k, ...]": (lambda zv, x, y, k: str(zv.array([x, y]) <= [k, 1]), RuntimeError, True),
    "ExprArr == [k, ...]": (lambda zv, x, y, k: str(zv.array([x + 0, y + 0]) == [1, k]), RuntimeError, True),
    "array([[k, 1]])": (lambda zv, x, y, k: str(zv.array([[k, 1], [0, 1]])), RuntimeError, True),
    "VarArr[k]": (lambda zv, x, y, k: str(zv.var(f"{x}w", 3)[k]), TypeError, False),
    "VarArr[k, 1]": (lambda zv, x, y, k: str(zv.var(f"{x}m", 3, 2)[k, 1]), RuntimeError, False),
    # Extents, counts and positions that are unsigned 64-bit values.
    "var(name, k)": (lambda zv, x, y, k: zv.var(fresh_name("e"), k).shape, TypeError, False),
    "var(name, 3, k)": (lambda zv, x, y, k: zv.var(fresh_name("e"), 3, k).shape, TypeError, False),
    "var(name, 1, 1, 1, k)": (lambda zv, x, y, k: zv.var(fresh_name("e"), 1, 1, 1, k).shape, TypeError, False),
    "var(name, 1, 1, 1, 1, 1, k)": (lambda zv, x, y, k: zv.var(fresh_name("e"), 1, 1, 1, 1, 1, k).shape,
                                    RuntimeError, False),
    "var_array(name, k, 3)": (lambda zv, x, y, k: zv.var_array(fresh_name("e"), k, 3).shape, TypeError, False),
    "expr(k, 3)": (lambda zv, x, y, k: zv.expr(k, 3).shape, RuntimeError, False),
    "_make_expr_array(..., [k])": (lambda zv, x, y, k: zv._make_expr_array([x + 0, y + 0], [k]).shape,
                                   RuntimeError, False),
    "_make_varint_array(..., [k], ...)": (
        lambda zv, x, y, k: zv._make_varint_array(fresh_name("n"), [k], -2, 5).shape, RuntimeError, False),
    "array(ints, shape=[k])": (lambda zv, x, y, k: zv.array([1, 2], shape=[k]).shape, RuntimeError, False),
    "array(vars, shape=[k])": (lambda zv, x, y, k: zv.array([x, y], shape=[k]).shape, RuntimeError, False),
    "ExprArr._get_element(k)": (lambda zv, x, y, k: poly(zv, zv.array([x + 0, y + 1, x + y])._get_element(k)),
                                TypeError, False),
    "Expr.term(k)": (lambda zv, x, y, k: str(((x + 1) * (y + 2)).term(k)), TypeError, False),
    "Expr.get_var(k)": (lambda zv, x, y, k: varint_position(zv._make_varint(fresh_name("n"), 2, 9), k),
                        TypeError, False),
    "SolverSol.sol(k)": (lambda zv, x, y, k: int(zv.ExhaustiveSolver(x + 2 * y).search(topk_sols=4).sol(k).energy),
                         TypeError, False),
}


CONVERTING = [tag for tag, (bits, _, _) in SETTINGS.items() if bits in (64, 32)]


@pytest.mark.parametrize("position", list(POSITIONS))
@pytest.mark.parametrize("kind", list(KINDS))
def test_fraction_is_refused_integral_value_kept(any_build, kind, position):
    tag, zv = any_build
    x, y = fresh_vars(zv, 2)
    call, refusal, coefficient = POSITIONS[position]
    fractional, integral = KINDS[kind]
    with pytest.raises(refusal):
        call(zv, x, y, fractional)
    if coefficient and tag not in CONVERTING:
        with pytest.raises(refusal):
            call(zv, x, y, integral)
    else:
        assert call(zv, x, y, integral) == call(zv, x, y, 2)


@pytest.mark.parametrize("position", list(POSITIONS))
@pytest.mark.parametrize("make", [IntOnly, TruncOnly], ids=["__int__", "__trunc__"])
@pytest.mark.filterwarnings("ignore::DeprecationWarning")
def test_value_not_known_whole_is_refused(any_build, make, position):
    _, zv = any_build
    x, y = fresh_vars(zv, 2)
    call, refusal, _ = POSITIONS[position]
    with pytest.raises(refusal):
        call(zv, x, y, make())


# Operands that keep converting in the builds that take more than int: each
# with the int it stands for.
KEPT = {
    "bool": (True, 1),
    "np.int64": (np.int64(2), 2),
    "np.uint8": (np.uint8(2), 2),
    "0-d int array": (np.array(2), 2),
    "0-d float array of 2.0": (np.array(2.0), 2),
    "text": ("2", 2),
}


@pytest.mark.parametrize("operand", list(KEPT))
def test_other_conversions_unchanged(any_build, operand):
    tag, zv = any_build
    x, y = fresh_vars(zv, 2)
    value, same = KEPT[operand]
    if tag not in CONVERTING:
        with pytest.raises(TypeError):
            (x + y) * value
        return
    assert poly(zv, (x + y) * value) == poly(zv, (x + y) * same)
    assert (x + y == value).cons() == (x + y == same).cons()


def outcome(call, *args):
    """The result of the call, or the type of the exception it raises."""
    try:
        return call(*args)
    except Exception as error:  # noqa: BLE001 - the kind of failure is the result
        return type(error)


@pytest.mark.parametrize("position", [p for p, (_, _, coefficient) in POSITIONS.items() if not coefficient])
@pytest.mark.parametrize("operand", list(KEPT))
def test_counts_and_indices_convert_as_before(any_build, operand, position):
    """Counts, extents and indices take every other operand as before, in
    every build, as the int it stands for."""
    _, zv = any_build
    x, y = fresh_vars(zv, 2)
    call, _, _ = POSITIONS[position]
    value, same = KEPT[operand]
    assert outcome(call, zv, x, y, value) == outcome(call, zv, x, y, same)


@pytest.mark.parametrize("tag", CONVERTING)
def test_fractional_zero_d_array_is_refused(tag):
    """int() of a 0-d float array truncates although the array has __index__."""
    zv = load(tag)
    x, y = fresh_vars(zv, 2)
    w = zv.var(fresh_name("w"), 3)
    for call in (lambda k: (x + y) * k, lambda k: x + y == k, lambda k: w[k], lambda k: zv.var(fresh_name("w"), k)):
        with pytest.raises(TypeError):
            call(np.array(1.5))


@pytest.mark.parametrize("kind", ["Fraction", "Decimal", "Measured"])
@pytest.mark.parametrize("tag", CONVERTING)
def test_integral_value_past_the_type_is_refused(tag, kind):
    zv = load(tag)
    (x,) = fresh_vars(zv, 1)
    past = 2 ** SETTINGS[tag][0]
    value = {"Fraction": Fraction, "Decimal": Decimal, "Measured": Measured}[kind](past)
    with pytest.raises(TypeError):
        x * value


# Operands of one integer bound, each with the int it stands for where it is
# taken; the scalar comparison `x + 0 <= k` decides whether it is taken.
BOUND_OPERANDS = {
    "int": (2, 2),
    "Fraction(4, 2)": (Fraction(4, 2), 2),
    "Decimal('2')": (Decimal("2"), 2),
    "np.float32(2.0)": (np.float32(2.0), 2),
    "'2'": ("2", 2),
    "np.int64": (np.int64(2), 2),
    "bool": (True, 1),
    "0-d int array": (np.array(2), 2),
    "0-d float array of 2.0": (np.array(2.0), 2),
    "Fraction(3, 2)": (Fraction(3, 2), None),
    "2.0": (2.0, None),
    "'two'": ("two", None),
    "Measured(2)": (Measured(2), 2),
    "IntOnly": (IntOnly(), None),
}
ARRAY_BOUNDS = {
    "ExprArr <= k": lambda zv, x, y, k: zv.array([x + 0, y + 0]) <= k,
    "ExprArr >= k": lambda zv, x, y, k: zv.array([x + 0, y + 0]) >= k,
    "k <= ExprArr": lambda zv, x, y, k: k <= zv.array([x + 0, y + 0]),
    "VarArr <= k": lambda zv, x, y, k: zv.array([x, y]) <= k,
    "VarArr >= k": lambda zv, x, y, k: zv.array([x, y]) >= k,
    "VarArr 2-D >= k": lambda zv, x, y, k: zv.var(f"{x}b", 2, 2) >= k,
}


@pytest.mark.parametrize("form", list(ARRAY_BOUNDS))
@pytest.mark.parametrize("operand", list(BOUND_OPERANDS))
def test_array_bound_takes_what_a_scalar_bound_takes(any_build, operand, form):
    """One rule for one integer: an array's bound is taken exactly when the
    same object is taken as the bound of a scalar comparison."""
    _, zv = any_build
    x, y = fresh_vars(zv, 2)
    value, same = BOUND_OPERANDS[operand]
    compare = ARRAY_BOUNDS[form]
    scalar = outcome(lambda: (x + 0 <= value).cons())
    if isinstance(scalar, type) and isinstance(value, int) and not isinstance(value, bool):
        with pytest.raises(RuntimeError):  # an int the build does not take: the cast error
            compare(zv, x, y, value)
    elif isinstance(scalar, type):
        with pytest.raises(TypeError, match="bound must be int, list, or integer array"):
            compare(zv, x, y, value)
    else:
        assert scalar == (x + 0 <= same).cons()
        assert str(compare(zv, x, y, value)) == str(compare(zv, x, y, same))
