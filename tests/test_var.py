"""Var: literals, products that stay terms, sums and differences that become
expressions, powers, comparisons and the reflected operators."""
import operator

import pytest

from support import (NEG, DEGREE_TEXT, above_degree, assert_same_function, check_operator_row, fresh_vars, int_var_word,
                     operator_forms, poly)


def operands(zv):
    """x and one operand of every kind, plus the names of integer variables."""
    x, y, w = fresh_vars(zv, 3)
    iv = zv._int_var(f"i{x.index}", -2, 3)
    kinds = {
        "Var": y,
        "negVar": ~y,
        "Term": 3 * y,
        "Expr": y + 2 * w - 1,
        "int": 5,
        "bigint": 2**40,
        "IntVar": iv,
        "float": 1.5,
        "str": "a",
        "None": None,
        "list": [y, 2 * w, 4],
    }
    return x, kinds, (int_var_word(zv, iv),)


FORMS = operator_forms("x")

# form, operand kind, result class name or exception.
TABLE = [
    *[("x + o", k, "Expr") for k in ("Var", "negVar", "Term", "Expr", "int", "bigint", "IntVar")],
    *[("x + o", k, TypeError) for k in ("float", "str", "None", "list")],
    ("o + x", "int", "Expr"),
    ("o + x", "float", TypeError),
    *[("x - o", k, "Expr") for k in ("Var", "negVar", "Term", "Expr", "int", "bigint", "IntVar")],
    *[("x - o", k, TypeError) for k in ("float", "str", "None", "list")],
    ("o - x", "int", "Expr"),
    ("o - x", "float", TypeError),
    ("x * o", "Var", "Term"),
    ("x * o", "negVar", "Term"),
    ("x * o", "Term", "Term"),
    ("x * o", "int", "Term"),
    ("x * o", "bigint", "Term"),
    ("x * o", "Expr", "Expr"),
    ("x * o", "IntVar", "Expr"),
    *[("x * o", k, TypeError) for k in ("float", "str", "None", "list")],
    ("o * x", "int", "Term"),
    ("o * x", "list", "list"),
    ("o * x", "float", TypeError),
    ("o * x", "str", RuntimeError),  # a str is a sequence; "a" is no integer
    ("x == o", "Var", "bool"),
    ("x == o", "negVar", "bool"),
    ("x == o", "int", "Expr"),
    *[("x == o", k, TypeError) for k in ("float", "str", "None", "Term", "list")],
]


@pytest.mark.parametrize("form, kind, result", TABLE, ids=[f"{f}|{k}" for f, k, _ in TABLE])
def test_operator_table(zv, no_leaks, form, kind, result):
    x, kinds, wide = operands(zv)
    o = kinds[kind]
    op, _ = FORMS[form]
    if result not in ("bool", "list"):
        check_operator_row(zv, x, o, FORMS[form], result, wide)
        if form == "x == o" and result == "Expr":
            assert op(x, o).is_exprexpr() and not op(x, o).is_varint()
        return
    r = op(x, o)
    assert type(r).__name__ == result
    if result == "bool":
        assert r is (kind == "Var" and o.index == x.index)
    else:
        assert len(r) == len(o)
        for got, item in zip(r, o):
            assert type(got).__name__ == ("Expr" if isinstance(item, zv.Expr) else "Term")
            assert_same_function(zv, got, operator.mul, [item, x])


def test_literals_and_hash(zv):
    (x,) = fresh_vars(zv, 1)
    nx = ~x
    assert isinstance(nx, zv.Var) and nx.index == x.index + NEG
    assert ~nx == x and not (nx == x)
    assert hash(nx) == nx.index and hash(x) == x.index
    assert nx.has(x) and x.has(nx)
    assert +x == x and (+x) is not x
    v = zv.Var(4294967295)
    assert v.index == 4294967295
    for bad in (-1, 4294967296, 1.0):
        with pytest.raises(TypeError):
            zv.Var(bad)
    with pytest.raises(AttributeError):
        x.anything = 1


def test_products_stay_terms_in_order(zv):
    x, y, w = fresh_vars(zv, 3)
    for t, coeff, lits in [
        (x * x, 1, [x, x]),
        (x * y, 1, [x, y]),
        (y * x, 1, [y, x]),
        (x * 0, 0, [x]),
        (0 * x, 0, [x]),
        (-x, -1, [x]),
        (x * -7, -7, [x]),
        (w * (3 * y), 3, [y, w]),
    ]:
        assert isinstance(t, zv.Term)
        assert t.coeff == coeff
        assert [t.var(i) for i in range(t.degree)] == lits


def test_negated_literal_values(zv):
    x, y = fresh_vars(zv, 2)
    assert_same_function(zv, ~x + 1, lambda a: a + 1, [~x])
    assert_same_function(zv, ~x + y, lambda a, b: a + b, [~x, y])
    assert_same_function(zv, 3 - ~x, lambda a: 3 - a, [~x])


def test_sequence_product(zv, no_leaks):
    x, y = fresh_vars(zv, 2)
    r = [1, y, 2 * y] * x
    assert [type(t).__name__ for t in r] == ["Term"] * 3
    assert [[t.var(i) for i in range(t.degree)] for t in r] == [[x], [y, x], [y, x]]
    assert [t.coeff for t in r] == [1, 1, 2]
    assert [] * x == []
    assert [type(t).__name__ for t in (y + 1,) * x] == ["Expr"]
    with pytest.raises(RuntimeError):
        [y + 1, "a"] * x
    with pytest.raises(RuntimeError):
        [zv._int_var(f"i{x.index}", 0, 2)] * x


@pytest.mark.parametrize("k", [0, 1, 2, 3, 4, 5, 6])
def test_power(zv, no_leaks, k):
    (x,) = fresh_vars(zv, 1)
    if above_degree(zv, k):
        with pytest.raises(RuntimeError, match=DEGREE_TEXT):
            x**k
        return
    r = x**k
    assert isinstance(r, zv.Expr)
    assert_same_function(zv, r, lambda a: a**k, [x])
    if k == 0:
        assert poly(zv, r) == {(): 1}


@pytest.mark.parametrize("k, error", [(-1, RuntimeError), (2**63, TypeError), (1.5, TypeError)])
def test_power_refusals(zv, k, error):
    (x,) = fresh_vars(zv, 1)
    with pytest.raises(error) as info:
        x**k
    if error is RuntimeError:
        assert str(info.value) == "Var ** k: negative k not supported"


def test_term_counts_and_text(zv):
    (x,) = fresh_vars(zv, 1)
    assert x.term_count() == 1
    assert [x.term_count(d) for d in (0, 1, 2)] == [0, 1, 0]
    with pytest.raises(TypeError):
        x.term_count(-1)
    name = str(x)
    assert name and repr(x) == name
    assert str(zv.var("named_var_q")) == "named_var_q"


def test_capacity_of_products(zv):
    x, y, w = fresh_vars(zv, 3)
    cap = {"_nb_bigint_deg2": 2}.get(zv.__name__)
    if cap is None:
        t = w * (x * y)
        assert t.degree == 3
        return
    with pytest.raises(RuntimeError, match=r"^VarArray: degree exceeds MAXDEG capacity \(2\)$"):
        w * (x * y)
    with pytest.raises(RuntimeError, match=r"^VarArray: degree exceeds MAXDEG capacity \(2\)$"):
        [x * y] * w
