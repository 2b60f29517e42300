"""ExprArr: shape properties, element access, views, slices, tuple indexing,
element assignment and text.

The arrays here come from variable arrays plus a constant, so element k of
a shape-S array is the expression x_k + 1 with x_k the k-th variable; an
element is identified by its text."""
import gc
import itertools

import pytest

from support import counted, fresh_array as fresh, positions

_names = itertools.count()


def plus_one(zv, *shape):
    return fresh(zv, *shape) + 1


def texts(a):
    """Texts of a's own elements, in row-major order."""
    return [str(a._get_element(k)) for k in range(a.total)]


def test_properties(zv):
    a = plus_one(zv, 5, 2)
    assert (a.shape, a.ndim, a.total, a.size, len(a), a.type) == ((5, 2), 2, 10, 10, 5, 0)
    assert plus_one(zv, 2, 0).type == 0 and plus_one(zv, 0).total == 0
    assert (fresh(zv, 3) == 1).type == 5
    a.anything = 3
    assert a.anything == 3


def test_text_nests_the_element_texts(zv):
    a = plus_one(zv, 2, 2)
    t = texts(a)
    assert str(a) == repr(a) == f"[[{t[0]}, {t[1]}], [{t[2]}, {t[3]}]]"
    assert str(plus_one(zv, 2, 0)) == "[[], []]"
    assert str(plus_one(zv, 0, 3)) == "[]"


VIEWS = [
    # (shape, index path, class, first element, shape of the result)
    ((5, 2), (1,), "ExprArr", 2, (2,)),
    ((5, 2), (-1,), "ExprArr", 8, (2,)),
    ((2, 3, 4), (1, 2), "ExprArr", 20, (4,)),
    ((2, 3, 4), (-1,), "ExprArr", 12, (3, 4)),
    ((2, 3, 4), (0, -1), "ExprArr", 8, (4,)),
]


@pytest.mark.parametrize("shape, path, cls, first, out", VIEWS)
def test_integer_indexing_gives_views_into_the_owner(zv, shape, path, cls, first, out):
    a = plus_one(zv, *shape)
    v = a
    for i in path:
        v = v[i]
    assert type(v).__name__ == cls and v.shape == out
    n = v.total
    assert texts(v) == texts(a)[first:first + n]
    assert str(v) == ("[" + ", ".join(texts(a)[first:first + n]) + "]" if len(out) == 1 else str(v))


def test_one_axis_indexing_gives_element_references(zv):
    a = plus_one(zv, 3)
    assert [type(r).__name__ for r in a] == ["_ExprRef"] * 3
    assert type(a[-1]).__name__ == "_ExprRef"
    assert [r.shape for r in plus_one(zv, 3, 2)] == [(2,)] * 3


@pytest.mark.parametrize("shape, index, exc, message", [
    ((5, 2), 5, IndexError, "ExprArr: index out of range"),
    ((5, 2), -6, IndexError, "ExprArr: index out of range"),
    ((5, 2), slice(None, None, 2), RuntimeError, "ExprArr: slice step != 1 not supported"),
    ((5, 2), (0, 0, 0), RuntimeError, "ExprArr: too many indices"),
    ((5, 2), (5, 0), IndexError, "ExprArr index out of range"),
    ((5, 2), (0, slice(None, None, 2)), RuntimeError, "ExprArr: slice step != 1 not supported"),
    ((5, 2), (0, "a"), RuntimeError, None),
    ((5, 2), 1.5, TypeError, None),
    ((5, 2), slice(None, None, 0), ValueError, None),
])
def test_indexing_errors(zv, core, shape, index, exc, message):
    a = plus_one(zv, *shape)
    with counted(core), pytest.raises(exc) as info:
        a[index]
    if message:
        assert str(info.value) == message


COPIES = [
    ((5, 2), slice(1, 3), (2, 2), lambda p: 1 <= p[0] < 3),
    ((5, 2), slice(3, 1), (0, 2), lambda p: False),
    ((5, 2), slice(-2, None), (2, 2), lambda p: p[0] >= 3),
    ((5, 2), (1,), (2,), lambda p: p[0] == 1),
    ((5, 2), (1, slice(None)), (2,), lambda p: p[0] == 1),
    ((5, 2), (slice(None), 1), (5,), lambda p: p[1] == 1),
    ((2, 3, 4), (slice(None), 1), (2, 4), lambda p: p[1] == 1),
    ((2, 3, 4), (1, slice(1, 3), slice(0, 2)), (2, 2), lambda p: p[0] == 1 and 1 <= p[1] < 3 and p[2] < 2),
    ((6,), slice(2, 5), (3,), lambda p: 2 <= p[0] < 5),
]


