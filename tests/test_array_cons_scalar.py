"""An array comparison weighs every element as the scalar comparison of that
element weighs it: element by element the same energy (the minimum over each
penalty's own slack variables) for ==, >=, <= and ranges, over bounds the
elements reach and bounds they cannot.  Variable arrays of every rank,
expression arrays, elements written from scalar comparisons."""
import pytest

from support import assignments, elements, evaluate, expr_array, expr_items, fresh_name, fresh_vars, poly, variables

pytestmark = pytest.mark.usefixtures("no_leaks")


def least_energies(zv, penalty, own):
    """{assignment of the `own` variables: the penalty's least value over
    the variables it adds}."""
    p = poly(zv, penalty)
    extra = [v for v in variables(p) if v not in own]
    assert len(extra) <= 8
    return {
        tuple(sorted(a.items())): min(evaluate(p, {**a, **s}) for s in assignments(extra))
        for a in assignments(own)
    }


def assert_same_energies(zv, result, bodies, scalar):
    """Element k of the array comparison `result` and scalar(body k) have
    the same least energy at every assignment of body k's variables."""
    got = expr_items(result)
    assert len(got) == len(bodies)
    for k, (element, body) in enumerate(zip(got, bodies)):
        own = variables(poly(zv, body))
        want = scalar(zv.Expr(body), k)
        assert element.is_exprexpr() and want.is_exprexpr()
        assert least_energies(zv, element, own) == least_energies(zv, want, own), (k, str(body), str(element),
                                                                                   str(want))


# Bounds per element of a four-element array: the literals reach 0..1, the
# expressions below their value sets; each row mixes reachable bounds with
# bounds outside the range and, for 2a + 3b - 1 (values -1, 1, 2, 4), inside
# the range but missed.
INT_BOUNDS = [-3, -1, 0, 1, 2, 3, 5]
LIST_BOUNDS = [[3, 0, -2, 1], [1, 1, 1, 1], [-1, 5, 2, 0], [0, 3, 9, -4]]
RANGES = [  # (lo, hi) lists for _array_between; None is the element's own extreme
    ([0, 0, 0, 0], [0, 0, 0, 0]),
    ([3, 3, 7, -5], [3, 3, 7, -5]),
    ([-3, 1, 0, 2], [-2, 2, 1, 9]),
    ([2, 0, 3, 1], [1, 0, 0, 1]),  # lo > hi in some elements
    (None, [0, 3, -9, 1]),
    ([1, -9, 4, 0], None),
]


def scalar_eq(bound):
    return lambda e, k: e == bound(k)


def scalar_ge(bound):
    return lambda e, k: e >= bound(k)


def scalar_le(bound):
    return lambda e, k: e <= bound(k)


def expression_array(zv):
    """Four expression elements with different value sets, and the elements."""
    a, b, c, d = fresh_vars(zv, 4, "ce")
    bodies = [zv.Expr(a) * 2 + b * 3 - 1, zv.Expr(c), 4 - zv.Expr(d) * 5, zv.Expr(a) - ~b + c * 2]
    return expr_array(zv, (2, 2), bodies), bodies


VAR_SHAPES = [(4,), (2, 2), (1, 2, 2), (1, 2, 1, 2), (1, 1, 2, 1, 2)]


def subjects(zv, no_leaks):
    """(array, its elements in row-major order) of every kind that compares:
    variable arrays of ranks 1 to 5 (which live on: the leak count
    starts after them) and an expression array."""
    out = []
    for shape in VAR_SHAPES:
        x = zv.var(fresh_name("cv"), *shape)
        out.append((x, elements(x)))
    no_leaks()
    return [expression_array(zv)] + out


def nested(shape, flat):
    """A nested list of the given shape holding `flat` in row-major order."""
    if len(shape) == 1:
        return list(flat)
    step = len(flat) // shape[0]
    return [nested(shape[1:], flat[i * step:(i + 1) * step]) for i in range(shape[0])]


@pytest.mark.parametrize("k", INT_BOUNDS)
def test_int_bounds(zv, no_leaks, k):
    for arr, bodies in subjects(zv, no_leaks):
        assert_same_energies(zv, arr == k, bodies, scalar_eq(lambda i: k))
        assert_same_energies(zv, arr >= k, bodies, scalar_ge(lambda i: k))
        assert_same_energies(zv, arr <= k, bodies, scalar_le(lambda i: k))
        assert_same_energies(zv, k <= arr, bodies, scalar_ge(lambda i: k))


@pytest.mark.parametrize("flat", LIST_BOUNDS)
def test_list_and_integer_array_bounds(zv, no_leaks, flat):
    for arr, bodies in subjects(zv, no_leaks):
        bounds = nested(arr.shape, flat)
        bound = lambda i: flat[i]  # noqa: E731
        for b in (bounds, zv.array(bounds)):
            assert_same_energies(zv, arr == b, bodies, scalar_eq(bound))
            assert_same_energies(zv, arr >= b, bodies, scalar_ge(bound))
            assert_same_energies(zv, arr <= b, bodies, scalar_le(bound))


@pytest.mark.parametrize("lo, hi", RANGES)
def test_ranges(zv, no_leaks, lo, hi):
    arr, bodies = expression_array(zv)

    def scalar(e, k):
        low = e.neg_sum if lo is None else lo[k]
        high = e.pos_sum if hi is None else hi[k]
        return zv._between(e, low, high)

    r = zv._array_between(arr, None if lo is None else nested(arr.shape, lo),
                          None if hi is None else nested(arr.shape, hi))
    assert_same_energies(zv, r, bodies, scalar)


def test_unreachable_equality_weighs_the_squared_distance(zv, no_leaks):
    """x[0] == 3 is (x - 3)^2 = 9 - 5x, as the scalar x == 3."""
    x = zv.var(fresh_name("cu"), 2)
    no_leaks()
    element = (x == 3)._get_element(0)
    assert poly(zv, element) == {(): 9, (x[0].index,): -5}
    assert least_energies(zv, element, [x[0].index]) == least_energies(zv, zv.Expr(x[0]) == 3, [x[0].index])


def test_elements_written_from_scalar_comparisons(zv, no_leaks):
    """A scalar comparison stored in an array (and one made from a penalty
    and a body) keeps its own penalty."""
    _, bodies = expression_array(zv)
    made = [zv.Expr(bodies[0]) == 7, zv.Expr(bodies[1]) >= 3, zv._between(zv.Expr(bodies[2]), 2, 2),
            zv._make_exprexpr((zv.Expr(bodies[3]) - 5) ** 2, zv.Expr(bodies[3]))]
    arr = expr_array(zv, (2, 2), made)
    assert_same_energies(zv, arr, bodies, lambda e, k: made[k])
