"""Constraint builders: equality and range comparisons, declared range and
allowed-value constraints, marks, abs/relu terms and expand_cons.

Penalties are checked by evaluating their terms over every assignment: a
penalty must be 0 exactly on the feasible set once its slack variables are
chosen well, and positive everywhere else."""
import pytest

from support import terms_of, terms_value, terms_variables, value_assignments


def penalty_profile(penalty, body):
    """For every assignment of the body's variables: (body value, minimum of
    the penalty over its other variables)."""
    pp, bp = terms_of(penalty), terms_of(body)
    own = terms_variables(bp)
    slack = terms_variables(pp) - own
    assert len(slack) <= 12, "penalty uses too many slack variables to enumerate"
    for a in value_assignments(own):
        best = min(terms_value(pp, {**a, **s}) for s in value_assignments(slack))
        yield terms_value(bp, a), best


def check_penalty(penalty, body, feasible):
    seen = set()
    for v, best in penalty_profile(penalty, body):
        seen.add(feasible(v))
        if feasible(v):
            assert best == 0, f"penalty {best} on feasible body value {v}"
        else:
            assert best > 0, f"penalty {best} on infeasible body value {v}"
    assert seen == {True, False}, "the case must reach both sides"


@pytest.fixture
def e(xyz):
    """x + 2y - z: values -1 .. 3, neg_sum -1, pos_sum 3."""
    x, y, z = xyz
    return x + 2 * y - z


# ------------------------------------------------------------- comparisons

@pytest.mark.parametrize("k", [-1, 0, 2, 3])
def test_equality_penalty_is_the_square(zv, e, k, no_leaks):
    c = e == k
    assert isinstance(c, zv.Expr) and c.is_exprexpr()
    for a in value_assignments(terms_variables(terms_of(e))):
        assert terms_value(terms_of(c), a) == (terms_value(terms_of(e), a) - k) ** 2
    assert not hasattr(c, "_chain_body")


@pytest.mark.parametrize("build, feasible", [
    (lambda zv, e: e >= 2, lambda v: v >= 2),
    (lambda zv, e: 1 <= e, lambda v: v >= 1),
    (lambda zv, e: e <= 0, lambda v: v <= 0),
    (lambda zv, e: zv._between(e, 0, 2), lambda v: 0 <= v <= 2),
    (lambda zv, e: zv._between(e, 1, 1), lambda v: v == 1),
    (lambda zv, e: zv.expand_cons(zv._cons_between(e, 0, 2)), lambda v: 0 <= v <= 2),
    (lambda zv, e: zv.expand_cons(zv._cons_between(e, 2, None)), lambda v: v >= 2),
    (lambda zv, e: zv.expand_cons(zv._cons_between(e, None, 0)), lambda v: v <= 0),
    (lambda zv, e: zv.expand_cons(zv._cons_equal(e, [-1, 2])), lambda v: v in (-1, 2)),
    (lambda zv, e: zv.expand_cons(zv._cons_equal(e, [1])), lambda v: v == 1),
])
def test_penalties_vanish_exactly_on_the_feasible_set(zv, e, build, feasible, no_leaks):
    check_penalty(build(zv, e), e, feasible)


@pytest.mark.parametrize("bad", [2.5, None, "two", [2]])
def test_equality_needs_an_int(zv, xyz, e, bad):
    with pytest.raises(TypeError):
        e == bad
    with pytest.raises(TypeError):
        e == xyz[0] + xyz[1]


def test_between_takes_bounds_unchecked(zv, e, no_leaks):
    c = zv._between(e, 5, 1)
    assert c.is_exprexpr() and str(c.body) == str(e)
    assert not hasattr(c, "_chain_body")


def test_make_exprexpr_keeps_penalty_and_body(zv, xyz, e, no_leaks):
    x, y, _ = xyz
    penalty = x + y
    c = zv._make_exprexpr(penalty, e)
    assert c.is_exprexpr()
    assert str(c.body) == str(e)
    assert terms_of(c) == terms_of(penalty)


