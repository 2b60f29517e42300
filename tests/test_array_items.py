"""Array operations keep every item of their elements: an element that holds a
comparison, a declared constraint, an abs/relu term or a mix of these comes
out of an element-wise operation with an integer array (either order),
an element comparison or an einsum exactly as the scalar operation on the
same element makes it: the same items (cons()), the same least energy at
every assignment of the variables (the slack variables at their best), or
the same refusal."""
import itertools
import re

import pytest

from support import fresh_name, fresh_vars

# Element kinds over two variables a, b.
KINDS = {
    "plain": lambda zv, a, b: a + 2 * b - 1,
    "<=": lambda zv, a, b: a + b <= 1,
    ">=": lambda zv, a, b: a + 2 * b >= 2,
    "==": lambda zv, a, b: a + b == 1,
    "range": lambda zv, a, b: zv._between(a + b, 1, 2),
    "declared": lambda zv, a, b: zv._cons_between(a + b, 1, 1),
    "abs": lambda zv, a, b: zv._abs_term(a - b, 1),
    "relu": lambda zv, a, b: zv._relu_term(a + b - 1, 1),
    "objective + comparison": lambda zv, a, b: a + (a + b == 1),
    "objective + declared": lambda zv, a, b: b + zv._cons_between(a + b, 1, 1),
    "comparison + declared": lambda zv, a, b: (a + b <= 1) + zv._cons_between(a + b, 1, 1),
}


def outcome(zv, make, user):
    """('refused', exception type) or ('kept', cons() text, truth, least
    energies): bool() of the expression or TypeError for a comparison, and
    the energy of every assignment of the user variables, least over the
    slack variables the model adds."""
    try:
        expr = make()
    except (RuntimeError, ValueError, TypeError, OverflowError) as error:
        return ("refused", type(error))
    if isinstance(expr, int):
        expr = zv.Expr(expr)
    text = expr.cons()
    try:
        truth = bool(expr)  # a comparison is no truth: the kind kept
    except TypeError:
        truth = TypeError
    for v in user:
        expr = expr + v - v  # every user variable stays in the model
    model = zv.Model(expr)
    own = {v.index for v in user}
    slack = [model.var(i) for i in range(model.var_count) if model.var(i).index not in own]
    assert len(slack) <= 6
    energies = []
    sol = zv.Sol(model)
    for point in itertools.product((0, 1), repeat=len(user)):
        given = dict(zip(user, point))
        energies.append(min(sol.set({**given, **dict(zip(slack, bits))}).comp_energy()
                            for bits in itertools.product((0, 1), repeat=len(slack))))
    return ("kept", text, truth, energies)


def assert_same(zv, got, want, user):
    assert outcome(zv, got, user) == outcome(zv, want, user)


def expr_grid(zv, rows):
    """A 2-D expression array of the rows' elements."""
    return zv._make_expr_array([e for row in rows for e in row], [len(rows), len(rows[0])])


def elements(zv, kind, a, b, c):
    """Two elements of one kind, over (a, b) and (b, c)."""
    return [KINDS[kind](zv, a, b), KINDS[kind](zv, b, c)]


# ------------------------------------------ element-wise with integer arrays

# (array operation on the integers w and the element array d, the scalar
# operation on element i and integer k)
ELEMENTWISE = {
    "ints * arr": (lambda zv, w, d: zv.array(w) * d, lambda k, e: k * e),
    "arr * ints": (lambda zv, w, d: d * zv.array(w), lambda k, e: e * k),
    "ints + arr": (lambda zv, w, d: zv.array(w) + d, lambda k, e: k + e),
    "arr + ints": (lambda zv, w, d: d + zv.array(w), lambda k, e: e + k),
    "ints - arr": (lambda zv, w, d: zv.array(w) - d, lambda k, e: k - e),
    "arr - ints": (lambda zv, w, d: d - zv.array(w), lambda k, e: e - k),
    "constants * arr": (lambda zv, w, d: zv.array([zv.Expr(k) for k in w]) * d, lambda k, e: k * e),
    "arr * constants": (lambda zv, w, d: d * zv.array([zv.Expr(k) for k in w]), lambda k, e: e * k),
}


