"""Expr: constructors, arithmetic with every operand kind, in-place
operators, powers, division, and the reuse of temporaries by + and -."""
import operator
import textwrap

import pytest

from support import DEGREE_TEXT, above_degree, assert_same_function, fresh_vars, int_var_word, operator_forms, poly



def operands(zv):
    x, y, w = fresh_vars(zv, 3)
    iv = zv._int_var(f"e{x.index}", -1, 2)
    e = x + 2 * y - 1
    kinds = {
        "Expr": 3 * w - y + 4,
        "Var": w,
        "negVar": ~w,
        "Term": -5 * w,
        "int": 9,
        "IntVar": iv,
        "float": 1.5,
        "str": "z",
        "None": None,
        "list": [w],
    }
    return e, kinds, (int_var_word(zv, iv),)


FORMS = operator_forms("e")
ARITH = ("Expr", "Var", "negVar", "Term", "int", "IntVar")
BAD = ("float", "str", "None", "list")

TABLE = [
    *[(f, k, "Expr") for f in ("e + o", "e - o", "e * o") for k in ARITH],
    *[(f, k, TypeError) for f in ("e + o", "e - o", "e * o") for k in BAD],
    *[(f, k, "Expr") for f in ("o + e", "o - e") for k in ARITH],
    *[("o * e", k, "Expr") for k in ("Expr", "Var", "negVar", "int", "IntVar")],
    ("o * e", "Term", TypeError),  # a term has no product with an expression
    *[(f, "float", TypeError) for f in ("o + e", "o - e", "o * e")],
]


@pytest.mark.parametrize("form, kind, result", TABLE, ids=[f"{f}|{k}" for f, k, _ in TABLE])
def test_operator_table(zv, no_leaks, form, kind, result):
    e, kinds, wide = operands(zv)
    o = kinds[kind]
    before = poly(zv, e)
    op, py = FORMS[form]
    if not isinstance(result, str):
        with pytest.raises(result):
            op(e, o)
        assert poly(zv, e) == before
        return
    r = op(e, o)
    assert type(r).__name__ == result
    assert r is not e and r is not o
    assert poly(zv, e) == before  # a named operand never changes
    assert_same_function(zv, r, py, [e, o], wide)


INPLACE = {
    "+=": (operator.iadd, lambda a, b: a + b),
    "-=": (operator.isub, lambda a, b: a - b),
    "*=": (operator.imul, lambda a, b: a * b),
}


@pytest.mark.parametrize("form", list(INPLACE))
@pytest.mark.parametrize("kind", ARITH)
def test_in_place_operators_change_and_return_the_object(zv, no_leaks, form, kind):
    e, kinds, wide = operands(zv)
    o = kinds[kind]
    original = zv.Expr(e)
    h = hash(e)
    op, py = INPLACE[form]
    r = op(e, o)
    assert r is e and hash(e) == h
    assert_same_function(zv, e, py, [original, o], wide)


@pytest.mark.parametrize("form", list(INPLACE))
@pytest.mark.parametrize("kind", BAD)
def test_in_place_operators_refuse_other_operands(zv, form, kind):
    e, kinds, _ = operands(zv)
    with pytest.raises(TypeError):
        INPLACE[form][0](e, kinds[kind])


def test_constructors(zv, no_leaks):
    x, y = fresh_vars(zv, 2)
    iv = zv._int_var(f"c{x.index}", 0, 3)
    assert poly(zv, zv.Expr()) == {}
    assert poly(zv, zv.Expr(5)) == {(): 5}
    assert poly(zv, zv.Expr(-(2**40))) == {(): -(2**40)}
    assert poly(zv, zv.Expr(x)) == {(x.index,): 1}
    assert poly(zv, zv.Expr(~x)) == poly(zv, ~x + 0)
    assert poly(zv, zv.Expr(3 * x * y)) == {tuple(sorted((x.index, y.index))): 3}
    assert poly(zv, zv.Expr(iv)) == poly(zv, iv + 0)
    e = x + y
    c = zv.Expr(e)
    c += 1
    assert poly(zv, e) == {(x.index,): 1, (y.index,): 1}
    assert poly(zv, c)[()] == 1
    assert poly(zv, zv.expr()) == {} and isinstance(zv.expr(), zv.Expr)
    for bad in (1.5, "a", None, [1]):
        with pytest.raises(TypeError):
            zv.Expr(bad)


def test_dynamic_attributes_and_hash(zv):
    (x,) = fresh_vars(zv, 1)
    e = x + 1
    e.anything = 3
    assert e.anything == 3
    f = zv.Expr(e)
    assert hash(e) != hash(f)  # the hash names the core object, not the value


def test_reuse_keeps_named_operands_inside_a_function(zv):
    x, y, w = fresh_vars(zv, 3)

    def body():
        e = x + y
        before = poly(zv, e)
        f = e + 1
        g = e - w
        h = 1 + e
        k = e + y + w + 3  # a chain: only the first step may copy
        return e, before, (f, g, h, k)

    e, before, results = body()
    assert poly(zv, e) == before
    assert all(r is not e for r in results)
    assert_same_function(zv, results[3], lambda a, b, c: a + b + c + 3, [e, y, w])


