"""_IntArr: properties, indexing, views, slices, item assignment, text, the
refused member transforms and onehot_to_int."""
import gc

import pytest

from support import flat_ints


@pytest.fixture
def a34(zv):
    return zv.array([[1, 2, 3, 4], [5, 6, 7, 8], [9, 10, 11, 12]])


def test_properties(zv, a34):
    assert (a34.shape, a34.ndim, a34.size, a34.total, len(a34), a34.type) == ((3, 4), 2, 12, 12, 3, 3)
    row = a34[1]
    assert (row.shape, row.ndim, row.size, len(row), row.type) == ((4,), 1, 4, 4, 3)
    zero_d = zv.onehot_to_int(zv.array([0, 0, 1]))
    assert (zero_d.shape, zero_d.ndim, zero_d.size, zero_d.total, len(zero_d), zero_d.type) == ((), 0, 1, 1, 0, 3)
    assert str(zero_d) == repr(zero_d) == "[2]"
    with pytest.raises(RuntimeError, match="^_IntArr: 0-D not subscriptable$"):
        zero_d[0]
    with pytest.raises(RuntimeError, match="^_IntArr: 0-D not subscriptable$"):
        zero_d[:]
    with pytest.raises(RuntimeError, match="^_IntArr: item assignment needs a fully-indexed element$"):
        zero_d[0] = 1
    with pytest.raises(AttributeError):
        a34.extra = 1


def test_indexing_and_views(zv, a34, no_leaks):
    assert a34[-1][0] == 9 and a34[0][-1] == 4
    last = a34[-1]
    assert type(last) is zv._IntArr and flat_ints(last) == [9, 10, 11, 12]
    for bad in (3, -4):
        with pytest.raises(IndexError, match="^_IntArr: index out of range$"):
            a34[bad]
    a34[1][2] = 7000
    assert flat_ints(a34)[6] == 7000
    a34[1][-1] = -8
    assert flat_ints(a34)[7] == -8
    with pytest.raises(RuntimeError, match="^_IntArr: item assignment needs a fully-indexed element$"):
        a34[1] = 7
    with pytest.raises(IndexError, match="^_IntArr: index out of range$"):
        a34[0][4] = 1
    with pytest.raises(TypeError):
        a34[1, 2]
    for bad in (None, 1.0, [1]):
        with pytest.raises(TypeError):
            a34[0][0] = bad


def test_view_of_view_and_lifetime(zv, no_leaks):
    cube = zv.array([[[k + 4 * j + 8 * i for k in range(4)] for j in range(2)] for i in range(3)])
    inner = cube[2][1]
    assert flat_ints(inner) == [20, 21, 22, 23]
    del cube
    gc.collect()
    assert flat_ints(inner) == [20, 21, 22, 23] and str(inner) == "[20, 21, 22, 23]"
    inner[0] = -1
    assert inner[0] == -1


def test_slices_are_new_arrays(zv, a34, no_leaks):
    s = a34[1:3]
    assert s.shape == (2, 4) and flat_ints(s) == list(range(5, 13))
    s[0][0] = 100
    assert flat_ints(a34)[4] == 5
    assert a34[2:1].shape == (0, 4) and a34[-1:].shape == (1, 4)
    assert flat_ints(a34[1][1:3]) == [6, 7]
    with pytest.raises(RuntimeError, match="^_IntArr: slice step != 1 not supported$"):
        a34[::2]
    with pytest.raises(ValueError):
        a34[::0]


def test_text(zv, a34):
    assert str(a34) == "[[1, 2, 3, 4], [5, 6, 7, 8], [9, 10, 11, 12]]"
    assert repr(a34[1]) == "[5, 6, 7, 8]"
    assert str(zv.array([])) == "[]"


@pytest.mark.parametrize("member", ["sqr", "simplify", "simplify_as_binary", "reduce"])
def test_member_transforms_refuse(zv, a34, member):
    message = (
        "array member simplify/reduce/sqr require an Expr array; use the global "
        "zolvo.simplify(arr) / zolvo.sqr(arr) etc., which return a new Expr array"
    )
    with pytest.raises(TypeError) as info:
        getattr(a34, member)()
    assert str(info.value) == message
    assert flat_ints(a34) == list(range(1, 13))


def test_values_of_the_coefficient_width(zv, no_leaks):
    if zv.__name__ == "_nb_bigint_deg2":
        big = [2**200, -(2**130) + 1]
        a = zv.array(big)
        assert flat_ints(a) == big
        a[0] = -(2**300)
        assert a[0] == -(2**300)
    else:
        edge = [2**63 - 1, -(2**63)]
        a = zv.array(edge)
        assert flat_ints(a) == edge
        with pytest.raises(TypeError):
            a[0] = 2**63
        with pytest.raises(RuntimeError):
            zv.array([2**63])
        assert flat_ints(a) == edge


@pytest.mark.parametrize(
    "data,axis,expected_shape,expected",
    [
        ([[0, 1, 0], [1, 0, 0]], -1, (2,), [1, 0]),
        ([[0, 1, 0], [1, 0, 0]], 1, (2,), [1, 0]),
        ([[0, 1], [1, 0], [0, 0]], 0, (2,), [1, 0]),
        ([0, 0, 0, 1], -1, (), [3]),
    ],
)
def test_onehot_to_int(zv, no_leaks, data, axis, expected_shape, expected):
    r = zv.onehot_to_int(zv.array(data), axis)
    assert type(r) is zv._IntArr and r.shape == expected_shape and flat_ints(r) == expected


def test_onehot_to_int_of_a_view(zv, no_leaks):
    a = zv.array([[[0, 1], [1, 0]], [[1, 0], [0, 1]]])
    r = zv.onehot_to_int(a[1])
    assert r.shape == (2,) and flat_ints(r) == [0, 1]
    assert flat_ints(zv.onehot_to_int(arr=a[0], axis=0)) == [1, 0]
    with pytest.raises(TypeError):
        zv.onehot_to_int([0, 1])