@pytest.mark.parametrize("shape, index, out, keep", COPIES)
def test_slices_and_tuples_copy_the_chosen_elements(zv, shape, index, out, keep):
    a = plus_one(zv, *shape)
    r = a[index]
    assert type(r).__name__ == "ExprArr" and r.shape == out
    want = [t for t, p in zip(texts(a), positions(shape)) if keep(p)]
    assert texts(r) == want
    if r.total and len(out) == 1:
        before = texts(a)
        r[0] = 7  # a copy: the source stays as it was
        assert str(r._get_element(0)) == str(zv.Expr(7)) and texts(a) == before


def test_views_of_views_index_through_the_owner(zv):
    a = plus_one(zv, 2, 3, 4)
    v = a[1][2]
    assert v.total == 4 and texts(v) == texts(a)[20:24]
    assert texts(a[1][1:3]) == texts(a)[16:24]
    assert texts(a[1][-1, 1:3]) == texts(a)[21:23]
    assert str(v._get_element(3)) == texts(a)[23]
    with pytest.raises(IndexError):
        v._get_element(4)
    with pytest.raises(TypeError):
        v._get_element(-1)


def test_element_assignment(zv):
    a = plus_one(zv, 4)
    v = zv.var(f"s{next(_names)}")
    a[0] = zv.Expr(v) + 2
    a[1] = 3
    a[-2] = v
    a[3] = v * 5
    assert texts(a) == [str(zv.Expr(v) + 2), str(zv.Expr(3)), str(zv.Expr(v)), str(zv.Expr(v * 5))]
    for bad in ("x", 1.5, zv._int_var(f"i{next(_names)}", 0, 3)):
        with pytest.raises(RuntimeError):
            a[0] = bad
    with pytest.raises(IndexError, match="^ExprArr: index out of range$"):
        a[4] = 1


def test_assignment_through_views_and_on_two_axes(zv):
    a = plus_one(zv, 5, 2)
    v = zv.var(f"s{next(_names)}")
    a[1][0] = v
    assert texts(a)[2] == str(zv.Expr(v))
    with pytest.raises(RuntimeError, match=r"^ExprArr\[i\] = \.\.\. only supports no-op chained assignment$"):
        a[1] = 3


# Assignments of an element reference or of a row, on a one-axis array `a`
# (shape (4,)), a two-axis `m` (shape (3, 2)) and a three-axis `t` (shape
# (2, 2, 2)).  Each row names the element or row written, (array, first flat
# index), and where its new value comes from; an element reference stands
# for a copy of its element, so the assignment stores unless it is the
# write-back of that very element or row (then the value is the same).
STORES = {
    "a[1] = element of another array": (lambda a, m, t: a.__setitem__(1, m[2][1]), ("a", 1), ("m", 5), 1),
    "a[1] = tuple reference": (lambda a, m, t: a.__setitem__(1, t[1, 0, 1]), ("a", 1), ("t", 5), 1),
    "a[1] = a[3]": (lambda a, m, t: a.__setitem__(1, a[3]), ("a", 1), ("a", 3), 1),
    "a[3] = a[0]": (lambda a, m, t: a.__setitem__(3, a[0]), ("a", 3), ("a", 0), 1),
    "a[1] = a[-3], the same element": (lambda a, m, t: a.__setitem__(1, a[-3]), ("a", 1), ("a", 1), 1),
    "m[1][0] = m[2][1], through a view": (lambda a, m, t: m[1].__setitem__(0, m[2][1]), ("m", 2), ("m", 5), 1),
    "m[1][0] = m[1, 0], the same element": (lambda a, m, t: m[1].__setitem__(0, m[1, 0]), ("m", 2), ("m", 2), 1),
    "t[1][0][1] = a[0], view of a view": (lambda a, m, t: t[1][0].__setitem__(1, a[0]), ("t", 5), ("a", 0), 1),
    "m[1] = another array": (lambda a, m, t: m.__setitem__(1, t[1][1]), ("m", 2), ("t", 6), 2),
    "m[0] = m[2]": (lambda a, m, t: m.__setitem__(0, m[2]), ("m", 0), ("m", 4), 2),
    "m[2] = m[0]": (lambda a, m, t: m.__setitem__(2, m[0]), ("m", 4), ("m", 0), 2),
    "m[1] = m[-2], the same row": (lambda a, m, t: m.__setitem__(1, m[-2]), ("m", 2), ("m", 2), 2),
    "m[1] = m[0, :], a copy": (lambda a, m, t: m.__setitem__(1, m[0, :]), ("m", 2), ("m", 0), 2),
    "t[0] = t[1]": (lambda a, m, t: t.__setitem__(0, t[1]), ("t", 0), ("t", 4), 4),
    "t[1][0] = t[0][1], view of a view": (lambda a, m, t: t[1].__setitem__(0, t[0][1]), ("t", 4), ("t", 2), 2),
    "t[1][1] = m[0]": (lambda a, m, t: t[1].__setitem__(1, m[0]), ("t", 6), ("m", 0), 2),
}


