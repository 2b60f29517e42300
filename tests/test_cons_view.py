"""Reading the constraints an expression carries: the kind questions, the
text of cons(), bodies, and the checks against a solution."""
import itertools

import pytest


@pytest.fixture
def e(xyz):
    """x + y + z: neg_sum 0, pos_sum 3."""
    x, y, z = xyz
    return x + y + z


@pytest.fixture
def f(xyz):
    """x - 2y: neg_sum -2, pos_sum 1."""
    x, y, _ = xyz
    return x - 2 * y


# Each case: (builder of the constraint from zv, e, f; expected text with
# {e} and {f} standing for the bodies' own text).
RENDERINGS = [
    # bound items: equality, one-sided, range, chosen from the body's sums
    (lambda zv, e, f: zv._cons_between(e, 2, 2), "({e} == 2)"),
    (lambda zv, e, f: zv._cons_between(e, 1, None), "({e} >= 1)"),
    (lambda zv, e, f: zv._cons_between(e, 1, 10), "({e} >= 1)"),
    (lambda zv, e, f: zv._cons_between(e, None, 2), "({e} <= 2)"),
    (lambda zv, e, f: zv._cons_between(e, -5, 2), "({e} <= 2)"),
    (lambda zv, e, f: zv._cons_between(e, 1, 2), "(1 <= {e} <= 2)"),
    (lambda zv, e, f: zv._cons_between(e, None, None), "(0 <= {e} <= 3)"),
    (lambda zv, e, f: zv._cons_between(f, -1, 0), "(-1 <= {f} <= 0)"),
    (lambda zv, e, f: zv._cons_between(f, -2, 0), "({f} <= 0)"),
    (lambda zv, e, f: zv._cons_between(f, -1, 1), "({f} >= -1)"),
    # comparisons render their one bound item
    (lambda zv, e, f: e == 2, "({e} == 2)"),
    (lambda zv, e, f: e >= 1, "({e} >= 1)"),
    (lambda zv, e, f: e <= 2, "({e} <= 2)"),
    (lambda zv, e, f: zv._between(e, 1, 2), "(1 <= {e} <= 2)"),
    # allowed values
    (lambda zv, e, f: zv._cons_equal(e, [2]), "({e} == {{2}})"),
    (lambda zv, e, f: zv._cons_equal(e, [1, 3]), "({e} == {{1, 3}})"),
    (lambda zv, e, f: zv._cons_equal(f, [-2, 0]), "({f} == {{-2, 0}})"),
    # weights other than 1 are written before the item
    (lambda zv, e, f: 3 * zv._cons_between(e, 1, 2), "3 * (1 <= {e} <= 2)"),
    (lambda zv, e, f: -2 * zv._cons_between(e, 2, 2), "-2 * ({e} == 2)"),
    # abs and relu items
    (lambda zv, e, f: zv._abs_term(f, 2), "abs({f}, 2)"),
    (lambda zv, e, f: zv._abs_term(f, 1), "abs({f}, 1)"),
    (lambda zv, e, f: zv._relu_term(f, 1), "relu({f}, 1)"),
    (lambda zv, e, f: 3 * zv._relu_term(f, 2), "3 * relu({f}, 2)"),
    # several items: one line each, no newline at the end
    (lambda zv, e, f: zv._cons_between(e, 1, 2) + zv._cons_equal(f, [0]),
     "(1 <= {e} <= 2)\n({f} == {{0}})"),
    # plain expressions have no items
    (lambda zv, e, f: e, ""),
    (lambda zv, e, f: zv.expr(), ""),
]


@pytest.mark.parametrize("build, expected", RENDERINGS)
def test_cons_text(zv, e, f, build, expected, no_leaks):
    c = build(zv, e, f)
    assert c.cons() == expected.format(e=e, f=f)


def test_objective_part_renders_its_body(zv, e, f, no_leaks):
    c = f + zv._cons_between(e, 1, 2)
    assert c.cons() == f"{f}\n(1 <= {e} <= 2)"


def test_allowed_values_show_at_most_64(zv, e, no_leaks):
    values = list(range(0, 140, 2))
    text = zv._cons_equal(e, values).cons()
    assert text == f"({e} == {{" + ", ".join(map(str, values[:64])) + "})"


