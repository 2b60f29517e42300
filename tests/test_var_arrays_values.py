"""Variable arrays: sums, sums along an axis, concatenation, and the
conversion of nested integer lists (regular lists only)."""
import pytest

from support import (MASK, NEG, assignments, counted, elements, evaluate, fresh_array as fresh, poly, positions,
                     variables, words)


def literal_value(word, a):
    v = a[word & MASK]
    return 1 - v if word & NEG else v


def assert_is_sum_of(zv, e, word_list):
    """e's value is the sum of the literals' values under every assignment."""
    p = poly(zv, e)
    for a in assignments(sorted(set(variables(p)) | {w & MASK for w in word_list})):
        assert evaluate(p, a) == sum(literal_value(w, a) for w in word_list)


ARRAYS = {
    "1-D": lambda zv: fresh(zv, 3),
    "2-D": lambda zv: fresh(zv, 2, 3),
    "3-D": lambda zv: fresh(zv, 2, 1, 3),
    "4-D": lambda zv: fresh(zv, 1, 2, 1, 2),
    "N-D": lambda zv: fresh(zv, 1, 2, 1, 1, 2),
    "negated": lambda zv: ~fresh(zv, 3),
    "sub-view": lambda zv: fresh(zv, 3, 4)[1],
    "sub-view 3-D": lambda zv: fresh(zv, 2, 2, 1, 2)[1],
    "gathered": lambda zv: fresh(zv, 3, 4)[:, 1],
    "negated sub-view": lambda zv: ~fresh(zv, 2, 3)[1],
    "empty sub-view": lambda zv: fresh(zv, 2, 0)[0],
}


@pytest.mark.parametrize("make", ARRAYS.values(), ids=ARRAYS.keys())
def test_sum_totals_every_literal(zv, make):
    a = make(zv)
    s = zv.sum(a)
    assert isinstance(s, zv.Expr)
    assert_is_sum_of(zv, s, words(a))


@pytest.mark.parametrize("shape", [(2, 3), (3, 1), (2, 0), (2, 3, 2), (2, 1, 2, 2), (2, 1, 1, 2, 3)])
def test_vector_sum_reduces_one_axis(zv, shape):
    x = fresh(zv, *shape)
    for axis in range(-len(shape), len(shape)):
        r = zv.vector_sum(x, axis)
        d = axis % len(shape)
        out = shape[:d] + shape[d + 1:]
        assert type(r).__name__ == "ExprArr" and r.shape == out
        for k, p in enumerate(positions(out)):
            members = [x[p[:d] + (i,) + p[d:]].index for i in range(shape[d])]
            assert_is_sum_of(zv, r._get_element(k), members)
    default = zv.vector_sum(x)
    assert default.shape == shape[:-1]
    if len(shape) == 2:
        assert x.sum().shape == default.shape and x.sum(0).shape == shape[1:]
        assert x.sum(axis=0).shape == zv.vector_sum(arr=x, axis=-2).shape


def test_vector_sum_of_sub_views(zv):
    y = fresh(zv, 2, 2, 3)
    r = zv.vector_sum(y[1], 0)
    for j in range(3):
        assert_is_sum_of(zv, r._get_element(j), [y[1, 0, j].index, y[1, 1, j].index])


@pytest.mark.parametrize("make, exc, message", [
    (lambda zv: fresh(zv, 4), ValueError,
     "vector_sum() needs a \u22652-D array (it reduces one axis); use sum() to total a 1-D array."),
    (lambda zv: fresh(zv, 2, 3)[0], ValueError,
     "vector_sum() needs a \u22652-D array (it reduces one axis); use sum() to total a 1-D array."),
    (lambda zv: fresh(zv, 2, 2, 2, 2, 2, 2)[0], RuntimeError, "vector_sum() on a sub-view is not supported"),
])
def test_vector_sum_refusals(zv, core, make, exc, message):
    a = make(zv)
    with counted(core), pytest.raises(exc) as info:
        zv.vector_sum(a)
    assert str(info.value) == message


CONCAT = [
    ("1-D", lambda zv: (fresh(zv, 2), fresh(zv, 3)), {}, (5,)),
    ("1-D, axis ignored", lambda zv: (fresh(zv, 2), fresh(zv, 3)), {"axis": 7}, (5,)),
    ("sub-views", lambda zv: (fresh(zv, 2, 2)[1], fresh(zv, 3, 3)[0]), {}, (5,)),
    ("negated", lambda zv: (~fresh(zv, 2), fresh(zv, 1)), {}, (3,)),
    ("2-D rows", lambda zv: (fresh(zv, 2, 3), fresh(zv, 4, 3)), {}, (6, 3)),
    ("2-D columns", lambda zv: (fresh(zv, 2, 3), fresh(zv, 2, 4)), {"axis": 1}, (2, 7)),
    ("2-D sub-views", lambda zv: (fresh(zv, 2, 2, 3)[0], fresh(zv, 2, 1, 3)[1]), {}, (3, 3)),
]