@pytest.mark.parametrize("assign, target, source, n", STORES.values(), ids=STORES.keys())
def test_assignment_of_a_reference_or_row_stores_its_value(zv, core, assign, target, source, n):
    arrays = {"a": plus_one(zv, 4), "m": plus_one(zv, 3, 2), "t": plus_one(zv, 2, 2, 2)}
    before = {name: texts(arr) for name, arr in arrays.items()}
    expected = {name: list(t) for name, t in before.items()}
    expected[target[0]][target[1]:target[1] + n] = before[source[0]][source[1]:source[1] + n]
    with counted(core):
        assign(*arrays.values())
        gc.collect()
    assert {name: texts(arr) for name, arr in arrays.items()} == expected
    if source != target:  # a copy was stored: a later change of the source does not reach it
        src = arrays[source[0]]
        for k in range(source[1], source[1] + n):
            r = src[unravel(k, src.shape)]
            r += 7
        span = slice(target[1], target[1] + n)
        assert texts(arrays[target[0]])[span] == expected[target[0]][span]


def unravel(k, shape):
    out = []
    for n in reversed(shape):
        out.insert(0, k % n)
        k //= n
    return tuple(out)


REFUSED_ROWS = {
    "longer array": lambda zv, m: plus_one(zv, 3),
    "array of two axes": lambda zv, m: plus_one(zv, 1, 2),
    "shorter view": lambda zv, m: plus_one(zv, 2, 2)[0][0:1],
    "the array itself": lambda zv, m: m,
    "variable array": lambda zv, m: fresh(zv, 2),
    "element reference": lambda zv, m: m[0, 0],
    "int": lambda zv, m: 3,
}


@pytest.mark.parametrize("value", REFUSED_ROWS.values(), ids=REFUSED_ROWS.keys())
def test_row_assignment_of_another_shape_or_kind_is_refused(zv, core, value):
    m = plus_one(zv, 3, 2)
    v = value(zv, m)
    before = texts(m)
    with counted(core):
        with pytest.raises(RuntimeError, match=r"^ExprArr\[i\] = \.\.\. only supports no-op chained assignment$"):
            m[1] = v
    assert texts(m) == before


@pytest.mark.parametrize("row", [False, True])
def test_assignment_holds_its_value_while_the_index_runs_user_code(zv, row):
    """Python makes the value before the index converts: the index's
    __index__ may drop every other reference to the value's array."""
    target = plus_one(zv, 3, 2) if row else plus_one(zv, 3)
    holder = {"source": plus_one(zv, 2, 2)}
    expected = texts(holder["source"])[2:4 if row else 3]

    class DropsTheSource:
        def __index__(self):
            holder.clear()
            gc.collect()
            return 0

    target[DropsTheSource()] = holder["source"][1] if row else holder["source"][1][0]
    assert texts(target)[:len(expected)] == expected


def test_views_and_references_keep_their_owner_alive(zv, core):
    x, y = fresh(zv, 3, 2), fresh(zv, 2, 2, 2)
    expected = texts(x + 1)[2:4]
    with counted(core):
        row = (x + 1)[1]
        ref = (x + 1)[2, 1]
        deeper = (y + 1)[1][0]
        gc.collect()
        assert texts(row) == expected
        assert deeper.total == 2 and texts(deeper) == texts(y + 1)[4:6]
        assert type(ref).__name__ == "_ExprRef"
        del row, ref, deeper


