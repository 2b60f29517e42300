"""Arrays built from Python data and descriptions: array in its numeric,
stacking and joining forms, concat of sequences, _array_between, expr with
extents, _make_expr_array and _make_varint_array."""
import numpy as np
import pytest

from support import counted, expr_elements, flat_ints, fresh_vars, poly, var_words


@pytest.mark.parametrize(
    "values,shape,expected_shape,expected",
    [
        ([], None, (0,), []),
        ([[], []], None, (2, 0), []),
        ([[1, 2], [3, 4]], None, (2, 2), [1, 2, 3, 4]),
        (((1, 2), (3, 4)), None, (2, 2), [1, 2, 3, 4]),
        ([1, 2, 3, 4], (2, 2), (2, 2), [1, 2, 3, 4]),
        ([1, 2, 3, 4, 5, 6], [3, 2], (3, 2), [1, 2, 3, 4, 5, 6]),
        ([[1, 2], [3, 4]], [4], (4,), [1, 2, 3, 4]),
        ([1, 2, 3], (), (3,), [1, 2, 3]),
        ([1, 2, 3], [], (3,), [1, 2, 3]),
        ([5], 1, (1,), [5]),
        ([[[1], [2]], [[3], [4]]], None, (2, 2, 1), [1, 2, 3, 4]),
    ],
)
def test_numeric_form(zv, no_leaks, values, shape, expected_shape, expected):
    a = zv.array(values, shape)
    assert type(a) is zv._IntArr and a.shape == expected_shape and flat_ints(a) == expected


def test_numeric_form_of_integer_arrays_copies(zv, no_leaks):
    src = zv.array([[1, 2], [3, 4]])
    for values, expected in [(src, [1, 2, 3, 4]), (src[1], [3, 4]), ([src[0], src[1]], [1, 2, 3, 4])]:
        a = zv.array(values)
        assert flat_ints(a) == expected
    a = zv.array(src)
    a[0][0] = 9
    assert flat_ints(src)[0] == 1


def self_containing():
    s = [1]
    s.append(s)
    return s


def nested(depth):
    v = [1]
    for _ in range(depth - 1):
        v = [v]
    return v


@pytest.mark.parametrize(
    "values,shape,error",
    [
        ([[1, 2], [3]], None, ValueError),
        ([[1], [2, 3]], None, ValueError),
        ([[1, 2], 3], None, ValueError),
        ([3, [1, 2]], None, ValueError),
        ([[], [1]], None, ValueError),
        ([[[1]], [2]], None, ValueError),
        (self_containing(), None, ValueError),
        (nested(65), None, ValueError),
        ([1, 2, 3], (2, 2), ValueError),
        ([1, 2, 3, 4, 5], [2, 2], ValueError),
        ([], [1], ValueError),
        ([1, 2], (2**32, 2**32), ValueError),
        ([1.0], None, RuntimeError),
        ([1, object()], None, RuntimeError),
        ([None], None, RuntimeError),
        ([1, 2], -2, RuntimeError),
        ([1, 2], [2.0], RuntimeError),
        ([1, 2], 2.0, RuntimeError),
    ],
)
def test_numeric_form_refuses(zv, no_leaks, values, shape, error):
    with pytest.raises(error):
        zv.array(values, shape)


@pytest.mark.parametrize("values", ["12", ["12"], [[1], ["2"]], [1, "0x10"]])
def test_text_is_a_leaf_that_no_build_reads_as_a_number(any_build, values):
    _, zv = any_build
    with pytest.raises(RuntimeError, match="^std::bad_cast$"):
        zv.array(values)


def test_deepest_allowed_nesting(zv, no_leaks):
    a = zv.array(nested(64))
    assert a.ndim == 64 and a.size == 1


def test_values_must_be_a_sequence(zv):
    for bad in (5, None, {1: 2}, iter([1])):
        with pytest.raises(TypeError):
            zv.array(bad)


def test_joining_form(zv, no_leaks):
    x, y, z = fresh_vars(zv, 3)
    r = zv.array([x, y, z])
    assert type(r) is zv.ExprArr and r.shape == (3,)
    assert expr_elements(zv, r) == [poly(zv, v) for v in (x, y, z)]
    e = zv._make_expr_array([zv.Expr(x) + k for k in range(4)], [4])
    r = zv.array([3 * x, e, 5, zv.Expr(y) - 1])
    assert r.shape == (7,)
    assert expr_elements(zv, r) == [poly(zv, 3 * x)] + expr_elements(zv, e) + [{(): 5}, poly(zv, zv.Expr(y) - 1)]
    iv = zv._int_var(f"k{x.index}", 0, 3)
    assert expr_elements(zv, zv.array([iv, x])) == [poly(zv, zv.Expr(iv)), poly(zv, x)]


