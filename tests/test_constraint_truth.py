"""A comparison is a constraint, not a truth: its bool() is refused, so that
`if e == 5:` and a chained `lo <= e <= hi` (which Python runs as
`(lo <= e) and (e <= hi)`) fail loudly instead of keeping one bound.
Identity comparisons and everything that is not a comparison keep the truth
they had."""
import types

import pytest

from conftest import Core
from support import counted, fresh_int, fresh_name, fresh_vars

SCALAR_REFUSAL = (r"^a constraint is not true or false; write a range as \(lo <= e\) & "
                  r"\(zolvo\.same <= hi\) or _between\(e, lo, hi\), not lo <= e <= hi$")
ARRAY_REFUSAL = (r"^an array of constraints is not true or false; write a range as \(lo <= a\) & "
                 r"\(zolvo\.same <= hi\) or _array_between\(a, lo, hi\), not lo <= a <= hi$")


class PendingChain:
    """The package's pending-chain object for `zolvo.same <= hi`."""
    _is_pending_chain = True
    _chain_hi = 2


def operands(zv):
    """One object of every kind a comparison starts from."""
    x, y = fresh_vars(zv, 2)
    v = zv.var(fresh_name(), 3)
    m = zv.var(fresh_name(), 2, 3)
    return types.SimpleNamespace(
        zv=zv, x=x, y=y, e=x + y, t=3 * x, n=fresh_int(zv, 0, 5), v=v, m=m,
        a=v + 0, b=m + 0, ints=zv.array([1, 0, 1]))


SCALAR_COMPARISONS = {
    "Expr == k": lambda o: o.e == 1,
    "Expr <= k": lambda o: o.e <= 1,
    "Expr >= k": lambda o: o.e >= 1,
    "k <= Expr": lambda o: 1 <= o.e,
    "k >= Expr": lambda o: 1 >= o.e,
    "k == Expr": lambda o: 1 == o.e,
    "Term == k": lambda o: o.t == 3,
    "Var == k": lambda o: o.x == 1,
    "k == Var": lambda o: 0 == o.x,
    "IntVar == k": lambda o: o.n == 2,
    "IntVar <= k": lambda o: o.n <= 2,
    "k <= IntVar": lambda o: 2 <= o.n,
    "_ExprRef == k": lambda o: o.a[0] == 1,
    "_ExprRef <= k": lambda o: o.a[1] <= 1,
    "k <= _ExprRef": lambda o: 1 <= o.a[2],
    "range joined by &": lambda o: (1 <= o.e) & PendingChain(),
    "_between": lambda o: o.zv._between(o.e, 0, 1),
    "element of a comparison array": lambda o: (o.a == 1)[0],
    "element read from a comparison array": lambda o: (o.a == 1)[0].read(),
}

ARRAY_COMPARISONS = {
    "VarArr1D == k": lambda o: o.v == 1,
    "VarArr1D == list": lambda o: o.v == [1, 0, 1],
    "VarArr1D == _IntArr": lambda o: o.v == o.ints,
    "VarArr1D <= k": lambda o: o.v <= 1,
    "k <= VarArr1D": lambda o: 1 <= o.v,
    "VarArr2D >= list": lambda o: o.m >= [[1, 0, 1], [0, 1, 0]],
    "VarArr1D sub-view <= k": lambda o: o.m[0] <= 1,
    "ExprArr == k": lambda o: o.a == 1,
    "ExprArr <= k": lambda o: o.a <= 2,
    "k <= ExprArr": lambda o: 1 <= o.a,
    "ExprArr >= _IntArr": lambda o: o.a >= o.ints,
    "_array_between": lambda o: o.zv._array_between(o.a, [0, 0, 0], [1, 1, 1]),
    "row view of a comparison array": lambda o: (o.b == 1)[0],
    "slice of a comparison array": lambda o: (o.a == 1)[1:],
    "array of comparisons": lambda o: o.zv.array([o.x == 1, o.y == 0]),
}

# Python's chained comparison asks for the first comparison's truth.
CHAINS = {
    "Expr": (lambda o: 1 <= o.e <= 2, SCALAR_REFUSAL),
    "Expr, equal first": (lambda o: 1 == o.e <= 2, SCALAR_REFUSAL),
    "IntVar": (lambda o: 1 <= o.n <= 2, SCALAR_REFUSAL),
    "_ExprRef": (lambda o: 1 <= o.a[0] <= 2, SCALAR_REFUSAL),
    "VarArr1D": (lambda o: 1 <= o.v <= 2, ARRAY_REFUSAL),
    "ExprArr": (lambda o: 1 <= o.a <= 2, ARRAY_REFUSAL),
    "VarArr2D": (lambda o: 0 <= o.m <= 1, ARRAY_REFUSAL),
}


def refusals(o, table, message):
    for name, make in table.items():
        c = make(o)
        with pytest.raises(TypeError, match=message):
            bool(c)
        with pytest.raises(TypeError, match=message):
            if c:
                pass
        with pytest.raises(TypeError, match=message):
            not c  # noqa: B015


def test_comparisons_have_no_truth(any_build):
    tag, zv = any_build
    o = operands(zv)
    with counted(Core(tag)):
        refusals(o, SCALAR_COMPARISONS, SCALAR_REFUSAL)
        refusals(o, ARRAY_COMPARISONS, ARRAY_REFUSAL)


@pytest.mark.parametrize("chain", CHAINS.values(), ids=CHAINS.keys())
def test_chained_comparison_is_refused_rather_than_losing_a_bound(any_build, chain):
    _, zv = any_build
    make, message = chain
    with pytest.raises(TypeError, match=message):
        make(operands(zv))