def test_indexing_releases_every_temporary(zv, core):
    x = fresh(zv, 3, 4)
    with counted(core):
        a = x + 1
        results = [a[1], a[1:3], a[1, 2], a[:, 1], a[0][1:3], a[-1][-1]]
        assert [type(r).__name__ for r in results] == ["ExprArr", "ExprArr", "_ExprRef", "ExprArr", "ExprArr",
                                                       "_ExprRef"]
        del results, a


def test_views_and_references_follow_a_member_transform(zv, core):
    """A member transform writes its result back into the same core array,
    so views and element references taken before it see the new elements."""
    x = fresh(zv, 3, 2)
    with counted(core):
        a = x * 3 + 1
        row = a[1]
        ref = a[2, 1]
        squared = a.sqr()
        assert squared is a
        assert texts(row) == texts(a)[2:4]
        assert texts(a)[2] == str(zv.sqr(zv.Expr(x[1, 0]) * 3 + 1))
        assert str(zv.Expr(ref)) == texts(a)[5]
        del a, row, ref, squared


@pytest.mark.parametrize("shape, index", [((2, 3), (1, 2)), ((2, 3), (-1, 0)), ((4,), (2,)), ((), ())])
def test_in_place_operator_on_a_tuple_index_writes_back_once(zv, shape, index):
    # Python stores the changed reference back with the same tuple.
    a = plus_one(zv, *shape) if shape else zv._make_expr_array([zv.Expr(3)], [])
    flat = sum(i % n * s for i, n, s in zip(index, shape, strides(shape)))
    before = texts(a)
    expected = before[:flat] + [str(a._get_element(flat) + 5)] + before[flat + 1:]
    a[index] += 5
    assert texts(a) == expected
    a[index] -= 5
    assert texts(a) == before


def strides(shape):
    out, step = [], 1
    for n in reversed(shape):
        out.insert(0, step)
        step *= n
    return out


def test_tuple_assignment_other_than_the_write_back_is_refused(zv):
    a = plus_one(zv, 2, 3)
    before = texts(a)
    for index, value in [((0, 1), a[0, 2]), ((0, 1), 3), ((0,), a[0, 1]), ((0, slice(None)), a[0, 0]),
                         ((0, 1), plus_one(zv, 2, 3)[0, 1])]:
        with pytest.raises(TypeError):
            a[index] = value
    assert texts(a) == before


def test_assignment_takes_none_as_a_value(zv):
    with pytest.raises(RuntimeError, match="^std::bad_cast$"):
        plus_one(zv, 2)[0] = None
    with pytest.raises(RuntimeError, match=r"^ExprArr\[i\] = \.\.\. only supports no-op chained assignment$"):
        plus_one(zv, 2, 2)[0] = None


class RaisingIndex:
    def __index__(self):
        raise KeyError("from __index__")


@pytest.mark.parametrize("make", [
    lambda zv: plus_one(zv, 2, 2),
    lambda zv: fresh(zv, 2, 2),
    lambda zv: fresh(zv, 2, 2, 2),
    lambda zv: fresh(zv, 2, 2, 2, 2, 2),
])
@pytest.mark.parametrize("index", [lambda: (RaisingIndex(), 0), lambda: (0, RaisingIndex())])
def test_errors_of_index_items_reach_the_caller(zv, make, index):
    with pytest.raises(KeyError, match="from __index__"):
        make(zv)[index()]


RANK = 100_000


def sol_values_of_a_deep_array(zv):
    x = zv.var(f"s{next(_names)}")
    return zv.Sol(zv.Model(zv.Expr(x)))(zv.expr(*[1] * RANK) + 7)


@pytest.mark.parametrize("make, element", [
    (lambda zv: zv.array([5], shape=[1] * RANK), "5"),
    (sol_values_of_a_deep_array, "7"),
    (lambda zv: zv.expr(*[1] * RANK) + 3, "3"),
    (lambda zv: zv.var("deep", *[1] * RANK), None),
])
def test_text_of_any_rank_is_written_without_a_call_per_axis(zv, make, element):
    a = make(zv)
    text = str(a)
    if element is None:  # a variable's name holds its position
        element = text[RANK:-RANK]
        assert element.startswith("deep[")
    assert text == "[" * RANK + element + "]" * RANK
    assert repr(a) == text