def test_stacking_form(zv, no_leaks):
    x = zv.var("stk", 2, 3)
    no_leaks()
    xs = fresh_vars(zv, 6)
    a = zv._make_expr_array([zv.Expr(v) for v in xs], [2, 3])
    b = zv._make_expr_array([zv.Expr(v) * 2 for v in xs], [2, 3])
    r = zv.array([a, b])
    assert type(r) is zv.ExprArr and r.shape == (2, 2, 3)
    assert expr_elements(zv, r) == expr_elements(zv, a) + expr_elements(zv, b)
    r = zv.array([x, zv.array([[1, 2, 3], [4, 5, 6]]), b])
    assert r.shape == (3, 2, 3)
    got = expr_elements(zv, r)
    assert got[:6] == [{(w,): 1} for w in var_words(x)]
    assert got[6:12] == [{(): v} for v in range(1, 7)]
    rows = zv.array([a[1], b[0], x[1], zv.array([[7, 8, 9]])[0]])
    assert rows.shape == (4, 3)
    assert expr_elements(zv, rows) == (expr_elements(zv, a)[3:] + expr_elements(zv, b)[:3]
                                       + [{(w,): 1} for w in var_words(x)[3:]] + [{(): 7}, {(): 8}, {(): 9}])
    one = zv._make_expr_array([zv.Expr(xs[0])], [1])
    assert zv.array([one, xs[1]]).shape == (2, 1)
    with pytest.raises(RuntimeError, match=r"^array\(\): nested items must all be arrays of the same shape$"):
        zv.array([a[0][0:2], xs[1]])
    with pytest.raises(RuntimeError, match=r"^array\(\): nested items must all be arrays of the same shape$"):
        zv.array([a, a[0]])


def joined_four(zv):
    return fresh_vars(zv, 4)


def stacked_two_by_two(zv):
    return [zv.array(fresh_vars(zv, 2)), zv.array(fresh_vars(zv, 2))]


@pytest.mark.parametrize(
    "make,shape,expected",
    [
        (joined_four, None, (4,)),
        (joined_four, (4,), (4,)),
        (joined_four, [4], (4,)),
        (joined_four, 4, (4,)),
        (joined_four, (), (4,)),
        (stacked_two_by_two, (2, 2), (2, 2)),
        (stacked_two_by_two, [2, 2], (2, 2)),
    ],
)
def test_symbolic_form_takes_its_own_shape(zv, core, make, shape, expected):
    items = make(zv)
    with counted(core):
        assert zv.array(items, shape).shape == expected


@pytest.mark.parametrize(
    "make,shape,error,message",
    [
        (joined_four, (2, 2), ValueError, r"^array\(\): shape \(2, 2\) given, but the items make shape \(4,\)$"),
        (joined_four, 3, ValueError, r"^array\(\): shape \(3,\) given, but the items make shape \(4,\)$"),
        (joined_four, [1, 4], ValueError, r"^array\(\): shape \(1, 4\) given, but the items make shape \(4,\)$"),
        (stacked_two_by_two, (4,), ValueError,
         r"^array\(\): shape \(4,\) given, but the items make shape \(2, 2\)$"),
        (stacked_two_by_two, (), ValueError, r"^array\(\): shape \(\) given, but the items make shape \(2, 2\)$"),
        (stacked_two_by_two, (2, 2, 1), ValueError,
         r"^array\(\): shape \(2, 2, 1\) given, but the items make shape \(2, 2\)$"),
        (joined_four, 1.5, RuntimeError, None),
        (joined_four, [4, -1], RuntimeError, None),
    ],
)
def test_symbolic_form_refuses_another_shape(zv, core, make, shape, error, message):
    items = make(zv)
    with counted(core), pytest.raises(error, match=message):
        zv.array(items, shape)


