"""_IntArr as the left operand of +, - and *, and sqr of an integer array:
every result checked element-wise against the same operation on scalars."""
import operator

import pytest

from support import assignments, evaluate, expr_elements, flat_ints, fresh_vars, poly, variables, var_words

INTS = [[3, -1, 0], [2, 5, -4]]
FLAT = [3, -1, 0, 2, 5, -4]


def ints(zv):
    return zv.array(INTS)


def assert_elementwise(zv, result, op, left, right_polys):
    """Element k of result equals op(left[k], right k) under every assignment."""
    got = expr_elements(zv, result)
    assert len(got) == len(left) == len(right_polys)
    words = variables(*got, *right_polys)
    for a in assignments(words):
        for g, l, r in zip(got, left, right_polys):
            assert evaluate(g, a) == op(l, evaluate(r, a)), a


SCALARS = {
    "Var": lambda zv, x: x,
    "Term": lambda zv, x: 3 * x,
    "Expr": lambda zv, x: zv.Expr(2 * x) - 7,
    "IntVar": lambda zv, x: zv._int_var(f"k{x.index}", -2, 5),
}


@pytest.mark.parametrize("kind", SCALARS)
@pytest.mark.parametrize("reflected", [False, True])
def test_plus_scalar(zv, no_leaks, kind, reflected):
    (x,) = fresh_vars(zv, 1)
    s = SCALARS[kind](zv, x)
    a = ints(zv)
    r = a.__radd__(s) if reflected else a + s
    assert type(r) is zv.ExprArr and r.shape == (2, 3)
    if kind == "IntVar":
        (key,) = poly(zv, zv.Expr(s))
        assert expr_elements(zv, r) == [{key: 1, (): v} if v else {key: 1} for v in FLAT]
    else:
        assert_elementwise(zv, r, operator.add, FLAT, [poly(zv, s)] * 6)
    assert flat_ints(a) == FLAT


def test_plus_element_reference_converts_to_expr(zv, no_leaks):
    xs = fresh_vars(zv, 2)
    e = zv._make_expr_array([zv.Expr(v) for v in xs], [2])
    r = zv.array([4, 5]) + e[1]
    assert_elementwise(zv, r, operator.add, [4, 5], [poly(zv, xs[1])] * 2)


OPS = {"+": operator.add, "-": operator.sub, "*": operator.mul}


@pytest.mark.parametrize("sym", OPS)
@pytest.mark.parametrize("left_view", [False, True])
def test_with_expression_arrays(zv, no_leaks, sym, left_view):
    xs = fresh_vars(zv, 3)
    exprs = [zv.Expr(xs[k % 3]) * (k - 2) + k for k in range(6)]
    e = zv._make_expr_array(exprs, [2, 3])
    if left_view:
        a, left = zv.array([INTS, INTS])[1], FLAT
    else:
        a, left = ints(zv), FLAT
    r = OPS[sym](a, e)
    assert type(r) is zv.ExprArr and r.shape == (2, 3)
    assert_elementwise(zv, r, OPS[sym], left, [poly(zv, t) for t in exprs])
    with pytest.raises(RuntimeError, match="^sub-view$"):
        OPS[sym](a, e[0])


@pytest.mark.parametrize("sym", OPS)
def test_with_integer_arrays(zv, no_leaks, sym):
    a = ints(zv)
    b = zv.array([[7, 7, 7], [-1, 0, 1]])
    r = OPS[sym](a, b)
    assert type(r) is zv._IntArr and r.shape == (2, 3)
    assert flat_ints(r) == [OPS[sym](p, q) for p, q in zip(FLAT, [7, 7, 7, -1, 0, 1])]
    stacked = zv.array([INTS, [[1, 1, 1], [2, 2, 2]]])
    rows = OPS[sym](stacked[0][1], stacked[1][0])
    assert rows.shape == (3,) and flat_ints(rows) == [OPS[sym](p, 1) for p in [2, 5, -4]]
    assert flat_ints(a) == FLAT and flat_ints(b) == [7, 7, 7, -1, 0, 1]


def test_integer_arithmetic_never_wraps(zv, no_leaks):
    a = zv.array([2**62, -(2**62)])
    b = zv.array([4, 4])
    if zv.__name__ == "_nb_bigint_deg2":
        assert flat_ints(a * b) == [2**64, -(2**64)]
        assert flat_ints(a + a) == [2**63, -(2**63)]
    else:
        with pytest.raises(OverflowError):
            a * b
        with pytest.raises(OverflowError):
            a + a
        assert flat_ints(a - zv.array([2**62, 2**62])) == [0, -(2**63)]


VAR_SHAPES = [(6,), (2, 3), (1, 2, 3), (1, 1, 2, 3), (1, 1, 1, 2, 3)]


@pytest.mark.parametrize("sym", OPS)
@pytest.mark.parametrize("shape", VAR_SHAPES, ids=lambda s: f"{len(s)}d")
def test_with_variable_arrays(zv, no_leaks, sym, shape):
    x = zv.var(f"iav{len(shape)}{sym}", *shape)
    no_leaks()
    left = zv.array(FLAT, list(shape))
    r = OPS[sym](left, x)
    assert type(r) is zv.ExprArr and r.shape == shape
    assert_elementwise(zv, r, OPS[sym], FLAT, [{(w,): 1} for w in var_words(x)])


@pytest.mark.parametrize("sym", OPS)
def test_with_a_variable_sub_view(zv, no_leaks, sym):
    x = zv.var(f"iasub{sym}", 3, 2, 3)
    no_leaks()
    r = OPS[sym](ints(zv), x[1])
    assert_elementwise(zv, r, OPS[sym], FLAT, [{(w,): 1} for w in var_words(x)[6:12]])


def test_refused_operands(zv, no_leaks):
    (x,) = fresh_vars(zv, 1)
    a = ints(zv)
    for bad in (lambda: a - x, lambda: a * 3, lambda: a + 3, lambda: 3 * a, lambda: -a,
                lambda: a * x, lambda: a - zv.Expr(x), lambda: a + [1, 2, 3], lambda: a + 1.5):
        with pytest.raises(TypeError):
            bad()
    with pytest.raises(TypeError):
        x + a


def test_sqr(zv, no_leaks):
    a = ints(zv)
    r = zv.sqr(a)
    assert type(r) is zv.ExprArr and r.shape == (2, 3)
    assert expr_elements(zv, r) == [{(): v * v} if v else {} for v in FLAT]
    assert expr_elements(zv, zv.sqr(a[1])) == [{(): 4}, {(): 25}, {(): 16}]
    with pytest.raises(TypeError):
        a.sqr()
