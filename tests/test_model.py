"""Model: compiling an expression and reading the compiled model."""

import pytest

from support import fresh, fresh_int

def test_counts_degrees_constant_and_text(zv, xyz, no_leaks):
    x, y, z = xyz
    # 3xy - 2x + 5z - 7: two linear terms, one quadratic, constant -7.
    e = zv.sum([3 * x * y, -2 * x, 5 * z, -7])
    m = zv.Model(e)
    assert m.var_count == 3
    assert m.int_var_count == 0
    assert m.max_degree == 2
    assert m.constant == -7
    assert m.term_count(1) == 2
    assert m.term_count(2) == 1
    assert m.term_count() == 3
    assert str(m) == "Model(vars=3, max_deg=2, const=-7)"
    # No __repr__ of its own: the interpreter's default text.
    assert repr(m).startswith("<") and "Model" in repr(m)
    assert m.scale == pytest.approx(1.0)
    assert not m.has_negated_literals()
    assert not m.has_native_constraints


def test_term_count_is_the_sum_over_degrees(zv, no_leaks):
    if zv.__name__ != "_nb_int64_wide_any":
        pytest.skip("terms above degree 2 need an unbounded build")
    v = [fresh(zv) for _ in range(4)]
    e = zv.sum([v[0] * v[1] * v[2] * v[3], 2 * v[0] * v[1] * v[2], v[1] * v[2], v[3], 9])
    m = zv.Model(e)
    assert m.max_degree == 4
    per_degree = [m.term_count(d) for d in range(1, m.max_degree + 1)]
    assert per_degree == [1, 1, 1, 1]
    assert m.term_count() == sum(per_degree)


def test_variables_literals_and_lookup(zv, xyz, no_leaks):
    x, y, z = xyz
    m = zv.Model(zv.sum([x * ~y, 2 * x]))
    assert m.has(x) and m.has(y)
    assert not m.has(z)
    assert m.has_negated_literals()
    got = {m.var(i).index & 0x7FFFFFFF for i in range(m.var_count)}
    assert got == {x.index, y.index}


@pytest.mark.parametrize("how", ["positional", "keyword"])
def test_scaled_constructor(zv, xyz, how, no_leaks):
    x, y, _ = xyz
    e = x + y
    m = zv.Model(e, 2.0) if how == "positional" else zv.Model(expr=e, scale=2.0)
    assert m.scale == pytest.approx(2.0)
    assert m.var_count == 2


def test_constructors_refuse_other_arguments(zv, xyz):
    x, _, _ = xyz
    with pytest.raises(TypeError):
        zv.Model(3)
    with pytest.raises(TypeError):
        zv.Model(x + 1, "2")
    with pytest.raises(TypeError):
        zv.Model(x + 1).term_count(-1)


def test_one_variable_through_implicit_conversion(zv, xyz, no_leaks):
    x, _, _ = xyz
    m = zv.Model(x)
    assert m.var_count == 1
    assert m.max_degree == 1


def test_native_integer_variables_are_counted_apart(zv, xyz, no_leaks):
    x, _, _ = xyz
    iv = fresh_int(zv, 0, 5)
    m = zv.Model(iv * x + iv)
    assert m.int_var_count == 1
    assert m.var_count == 1
    # Only binary variables appear in the text.
    assert str(m).startswith("Model(vars=1, ")


TAKEN_MEMBERS = [
    ("scale", lambda m, x: m.scale),
    ("has_native_constraints", lambda m, x: m.has_native_constraints),
    ("var_count", lambda m, x: m.var_count),
    ("int_var_count", lambda m, x: m.int_var_count),
    ("term_count", lambda m, x: m.term_count()),
    ("term_count", lambda m, x: m.term_count(1)),
    ("max_degree", lambda m, x: m.max_degree),
    ("constant", lambda m, x: m.constant),
    ("var", lambda m, x: m.var(0)),
    ("has", lambda m, x: m.has(x)),
    ("has_negated_literals", lambda m, x: m.has_negated_literals()),
    ("__str__", lambda m, x: str(m)),
]


@pytest.mark.parametrize("solver", ["EasySolver", "ExhaustiveSolver"])
def test_model_taken_by_a_solver_is_refused_before_the_core(zv, xyz, solver, no_leaks):
    x, y, _ = xyz
    m = zv.Model(x + 2 * y)
    s = getattr(zv, solver)(m)
    assert s.var_count() == 2
    for name, read in TAKEN_MEMBERS:
        with pytest.raises(RuntimeError) as err:
            read(m, x)
        assert str(err.value) == f"Model.{name}: the model is empty (a solver has taken it over)"
    with pytest.raises(RuntimeError, match=r"^Sol: the model is empty"):
        zv.Sol(m)
    # A second solver cannot take what the first one holds.
    with pytest.raises(RuntimeError, match=r"^%s: the model is empty" % solver):
        getattr(zv, solver)(m)
    # The solver still works on the model it took.
    assert s.search().var_count == 2