@pytest.mark.parametrize(
    "make,message",
    [
        (lambda zv, x: [[x, x], [x, x]], r"^array\(\): unsupported element type$"),
        (lambda zv, x: [1, [x]], r"^array\(\): unsupported element type$"),
        (lambda zv, x: [x, zv.array([1, 2])], r"^array\(\): unsupported element type$"),
        (lambda zv, x: [x, "a"], r"^array\(\): unsupported element type$"),
        (lambda zv, x: [1, zv._make_expr_array([zv.Expr(x)], [1])[0]], r"^array\(\): unsupported element type$"),
        # an integer the build does not take: past 64 bits, or a NumPy integer where only Python ints are
        (lambda zv, x: [x, np.int64(2) if zv.__name__ == "_nb_bigint_deg2" else 2**70], None),
        (lambda zv, x: [x, 1.5], r"^concat\(\): float scalar requires the double frontend$"),
        (lambda zv, x: zv.expr(0), r"^array\(\): empty symbolic sequence$"),
    ],
)
def test_symbolic_form_refuses(zv, no_leaks, make, message):
    (x,) = fresh_vars(zv, 1)
    with pytest.raises(RuntimeError, match=message):
        zv.array(make(zv, x))


def test_concat_sequences(zv, no_leaks):
    x = zv.var("cat", 2, 3)
    y = zv.var("cat2", 2, 3)
    no_leaks()
    r = zv.concat([x, y], 1)
    assert type(r) is zv.ExprArr and r.shape == (2, 6)
    wx, wy = var_words(x), var_words(y)
    assert expr_elements(zv, r) == [{(w,): 1} for w in wx[:3] + wy[:3] + wx[3:] + wy[3:]]
    (v,) = fresh_vars(zv, 1)
    m = zv._make_expr_array([zv.Expr(v) + k for k in range(6)], [2, 3])
    for axis, shape in [(1, (2, 4)), (0, (3, 3))]:
        r = zv.concat([m, v], axis)
        assert r.shape == shape
    assert zv.concat(seq=[v, m[0]]).shape == (4,)
    with pytest.raises(IndexError):
        zv.concat([v, m[0]], -1)
    assert zv.concat([v, 2, 3 * v]).shape == (3,)
    single = zv.concat([m])
    m[0][0] = 99
    assert expr_elements(zv, single)[0] == poly(zv, zv.Expr(v))
    assert expr_elements(zv, zv.concat([x[1]])) == [{(w,): 1} for w in wx[3:]]


def test_concat_of_many_items_along_an_inner_axis(zv, no_leaks):
    x = zv.var("catmany", 2, 2)
    no_leaks()
    (v,) = fresh_vars(zv, 1)
    m = zv._make_expr_array([zv.Expr(v) + k for k in range(6)], [2, 3])
    items = [m, v, x, 7, m[0:2], zv.Expr(v) * 5]
    r = zv.concat(items, 1)
    assert r.shape == (2, 3 + 1 + 2 + 1 + 3 + 1)
    me, wx = expr_elements(zv, m), var_words(x)
    rows = [me[3 * i:3 * i + 3] + [poly(zv, v)] + [{(w,): 1} for w in wx[2 * i:2 * i + 2]] + [{(): 7}]
            + me[3 * i:3 * i + 3] + [poly(zv, zv.Expr(v) * 5)] for i in range(2)]
    assert expr_elements(zv, r) == rows[0] + rows[1]
    many = zv.array([zv.Expr(v) + k for k in range(1000)] + [m[1]])
    assert expr_elements(zv, many) == [poly(zv, zv.Expr(v) + k) for k in range(1000)] + me[3:]


@pytest.mark.parametrize(
    "make,axis,error,message",
    [
        (lambda zv, v, m: [m, zv.expr(3)], 1, ValueError, "zolvo: concat: arrays of 2 and 1 axes cannot be joined"),
        (lambda zv, v, m: [m, v, zv.expr(3, 2)], 1, ValueError,
         r"zolvo: concat: shapes \(2, 4\) and \(3, 2\) differ off the joining axis"),
        (lambda zv, v, m: [v, zv.expr(2), zv.expr(2, 2), "s"], 0, ValueError,
         "zolvo: concat: arrays of 1 and 2 axes cannot be joined"),
        (lambda zv, v, m: [m, m], 2, IndexError, "zolvo: concat: axis 2 is outside an array of 2 axes"),
        (lambda zv, v, m: [v, v, m[0], "s", zv.expr(2, 2)], 0, RuntimeError, r"concat\(\): unsupported element type"),
    ],
)
def test_concat_checks_each_item_against_those_before(zv, no_leaks, make, axis, error, message):
    (v,) = fresh_vars(zv, 1)
    m = zv._make_expr_array([zv.Expr(v) + k for k in range(6)], [2, 3])
    with pytest.raises(error, match=f"^{message}$"):
        zv.concat(make(zv, v, m), axis)
    assert zv.concat([m], 7).shape == (2, 3)  # one item joins nothing: no axis to check