@pytest.mark.parametrize("kind", list(KINDS))
@pytest.mark.parametrize("op", list(ELEMENTWISE))
def test_elementwise_with_integer_array(zv, no_leaks, kind, op):
    a, b, c = fresh_vars(zv, 3)
    on_array, on_element = ELEMENTWISE[op]
    weights = [3, 2]
    items = elements(zv, kind, a, b, c)

    def array_result():
        return on_array(zv, weights, zv.array(items))

    for i, k in enumerate(weights):
        assert_same(zv, lambda: array_result()[i].read(), lambda: on_element(k, items[i]), [a, b, c])
    assert_same(zv, lambda: zv.sum(array_result()),
                lambda: sum((on_element(k, e) for k, e in zip(weights, items)), zv.Expr(0)), [a, b, c])


@pytest.mark.parametrize("kind", list(KINDS))
def test_both_orders_of_a_product_agree_in_two_dimensions(zv, no_leaks, kind):
    a, b, c = fresh_vars(zv, 3)
    grid = [elements(zv, kind, a, b, c), elements(zv, kind, c, a, b)]
    weights = [[2, 3], [1, 4]]
    left = zv.array(weights) * expr_grid(zv, grid)
    right = expr_grid(zv, grid) * zv.array(weights)
    for i, j in itertools.product(range(2), repeat=2):
        assert_same(zv, lambda: left[i][j].read(), lambda: weights[i][j] * grid[i][j], [a, b, c])
        assert_same(zv, lambda: right[i][j].read(), lambda: weights[i][j] * grid[i][j], [a, b, c])


def test_integer_array_times_declared_elements(zv, no_leaks):
    x, y = fresh_vars(zv, 2)
    d = zv.array([zv._cons_between(x + y, 2, 2), zv._abs_term(x - 1, 1), zv._relu_term(y + 1, 1)])
    w = zv.array([3, 3, 3])
    assert [r.read().cons() for r in w * d] == [r.read().cons() for r in d * w]
    s = zv.Sol(zv.Model(x + y))
    assert s(zv.sum(w * d)) == s(zv.sum(d * w)) == 18


# ------------------------------------------------------- element comparisons

COMPARE = {
    ">= 1": lambda e: e >= 1,
    "<= 5": lambda e: e <= 5,
    "== 0": lambda e: e == 0,
}


@pytest.mark.parametrize("kind", list(KINDS))
@pytest.mark.parametrize("cmp", list(COMPARE))
def test_element_compares_like_the_expression_it_holds(zv, no_leaks, kind, cmp):
    a, b, c = fresh_vars(zv, 3)
    items = elements(zv, kind, a, b, c)
    compare = COMPARE[cmp]
    flat = zv.array(items)
    grid = expr_grid(zv, [items, items])
    for i in range(2):
        assert_same(zv, lambda: compare(flat[i]), lambda: compare(items[i]), [a, b, c])
        assert_same(zv, lambda: compare(grid[1][i]), lambda: compare(items[i]), [a, b, c])


def test_declared_element_comparison_names_the_reason(zv, no_leaks):
    x, y = fresh_vars(zv, 2)
    d = zv.array([zv._cons_between(x + y, 2, 2), zv._abs_term(x - y, 1)])
    for compare in (lambda e: e >= 1, lambda e: e <= 5):
        for e in (d[0], d[1]):
            with pytest.raises(RuntimeError, match="a declared constraint cannot be a constraint body"):
                compare(e)


# -------------------------------------------------------------------- einsum

def scalar_sum(terms, zv):
    return sum(terms, zv.Expr(0))


