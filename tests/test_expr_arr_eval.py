"""Expression arrays and element references evaluated against a solution."""
import math

import pytest

from support import expr_items, expr_array, fresh_vars, item_at, sample_array

pytestmark = pytest.mark.usefixtures("no_leaks")


def values(n):
    return [item_at(n, k) for k in range(n.total)]


def solutions(zv, shape):
    """An array over known variables and a few solutions of them."""
    xs = fresh_vars(zv, 4)
    n = math.prod(shape)
    items = [zv.Expr(xs[k % 4]) * (k + 2) - xs[(k + 1) % 4] * xs[(k + 2) % 4] + (k - 3) for k in range(n)]
    a = expr_array(zv, shape, items)
    sols = []
    for bits in [(0, 0, 0, 0), (1, 0, 1, 1), (0, 1, 1, 0), (1, 1, 1, 1)]:
        s = zv.Sol(zv.sum(xs))
        for x, b in zip(xs, bits):
            s.set(x, b)
        sols.append(s)
    return a, sols


def test_array_values(zv):
    a, sols = solutions(zv, (2, 3))
    for s in sols:
        n = s(a)
        assert type(n) is zv._IntArr and n.shape == (2, 3)
        expected = [s(e) for e in expr_items(a)]
        assert values(n) == expected
        row = s(a[1])  # a view: its own expr_items and shape
        assert row.shape == (3,) and values(row) == expected[3:]
        ref = a[1][2]
        assert s(ref) == s(zv.Expr(ref)) == expected[5]
        a += 1  # the integer array is a copy
        assert values(n) == expected
        a -= 1


def test_empty_and_zero_axis_arrays(zv):
    a = zv.expr(3, 0)
    s = zv.Sol(zv.Expr(fresh_vars(zv, 1)[0]))
    n = s(a)
    assert n.shape == (3, 0) and n.total == 0
    one = zv.vector_sum(sample_array(zv, (3,)))  # no axes left
    assert one.shape == ()
    assert s(one).shape == ()
