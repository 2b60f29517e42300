"""ExprArr compared with integer bounds: every element of the result is a
penalty that is zero exactly where its element meets the bound (for some
value of the penalty's own slack variables) and positive elsewhere; >= and
<= record the chain attributes."""
import operator

import pytest

from support import MASK, assignments, expr_items, evaluate, fresh_vars, poly, sample_array, variables

pytestmark = pytest.mark.usefixtures("no_leaks")

SHAPE = (2, 3)
BOUNDS = [[1, -1, 3], [0, 2, 6]]
FLAT = [b for row in BOUNDS for b in row]


def assert_penalties(zv, items, result, holds, bounds):
    """Element k of result is zero exactly where holds(value of items[k],
    bounds[k]), minimised over the variables the penalty adds."""
    for k, (e, penalty) in enumerate(zip(items, expr_items(result))):
        pe, pp = poly(zv, e), poly(zv, penalty)
        own = variables(pe)
        slack = [v for v in variables(pp) if v not in own]
        for a in assignments(own):
            least = min(evaluate(pp, {**a, **s}) for s in assignments(slack))
            assert least >= 0
            assert (least == 0) == holds(evaluate(pe, a), bounds[k]), (k, a, least)


def bound_of(zv, kind):
    """The bound object of a kind and its value at each flat position."""
    if kind == "int":
        return 2, [2] * len(FLAT)
    if kind == "list":
        return [list(row) for row in BOUNDS], FLAT
    if kind == "_IntArr":
        return zv.array(BOUNDS), FLAT
    parent = zv.array([[[9, 9, 9], [9, 9, 9]], BOUNDS])
    return parent[1], FLAT  # an integer-array view: its own expr_items count


KINDS = ["int", "list", "_IntArr", "_IntArr view"]
COMPARISONS = {"==": operator.eq, ">=": operator.ge, "<=": operator.le}


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("cmp", COMPARISONS)
def test_penalties_are_zero_exactly_on_the_feasible_set(zv, cmp, kind):
    a = sample_array(zv, SHAPE)
    items = expr_items(a)
    bound, values = bound_of(zv, kind)
    r = COMPARISONS[cmp](a, bound)
    assert type(r) is zv.ExprArr and r.shape == SHAPE and r is not a
    assert r.type == 5
    assert_penalties(zv, items, r, COMPARISONS[cmp], values)
    assert [str(e) for e in expr_items(a)] == [str(e) for e in items]
    if cmp == "==":
        assert not hasattr(r, "_chain_body") and not hasattr(a, "_chain_body")
    else:
        assert r._chain_body is a
        assert (r._chain_lo if cmp == ">=" else r._chain_hi) is bound
        assert not hasattr(r, "_chain_hi" if cmp == ">=" else "_chain_lo")


def test_reflected_int_bound(zv):
    a = sample_array(zv, SHAPE)
    r = 2 <= a
    assert r._chain_body is a and r._chain_lo == 2 and not hasattr(r, "_chain_hi")
    assert_penalties(zv, expr_items(a), r, operator.ge, [2] * 6)


@pytest.mark.parametrize("lo, hi", [(None, BOUNDS), (BOUNDS, None), ([[0] * 3] * 2, BOUNDS)],
                         ids=["upper", "lower", "both"])
def test_array_between(zv, lo, hi):
    a = sample_array(zv, SHAPE)
    r = zv._array_between(a, lo, hi)
    los = [None] * 6 if lo is None else [b for row in lo for b in row]
    his = [None] * 6 if hi is None else FLAT
    holds = lambda v, b: (b[0] is None or v >= b[0]) and (b[1] is None or v <= b[1])  # noqa: E731
    assert_penalties(zv, expr_items(a), r, holds, list(zip(los, his)))
    assert not hasattr(r, "_chain_body")
    r2 = zv._array_between(arr=a, lo=zv.array(lo) if lo else None, hi=hi)
    assert_penalties(zv, expr_items(a), r2, holds, list(zip(los, his)))


BAD_BOUNDS = [
    (lambda zv, a: a >= 2.5, TypeError, "ExprArr >= bound must be int, list, or integer array"),
    (lambda zv, a: a <= "three", TypeError, "ExprArr <= bound must be int, list, or integer array"),
    (lambda zv, a: a >= (1, 2), TypeError, "ExprArr >= bound must be int, list, or integer array"),
    (lambda zv, a: a == 2.5, TypeError, None),
    (lambda zv, a: a == (1, 2), TypeError, None),
    (lambda zv, a: a <= [[1, "x", 2], [3, 4, 5]], RuntimeError, None),
    (lambda zv, a: zv._array_between(a, 1, 5), TypeError,
     "_array_between: bound must be None, list, or integer array"),
    (lambda zv, a: zv._array_between(a, None, (1, 2)), TypeError,
     "_array_between: bound must be None, list, or integer array"),
    (lambda zv, a: a >= None, TypeError, "ExprArr >= bound must be int, list, or integer array"),
    (lambda zv, a: a <= None, TypeError, "ExprArr <= bound must be int, list, or integer array"),
]


@pytest.mark.parametrize("call, error, message", BAD_BOUNDS)
def test_bad_bounds(zv, call, error, message):
    a = sample_array(zv, SHAPE)
    with pytest.raises(error) as info:
        call(zv, a)
    if message:
        assert str(info.value) == message


VIEW_MESSAGES = [
    (lambda zv, v: v == 3, "ExprArr == int: sub-view not supported"),
    (lambda zv, v: v == [1, 2, 3], "ExprArr == list: sub-view not supported"),
    (lambda zv, v: v == zv.array([1, 2, 3]), "ExprArr == coeff_array: sub-view not supported"),
    (lambda zv, v: v >= 1, "ExprArr >=: sub-view not supported"),
    (lambda zv, v: v <= 2.5, "ExprArr <=: sub-view not supported"),  # before the bound is looked at
    (lambda zv, v: zv._array_between(v, 7, None), "_array_between: sub-view not supported"),
]


@pytest.mark.parametrize("call, message", VIEW_MESSAGES, ids=[m for _, m in VIEW_MESSAGES])
def test_views_are_refused(zv, call, message):
    a = sample_array(zv, SHAPE)
    with pytest.raises(RuntimeError) as info:
        call(zv, a[1])
    assert str(info.value) == message


DECLARED = "declared constraints (zolvo.cons) do not support '{}'; allowed operations: +, -, * by a positive " \
           "scalar, simplify*, and zolvo.replace"
BODY = "(a declared constraint cannot be a constraint body)"


@pytest.mark.parametrize("call, op", [
    (lambda zv, a: a == 1, "=="),
    (lambda zv, a: a == [1, 1], "=="),
    (lambda zv, a: a == zv.array([1, 1]), "=="),
    (lambda zv, a: a >= 1, ">="),
    (lambda zv, a: a <= [1, 1], "<="),
    (lambda zv, a: zv._array_between(a, [0, 0], None), "a range constraint"),
])
def test_declared_constraints_are_no_bodies(zv, call, op):
    x, y = fresh_vars(zv, 2)
    declared = zv._cons_mark(zv.Expr(x) + y == 1) + 2 * x
    a = zv._make_expr_array([zv.Expr(y), declared], [2])
    with pytest.raises(RuntimeError) as info:
        call(zv, a)
    assert str(info.value) == DECLARED.format(f"{op} {BODY}")
    if op in ("==", ">=", "<="):  # the scalar comparison says the same
        with pytest.raises(RuntimeError) as scalar:
            {"==": operator.eq, ">=": operator.ge, "<=": operator.le}[op](declared, 1)
        assert str(scalar.value) == str(info.value)