@pytest.mark.parametrize("make, kw, out", [c[1:] for c in CONCAT], ids=[c[0] for c in CONCAT])
def test_concat_joins_the_literals(zv, make, kw, out):
    a, b = make(zv)
    r = zv.concat(a, b, **kw)
    assert type(r) is type(a) and r.shape == out
    if kw.get("axis") == 1 and len(out) == 2:
        want = [w for i in range(out[0]) for w in words(a[i]) + words(b[i])]
    else:
        want = words(a) + words(b)
    assert words(r) == want
    if len(out) == 1:
        assert [v.index for v in r] == want


def test_concat_dispatch(zv):
    a, b = fresh(zv, 2), fresh(zv, 3)
    assert zv.concat(a=a, b=b).shape == (5,)
    with pytest.raises(TypeError):
        zv.concat(a, fresh(zv, 2, 2))
    with pytest.raises(TypeError):
        zv.concat(None, None)


def test_concat_of_sub_views_leaves_no_temporary(zv, core):
    """Joined arrays stay alive (variable arrays live to the end), so two
    sub-views must cost exactly what two arrays with handles cost."""
    a, b = fresh(zv, 2, 2), fresh(zv, 2, 3)

    def cost(left, right):
        before = core.live_objects()
        zv.concat(left, right)
        return core.live_objects() - before

    assert cost(a[0], b[1]) == cost(fresh(zv, 2), fresh(zv, 3))


# ------------------------------------------------------------ integer lists

@pytest.fixture
def x4(zv):
    return fresh(zv, 4)


@pytest.mark.parametrize("bound", [
    [[1], [2, 3]],
    [[1, 2], 3],
    [1, [2]],
    [[], [1]],
    [[1], []],
    [[[1]], [2]],
    [[[1], [2]], [[3], 4]],
])
def test_ragged_lists_are_refused(zv, x4, bound, no_leaks):
    for compare in (lambda: x4 == bound, lambda: x4 >= bound, lambda: x4 <= bound):
        with pytest.raises(ValueError, match="nested lists must be regular"):
            compare()


def test_nesting_depth_is_bounded(zv, x4, no_leaks):
    loop = []
    loop.append(loop)
    deep = 1
    for _ in range(100):
        deep = [deep]
    for bound in (loop, deep):
        with pytest.raises(ValueError, match="nested deeper than 64 levels"):
            x4 == bound


@pytest.mark.parametrize("bound", [[1, "a"], [1, (2,)], [1, 2.0], [None]])
def test_list_items_must_be_integers(zv, x4, bound, no_leaks):
    with pytest.raises(RuntimeError):
        x4 == bound


# ------------------------------------------------------- values under a Sol

def int_values(zv, ia, shape):
    """The values of an integer array, read as the constants of a fresh
    array plus it (the variables bring no constant)."""
    probe = fresh(zv, *shape) + ia
    assert probe.shape == shape
    return [probe._get_element(k).constant for k in range(probe.total)]


EVALUATED = {
    "1-D": lambda zv, x: fresh(zv, 4),
    "negated 1-D": lambda zv, x: ~fresh(zv, 4),
    "2-D": lambda zv, x: x,
    "3-D": lambda zv, x: fresh(zv, 2, 1, 3),
    "4-D": lambda zv, x: fresh(zv, 1, 2, 1, 3),
    "N-D": lambda zv, x: fresh(zv, 1, 2, 1, 1, 3),
    "row (sub-view)": lambda zv, x: x[1],
    "column (gathered)": lambda zv, x: x[:, 2],
    "negated": lambda zv, x: ~x,
    "negated row": lambda zv, x: ~x[1],
    "empty": lambda zv, x: fresh(zv, 0),
    "empty rows": lambda zv, x: fresh(zv, 2, 0),
}


@pytest.mark.parametrize("make", EVALUATED.values(), ids=EVALUATED.keys())
def test_solutions_evaluate_every_literal(zv, make):
    x = fresh(zv, 2, 3)
    a = make(zv, x)
    lits = elements(a)
    s = zv.Sol(zv.sum(x) + zv.var(f"pad{len(lits)}"))
    chosen = {v.index & MASK: (k * 7 + 3) % 2 for k, v in enumerate(elements(x))}
    for v in elements(x):
        s.set(v, chosen[v.index & MASK])
    ia = s(a)
    assert type(ia).__name__ == "_IntArr"

    def want(word):
        bit = chosen.get(word & MASK)
        if bit is None:  # a variable the solution does not hold reads 0, its negation 1
            return 1 if word & NEG else 0
        return 1 - bit if word & NEG else bit

    assert int_values(zv, ia, a.shape) == [want(v.index) for v in lits]
