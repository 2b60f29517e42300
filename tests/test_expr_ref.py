"""_ExprRef: one expression-array element, read, written and combined like
the Expr it holds; += and -= change the element inside the array."""
import pytest

from support import arithmetic_forms, expr_items, fresh, fresh_int, poly, sample_array

pytestmark = pytest.mark.usefixtures("no_leaks")

OPERANDS = {
    "_ExprRef": lambda zv: sample_array(zv, (2,), "o")[1],
    "Expr": lambda zv: zv.Expr(fresh(zv)) * 3 - 2,
    "Var": fresh,
    "Term": lambda zv: fresh(zv) * -4,
    "int": lambda zv: 5,
    "IntVar": lambda zv: fresh_int(zv, -1, 4),
}

FORMS = arithmetic_forms("r", in_place=("+", "-"))


def scalar(zv, o):
    return zv.Expr(o) if isinstance(o, zv._ExprRef) else o


@pytest.mark.parametrize("kind", OPERANDS)
@pytest.mark.parametrize("form", FORMS)
def test_operator_table(zv, form, kind):
    a = sample_array(zv, (2, 3))
    before = expr_items(a)
    r = a[1][2]
    o = OPERANDS[kind](zv)
    op = FORMS[form]
    try:
        expected = op(zv.Expr(before[5]), scalar(zv, o))
    except TypeError:  # no such operator for an Expr either (t * e)
        with pytest.raises(TypeError):
            op(r, o)
        return
    result = op(r, o)
    if "=" in form:
        assert result is r
        assert poly(zv, a._get_element(5)) == poly(zv, expected)
        assert [str(e) for e in expr_items(a)[:5]] == [str(e) for e in before[:5]]
        return
    assert type(result) is zv.Expr
    assert poly(zv, result) == poly(zv, expected)
    assert [str(e) for e in expr_items(a)] == [str(e) for e in before]


def test_unary_read_write_and_inspection(zv):
    a = sample_array(zv, (3,))
    r = a[1]
    e = a._get_element(1)
    assert poly(zv, -r) == poly(zv, -e) and poly(zv, +r) == poly(zv, e)
    assert poly(zv, r.read()) == poly(zv, e) and poly(zv, zv.Expr(r)) == poly(zv, e)
    assert r.constant == e.constant and r.max_degree == e.max_degree
    assert r.term_count() == e.term_count() and r.term_count(1) == e.term_count(1)
    assert str(r) == str(e)
    assert repr(r).startswith("<") and "_ExprRef" in repr(r)
    x = fresh(zv)
    w = zv.Expr(x) + 7
    r.write(w)
    w += 1  # the array holds a copy
    assert poly(zv, a._get_element(1)) == poly(zv, zv.Expr(x) + 7)
    for value in (x, x * 3, a[2]):  # through the implicit conversions
        r.write(value)
        assert poly(zv, a._get_element(1)) == poly(zv, zv.Expr(value))
    with pytest.raises(TypeError):
        r.write(3)
    with pytest.raises(TypeError):
        r.term_count(-1)
    with pytest.raises(TypeError):
        zv._ExprRef()
    with pytest.raises(TypeError):
        r < 3
    with pytest.raises(AttributeError):
        r.anything = 1


def test_in_place_through_item_assignment(zv):
    a = sample_array(zv, (3,))
    before = expr_items(a)
    x = fresh(zv)
    a[0] += x
    a[2] -= 4
    assert poly(zv, a._get_element(0)) == poly(zv, before[0] + x)
    assert poly(zv, a._get_element(2)) == poly(zv, before[2] - 4)
    r = a[1]
    r += r  # a copy of the element is added: it doubles
    assert poly(zv, a._get_element(1)) == poly(zv, before[1] + before[1])


def test_reference_outlives_its_array_name(zv):
    a = sample_array(zv, (2, 2))
    e = a._get_element(3)
    r = a[1][1]
    r += 0
    del a
    assert poly(zv, r.read()) == poly(zv, e)


@pytest.mark.parametrize("lower", [False, True], ids=["<=", ">="])
def test_one_sided_comparison(zv, lower):
    a = sample_array(zv, (2,))
    r = a[1]
    e = a._get_element(1)
    out = (r >= 2) if lower else (r <= 2)
    assert type(out) is zv.Expr
    reflected = (2 <= r) if lower else (2 >= r)
    for c in (out, reflected):
        body = c._chain_body
        assert type(body) is zv.Expr and poly(zv, body) == poly(zv, e)
        assert c._pending == ((body, 2, None) if lower else (body, None, 2))
        assert getattr(c, "_chain_lo" if lower else "_chain_hi") == 2
        assert not hasattr(c, "_chain_hi" if lower else "_chain_lo")
    # The same constraint as the Expr comparison: the same penalty values.
    same = (zv.Expr(e) >= 2) if lower else (zv.Expr(e) <= 2)
    assert str(out.body) == str(same.body)
    r += 10  # the chain body keeps the value at the time of the comparison
    assert poly(zv, out._chain_body) == poly(zv, e)
