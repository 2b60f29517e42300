"""IntVar: native integer variables, their bounds, identity comparisons, and
arithmetic through the expression of the variable."""
import pytest

from support import assert_same_function, check_operator_row, fresh_vars, int_var_word, operator_forms



def make(zv, lo=-2, hi=3):
    (x,) = fresh_vars(zv, 1)
    return zv._int_var(f"n{x.index}", lo, hi)


def operands(zv):
    iv = make(zv)
    other = make(zv, 0, 5)
    x, y = fresh_vars(zv, 2)
    kinds = {
        "Expr": x + 2 * y - 1,
        "Var": x,
        "Term": 4 * y,
        "IntVar": other,
        "int": 6,
        "float": 2.5,
        "str": "q",
        "None": None,
    }
    return iv, kinds, (int_var_word(zv, iv), int_var_word(zv, other))


# Explicit calls reach the reflected members with every operand kind.
FORMS = {
    **operator_forms("iv"),
    "iv.__radd__(o)": (lambda v, o: v.__radd__(o), lambda a, b: b + a),
    "iv.__rsub__(o)": (lambda v, o: v.__rsub__(o), lambda a, b: b - a),
    "iv.__rmul__(o)": (lambda v, o: v.__rmul__(o), lambda a, b: b * a),
}

TABLE = [
    *[(f, k, "Expr") for f in ("iv + o", "iv - o", "iv * o") for k in ("Expr", "Var", "Term", "IntVar", "int")],
    *[(f, k, TypeError) for f in ("iv + o", "iv - o", "iv * o") for k in ("float", "str", "None")],
    *[(f, k, "Expr") for f in ("iv.__radd__(o)", "iv.__rsub__(o)", "iv.__rmul__(o)") for k in ("Expr", "Var", "Term", "int")],
    # No reflected row takes an IntVar; the Expr row takes it by conversion.
    *[(f, "IntVar", "Expr") for f in ("iv.__radd__(o)", "iv.__rsub__(o)", "iv.__rmul__(o)")],
    # Through the left operand's own members and the conversion to Expr.
    *[(f, k, "Expr") for f in ("o + iv", "o - iv") for k in ("Expr", "Var", "Term", "int")],
    *[("o * iv", k, "Expr") for k in ("Expr", "Var", "int")],
    ("o * iv", "Term", TypeError),
    *[(f, "float", TypeError) for f in ("o + iv", "o - iv", "o * iv")],
]


@pytest.mark.parametrize("form, kind, result", TABLE, ids=[f"{f}|{k}" for f, k, _ in TABLE])
def test_operator_table(zv, no_leaks, form, kind, result):
    iv, kinds, wide = operands(zv)
    check_operator_row(zv, iv, kinds[kind], FORMS[form], result, wide)


def test_negation_and_power(zv, no_leaks):
    iv = make(zv)
    w = (int_var_word(zv, iv),)
    assert_same_function(zv, -iv, lambda a: -a, [iv], w)
    with pytest.raises(TypeError):
        iv**2
    assert_same_function(zv, zv.Expr(iv) ** 2, lambda a: a * a, [iv], w)
    assert_same_function(zv, iv * iv, lambda a: a * a, [iv], w)
    assert_same_function(zv, iv + iv, lambda a: 2 * a, [iv], w)
    assert_same_function(zv, 3 - iv, lambda a: 3 - a, [iv], w)
    assert_same_function(zv, iv - 0, lambda a: a, [iv], w)


def test_identity_bounds_and_text(zv):
    iv = make(zv, -5, 7)
    other = make(zv)
    assert (iv.lo, iv.hi) == (-5, 7)
    assert isinstance(iv.index(), int) and hash(iv) == iv.index()
    assert callable(iv.index)
    assert (iv == iv) is True and (iv == other) is False
    assert (iv != other) is True and (iv != iv) is False
    with pytest.raises(TypeError):
        iv != 3
    assert str(iv) == repr(iv) and str(iv)
    with pytest.raises(TypeError):
        zv.IntVar()
    with pytest.raises(AttributeError):
        iv.extra = 1


def test_big_bounds(zv):
    big = 2**70 if zv.__name__ == "_nb_bigint_deg2" else 2**100
    iv = make(zv, -big, big)
    assert (iv.lo, iv.hi) == (-big, big)


def test_comparisons_go_through_expr(zv, no_leaks):
    iv = make(zv)
    eq = iv == 3
    assert isinstance(eq, zv.Expr) and eq.is_exprexpr()
    assert_same_function(zv, eq, lambda a: (a - 3) ** 2, [iv], (int_var_word(zv, iv),))
    for r, attr in [(iv >= 0, "_chain_lo"), (iv <= 10, "_chain_hi")]:
        assert isinstance(r, zv.Expr)
        assert getattr(r, attr) in (0, 10)
        assert isinstance(r._chain_body, zv.Expr)
    with pytest.raises(TypeError):
        iv == fresh_vars(zv, 1)[0]
    with pytest.raises(TypeError):
        iv <= 2.5
