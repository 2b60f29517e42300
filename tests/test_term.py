"""Term: a coefficient times literals, kept as a value in the module; sums,
powers and transforms become expressions."""
import pytest

from support import DEGREE_TEXT, above_degree, assert_same_function, check_operator_row, fresh_vars, int_var_word, operator_forms



def operands(zv):
    x, y, w = fresh_vars(zv, 3)
    iv = zv._int_var(f"t{x.index}", -1, 4)
    t = 3 * x
    kinds = {
        "Var": y,
        "Term": -2 * w,
        "Expr": y - w + 2,
        "int": 7,
        "IntVar": iv,
        "float": 0.5,
        "str": "s",
        "None": None,
    }
    return t, kinds, (int_var_word(zv, iv),)


FORMS = operator_forms("t")

TABLE = [
    *[("t + o", k, "Expr") for k in ("Var", "Term", "Expr", "int", "IntVar")],
    *[("t + o", k, TypeError) for k in ("float", "str", "None")],
    ("o + t", "int", "Expr"),
    ("o + t", "float", TypeError),
    *[("t - o", k, "Expr") for k in ("Var", "Term", "Expr", "int", "IntVar")],
    *[("t - o", k, TypeError) for k in ("float", "str", "None")],
    ("o - t", "int", "Expr"),
    ("o - t", "float", TypeError),
    ("t * o", "Var", "Term"),
    ("t * o", "Term", "Term"),
    ("t * o", "int", "Term"),
    ("o * t", "int", "Term"),
    # No product of a term with an expression, in either spelling on the term.
    *[("t * o", k, TypeError) for k in ("Expr", "IntVar", "float", "str", "None")],
    ("t == o", "int", "Expr"),
    *[("t == o", k, TypeError) for k in ("Term", "Var", "Expr", "float", "None")],
]


@pytest.mark.parametrize("form, kind, result", TABLE, ids=[f"{f}|{k}" for f, k, _ in TABLE])
def test_operator_table(zv, no_leaks, form, kind, result):
    t, kinds, wide = operands(zv)
    check_operator_row(zv, t, kinds[kind], FORMS[form], result, wide)


def test_constructors_and_text(zv):
    (x,) = fresh_vars(zv, 1)
    for t, coeff, degree, text, counts in [
        (zv.Term(), 0, 0, "0", (0, 0)),
        (zv.Term(5), 5, 0, "5", (0, 1)),
        (zv.Term(-3), -3, 0, "-3", (0, 1)),
        (-zv.Term(1), -1, 0, "-1", (0, 1)),
        (zv.Term(0) * x, 0, 1, f"0*{x}", (0, 0)),
    ]:
        assert (t.coeff, t.degree, str(t), repr(t)) == (coeff, degree, text, text)
        assert (t.term_count(), t.term_count(0)) == counts
    if zv.__name__ == "_nb_bigint_deg2":
        assert str(zv.Term(2**70)) == str(2**70)
    for bad in (1.0, "a", None):
        with pytest.raises(TypeError):
            zv.Term(bad)


def test_text_prefixes(zv):
    x, y = fresh_vars(zv, 2)
    base = f"{x}*{y}"
    for c, text in [(1, base), (-1, "-" + base), (3, "3*" + base), (-2, "-2*" + base), (0, "0*" + base)]:
        assert str(c * (x * y)) == text
    assert str(-(x * y)) == "-" + base


def test_products_and_scalings(zv):
    x, y, w = fresh_vars(zv, 3)
    t = (2 * x) * (3 * y)
    assert (t.coeff, [t.var(0), t.var(1)]) == (6, [x, y])
    t = (x * y) * zv.Term(7)
    assert (t.coeff, t.degree) == (7, 2)
    t = (x * ~y)
    assert t.has(y) and t.has(~y) and not t.has(w)
    assert t.var(1) == ~y
    with pytest.raises(IndexError):
        t.var(2)
    assert (4 * x).term_count(1) == 1 and (4 * x).term_count(2) == 0
    assert (-(5 * x)).coeff == -5 and (+(5 * x)).coeff == 5
    assert (x * 3).__rmul__(w).degree == 2  # Term.__rmul__(Var) pushes the variable


@pytest.mark.parametrize("k", [0, 1, 2, 3, 5])
def test_power(zv, no_leaks, k):
    x, y = fresh_vars(zv, 2)
    t = 2 * x
    if above_degree(zv, k):
        with pytest.raises(RuntimeError, match=DEGREE_TEXT):
            t**k
    else:
        assert_same_function(zv, t**k, lambda a: (2 * a) ** k, [x])
    assert_same_function(zv, zv.Term(0) ** 0, lambda: 1, [])


def test_power_refusal(zv):
    (x,) = fresh_vars(zv, 1)
    with pytest.raises(RuntimeError, match=r"^Term \*\* k: negative k not supported$"):
        (2 * x) ** -1


@pytest.mark.parametrize("name", ["simplify", "simplify_as_binary", "sqr"])
def test_transforms_return_expressions_and_leave_the_term(zv, no_leaks, name):
    x, y = fresh_vars(zv, 2)
    t = 3 * x * y
    if name == "sqr" and above_degree(zv, 4):
        with pytest.raises(RuntimeError, match=DEGREE_TEXT):
            t.sqr()
        assert (t.coeff, t.degree) == (3, 2)
        return
    r = getattr(t, name)()
    assert isinstance(r, zv.Expr)
    assert (t.coeff, t.degree) == (3, 2)
    if name == "sqr":
        assert_same_function(zv, r, lambda a, b: (3 * a * b) ** 2, [x, y])
    else:
        assert_same_function(zv, r, lambda a, b: 3 * a * b, [x, y])


def test_simplify_as_spin_returns_expression(zv, no_leaks):
    (x,) = fresh_vars(zv, 1)
    assert isinstance((2 * x).simplify_as_spin(), zv.Expr)


def test_capacity_messages(zv):
    x, y, w = fresh_vars(zv, 3)
    if zv.__name__ != "_nb_bigint_deg2":
        t = (x * y) * (w * 1)
        assert t.degree == 3
        return
    with pytest.raises(RuntimeError, match=r"^VarArray::append: degree exceeds MAXDEG capacity$"):
        (x * y) * (w * 1)
    with pytest.raises(RuntimeError, match=r"^VarArray: degree exceeds MAXDEG capacity \(2\)$"):
        (x * y) * w