@pytest.mark.parametrize(
    "make,message",
    [
        (lambda zv, x: [], r"^concat\(\): empty sequence$"),
        (lambda zv, x: [x, zv.array([1])], r"^concat\(\): unsupported element type$"),
        (lambda zv, x: [x, "s"], r"^concat\(\): unsupported element type$"),
        (lambda zv, x: [x, 0.5], r"^concat\(\): float scalar requires the double frontend$"),
    ],
)
def test_concat_refuses(zv, no_leaks, make, message):
    (x,) = fresh_vars(zv, 1)
    with pytest.raises(RuntimeError, match=message):
        zv.concat(make(zv, x))


def test_array_between(zv, no_leaks):
    xs = fresh_vars(zv, 4)
    a = zv._make_expr_array([zv.Expr(v) for v in xs], [2, 2])
    bounds = zv.array([[[0, 1], [1, 1]], [[1, 1], [1, 1]]])
    for lo, hi in [(None, [[1, 1], [1, 1]]), ([[0, 0], [0, 0]], None), (bounds[0], bounds[1]), (None, bounds[1])]:
        r = zv._array_between(a, lo, hi)
        assert type(r) is zv.ExprArr and r.shape == (2, 2) and r.type == 5
    r = zv._array_between(arr=a[0:1], lo=None, hi=None)
    assert r.shape == (1, 2)
    with pytest.raises(RuntimeError, match="^_array_between: sub-view not supported$"):
        zv._array_between(a[0], [0, 0], [1, 1])
    for bad in (1, (0, 1), 1.5, "x"):
        with pytest.raises(TypeError, match="^_array_between: bound must be None, list, or integer array$"):
            zv._array_between(a, bad, None)
    with pytest.raises(ValueError):
        zv._array_between(a, [[0, 1], [1]], None)
    with pytest.raises(TypeError):
        zv._array_between(a, None)


def test_expr_with_extents(zv, no_leaks):
    r = zv.expr(2, 3)
    assert type(r) is zv.ExprArr and r.shape == (2, 3) and r.total == 6
    assert expr_elements(zv, r) == [{}] * 6
    empty = zv.expr(0)
    assert empty.shape == (0,) and empty.total == 0
    assert zv.expr(1, 1, 1, 1, 1, 2).shape == (1, 1, 1, 1, 1, 2)
    for bad in ((-1,), (2, None), (1.5,)):
        with pytest.raises(RuntimeError):
            zv.expr(*bad)


def test_make_expr_array(zv, no_leaks):
    x, y = fresh_vars(zv, 2)
    e, f = zv.Expr(x) + 1, zv.Expr(y) * 3
    r = zv._make_expr_array([e, f], [2])
    assert type(r) is zv.ExprArr and r.shape == (2,)
    e += y
    assert expr_elements(zv, r) == [poly(zv, zv.Expr(x) + 1), poly(zv, zv.Expr(y) * 3)]
    assert zv._make_expr_array([], [0]).shape == (0,)
    assert zv._make_expr_array([f], []).shape == ()
    assert zv._make_expr_array([e, f, e, f], (2, 1, 2)).shape == (2, 1, 2)
    for values in ([x], [e, 3], [e, 3 * y]):
        with pytest.raises(RuntimeError):
            zv._make_expr_array(values, [len(values)])
    for values, shape in [([e], [2]), ([e, f, e], [2]), ([], [1]), ([e, f], [])]:
        with pytest.raises(ValueError):
            zv._make_expr_array(values, shape)
    with pytest.raises(RuntimeError):
        zv._make_expr_array([e], [-1])
    with pytest.raises(TypeError):
        zv._make_expr_array(e, [1])


MEMBER_TRANSFORMS = ["simplify_as_binary", "simplify", "simplify_as_spin", "sqr", "spin_to_binary",
                     "binary_to_spin", "reduce", "binarize", "expand_cons"]


class TransformingSequence:
    """Items: `first`, then an expression after running a member transform
    of `first` (which changes first in place)."""

    def __init__(self, first, second, transform):
        self.items = [first, second]
        self.transform = transform

    def __len__(self):
        return 2

    def __getitem__(self, i):
        if i == 1:
            getattr(self.items[0], self.transform)()
        return self.items[i]


@pytest.mark.parametrize("transform", MEMBER_TRANSFORMS)
@pytest.mark.parametrize("build", [
    lambda zv, seq: zv._make_expr_array(seq, [2]),
    lambda zv, seq: zv.array(seq),
    lambda zv, seq: zv.concat(seq),
])
def test_items_changed_while_the_sequence_is_read(zv, no_leaks, transform, build):
    x, y = fresh_vars(zv, 2)
    first = zv.Expr(x) * 3 + 1
    r = build(zv, TransformingSequence(first, zv.Expr(y) + 2, transform))
    assert expr_elements(zv, r) == [poly(zv, first), poly(zv, zv.Expr(y) + 2)]


