"""Module functions that create scalar objects: var, expr, _make_varint,
_int_var, _auto_var_name and sum over any iterable."""
import pytest

from support import assert_same_function, fresh_vars, poly


def test_var_and_auto_names(zv):
    name = zv._auto_var_name()
    assert isinstance(name, str) and name
    assert zv._auto_var_name() != name
    x = zv.var(name)
    assert isinstance(x, zv.Var) and str(x) == name
    y = zv.var("b_" + name)
    assert x.index != y.index
    for bad in (b"x", 3, None):
        with pytest.raises(TypeError):
            zv.var(bad)
    with pytest.raises(TypeError):
        zv.var(name="kw")


def test_expr_without_arguments_is_an_empty_expression(zv):
    e = zv.expr()
    assert type(e) is zv.Expr and poly(zv, e) == {} and int(e) == 0


def test_int_var_bounds(zv):
    (x,) = fresh_vars(zv, 1)
    iv = zv._int_var(f"k{x.index}", -3, 4)
    assert isinstance(iv, zv.IntVar) and (iv.lo, iv.hi) == (-3, 4)
    for lo, hi in [(0, 0), (5, 1)]:
        with pytest.raises(ValueError, match="^_int_var: the bounds must satisfy lo < hi$"):
            zv._int_var(f"k{x.index}_{lo}_{hi}", lo, hi)
    with pytest.raises(TypeError):
        zv._int_var("k", 0.0, 1)


def test_make_varint(zv):
    (x,) = fresh_vars(zv, 1)
    n = zv._make_varint(f"m{x.index}", 0, 5)
    assert isinstance(n, zv.Expr)
    assert (n.min_val, n.max_val) == (0, 5)


def test_sum_of_mixed_items(zv, no_leaks):
    x, y, w = fresh_vars(zv, 3)
    e = 2 * w + 1
    t = 3 * y
    r = zv.sum([x, t, 3, e])
    assert isinstance(r, zv.Expr) and r is not e
    assert_same_function(zv, r, lambda a, b, c: a + b + 3 + c, [x, t, e])
    g = zv.sum(v for v in (x, ~y))
    assert_same_function(zv, g, lambda a, b: a + b, [x, ~y])
    empty = zv.sum([])
    assert isinstance(empty, zv.Expr) and poly(zv, empty) == {}
    assert zv.sum([]) is not empty
    assert poly(zv, zv.sum([2**40, -1])) == {(): 2**40 - 1}


@pytest.mark.parametrize(
    "item",
    [1.5, "a", None, object()],
    ids=["float", "str", "None", "object"],
)
def test_sum_refuses_other_items(zv, no_leaks, item):
    (x,) = fresh_vars(zv, 1)
    with pytest.raises(RuntimeError):
        zv.sum([x + 1, item])


def test_sum_refuses_integer_variables(zv, no_leaks):
    (x,) = fresh_vars(zv, 1)
    iv = zv._int_var(f"s{x.index}", 0, 2)
    with pytest.raises(RuntimeError):
        zv.sum([x, iv])


def test_sum_passes_iteration_errors_through(zv, no_leaks):
    (x,) = fresh_vars(zv, 1)

    def items():
        yield x + 1
        raise KeyError("boom")

    with pytest.raises(KeyError):
        zv.sum(items())
    with pytest.raises(TypeError):
        zv.sum(5)


@pytest.mark.parametrize("make, message", [
    (lambda zv: zv.var("a\x00b"), "var(): the name must not contain a NUL character"),
    (lambda zv: zv.var("\x00"), "var(): the name must not contain a NUL character"),
    (lambda zv: zv._int_var("n\x00", 0, 3), "_int_var(): the name must not contain a NUL character"),
    (lambda zv: zv._make_varint("k\x00m", 0, 3), "_make_varint(): the name must not contain a NUL character"),
    (lambda zv: zv.var("a\x00b", 2), "var(): the name must not contain a NUL character"),
])
def test_names_with_nul_are_refused(zv, make, message, no_leaks):
    # The core reads a name up to its first NUL: "a\x00b" would name a variable a.
    with pytest.raises(ValueError) as info:
        make(zv)
    assert str(info.value) == message