# (subscripts, operands from the elements (2 x 2 grid g) and fresh
# arrays, the scalar reference from the same)
EINSUM = {
    "i->": (lambda zv, g, x: ("i->", [zv.array(g[0])]), lambda zv, g, x: scalar_sum(g[0], zv)),
    "i,i-> ints first": (lambda zv, g, x: ("i,i->", [zv.array([2, 3]), zv.array(g[0])]),
                         lambda zv, g, x: scalar_sum([2 * g[0][0], 3 * g[0][1]], zv)),
    "i,i-> ints last": (lambda zv, g, x: ("i,i->", [zv.array(g[0]), zv.array([2, 3])]),
                        lambda zv, g, x: scalar_sum([g[0][0] * 2, g[0][1] * 3], zv)),
    "ij->i": (lambda zv, g, x: ("ij->i", [expr_grid(zv, g)]), lambda zv, g, x: [scalar_sum(r, zv) for r in g]),
    "ij->j": (lambda zv, g, x: ("ij->j", [expr_grid(zv, g)]),
              lambda zv, g, x: [scalar_sum([g[0][j], g[1][j]], zv) for j in range(2)]),
    "ij->ji": (lambda zv, g, x: ("ij->ji", [expr_grid(zv, g)]),
               lambda zv, g, x: [g[0][0], g[1][0], g[0][1], g[1][1]]),
    "ij,j->i": (lambda zv, g, x: ("ij,j->i", [expr_grid(zv, g), zv.array([2, 1])]),
                lambda zv, g, x: [scalar_sum([r[0] * 2, r[1] * 1], zv) for r in g]),
    "ii->": (lambda zv, g, x: ("ii->", [expr_grid(zv, g)]), lambda zv, g, x: scalar_sum([g[0][0], g[1][1]], zv)),
    "i,i-> variables": (lambda zv, g, x: ("i,i->", [x, zv.array(g[0])]),
                        lambda zv, g, x: scalar_sum([x[0] * g[0][0], x[1] * g[0][1]], zv)),
}


def einsum_elements(zv, result):
    """The elements of an einsum result, row-major; an Expr for a result
    without axes."""
    if isinstance(result, zv.Expr):
        return [result]
    shape = list(result.shape)
    return [result[p].read() for p in itertools.product(*(range(n) for n in shape))]


@pytest.mark.parametrize("kind", list(KINDS))
@pytest.mark.parametrize("form", list(EINSUM))
def test_einsum_keeps_items_as_the_scalar_sum_does(zv, no_leaks, kind, form):
    a, b, c = fresh_vars(zv, 3)
    grid = [elements(zv, kind, a, b, c), elements(zv, kind, c, a, b)]
    pair = fresh_vars(zv, 2)
    operands, reference = EINSUM[form]
    subscripts, arrays = operands(zv, grid, zv.array(pair))
    user = [a, b, c] + pair
    try:
        want = reference(zv, grid, pair)
    except RuntimeError as error:
        # The scalar refusal, in the core's words where the module's guard
        # saw it first.
        reason = "declared constraints" if "declared constraints" in str(error) else re.escape(str(error))
        with pytest.raises(type(error), match=reason):
            zv.einsum(subscripts, *arrays)
        return
    wants = want if isinstance(want, list) else [want]
    for i, w in enumerate(wants):
        assert_same(zv, lambda: einsum_elements(zv, zv.einsum(subscripts, *arrays))[i], lambda: w, user)


def test_einsum_of_comparisons_stays_a_constraint(zv, no_leaks):
    X, Y = zv.var(fresh_name("X"), 2), zv.var(fresh_name("Y"), 2)
    no_leaks()
    C = 2 * X + Y <= 1
    assert zv.einsum("i->", C).cons() == zv.sum(C).cons()
    assert zv.einsum("i,i->", zv.array([2, 3]), C).cons() == zv.sum(zv.array([2, 3]) * C).cons()


# ----------------------------------------------------------- a bool as bound

BOUNDS = {
    "vars <=": (lambda v, k: v <= k), "vars >=": (lambda v, k: v >= k),
    "exprs <=": (lambda v, k: (v + 0) <= k), "exprs >=": (lambda v, k: (v + 0) >= k),
}


@pytest.mark.parametrize("op", list(BOUNDS))
@pytest.mark.parametrize("flag", [True, False])
def test_bool_bound_reads_as_the_scalar_comparison_does(any_build, op, flag):
    """Where the build takes a bool as an integer (the scalar x + 0 <= True
    works), an array's bool bound is that integer; elsewhere both are the
    TypeError of an operand of the wrong kind, never a cast failure."""
    _, zv = any_build
    v = zv.var(fresh_name("b"), 3)
    compare = BOUNDS[op]
    try:
        compare(v[0] + 0, flag)
    except TypeError:
        with pytest.raises(TypeError, match="bound must be int"):
            compare(v, flag)
        return
    assert str(compare(v, flag)) == str(compare(v, int(flag)))