DECLARED_BODY = ("declared constraints (zolvo.cons) do not support '{}'; allowed operations: "
                 "+, -, * by a positive scalar, simplify*, and zolvo.replace")


@pytest.mark.parametrize("call, op", [
    (lambda zv, d: zv._between(d, 0, 1),
     "a range constraint (a declared constraint cannot be a constraint body)"),
    (lambda zv, d: zv._cons_between(d, 0, 1),
     "a constraint body (the expression already carries declared constraints)"),
    (lambda zv, d: zv._abs_term(d, 1),
     "abs() body (the expression already carries declared constraints)"),
    (lambda zv, d: zv._relu_term(d, 2),
     "relu() body (the expression already carries declared constraints)"),
])
def test_builders_refuse_declared_bodies(zv, e, call, op):
    declared = zv._cons_between(e, 0, 1)
    before = declared.cons()
    with pytest.raises(RuntimeError) as info:
        call(zv, declared)
    assert str(info.value) == DECLARED_BODY.format(op)
    assert declared.cons() == before


# ------------------------------------------------------ declared constraints

def test_cons_between_defaults_to_the_coefficient_sums(zv, e, no_leaks):
    assert zv._cons_between(e, None, None).cons() == f"(-1 <= {e} <= 3)"
    assert zv._cons_between(e, 1, None).cons() == f"({e} >= 1)"
    assert zv._cons_between(e, None, 1).cons() == f"({e} <= 1)"
    assert zv._cons_between(body=e, lo=None, hi=1).cons() == f"({e} <= 1)"


def test_cons_between_leaves_its_body_alone(zv, e):
    before = terms_of(e)
    c = zv._cons_between(e, 0, 2)
    assert c.is_declared_cons() and c.is_constraints() and not c.is_exprexpr()
    assert not e.is_declared_cons() and terms_of(e) == before


@pytest.mark.parametrize("call", [
    lambda zv, e: zv._cons_between(None, 0, 1),
    lambda zv, e: zv._cons_between(e, 0.5, 1),
    lambda zv, e: zv._cons_between(e, 0),
    lambda zv, e: zv._cons_between(e, lo=0, high=1),
    lambda zv, e: zv._between(e, lo=0, hi=1),
    lambda zv, e: zv._cons_equal(e, [1, 2.5]),
    lambda zv, e: zv._cons_equal(e, 1),
    lambda zv, e: zv._abs_term(e, 2 ** 40),
    lambda zv, e: zv._relu_term(e, 1.0),
])
def test_builders_dispatch_refusals(zv, e, call):
    with pytest.raises(TypeError):
        call(zv, e)


def test_cons_equal_needs_values(zv, e):
    with pytest.raises(ValueError) as info:
        zv._cons_equal(e, [])
    assert str(info.value) == "cons(): equal=[...] must be non-empty"


def test_cons_equal_takes_any_sequence(zv, e, no_leaks):
    for values in ([1, 3], (1, 3)):
        c = zv._cons_equal(e, values)
        assert c.is_declared_cons()
        assert c.cons() == f"({e} == {{1, 3}})"


@pytest.mark.parametrize("operand", [
    lambda xyz: xyz[0] + xyz[1],
    lambda xyz: 3 * xyz[0] * xyz[1],
    lambda xyz: xyz[0],
])
def test_cons_mark_lifts_every_operand(zv, xyz, operand, no_leaks):
    a = operand(xyz)
    r = zv._cons_mark(a)
    assert isinstance(r, zv.Expr) and r is not a


# ------------------------------------------------------------ abs and relu

@pytest.mark.parametrize("name, fn", [("abs", "_abs_term"), ("relu", "_relu_term")])
@pytest.mark.parametrize("k", [0, 3, -1])
def test_abs_relu_check_k_first(zv, e, name, fn, k):
    declared = zv._cons_between(e, 0, 1)
    for f in (e, declared):
        with pytest.raises(ValueError) as info:
            getattr(zv, fn)(f, k)
        assert str(info.value) == f"zolvo.{name}(): k must be 1 or 2 (1 = |f| / max(0,f), 2 = squared)"