class Hook:
    """A number whose reading runs `action` first: the fixed-width builds
    read a number through its __index__."""

    def __init__(self, action, value=7):
        self.action = action
        self.value = value

    def __index__(self):
        self.action()
        return self.value


def runs_item_code(zv):
    try:
        zv.array([zv.Expr(0), Hook(lambda: None)])
    except (RuntimeError, TypeError):
        return False
    return True


def expr_first(zv):
    x = fresh_vars(zv, 1)[0]
    return zv.Expr(x) + x + 3 * x


def varint_first(zv):
    return zv._make_varint_array(f"hv{fresh_vars(zv, 1)[0].index}", [1], 0, 5)


# (first item, what the hook does to it) for array() and concat() of
# [first, number]: the number's reading changes (or drops the last other
# reference to) the item read before it.  The result holds the first item as
# it is once every item has been read.
CHANGED_EARLIER_ITEMS = [
    ("expr " + name, expr_first, lambda items, name=name: getattr(items[0], name)())
    for name in MEMBER_TRANSFORMS
] + [
    ("expr +=", expr_first, lambda items: items[0].__iadd__(5)),
    ("expr dropped", expr_first, lambda items: items.clear()),
    ("array simplify", varint_first, lambda items: items[0].simplify()),
    ("array element stored", varint_first, lambda items: items[0].__setitem__(0, items[0][0] + 4)),
    ("array dropped", varint_first, lambda items: items.clear()),
]


@pytest.mark.parametrize("name, first, action", CHANGED_EARLIER_ITEMS,
                         ids=[row[0] for row in CHANGED_EARLIER_ITEMS])
@pytest.mark.parametrize("build", ["array", "concat"])
def test_a_number_read_after_an_item_changes_it(zv, no_leaks, name, first, action, build):
    if not runs_item_code(zv):
        pytest.skip("this build reads no number through Python code")
    items = [first(zv)]
    seen = []

    def run():
        target = items[0]
        action(items)
        seen.append(expr_elements(zv, target) if isinstance(target, zv.ExprArr) else [poly(zv, target)])

    items.append(Hook(run))
    r = getattr(zv, build)(items)
    assert expr_elements(zv, r) == seen[0] + [{(): 7}]


def test_make_varint_array(zv, no_leaks):
    (x,) = fresh_vars(zv, 1)
    r = zv._make_varint_array(f"n{x.index}", [2, 3], -2, 5)
    assert type(r) is zv.ExprArr and r.shape == (2, 3) and r.type == 4
    firsts = set()
    for k in range(6):
        element = r._get_element(k)
        assert (element.min_val, element.max_val) == (-2, 5)
        firsts.add(tuple(poly(zv, element)))
    assert len(firsts) == 6
    for bad in ((f"n{x.index}b", [2], 0, 1.5), (f"n{x.index}c", 2, 0, 1), (3, [2], 0, 1)):
        with pytest.raises(TypeError):
            zv._make_varint_array(*bad)
    with pytest.raises(ValueError, match=r"^_make_varint_array\(\): the name must not contain a NUL character$"):
        zv._make_varint_array("n\x00m", [2], 0, 1)


def test_joins_of_plain_arrays_and_arrays_of_comparisons(zv, no_leaks):
    # A user's plain array is read as copies and a comparison array's
    # elements are borrowed; either way each element lands where it belongs.
    (v,) = fresh_vars(zv, 1)
    m = zv._make_expr_array([zv.Expr(v) + k for k in range(4)], [2, 2])
    c = m >= 2
    texts = lambda a: [str(a[i, j]) for i in range(a.shape[0]) for j in range(a.shape[1])]
    before = texts(m)
    joined = zv.concat([c, m, 7, c], 1)
    assert joined.shape == (2, 7)
    rows = [texts(c)[2 * i:2 * i + 2] + before[2 * i:2 * i + 2] + ["7"] + texts(c)[2 * i:2 * i + 2]
            for i in range(2)]
    assert texts(joined) == rows[0] + rows[1]
    stacked = zv.array([m, c, m])
    assert stacked.shape == (3, 2, 2)
    assert [str(stacked[k, i, j]) for k in range(3) for i in range(2) for j in range(2)] == before + texts(c) + before
    assert texts(m) == before
