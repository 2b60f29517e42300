"""Arithmetic on comparisons whose penalties have slack variables (<=, >=,
chained ranges, _between).  A value holding such a penalty means its least
value over the slack, so a negative weight, or a product with a factor that
can be negative, would let the search choose the slack to break the
comparison: those are refused.  What keeps its meaning is kept and checked
over every assignment, slack included.  A power 0 and reduce drop no
comparison without being asked: they are refused."""
import operator

import pytest

from conftest import SETTINGS
from support import DEGREE_TEXT, same, assignments, evaluate, expr_array, expr_items, fresh_vars, poly, variables

pytestmark = pytest.mark.usefixtures("no_leaks")

NEGATIVE = (
    "zolvo: a comparison with slack (<=, >=, a range) cannot take a negative weight: the search would "
    "choose its slack to break it; use a declared constraint (zolvo.cons) or an equality (==)"
)
PRODUCT = (
    "zolvo: a comparison with slack (<=, >=, a range) can only be multiplied by a factor that is never "
    "negative: a factor below 0 would let the search choose its slack to change the product; use a "
    "declared constraint (zolvo.cons) or an equality (==)"
)
POWER_ZERO = "zolvo: ** 0 of an expression that holds comparisons would drop them; write 1, or 0 * e + 1 to keep them"
REDUCE = (
    "zolvo: reduce of an expression that holds comparisons would drop them; reduce expand_cons(e) to "
    "turn them into their penalties on purpose"
)


def distance(lo, hi):
    return lambda v: max(0, lo - v, v - hi)


# Comparisons over x, y: (make, body value, distance from the bounds, slack).
KINDS = {
    "<=": (lambda zv, x, y: x + y <= 1, lambda x, y: x + y, distance(0, 1), True),
    ">=": (lambda zv, x, y: x + y >= 1, lambda x, y: x + y, distance(1, 2), True),
    "chained": (lambda zv, x, y: (1 <= x + 2 * y) & (same <= 2), lambda x, y: x + 2 * y, distance(1, 2), True),
    "_between": (lambda zv, x, y: zv._between(x + 2 * y, 1, 2), lambda x, y: x + 2 * y, distance(1, 2), True),
    "unmet _between": (lambda zv, x, y: zv._between(x + y, 2, 1), lambda x, y: x + y, distance(2, 1), True),
    "==": (lambda zv, x, y: x + y == 1, lambda x, y: x + y, distance(1, 1), False),
}
SLACK_KINDS = [k for k, row in KINDS.items() if row[3]]


def setup(zv, kind):
    """(comparison, x, y, z, squared distance as a function of x, y)."""
    x, y, z = fresh_vars(zv, 3)
    make, body, dist, _ = KINDS[kind]
    return make(zv, x, y), x, y, z, lambda a, b: dist(body(a, b)) ** 2


def assert_means(zv, e, own, meaning):
    """For every assignment of the variables `own`, the least value of e
    over its other variables (the slack) is meaning(values of own)."""
    pe = poly(zv, e)
    words = [v.index for v in own]
    slack = [w for w in variables(pe) if w not in words]
    for a in assignments(words):
        least = min(evaluate(pe, {**a, **s}) for s in assignments(slack))
        assert least == meaning(*(a[w] for w in words)), (a, least)


def _imul(e, k):
    e *= k
    return e


def _ifloordiv(e, k):
    e //= k
    return e