@pytest.mark.parametrize("fn, word", [("_abs_term", "abs"), ("_relu_term", "relu")])
@pytest.mark.parametrize("k", [1, 2])
def test_abs_relu_items(zv, e, fn, word, k, no_leaks):
    r = getattr(zv, fn)(e, k)
    assert r.cons() == f"{word}({e}, {k})"
    assert not e.is_declared_cons()


# ------------------------------------------------------------ expand_cons

ABS_RELU = ("expand_cons(): zolvo.abs/relu terms have no classic penalty form "
            "(|f|**k is not a polynomial)")
NEGATIVE = ("expand_cons(): a one-sided/range constraint carries a NEGATIVE weight; its "
            "slack-based penalty form is only valid for positive weights. Keep the expression "
            "in cons() form and use a bundled solver.")


def test_expand_cons_forms(zv, xyz, e, no_leaks):
    c = zv._cons_between(e, 0, 2)
    text = c.cons()
    new = zv.expand_cons(c)
    assert new is not c and c.cons() == text and c.is_declared_cons()
    assert not new.is_declared_cons()
    same = c.expand_cons()
    assert same is c and not c.is_declared_cons()
    assert terms_of(zv.expand_cons(xyz[0])) == terms_of(xyz[0] + 0)
    assert terms_of(zv.expand_cons(2 * xyz[0])) == terms_of(2 * xyz[0] + 0)


@pytest.mark.parametrize("build, message", [
    (lambda zv, e: zv._abs_term(e, 1), ABS_RELU),
    (lambda zv, e: zv._relu_term(e, 2) + zv._cons_between(e, 0, 1), ABS_RELU),
    (lambda zv, e: -2 * zv._cons_between(e, 0, 1), NEGATIVE),
    (lambda zv, e: -1 * zv._cons_between(e, 1, None), NEGATIVE),
    # the first offending item decides
    (lambda zv, e: zv._abs_term(e, 1) + -2 * zv._cons_between(e, 0, 1), ABS_RELU),
])
def test_expand_cons_refusals(zv, e, build, message):
    c = build(zv, e)
    text = c.cons()
    for expand in (zv.expand_cons, lambda c: c.expand_cons()):
        with pytest.raises(RuntimeError) as info:
            expand(c)
        assert str(info.value) == message
    assert c.cons() == text


def test_expand_cons_takes_a_negative_weight_equality(zv, e, no_leaks):
    c = -2 * zv._cons_between(e, 1, 1)
    assert not zv.expand_cons(c).is_declared_cons()


# ----------------------------------------------------------- build widths

# Coefficient bits of each build (0: arbitrary precision).
COEFF_BITS = {"bigint_deg2": 0, "int64_wide_any": 64, "int64_wide_deg2": 64,
              "int128_wide_any": 128, "int64_wide_deg4": 64, "int32_narrow_deg2": 32}


@pytest.mark.parametrize("bound", [2 ** 31, 2 ** 63, -2 ** 63 - 1, 2 ** 127])
def test_bounds_follow_the_coefficient_width(any_build, bound):
    tag, zv = any_build
    bits = COEFF_BITS[tag]
    fits = bits == 0 or -2 ** (bits - 1) <= bound < 2 ** (bits - 1)
    e = zv.var("x") + zv.var("y")
    for build in (lambda: zv._between(e, bound, bound), lambda: zv._cons_between(e, None, bound),
                  lambda: zv._cons_equal(e, [bound]), lambda: e >= bound, lambda: e == bound):
        if fits:
            try:
                build()
            except OverflowError:  # taken, but beyond what the core computes with
                pass
        else:
            with pytest.raises(TypeError):
                build()


def test_bool_bounds_only_in_the_machine_word_builds(any_build):
    tag, zv = any_build
    e = zv.var("x") + zv.var("y")
    if COEFF_BITS[tag] in (32, 64):
        assert (e >= True)._chain_lo == 1
    else:
        with pytest.raises(TypeError):
            e >= True
