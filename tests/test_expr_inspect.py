"""Reading expressions: counts, degree, constant, sums, terms, text, int(),
clone handles and the members of integer-valued expressions."""
import ctypes

import pytest

from support import assignments, evaluate, fresh_name, fresh_vars, poly


def test_counts_degree_and_has(zv, xyz):
    x, y, z = xyz
    e = x * y + 3 * z + 5
    assert e.term_count() == 2
    assert e.term_count(2) == 1
    assert e.term_count(1) == 1
    assert e.term_count(0) == 0
    assert e.max_degree == 2
    assert e.has(x) and e.has(z)
    assert not e.has(fresh_vars(zv, 1)[0])
    with pytest.raises(TypeError):
        e.term_count(-1)


def test_terms_constant_and_sums(zv, xyz):
    x, y, z = xyz
    e = 4 * x * y - 3 * z + 7
    assert poly(zv, e) == {tuple(sorted((x.index, y.index))): 4, (z.index,): -3, (): 7}
    assert e.constant == 7
    f = 4 * x * y - 3 * z - 2 * x
    assert (f.pos_sum, f.neg_sum) == (4, -5)
    terms = [e.term(i) for i in range(e.term_count())]
    assert all(isinstance(t, zv.Term) for t in terms)
    assert sorted(t.degree for t in terms) == [1, 2]


def test_big_values_come_back_exactly(zv, xyz):
    x, y, _ = xyz
    big = 2**40
    e = x * big + (-big)
    assert e.constant == -big
    assert (x * big - y * big).pos_sum == big
    assert (x * big - y * big).neg_sum == -big
    assert poly(zv, e)[(x.index,)] == big


@pytest.mark.parametrize(
    "make, expected",
    [
        (lambda zv, x: zv.Expr(), 0),
        (lambda zv, x: zv.Expr(41) + 1, 42),
        (lambda zv, x: zv.Expr(-7), -7),
    ],
)
def test_int_of_constant_expressions(zv, xyz, make, expected):
    assert int(make(zv, xyz[0])) == expected


def test_int_refuses_expressions_with_terms(zv, xyz):
    x, y, _ = xyz
    for e in (x + 0, x * y + 1, zv.Expr(x)):
        with pytest.raises(RuntimeError, match="^Cannot convert Expr with variables to int$"):
            int(e)


def test_text_is_the_same_for_str_and_repr(zv, xyz):
    x, y, _ = xyz
    e = 2 * x * y + x + 3
    assert str(e) == repr(e)
    assert isinstance(str(e), str) and str(e)


def test_clone_handle_is_new_each_time_and_leaves_the_expression(zv, xyz, core):
    x, y, _ = xyz
    e = x + y
    before = poly(zv, e)
    a, b = e._clone_handle(), e._clone_handle()
    assert isinstance(a, int) and a > 0 and a != b
    assert poly(zv, e) == before
    # Whoever takes the number owns the object; the test hands them back.
    for h in (a, b):
        core.lib.zolvo_expr_destroy(ctypes.c_void_p(h))


VARINT_ONLY = ["min_val", "max_val", "var_count", "coeffs", "vars"]


@pytest.mark.parametrize("name", VARINT_ONLY + ["get_var"])
@pytest.mark.parametrize(
    "make",
    [
        lambda zv, x: x + 1,
        lambda zv, x: zv.Expr(),
        lambda zv, x: x == 1,
    ],
    ids=["plain", "empty", "comparison"],
)
def test_varint_members_refuse_other_expressions(zv, xyz, name, make):
    e = make(zv, xyz[0])
    msg = (
        f"'Expr' object has no attribute '{name}' "
        "(only available on VarInt-typed Exprs from zolvo.var(..., between=...))"
    )
    with pytest.raises(AttributeError) as info:
        if name == "get_var":
            e.get_var(0)
        else:
            getattr(e, name)
    assert str(info.value) == msg


def test_varint_members(zv):
    n = zv._make_varint(fresh_name("n"), 2, 9)
    assert isinstance(n, zv.Expr)
    assert n.min_val == 2
    assert n.max_val == 9
    count = n.var_count
    vs, cs = n.vars, n.coeffs
    assert count >= 3 and len(vs) == count and len(cs) == count
    assert all(isinstance(v, zv.Var) for v in vs)
    assert [n.get_var(i) for i in range(count)] == vs
    # The expression is constant + sum(coeff_i * var_i) over its binary variables.
    p = poly(zv, n)
    assert {k: c for k, c in p.items() if k} == {(v.index,): c for v, c in zip(vs, cs) if c}


def test_inspection_releases_every_temporary(zv, xyz, no_leaks):
    x, y, z = xyz
    e = 3 * x * y + z - 2
    for _ in range(3):
        poly(zv, e)
        str(e)
        e.pos_sum, e.neg_sum, e.constant, e.max_degree
        with pytest.raises(RuntimeError):
            int(e)
        with pytest.raises(AttributeError):
            e.vars
    del e


def test_values_under_a_solution(zv, no_leaks):
    x, y, z = xyz_vars = fresh_vars(zv, 3)
    e = 5 * x * y - 3 * ~z + 2**40 * y - 7
    objs = [x, ~x, y, 3 * x * ~y, -2 * z, e, x + y + z]
    s = zv.Sol(x + y + z)
    for a in assignments([v.index for v in xyz_vars]):
        for v in xyz_vars:
            s.set(v, a[v.index])
        for obj in objs:
            got = obj(s)
            assert isinstance(got, int)
            assert got == evaluate(poly(zv, obj), a), (obj, a)


def test_values_of_variables_a_solution_does_not_cover(zv):
    x, y = fresh_vars(zv, 2)
    s = zv.Sol(x + 0)
    assert (y(s), (~y)(s)) == (0, 1)
    with pytest.raises(TypeError):
        x({x: 1})  # a mapping is no solution for a Var