def test_reuse_keeps_named_operands_at_module_level(zv):
    x, y = fresh_vars(zv, 2)
    code = textwrap.dedent(
        """
        e = x + y
        before = poly(zv, e)
        f = e + 1
        g = e - 1
        h = e + x
        after = poly(zv, e)
        """
    )
    ns = {"x": x, "y": y, "zv": zv, "poly": poly}
    exec(compile(code, "<module>", "exec"), ns)
    assert ns["before"] == ns["after"]
    assert all(ns[n] is not ns["e"] for n in "fgh")
    assert poly(zv, ns["f"])[()] == 1


def test_reuse_of_a_temporary_returns_the_very_object(zv):
    x, y = fresh_vars(zv, 2)
    held = [x + y]
    first = id(held[0])
    handle = hash(held[0])
    r = held.pop() + 1  # nothing but the running expression holds the left operand
    assert id(r) == first and hash(r) == handle
    held = [x - y]
    first = id(held[0])
    r = held.pop() - y
    assert id(r) == first


def test_direct_call_with_a_left_operand_that_is_no_expression(zv):
    with pytest.raises(RuntimeError):
        zv.Expr.__add__(5, 1)


def test_unary_and_reflected_subtraction(zv, no_leaks):
    x, y = fresh_vars(zv, 2)
    e = 2 * x - y + 3
    before = poly(zv, e)
    for r, py in [(-e, lambda a: -a), (+e, lambda a: a), (5 - e, lambda a: 5 - a)]:
        assert isinstance(r, zv.Expr) and r is not e
        assert_same_function(zv, r, py, [e])
    assert poly(zv, e) == before


@pytest.mark.parametrize("k", range(7))
def test_power(zv, no_leaks, k):
    x, y = fresh_vars(zv, 2)
    e = x + 2 * y + 1
    if above_degree(zv, k):
        with pytest.raises(RuntimeError, match=DEGREE_TEXT):
            e**k
        return
    r = e**k
    assert r is not e
    assert_same_function(zv, r, lambda a: a**k, [e])


@pytest.mark.parametrize("k, error, msg", [
    (-1, RuntimeError, "Expr ** k: negative k not supported"),
    (2**63, TypeError, None),
    (2.0, TypeError, None),
])
def test_power_refusals(zv, k, error, msg):
    (x,) = fresh_vars(zv, 1)
    with pytest.raises(error) as info:
        (x + 1) ** k
    if msg:
        assert str(info.value) == msg


def test_power_three_equals_repeated_products(zv):
    x, y = fresh_vars(zv, 2)
    e = x - 3 * y + 2
    if above_degree(zv, 3):
        for cube in (lambda: e**3, lambda: e * e * e):
            with pytest.raises(RuntimeError, match=DEGREE_TEXT):
                cube()
        return
    assert_same_function(zv, e**3, lambda a: a * a * a, [e])


def test_division(zv, no_leaks):
    x, y = fresh_vars(zv, 2)
    e = 6 * x - 3 * y + 9
    for r in (e / 3, e // 3):
        assert r is not e
        assert poly(zv, r) == {(x.index,): 2, (y.index,): -1, (): 3}
    f = zv.Expr(e)
    assert operator.itruediv(f, 3) is f
    g = zv.Expr(e)
    assert operator.ifloordiv(g, 3) is g
    assert poly(zv, f) == poly(zv, g) == poly(zv, e / 3)
    for bad in (x, 1.5, "z"):
        with pytest.raises(TypeError):
            e / bad


def test_failures_release_every_temporary(zv, no_leaks):
    x, y = fresh_vars(zv, 2)
    e = x + y
    for bad in (1.5, None, "s"):
        for op in (operator.add, operator.sub, operator.mul):
            with pytest.raises(TypeError):
                op(e, bad)
    with pytest.raises(RuntimeError):
        [e, "not a number"] * x
    with pytest.raises(RuntimeError):
        zv.sum([e, x, 3 * y, object()])
    with pytest.raises(RuntimeError):
        e**-1


def test_core_failures_mid_operation_release_temporaries(zv, no_leaks):
    """Operations that make temporaries before a core call that fails (an
    inexact division, an overflowing power or comparison in the 64-bit
    build) leave nothing behind and leave their operands unchanged."""
    x, y = fresh_vars(zv, 2)
    e = x + y
    before = poly(zv, e)
    try:
        e / 2  # the core decides whether an inexact division is refused
    except ValueError:
        pass
    if zv.__name__ == "_nb_int64_wide_any":
        big = 2**61
        f = big * x + big * y
        for op in (lambda: f**5, lambda: f**2, lambda: (big * x) ** 3,
                   lambda: x == 2**63 - 1, lambda: (3 * x) == big, lambda: f * f):
            with pytest.raises(OverflowError):
                op()
    assert poly(zv, e) == before