# What is not a comparison keeps its truth: identities are bools, the rest
# of the objects are true, arrays are as true as their length.
KEEPS_TRUTH = {
    "Var == same Var": (lambda o: o.x == o.x, True),
    "Var == other Var": (lambda o: o.x == o.y, False),
    "IntVar == same IntVar": (lambda o: o.n == o.n, True),
    "IntVar == other IntVar": (lambda o: o.n == o.zv._int_var(fresh_name(), 0, 1), False),
    "Expr": (lambda o: o.e, True),
    "empty Expr": (lambda o: o.zv.Expr(), True),
    "integer-valued Expr": (lambda o: o.zv.Expr(o.n), True),
    "declared constraint": (lambda o: o.zv._cons_between(o.e, 0, 1), True),
    "marked constraint set": (lambda o: o.zv._cons_mark(o.e == 1), True),
    "_ExprRef": (lambda o: o.a[0], True),
    "ExprArr": (lambda o: o.a, True),
    "empty ExprArr": (lambda o: o.zv.var(fresh_name(), 0) + 0, False),
    "0-D ExprArr": (lambda o: o.zv.vector_sum(o.a), False),
    "VarArr1D": (lambda o: o.v, True),
    "VarArr2D": (lambda o: o.m, True),
    "_IntArr": (lambda o: o.ints, True),
}


@pytest.mark.parametrize("case", KEEPS_TRUTH.values(), ids=KEEPS_TRUTH.keys())
def test_what_is_not_a_comparison_keeps_its_truth(any_build, case):
    _, zv = any_build
    make, truth = case
    assert bool(make(operands(zv))) is truth


def test_chained_ranges_are_still_written_with_and(any_build):
    """The ways of writing a range that the refusal names all still work."""
    _, zv = any_build
    o = operands(zv)
    joined = (1 <= o.e) & PendingChain()
    assert joined.cons() == zv._between(o.e, 1, 2).cons()
    assert zv._array_between(o.a, [1] * 3, [2] * 3).shape == (3,)


# The truth of an array is its first element's kind, read where the element
# is stored (flat, in a box of its own, as a flat comparison) and from where
# a view or a reference starts; the element's neighbours never decide.
def large_sum(zv):
    """More terms than a comparison's penalty is kept flat with."""
    return zv.sum(zv.var(fresh_name(), 80))


FIRST_ELEMENTS = {
    # name: (the element, whether it is a comparison)
    "plain": (lambda o: o.e, False),
    "empty": (lambda o: o.zv.Expr(), False),
    "constant": (lambda o: o.zv.Expr() + 3, False),
    "large plain": (lambda o: large_sum(o.zv), False),
    "integer-valued": (lambda o: o.zv.Expr(o.n), False),
    "declared constraint": (lambda o: o.zv._cons_between(o.e, 0, 1), False),
    "marked constraint set": (lambda o: o.zv._cons_mark(o.e == 1), False),
    "comparison": (lambda o: o.e == 1, True),
    "one-sided comparison": (lambda o: o.e >= 1, True),
    "range": (lambda o: o.zv._between(o.e, 0, 1), True),
    "comparison of a large penalty": (lambda o: large_sum(o.zv) <= 3, True),
}


def boxed_first(o, first):
    """The array with its first element moved into a box of its own (a
    reference's read in place does that)."""
    a = o.zv.array([first, o.x + 0])
    a[0].max_degree  # noqa: B018
    return a


# name: (the array or reference with `first` as its first element, whether
# it is an array)
PLACES = {
    "array": (lambda o, first: o.zv.array([first, o.x + 0]), True),
    "array of one": (lambda o, first: o.zv.array([first]), True),
    "element set in place": (lambda o, first: assigned_first(o, first), True),
    "element in a box": (boxed_first, True),
    "slice from it": (lambda o, first: o.zv.array([o.x + 0, first, o.y + 0])[1:], True),
    "row from it": (lambda o, first: o.zv.array([o.zv.array([o.x + 0, o.y + 0]), o.zv.array([first, o.x + 0])])[1],
                    True),
    "reference": (lambda o, first: o.zv.array([first, o.x + 0])[0], False),
    "reference to a later element": (lambda o, first: o.zv.array([o.x + 0, first])[1], False),
    "reference to a boxed element": (lambda o, first: boxed_first(o, first)[0], False),
}


def assigned_first(o, first):
    a = o.zv.array([o.x + 0, o.y + 0])
    a[0] = first
    return a


@pytest.mark.parametrize("place", PLACES.values(), ids=PLACES.keys())
@pytest.mark.parametrize("element", FIRST_ELEMENTS.values(), ids=FIRST_ELEMENTS.keys())
def test_truth_is_the_first_elements_kind(any_build, element, place):
    tag, zv = any_build
    o = operands(zv)
    make_element, is_comparison = element
    make_place, is_array = place
    first = make_element(o)
    with counted(Core(tag)):
        subject = make_place(o, first)
        if is_comparison:
            with pytest.raises(TypeError, match=ARRAY_REFUSAL if is_array else SCALAR_REFUSAL):
                bool(subject)
        else:
            assert bool(subject) is True
        del subject


@pytest.mark.parametrize("element", FIRST_ELEMENTS.values(), ids=FIRST_ELEMENTS.keys())
def test_an_empty_view_is_false_whatever_its_array_holds(any_build, element):
    _, zv = any_build
    o = operands(zv)
    a = zv.array([element[0](o), o.x + 0])
    assert bool(a[2:]) is False