@pytest.mark.parametrize("build, kinds", [
    # (is_varint, is_exprexpr, is_constraints, is_declared_cons)
    (lambda zv, e: e, (False, False, False, False)),
    (lambda zv, e: zv.expr(), (False, False, False, False)),
    (lambda zv, e: e == 1, (False, True, False, False)),
    (lambda zv, e: e >= 1, (False, True, False, False)),
    (lambda zv, e: zv._cons_between(e, 0, 1), (False, False, True, True)),
    (lambda zv, e: zv._cons_equal(e, [1]), (False, False, True, True)),
    (lambda zv, e: zv._make_varint("k", 0, 5), (True, False, False, False)),
])
def test_kind_questions(zv, e, build, kinds):
    c = build(zv, e)
    assert (c.is_varint(), c.is_exprexpr(), c.is_constraints(), c.is_declared_cons()) == kinds


NO_BODY = ("'Expr' object has no attribute 'body' (available on a comparison/constrain(...) "
           "expression or a cons(...) wrapping constraints)")


def test_body_of_a_comparison_is_a_new_expr(zv, e, no_leaks):
    c = e == 3
    b = c.body
    assert isinstance(b, zv.Expr) and b is not e
    assert str(b) == str(e)
    b += 1  # changing the body leaves the comparison alone
    assert str(c.body) == str(e)


def test_body_of_a_constraint_set_lists_its_bound_items(zv, e, f, no_leaks):
    bodies = (zv._cons_between(e, 1, 2) + zv._cons_equal(f, [0])).body
    assert [str(b) for b in bodies] == [str(e), str(f)]


@pytest.mark.parametrize("build", [lambda zv, e: e, lambda zv, e: zv.expr(),
                                   lambda zv, e: zv._make_varint("k", 0, 3)])
def test_body_refused(zv, e, build, no_leaks):
    with pytest.raises(AttributeError) as info:
        build(zv, e).body
    assert str(info.value) == NO_BODY


# ------------------------------------------------ checks against a solution

@pytest.mark.parametrize("method, message", [
    ("is_feasible", "is_feasible(): expression is not a constraint"),
    ("violation_count", "violation_count(): expression is not a constraint"),
    ("violations", "violations(): expression is not a constraint (use ==, <= or l <= expr <= u)"),
])
def test_checks_need_items(zv, e, method, message):
    sol = zv.Sol()
    with pytest.raises(RuntimeError) as info:
        getattr(e, method)(sol)
    assert str(info.value) == message


def test_abs_relu_items_are_never_violated(zv, f):
    # Every item is skipped, so the solution is never looked at.
    sol = zv.Sol()
    c = zv._abs_term(f, 1) + zv._relu_term(f, 2)
    assert c.is_feasible(sol) is True
    assert c.violation_count(sol) == 0
    assert c.violations(sol) == []


def assignments(vs):
    for bits in itertools.product((0, 1), repeat=len(vs)):
        yield dict(zip(vs, bits))


def solution(zv, c, a):
    sol = zv.Sol(c)
    for v, bit in a.items():
        sol.set(v, bit)
    return sol


def test_checks_against_every_assignment(zv, xyz, e, f, no_leaks):
    c = zv._cons_between(e, 1, 2) + 3 * zv._cons_equal(f, [0]) + zv._abs_term(f, 1)
    bounds_only = zv._cons_between(e, 1, 2) + 3 * zv._cons_equal(f, [0])
    for a in assignments(xyz):
        x, y, z = (a[v] for v in xyz)
        ev, fv = x + y + z, x - 2 * y
        sol = solution(zv, c, a)
        ok = [1 <= ev <= 2, fv == 0]
        assert c.is_feasible(sol) is all(ok)
        assert c.violation_count(sol) == ok.count(False)
        assert bounds_only.cons(sol) == ok.count(False)
        report = c.violations(sol)
        assert [list(r) for r in report] == [
            ["value", "lower", "upper", "violation", "weight", "satisfied"]] * 2
        assert [(r["value"], r["lower"], r["upper"], r["weight"], r["satisfied"]) for r in report] == [
            (ev, 1, 2, 1, ok[0]), (fv, 0, 0, 3, ok[1])]
        assert [r["violation"] == 0 for r in report] == ok
        assert (e == 2).is_feasible(sol) is (ev == 2)
        assert (e >= 2).violation_count(sol) == (ev < 2)


def test_checks_refuse_the_empty_solution(zv, e):
    c = e == 1
    for method in ("is_feasible", "violation_count", "violations", "cons"):
        with pytest.raises(RuntimeError) as info:
            getattr(c, method)(zv.Sol())
        assert str(info.value) == f"{method}: the solution is empty (it holds no values)"


def test_checks_need_a_solution(e):
    c = e == 1
    for method in ("is_feasible", "violation_count", "violations"):
        with pytest.raises(TypeError):
            getattr(c, method)(None)
    with pytest.raises(TypeError):
        c.cons(1)