# A negative weight, each way of giving one: (call, meaning from d^2 and z).
NEGATIONS = {
    "-c": (lambda c, z: -c, lambda d2, z: -d2),
    "z - c": (lambda c, z: z - c, lambda d2, z: z - d2),
    "3 - c": (lambda c, z: 3 - c, lambda d2, z: 3 - d2),
    "(z + 0) - c": (lambda c, z: (z + 0) - c, lambda d2, z: z - d2),
    "c * -1": (lambda c, z: c * -1, lambda d2, z: -d2),
    "-2 * c": (lambda c, z: -2 * c, lambda d2, z: -2 * d2),
    "c *= -1": (lambda c, z: _imul(c, -1), lambda d2, z: -d2),
    "c // -1": (lambda c, z: c // -1, lambda d2, z: -d2),
    "c //= -1": (lambda c, z: _ifloordiv(c, -1), lambda d2, z: -d2),
    "c / -1": (lambda c, z: c / -1, lambda d2, z: -d2),
    "-(z + c)": (lambda c, z: -(z + c), lambda d2, z: -z - d2),
    "(c + z) * -3": (lambda c, z: (c + z) * -3, lambda d2, z: -3 * d2 - 3 * z),
    "(2 * c) // -2": (lambda c, z: (2 * c) // -2, lambda d2, z: -d2),
}


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("op", NEGATIONS)
def test_a_negative_weight(any_build, kind, op):
    _, zv = any_build
    c, x, y, z, d2 = setup(zv, kind)
    call, meaning = NEGATIONS[op]
    before = poly(zv, c)
    if KINDS[kind][3]:
        with pytest.raises(RuntimeError) as info:
            call(c, z)
        assert str(info.value) == NEGATIVE
        assert poly(zv, c) == before  # refused before anything changed
    else:
        assert_means(zv, call(c, z), [x, y, z], lambda a, b, w: meaning(d2(a, b), w))


@pytest.mark.parametrize("kind", SLACK_KINDS)
def test_weights_of_zero_and_more_keep_the_meaning(zv, kind):
    c, x, y, z, d2 = setup(zv, kind)
    assert_means(zv, 3 * c - 2 * z, [x, y, z], lambda a, b, w: 3 * d2(a, b) - 2 * w)
    assert_means(zv, -(0 * c) + z, [x, y, z], lambda a, b, w: w)
    assert_means(zv, (4 * c) // 2 + c, [x, y, z], lambda a, b, w: 3 * d2(a, b))
    assert (-(0 * c)).cons().startswith("0 * (")  # the comparison is still there


def test_a_comparison_carried_into_a_declared_set(zv):
    c, x, y, z, _ = setup(zv, "<=")
    declared = zv._cons_between(body=x + z, lo=0, hi=1) + c
    for call in (operator.neg, lambda e: e * -1, lambda e: z - e):
        with pytest.raises(RuntimeError) as info:
            call(declared)
        assert str(info.value) == NEGATIVE


@pytest.mark.parametrize("make", [
    lambda zv, x, z: zv._cons_between(body=x + z, lo=0, hi=1),
    lambda zv, x, z: zv._abs_term(x - z, 2),
    lambda zv, x, z: zv._relu_term(x + z - 1, 1),
], ids=["declared range", "abs", "relu"])
def test_native_items_take_a_negative_weight(zv, make):
    x, z = fresh_vars(zv, 2)
    d = make(zv, x, z)
    for call in (operator.neg, lambda e: e * -2, lambda e: z - e):
        r = call(d)
        assert r.is_declared_cons()


# ExprArr forms: the elements go through the same rule.
ARRAY_NEGATIONS = {
    "-C": lambda C: -C,
    "C * -1": lambda C: C * -1,
    "-1 * C": lambda C: -1 * C,
    "C *= -1": lambda C: _imul(C, -1),
    "C / -1": lambda C: C / -1,
}


@pytest.mark.parametrize("cmp", ["<=", ">=", "=="])
@pytest.mark.parametrize("op", ARRAY_NEGATIONS)
def test_array_elements_take_the_same_rule(any_build, cmp, op):
    _, zv = any_build
    x, y, z = fresh_vars(zv, 3)
    a = expr_array(zv, (2,), [x + y, x + 2 * z])
    C = {"<=": operator.le, ">=": operator.ge, "==": operator.eq}[cmp](a, 1)
    before = [poly(zv, e) for e in expr_items(C)]
    if cmp == "==":
        r = ARRAY_NEGATIONS[op](C)
        assert [poly(zv, e) for e in expr_items(r)] == [{k: -v for k, v in p.items()} for p in before]
        return
    with pytest.raises(RuntimeError) as info:
        ARRAY_NEGATIONS[op](C)
    assert str(info.value) == NEGATIVE
    assert [poly(zv, e) for e in expr_items(C)] == before


# Products and powers: (call, meaning from d^2 and z), refused for a
# comparison with slack when a factor can be negative.
def _self_product(e):
    return e * e


REFUSED_PRODUCTS = {
    "sqr(c - 1)": lambda zv, c, c2, z: zv.sqr(c - 1),
    "(c - 1).sqr()": lambda zv, c, c2, z: (c - 1).sqr(),
    "(c - 1) ** 2": lambda zv, c, c2, z: (c - 1) ** 2,
    "(c - 1) ** 3": lambda zv, c, c2, z: (c - 1) ** 3,
    "s * s, s = c - 1": lambda zv, c, c2, z: _self_product(c - 1),
    "(c - 1) * (c - 1)": lambda zv, c, c2, z: (c - 1) * (c - 1),
    "c * (c - 1)": lambda zv, c, c2, z: c * (c - 1),
    "c * (z - 1)": lambda zv, c, c2, z: c * (z - 1),
    "(z - 1) * c": lambda zv, c, c2, z: (z - 1) * c,
    "c *= (z - 1)": lambda zv, c, c2, z: _imul(c, z - 1),
    "c * (1 - 2z)": lambda zv, c, c2, z: c * (1 - 2 * z),
    "(c - 1) == 0": lambda zv, c, c2, z: (c - 1) == 0,
    "c2 * (c - 1)": lambda zv, c, c2, z: c2 * (c - 1),
}


@pytest.mark.parametrize("kind", SLACK_KINDS)
@pytest.mark.parametrize("op", REFUSED_PRODUCTS)
def test_a_product_with_a_factor_that_can_be_negative(any_build, kind, op):
    _, zv = any_build
    c, x, y, z, _ = setup(zv, kind)
    c2 = x + z >= 1
    before = poly(zv, c)
    with pytest.raises(RuntimeError) as info:
        REFUSED_PRODUCTS[op](zv, c, c2, z)
    assert str(info.value) == PRODUCT
    assert poly(zv, c) == before


KEPT_PRODUCTS = {
    "c * c": (lambda zv, c, c2, z: _self_product(c), lambda d2, e2, z: d2 * d2),
    "sqr(c)": (lambda zv, c, c2, z: zv.sqr(c), lambda d2, e2, z: d2 * d2),
    "c ** 2": (lambda zv, c, c2, z: c**2, lambda d2, e2, z: d2 * d2),
    "c * z": (lambda zv, c, c2, z: c * z, lambda d2, e2, z: d2 * z),
    "z * c": (lambda zv, c, c2, z: z * c, lambda d2, e2, z: d2 * z),
    "c * c2": (lambda zv, c, c2, z: c * c2, lambda d2, e2, z: d2 * e2),
    "c * (c + z)": (lambda zv, c, c2, z: c * (c + z), lambda d2, e2, z: d2 * (d2 + z)),
    "(c + 1) ** 2": (lambda zv, c, c2, z: (c + 1) ** 2, lambda d2, e2, z: (d2 + 1) ** 2),
    "(c + z) * 2z": (lambda zv, c, c2, z: (c + z) * (2 * z), lambda d2, e2, z: (d2 + z) * 2 * z),
}


@pytest.mark.parametrize("kind", SLACK_KINDS)
@pytest.mark.parametrize("op", KEPT_PRODUCTS)
def test_a_product_of_factors_never_negative_keeps_the_meaning(any_build, kind, op):
    tag, zv = any_build
    c, x, y, z, d2 = setup(zv, kind)
    c2 = x + z >= 1
    call, meaning = KEPT_PRODUCTS[op]
    try:
        r = call(zv, c, c2, z)
    except RuntimeError as err:
        # The penalty is quadratic: its products pass a degree-2 build's cap.
        assert DEGREE_TEXT in str(err) and SETTINGS[tag][2] == 2
        return
    e2 = lambda a, w: max(0, 1 - (a + w)) ** 2  # noqa: E731
    assert_means(zv, r, [x, y, z], lambda a, b, w: meaning(d2(a, b), e2(a, w), w))


def test_the_reported_square_is_refused(any_build):
    _, zv = any_build
    x, y = fresh_vars(zv, 2)
    for call in (lambda: zv.sqr((x + y <= 1) - 1) + x + y, lambda: 5 - zv._between(x + y, 2, 1),
                 lambda: 3 * x - 2 * (x + y <= 1)):
        with pytest.raises(RuntimeError):
            call()


# A power 0 and reduce of anything that holds a comparison, == included.
DROPPING = {
    "c ** 0": (lambda zv, c: c**0, POWER_ZERO),
    "(c + 1) ** 0": (lambda zv, c: (c + 1) ** 0, POWER_ZERO),
    "reduce(c)": (lambda zv, c: zv.reduce(c), REDUCE),
    "c.reduce()": (lambda zv, c: c.reduce(), REDUCE),
    "reduce(c + 1)": (lambda zv, c: zv.reduce(c + 1), REDUCE),
    "reduce(0 * c)": (lambda zv, c: zv.reduce(0 * c), REDUCE),
    "array.reduce()": (lambda zv, c: expr_array(zv, (1,), [c]).reduce(), REDUCE),
}


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("op", DROPPING)
def test_no_comparison_disappears_unasked(zv, kind, op):
    c = setup(zv, kind)[0]
    call, message = DROPPING[op]
    before = poly(zv, c)
    with pytest.raises(RuntimeError) as info:
        call(zv, c)
    assert str(info.value) == message
    assert poly(zv, c) == before


def test_plain_powers_and_reduce_stay(zv):
    c, x, y, _, d2 = setup(zv, "<=")
    assert poly(zv, (x + y) ** 0) == {(): 1}
    assert poly(zv, zv.reduce(x + y)) == poly(zv, x + y)
    assert_means(zv, zv.reduce(zv.expand_cons(c)), [x, y], d2)


# einsum multiplies elements as the scalar products do, under the same rule:
# (call, the meaning kept or the text of the refusal).
EINSUM = {
    "C . [-1, 2]": (lambda zv, C, X: zv.einsum("i,i->", C, zv.array([-1, 2])), NEGATIVE),
    "C . (X - 1)": (lambda zv, C, X: zv.einsum("i,i->", C, X - 1), PRODUCT),
    "(X - 1) . C": (lambda zv, C, X: zv.einsum("i,i->", X - 1, C), PRODUCT),
    "C . [2, 3]": (lambda zv, C, X: zv.einsum("i,i->", C, zv.array([2, 3])), lambda d, x: 2 * d[0] + 3 * d[1]),
    "C . X": (lambda zv, C, X: zv.einsum("i,i->", C, X), lambda d, x: d[0] * x[0] + d[1] * x[1]),
    "C . C": (lambda zv, C, X: zv.einsum("i,i->", C, C), lambda d, x: d[0] ** 2 + d[1] ** 2),
    "sum of C": (lambda zv, C, X: zv.einsum("i->", C), lambda d, x: d[0] + d[1]),
}


@pytest.mark.parametrize("op", EINSUM)
def test_einsum_takes_the_same_rule(any_build, op):
    tag, zv = any_build
    x, y, z = fresh_vars(zv, 3)
    C = expr_array(zv, (2,), [x + y, x + z]) <= 1
    X = expr_array(zv, (2,), [x + 0, z + 0])
    call, meaning = EINSUM[op]
    if isinstance(meaning, str):
        with pytest.raises(RuntimeError) as info:
            call(zv, C, X)
        assert str(info.value) == meaning
        return
    try:
        r = call(zv, C, X)
    except RuntimeError as err:
        assert DEGREE_TEXT in str(err) and SETTINGS[tag][2] == 2
        return
    d2 = lambda a, b, c: (max(0, a + b - 1) ** 2, max(0, a + c - 1) ** 2)  # noqa: E731
    assert_means(zv, zv.Expr(r), [x, y, z], lambda a, b, c: meaning(d2(a, b, c), (a, c)))


# A kept product p = c * z still holds c's slack penalty: it keeps that fact
# through sums, scales, simplifications, substitutes and array elements, so
# the same rules apply to it.  (call on p, meaning from d^2 and z) where kept,
# or the refusal text.
def _kept(zv, c, z):
    return c * z


MARKED_ROWS = {
    "-p": (lambda zv, p, c, z: -p, NEGATIVE),
    "z - p": (lambda zv, p, c, z: z - p, NEGATIVE),
    "p * -1": (lambda zv, p, c, z: p * -1, NEGATIVE),
    "p *= -1": (lambda zv, p, c, z: _imul(p, -1), NEGATIVE),
    "p // -1": (lambda zv, p, c, z: p // -1, NEGATIVE),
    "-(p + 3z)": (lambda zv, p, c, z: -(p + 3 * z), NEGATIVE),
    "-(2p)": (lambda zv, p, c, z: -(2 * p), NEGATIVE),
    "-(p * p)": (lambda zv, p, c, z: -(p * p), NEGATIVE),
    "-(p * z)": (lambda zv, p, c, z: -(p * z), NEGATIVE),
    "-(p + c)": (lambda zv, p, c, z: -(p + c), NEGATIVE),
    "-simplify(p)": (lambda zv, p, c, z: -zv.simplify(p), NEGATIVE),
    "-replace(p, z: 1 - z)": (lambda zv, p, c, z: -zv.replace(p, {z: 1 - z}), NEGATIVE),
    "-expand_cons(c)": (lambda zv, p, c, z: -zv.expand_cons(c), NEGATIVE),
    "sqr(p - 1)": (lambda zv, p, c, z: zv.sqr(p - 1), PRODUCT),
    "(p - 1) * (p - 1)": (lambda zv, p, c, z: (p - 1) * (p - 1), PRODUCT),
    "p * (z - 1)": (lambda zv, p, c, z: p * (z - 1), PRODUCT),
    "(p - z) * p": (lambda zv, p, c, z: (p - z) * p, PRODUCT),
    "p + 3z": (lambda zv, p, c, z: p + 3 * z, lambda d2, w: d2 * w + 3 * w),
    "p * z": (lambda zv, p, c, z: p * z, lambda d2, w: d2 * w),
    "2 * p": (lambda zv, p, c, z: 2 * p, lambda d2, w: 2 * d2 * w),
    "p * p": (lambda zv, p, c, z: p * p, lambda d2, w: d2 * d2 * w),
    "sqr(p)": (lambda zv, p, c, z: zv.sqr(p), lambda d2, w: d2 * d2 * w),
    "p + p": (lambda zv, p, c, z: p + p, lambda d2, w: 2 * d2 * w),
    "(p + p) * p": (lambda zv, p, c, z: (p + p) * p, lambda d2, w: 2 * d2 * d2 * w),
    "c * p": (lambda zv, p, c, z: c * p, lambda d2, w: d2 * d2 * w),
    "simplify(p) - z": (lambda zv, p, c, z: zv.simplify(p) - z, lambda d2, w: d2 * w - w),
    "replace(p, z: 1)": (lambda zv, p, c, z: zv.replace(p, {z: 1}), lambda d2, w: d2),
}


@pytest.mark.parametrize("kind", SLACK_KINDS)
@pytest.mark.parametrize("op", MARKED_ROWS)
def test_a_kept_product_keeps_the_rules(any_build, kind, op):
    tag, zv = any_build
    c, x, y, z, d2 = setup(zv, kind)
    try:
        p = _kept(zv, c, z)
        call, outcome = MARKED_ROWS[op]
        if isinstance(outcome, str):
            before = poly(zv, p)
            with pytest.raises(RuntimeError) as info:
                call(zv, p, c, z)
            assert poly(zv, p) == before
            if DEGREE_TEXT in str(info.value):  # a product past the build's cap, refused first
                assert SETTINGS[tag][2] != 0
                return
            assert str(info.value) == outcome
            return
        r = call(zv, p, c, z)
    except RuntimeError as err:
        if DEGREE_TEXT not in str(err):
            raise
        assert SETTINGS[tag][2] != 0  # p is cubic, p * p of degree 6: past a capped build's degree
        return
    assert_means(zv, r, [x, y, z], lambda a, b, w: outcome(d2(a, b), w))


ARRAY_MARKED = {
    "-P": (lambda zv, P, X: -P, NEGATIVE),
    "P * -1": (lambda zv, P, X: P * -1, NEGATIVE),
    "X - P": (lambda zv, P, X: X - P, NEGATIVE),
    "P * (X - 1)": (lambda zv, P, X: P * (X - 1), PRODUCT),
    "einsum P . [-1, 2]": (lambda zv, P, X: zv.einsum("i,i->", P, zv.array([-1, 2])), NEGATIVE),
    "einsum P . (X - 1)": (lambda zv, P, X: zv.einsum("i,i->", P, X - 1), PRODUCT),
    "P + X": (lambda zv, P, X: P + X, lambda d, x: (d[0] + x[0], d[1] + x[1])),
    "2 * P": (lambda zv, P, X: 2 * P, lambda d, x: (2 * d[0], 2 * d[1])),
    "einsum P . [2, 3]": (lambda zv, P, X: zv.einsum("i,i->", P, zv.array([2, 3])),
                          lambda d, x: (2 * d[0] + 3 * d[1],)),
}


@pytest.mark.parametrize("op", ARRAY_MARKED)
def test_array_elements_of_kept_products_keep_the_rules(any_build, op):
    tag, zv = any_build
    x, y, z = fresh_vars(zv, 3)
    try:
        P = expr_array(zv, (2,), [(x + y <= 1) * z, (x + z <= 1) * y])
    except RuntimeError as err:  # a cubic product passes a degree-2 build's cap
        assert DEGREE_TEXT in str(err) and SETTINGS[tag][2] == 2
        return
    X = expr_array(zv, (2,), [x + 0, z + 0])
    call, outcome = ARRAY_MARKED[op]
    if isinstance(outcome, str):
        before = [poly(zv, e) for e in expr_items(P)]
        with pytest.raises(RuntimeError) as info:
            call(zv, P, X)
        assert str(info.value) == outcome
        assert [poly(zv, e) for e in expr_items(P)] == before
        return
    r = call(zv, P, X)
    items = [r] if not hasattr(r, "total") else expr_items(r)
    d = lambda a, b, c: (max(0, a + b - 1) ** 2 * c, max(0, a + c - 1) ** 2 * b)  # noqa: E731
    for k, e in enumerate(items):
        assert_means(zv, zv.Expr(e), [x, y, z], lambda a, b, c: outcome(d(a, b, c), (a, c))[k])
    for e in items:  # each element still refuses a negative weight
        with pytest.raises(RuntimeError) as info:
            -zv.Expr(e)
        assert str(info.value) == NEGATIVE
