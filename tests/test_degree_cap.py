"""A product above a bounded build's degree is refused in every path, with
the degree message a Term product gives, whatever variables repeat in it:
x*x is not x in the algebra, so one program means the same in every build
or nothing.  The unbounded builds keep every variable.  A comparison's
penalty reads its variables as binary and squares a degree-2 body within a
degree-2 build."""
import pytest

from support import DEGREE_TEXT, above_degree, fresh_vars


def _imul(e, f):
    e *= f
    return e


def _max_degree(r):
    if hasattr(r, "max_degree"):
        return r.max_degree
    return max(r[i].max_degree for i in range(len(r)))


# Each path with the degree of the product it makes.
PRODUCTS = {
    "Expr * Var": (lambda zv, x, y, z: (x * y + 0) * z, 3),
    "Expr * Expr": (lambda zv, x, y, z: (x + y) * (x * y + 0), 3),
    "Expr * Term, repeated": (lambda zv, x, y, z: (x * y + 0) * (x * y), 4),
    "Expr * ~Var": (lambda zv, x, y, z: (x * y + 0) * ~x, 3),
    "Var * Expr": (lambda zv, x, y, z: z * (x * y + 0), 3),
    "sqr(Term)": (lambda zv, x, y, z: zv.sqr(x * y), 4),
    "Term.sqr()": (lambda zv, x, y, z: (x * y).sqr(), 4),
    "Expr.sqr()": (lambda zv, x, y, z: (x * y + 0).sqr(), 4),
    "Var ** 3": (lambda zv, x, y, z: x**3, 3),
    "Expr ** 3": (lambda zv, x, y, z: (x + 0) ** 3, 3),
    "Term ** 2": (lambda zv, x, y, z: (x * y) ** 2, 4),
    "Expr ** 2 of degree 3": (lambda zv, x, y, z: (x * y * z + 0) ** 2, 6),
    "Expr *= Expr": (lambda zv, x, y, z: _imul(x * y + 0, x * y + 0), 4),
    "Expr *= Var": (lambda zv, x, y, z: _imul(x * y + 0, x), 3),
    "Expr *= itself": (lambda zv, x, y, z: (lambda e: _imul(e, e))(x * y + 0), 4),
    "IntVar-free Expr * Expr, distinct": (lambda zv, x, y, z: (x * y + 0) * (z + 0), 3),
    "ExprArr * ExprArr": (lambda zv, x, y, z: zv.array([x * y + 0]) * zv.array([z + 0]), 3),
    "ExprArr * Var": (lambda zv, x, y, z: zv.array([x * y + 0]) * x, 3),
    "ExprArr * Expr": (lambda zv, x, y, z: zv.array([x * y + 0]) * (x * y + 0), 4),
    "sqr(ExprArr)": (lambda zv, x, y, z: zv.sqr(zv.array([x * y + 0])), 4),
    "ExprArr *= ExprArr": (lambda zv, x, y, z: _imul(zv.array([x * y + 0]), zv.array([x + 0])), 3),
    "einsum": (lambda zv, x, y, z: zv.einsum("i,i->i", zv.array([x * y + 0]), zv.array([x * z + 0])), 4),
}


@pytest.mark.parametrize("path", list(PRODUCTS))
def test_products_above_the_degree(any_build, path):
    _, zv = any_build
    x, y, z = fresh_vars(zv, 3)
    make, degree = PRODUCTS[path]
    if above_degree(zv, degree):
        with pytest.raises(RuntimeError, match=DEGREE_TEXT):
            make(zv, x, y, z)
    else:
        assert _max_degree(make(zv, x, y, z)) == degree


def test_refusal_leaves_operands_and_no_objects(zv, no_leaks):
    x, y, z = fresh_vars(zv, 3)
    e = x * y + 0
    if not above_degree(zv, 3):
        pytest.skip("nothing above the degree here")
    before = str(e)
    for attempt in (lambda: e * z, lambda: _imul(e, z), lambda: e**2, lambda: zv.sqr(e)):
        with pytest.raises(RuntimeError, match=DEGREE_TEXT):
            attempt()
    assert str(e) == before


# Penalties read the variables as binary: these hold in every build.
PENALTIES = {
    "Term == k": lambda zv, x, y: x * y == 1,
    "Expr == k": lambda zv, x, y: x * y + 0 == 1,
    "Expr >= k": lambda zv, x, y: x * y + 0 >= 1,
    "Expr <= k": lambda zv, x, y: -(x * y) - x <= -2,
    "_between": lambda zv, x, y: zv._between(x * y + x, 2, 2),
    "array ==": lambda zv, x, y: zv.sum(zv.array([x * y + 0]) == 1),
    "expand_cons": lambda zv, x, y: zv._cons_equal(x * y + 0, [1]).expand_cons(),
}


@pytest.mark.parametrize("kind", list(PENALTIES))
def test_penalties_square_within_the_degree(any_build, kind):
    _, zv = any_build
    x, y = fresh_vars(zv, 2)
    penalty = PENALTIES[kind](zv, x, y)
    model = zv.Model(penalty)
    best = zv.ExhaustiveSolver(model).search()
    assert best.energy == 0 and (best[x], best[y]) == (1, 1)


@pytest.mark.parametrize("name", ["binary_to_spin", "spin_to_binary"])
def test_spin_conversions_stay_within_the_degree(any_build, name):
    _, zv = any_build
    x, y = fresh_vars(zv, 2)
    e = getattr(zv, name)(3 * x * y - x + 1)
    assert e.max_degree <= 2


def test_term_products_keep_their_part(any_build):
    # x * x is a Term of degree 2 in every build; a third variable is the
    # Term's own capacity message.
    tag, zv = any_build
    (x,) = fresh_vars(zv, 1)
    t = x * x
    assert t.degree == 2
    if above_degree(zv, 3):
        with pytest.raises(RuntimeError, match=DEGREE_TEXT):
            t * x
    else:
        assert (t * x).degree == 3
