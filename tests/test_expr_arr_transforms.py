"""ExprArr reductions and transforms against the scalar ones, element by
element: the member transforms change the array in place (views and element
references taken before stay valid and see the new expr_items), the module
functions return new arrays."""
import pytest

from support import assert_elements, expr_items, expr_array, fresh_vars, poly, sample_array

pytestmark = pytest.mark.usefixtures("no_leaks")


def quadratic_array(zv, shape):
    """Elements with repeated and squared literals, so that every transform
    has something to do."""
    n = 1
    for extent in shape:
        n *= extent
    xs = fresh_vars(zv, n + 1, "q")
    items = []
    for k in range(n):
        x, y = zv.Expr(xs[k]), xs[k + 1]
        items.append(x * xs[k] + x * y * (k + 1) + x * 2 - y + (k - 2))
    return expr_array(zv, shape, items)


TRANSFORMS = ["simplify", "simplify_as_binary", "simplify_as_spin", "reduce", "sqr"]


def source(zv, name, shape):
    # Squares of quadratic expr_items would leave the two-variable builds.
    return sample_array(zv, shape) if name == "sqr" else quadratic_array(zv, shape)


def scalar(zv, name, e):
    return getattr(zv, name)(zv.Expr(e))


@pytest.mark.parametrize("shape", [(3,), (2, 2), (1, 2, 2)], ids=str)
@pytest.mark.parametrize("name", TRANSFORMS)
def test_member_transform_in_place(zv, name, shape):
    a = source(zv, name, shape)
    before = expr_items(a)
    first = a[0]  # a reference (one axis) or a view
    result = getattr(a, name)()
    assert result is a
    assert a.shape == shape and a.total == len(before)
    expected = [scalar(zv, name, e) for e in before]
    assert_elements(zv, a, expected)
    # Taken before the transform, still valid, showing the new elements.
    if len(shape) == 1:
        assert poly(zv, zv.Expr(first)) == poly(zv, expected[0])
    else:
        assert_elements(zv, first, expected[: first.total])


def test_views_and_references_follow_every_member_transform(zv):
    a = quadratic_array(zv, (2, 2, 2))
    row, plane, ref = a[1][0], a[1], a[0][1][1]
    for name in ["simplify", "reduce", "simplify_as_spin", "simplify_as_binary"]:
        getattr(a, name)()
        now = expr_items(a)
        assert_elements(zv, plane, now[4:])
        assert_elements(zv, row, now[4:6])
        assert poly(zv, ref.read()) == poly(zv, now[3])
        ref += 1  # writes through the reference land in the array
        assert poly(zv, a._get_element(3)) == poly(zv, now[3] + 1)


@pytest.mark.parametrize("name", ["simplify", "simplify_as_binary", "simplify_as_spin", "sqr"])
def test_module_transform_returns_a_new_array(zv, name):
    a = source(zv, name, (2, 3))
    before = expr_items(a)
    r = getattr(zv, name)(a)
    assert r is not a and r.shape == (2, 3)
    assert_elements(zv, r, [scalar(zv, name, e) for e in before])
    assert_elements(zv, a, before)


VIEW_MESSAGES = [
    (lambda zv, v: v.simplify(), "simplify(): view not supported — materialize first"),
    (lambda zv, v: v.simplify_as_binary(), "simplify_as_binary(): view not supported — materialize first"),
    (lambda zv, v: v.simplify_as_spin(), "simplify_as_spin(): view not supported — materialize first"),
    (lambda zv, v: v.reduce(), "reduce(): view not supported — materialize first"),
    (lambda zv, v: v.sqr(), "sqr(): view not supported — materialize first"),
    (lambda zv, v: zv.simplify(v), "simplify(arr): sub-view not yet supported"),
    (lambda zv, v: zv.simplify_as_binary(v), "simplify_as_binary(arr): sub-view not yet supported"),
    (lambda zv, v: zv.simplify_as_spin(v), "simplify_as_spin(arr): sub-view not yet supported"),
    (lambda zv, v: zv.sqr(v), "sqr(arr): sub-view not supported"),
    (lambda zv, v: zv.vector_sum(v), "vector_sum() on a sub-view is not supported (materialize the sub-view first)"),
]


@pytest.mark.parametrize("call, message", VIEW_MESSAGES, ids=[m for _, m in VIEW_MESSAGES])
def test_views_are_refused(zv, call, message):
    a = quadratic_array(zv, (2, 3))
    before = expr_items(a)
    with pytest.raises(RuntimeError) as info:
        call(zv, a[1])
    assert str(info.value) == message
    assert_elements(zv, a, before)


def test_sums(zv):
    a = sample_array(zv, (2, 3))
    items = expr_items(a)
    total = sum(items[1:], zv.Expr(items[0]))
    for s in (zv.sum(a), a._sum()):
        assert type(s) is zv.Expr
        assert poly(zv, s) == poly(zv, total)
    row = sum(items[4:], zv.Expr(items[3]))
    assert poly(zv, zv.sum(a[1])) == poly(zv, row)  # views are summed
    assert poly(zv, a[1]._sum()) == poly(zv, row)
    empty = zv.expr(2, 0)
    assert poly(zv, zv.sum(empty)) == {} and str(empty._sum()) == str(zv.Expr())
    assert_elements(zv, a, items)


@pytest.mark.parametrize("axis, kept", [(-1, 0), (1, 0), (-2, 1), (0, 1)])
def test_vector_sum(zv, axis, kept):
    a = sample_array(zv, (2, 3))
    items = expr_items(a)
    rows = [items[0:3], items[3:6]]
    cols = [[items[j], items[3 + j], ] for j in range(3)]
    groups = rows if kept == 0 else cols
    r = zv.vector_sum(a, axis) if axis != -1 else zv.vector_sum(a)
    assert r.shape == (len(groups),)
    assert_elements(zv, r, [sum(g[1:], zv.Expr(g[0])) for g in groups])
    assert_elements(zv, zv.vector_sum(arr=a, axis=axis), expr_items(r))
    assert_elements(zv, a, items)
