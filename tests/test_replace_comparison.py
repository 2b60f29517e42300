"""replace on comparisons: whatever x is replaced by, the energy of every
assignment, at the best values of the slack variables, is the penalty of the
new body against the bounds the comparison keeps (0 exactly where they hold,
weight * d^2 elsewhere), and is_feasible, violation_count and violations
read the same.  A bound no one wrote (the other side of e <= k and e >= k,
a None bound) follows the body: the comparison stays one-sided.  Then the
penalties of ranges no value meets, near the ends of the fixed-width
types."""
import pytest

from conftest import load
from support import (DEGREE_TEXT, MASK, above_degree, distance, evaluate, fresh_int, fresh_name, fresh_vars,
                     int_var_word, least_energies_over, poly, variables)

INT_RANGE = range(-1, 3)


class Names:
    """x (the variable replaced), y and w binary, k an integer-valued
    expression 0..3 over two bits, n a native integer variable -1..2."""

    def __init__(self, zv):
        self.x, self.y, self.w = fresh_vars(zv, 3)
        self.k = zv._make_varint(fresh_name("k"), 0, 3)
        self.n = fresh_int(zv, INT_RANGE[0], INT_RANGE[-1])


def least_energies(zv, expr, binaries, integers):
    return least_energies_over(zv, expr, binaries, integers, INT_RANGE)


def check_replaced(zv, v, result, expanded, substitute, objective, items):
    """result is the expression after x := substitute, expanded the form
    whose energies are read (result itself, or its expand_cons); items are
    (weight, body, lo, hi) with body a function of the values of x, y, w."""
    sub = poly(zv, substitute)
    used = variables(sub)
    binaries = [v.y, v.w] + [b for b in v.k.vars if b.index in used]
    integers = [v.n] if int_var_word(zv, v.n) & MASK in used else []
    words = [b.index for b in binaries] + [int_var_word(zv, n) & MASK for n in integers]
    for point, least, sol in least_energies(zv, expanded, binaries, integers):
        a = dict(zip(words, point))
        vals = (evaluate(sub, a), a[v.y.index], a[v.w.index])
        dists = [(distance(body(*vals), lo, hi), weight) for weight, body, lo, hi in items]
        assert least == objective(*vals) + sum(weight * d * d for d, weight in dists), (point, str(expanded))
        broken = sorted(dw for dw in dists if dw[0])
        assert result.is_feasible(sol) == (not broken), point
        assert result.violation_count(sol) == len(broken), point
        seen = sorted((r["violation"], r["weight"]) for r in result.violations(sol) if not r["satisfied"])
        assert seen == broken, point


# Substitutes for x: (name, the value, the degree of the replaced penalty).
# 1 - y takes the values 0 and 1 only: the penalty is rewritten as it
# stands, as before.
SUBSTITUTES = [
    ("3", lambda zv, v: 3, 2),
    ("-2", lambda zv, v: -2, 2),
    ("y + w", lambda zv, v: v.y + v.w, 2),
    ("3*y - 5", lambda zv, v: 3 * v.y - 5, 2),
    ("k", lambda zv, v: v.k, 2),
    ("int_var n", lambda zv, v: zv.Expr(v.n), 2),
    ("1 - y", lambda zv, v: 1 - v.y, 2),
    ("2*y*w", lambda zv, v: 2 * v.y * v.w, 3),
]

NO_OBJECTIVE = lambda x, y, w: 0  # noqa: E731
X_PLUS_Y = (lambda x, y, w: x + y, None, 1)  # x + y <= 1: no lower bound, whatever x becomes
X_PLUS_Y_AT_LEAST_1 = (lambda x, y, w: x + y, 1, None)


def pair_array(zv, v):
    return zv.array([v.x + v.y, v.y - v.w])


# Where the comparison x + y <= 1 stands: (name, the expression, whether its
# expand_cons is read, the objective, the items).
PLACEMENTS = [
    ("alone", lambda zv, v: v.x + v.y <= 1, False, NO_OBJECTIVE, [(1, *X_PLUS_Y)]),
    ("in a sum", lambda zv, v: 3 * v.w + 10 * (v.x + v.y <= 1) + (v.y + v.w <= 1), False,
     lambda x, y, w: 3 * w, [(10, *X_PLUS_Y), (1, lambda x, y, w: y + w, None, 1)]),
    ("in a declared set", lambda zv, v: zv._cons_between(v.w + v.y, 1, 2) + 10 * (v.x + v.y <= 1), False,
     NO_OBJECTIVE, [(1, lambda x, y, w: w + y, 1, 2), (10, *X_PLUS_Y)]),
    ("marked, expanded", lambda zv, v: zv._cons_mark(v.x + v.y <= 1), True, NO_OBJECTIVE, [(1, *X_PLUS_Y)]),
    ("array element", lambda zv, v: zv.Expr((pair_array(zv, v) <= 1)[0]), False, NO_OBJECTIVE,
     [(1, *X_PLUS_Y)]),
    ("array sum", lambda zv, v: zv.sum(pair_array(zv, v) <= 1), False, NO_OBJECTIVE,
     [(1, *X_PLUS_Y), (1, lambda x, y, w: y - w, None, 1)]),
    ("_array_between sum",
     lambda zv, v: zv.sum(zv._array_between(zv.array([v.x + v.y, v.x - v.w]), [0, 0], [1, 0])), False,
     NO_OBJECTIVE, [(1, lambda x, y, w: x + y, 0, 1), (1, lambda x, y, w: x - w, 0, 0)]),
    # One-sided forms: the side no one wrote follows the body.
    (">=", lambda zv, v: v.x + v.y >= 1, False, NO_OBJECTIVE, [(1, *X_PLUS_Y_AT_LEAST_1)]),
    ("reversed <=", lambda zv, v: 1 <= v.x + v.y, False, NO_OBJECTIVE, [(1, *X_PLUS_Y_AT_LEAST_1)]),
    (">= marked, expanded", lambda zv, v: zv._cons_mark(v.x + v.y >= 1), True, NO_OBJECTIVE,
     [(1, *X_PLUS_Y_AT_LEAST_1)]),
    ("_cons_between(lo None)", lambda zv, v: zv._cons_between(v.x + v.y, None, 1), False, NO_OBJECTIVE,
     [(1, *X_PLUS_Y)]),
    ("_cons_between(hi None)", lambda zv, v: 2 * zv._cons_between(v.x + v.y, 1, None), False, NO_OBJECTIVE,
     [(2, *X_PLUS_Y_AT_LEAST_1)]),
    ("reference >=", lambda zv, v: pair_array(zv, v)[0] >= 1, False, NO_OBJECTIVE, [(1, *X_PLUS_Y_AT_LEAST_1)]),
    ("reference <=", lambda zv, v: pair_array(zv, v)[0] <= 1, False, NO_OBJECTIVE, [(1, *X_PLUS_Y)]),
    ("array >= list sum", lambda zv, v: zv.sum(pair_array(zv, v) >= [1, 0]), False, NO_OBJECTIVE,
     [(1, *X_PLUS_Y_AT_LEAST_1), (1, lambda x, y, w: y - w, 0, None)]),
    ("array >= element", lambda zv, v: zv.Expr((pair_array(zv, v) >= 1)[0]), False, NO_OBJECTIVE,
     [(1, *X_PLUS_Y_AT_LEAST_1)]),
    ("_array_between(None, hi) sum",
     lambda zv, v: zv.sum(zv._array_between(zv.array([v.x + v.y, v.x - v.w]), None, [1, 0])), False,
     NO_OBJECTIVE, [(1, *X_PLUS_Y), (1, lambda x, y, w: x - w, None, 0)]),
    ("_array_between(lo, None) marked, expanded",
     lambda zv, v: zv._cons_mark(zv.sum(zv._array_between(zv.array([v.x + v.y]), [1], None))), True,
     NO_OBJECTIVE, [(1, *X_PLUS_Y_AT_LEAST_1)]),
]

DECLARED_RANGES = ("_cons_between(lo None)", "_cons_between(hi None)")


def replaced_or_refused(zv, degree, call):
    """call(), or None where the build refuses the penalty's degree."""
    if above_degree(zv, degree):
        with pytest.raises(RuntimeError, match=DEGREE_TEXT):
            call()
        return None
    return call()


@pytest.mark.parametrize("name, substitute, degree", SUBSTITUTES, ids=[s[0] for s in SUBSTITUTES])
@pytest.mark.parametrize("place, build, expand, objective, items", PLACEMENTS, ids=[p[0] for p in PLACEMENTS])
def test_replaced_comparison_weighs_its_new_body(any_build, name, substitute, degree, place, build, expand,
                                                 objective, items):
    _, zv = any_build
    v = Names(zv)
    e = build(zv, v)
    s = substitute(zv, v)
    if place in DECLARED_RANGES:
        degree = 2  # a declared range keeps its body: no penalty is squared
    r = replaced_or_refused(zv, degree, lambda: zv.replace(e, {v.x: s}))
    if r is not None:
        check_replaced(zv, v, r, zv.expand_cons(r) if expand else r, s, objective, items)


# The calls that replace, each x := s: module and member forms, dict and
# sequence, and the key ~x (~x := 1 - s).
FORMS = [
    ("replace(e, dict)", lambda zv, e, x, s: zv.replace(e, {x: s})),
    ("replace(e, pairs)", lambda zv, e, x, s: zv.replace(e, [(x, s)])),
    ("e.replace(dict)", lambda zv, e, x, s: e.replace({x: s})),
    ("e.replace(pairs)", lambda zv, e, x, s: e.replace([(x, s)])),
    ("replace(e, {~x: 1 - s})", lambda zv, e, x, s: zv.replace(e, {~x: 1 - s})),
]


@pytest.mark.parametrize("form, call", FORMS, ids=[f[0] for f in FORMS])
@pytest.mark.parametrize("place, build, expand, objective, items", PLACEMENTS[:3],
                         ids=[p[0] for p in PLACEMENTS[:3]])
def test_every_form_of_replace(any_build, form, call, place, build, expand, objective, items):
    _, zv = any_build
    v = Names(zv)
    e = build(zv, v)
    before = str(e), e.cons()
    r = call(zv, e, v.x, v.k)
    assert (r is e) == form.startswith("e.")
    if r is not e:
        assert (str(e), e.cons()) == before
    check_replaced(zv, v, r, r, v.k, objective, items)


# Comparisons of each kind, alone: (name, the comparison, body, lo, hi).
KINDS = [
    ("<=", lambda zv, v: v.x + v.y <= 1, lambda x, y, w: x + y, None, 1),
    (">=", lambda zv, v: 2 * v.x - v.y >= 1, lambda x, y, w: 2 * x - y, 1, None),
    ("_between", lambda zv, v: zv._between(v.x + 2 * v.y, 1, 2), lambda x, y, w: x + 2 * y, 1, 2),
    # The penalty of == is (e - 1)^2 as it stands, x*x kept, unless the
    # binary rules reduced it: by simplify, or in a bounded build above its
    # degree cap.
    ("== simplified", lambda zv, v: zv.simplify(v.x + v.y == 1), lambda x, y, w: x + y, 1, 1),
    ("== of a product", lambda zv, v: v.x * v.y == 1, lambda x, y, w: x * y, 1, 1),
    ("always met", lambda zv, v: v.x + v.y <= 2, lambda x, y, w: x + y, None, 2),
    ("written, never binding", lambda zv, v: zv._between(v.x + v.y, 0, 2), lambda x, y, w: x + y, 0, 2),
    ("reversed", lambda zv, v: zv._between(v.x + v.y, 2, 1), lambda x, y, w: x + y, 2, 1),
    ("above every value", lambda zv, v: zv._between(v.x - v.w, 2, 3), lambda x, y, w: x - w, 2, 3),
]
KIND_SUBSTITUTES = [s for s in SUBSTITUTES if s[0] in ("3", "3*y - 5", "k", "int_var n")]


@pytest.mark.parametrize("name, substitute, degree", KIND_SUBSTITUTES, ids=[s[0] for s in KIND_SUBSTITUTES])
@pytest.mark.parametrize("kind, build, body, lo, hi", KINDS, ids=[k[0] for k in KINDS])
def test_every_kind_of_comparison(any_build, name, substitute, degree, kind, build, body, lo, hi):
    _, zv = any_build
    v = Names(zv)
    s = substitute(zv, v)
    # Times y, a sum over other variables squares into terms of degree 3.
    degree = 3 if kind == "== of a product" and name in ("k", "int_var n") else degree
    r = replaced_or_refused(zv, degree, lambda: zv.replace(build(zv, v), {v.x: s}))
    if r is not None:
        check_replaced(zv, v, r, r, s, NO_OBJECTIVE, [(1, body, lo, hi)])


def test_the_issue_cases(zv):
    x, y, w = fresh_vars(zv, 3)
    k = zv._make_varint(fresh_name("k"), 0, 3)
    c = zv.replace(x + y <= 1, {x: k})
    best = zv.ExhaustiveSolver(c + 0).search()
    assert best.energy == 0 and best(k) + best[y] <= 1 and c.is_feasible(best)
    assert zv.ExhaustiveSolver(zv.replace(x + y <= 1, {x: 3}) + 0).search().energy == 4
    assert zv.ExhaustiveSolver(zv.replace(3 * w + 10 * (x + y <= 1), {x: k})).search().energy == 0
    # x <= 1 has no lower bound: 3*y - 5 (-5 or -2) always meets it.
    assert str(zv.replace(x + 0 <= 1, {x: 3 * y - 5})) == "0"


def test_a_one_sided_comparison_stays_one_sided(zv):
    x, y, z, a, b = fresh_vars(zv, 5)
    c = zv.replace(x + y >= 1, {x: 3})  # always holds
    assert str(c) == "0" and c.cons().endswith(">= 1)")
    c = zv.replace(x + y + z >= 1, {x: a + b})  # at least one of a, b, y, z
    s = zv.Sol(zv.Model(c)).set({a: 1, b: 1, y: 1, z: 1})
    assert c.is_feasible(s) and c.violation_count(s) == 0
    k = zv._make_varint(fresh_name("k"), -3, 0)
    c = zv.replace(x + y <= 1, {x: k})  # always holds
    assert c.is_feasible(zv.Sol(zv.Model(c)).set({k: -3, y: 0}))
    # A bound written out stays, though it never bound x + y: y + 3 is 3 or 4.
    assert zv.ExhaustiveSolver(zv.replace(zv._between(x + y, 0, 2), {x: 3}) + 0).search().energy == 1
    c = zv.replace(zv._cons_between(x + 0, None, 1), {x: 3 * y - 5})
    assert c.is_feasible(zv.Sol(zv.Model(c)).set(y, 1))


# cons() shows a comparison as written, whatever its body became: (the
# expression, x's substitute, the text after the body).
SHOWN = [
    ("x + y >= 1", lambda zv, x, y: x + y >= 1, lambda zv, y: 3, " >= 1"),
    ("x + y >= 1, x := 0", lambda zv, x, y: x + y >= 1, lambda zv, y: 0, " >= 1"),
    ("x + y <= 1", lambda zv, x, y: x + y <= 1, lambda zv, y: 3 * y - 5, " <= 1"),
    ("_cons_between(x, None, 1)", lambda zv, x, y: zv._cons_between(x + 0, None, 1), lambda zv, y: 3 * y - 5,
     " <= 1"),
    ("_cons_between(x + y, 1, None)", lambda zv, x, y: zv._cons_between(x + y, 1, None), lambda zv, y: 2, " >= 1"),
    ("array <= element", lambda zv, x, y: zv.Expr((zv.array([x + y]) <= 1)[0]), lambda zv, y: -y, " <= 1"),
]


@pytest.mark.parametrize("name, build, substitute, shown", SHOWN, ids=[s[0] for s in SHOWN])
def test_cons_shows_a_one_sided_comparison_as_written(zv, name, build, substitute, shown):
    x, y = fresh_vars(zv, 2)
    c = build(zv, x, y)
    assert c.cons() == f"({body_text(c)}{shown})"
    r = zv.replace(c, {x: substitute(zv, y)})
    assert r.cons() == f"({body_text(r)}{shown})"


def body_text(c):
    """The text of the one body of a comparison or of a declared set."""
    body = c.body
    return str(body[0] if isinstance(body, list) else body)


def test_a_given_penalty_is_rewritten_as_it_stands(zv):
    """A comparison over a caller's own penalty (_make_exprexpr) has no
    bounds to build one from: x := k rewrites that penalty as given."""
    x, y = fresh_vars(zv, 2)
    k = zv._make_varint(fresh_name("k"), 0, 3)
    penalty = (x - 2 * y) * (x - 2 * y)
    c = zv._make_exprexpr(penalty, x - 2 * y)
    assert poly(zv, zv.replace(c, {x: k})) == poly(zv, zv.replace(penalty, {x: k}))


# ------------------------------------------- ranges no value meets, near the ends

# (build, B): B + B passes the build's energy type, B alone fits its
# coefficients.
NEAR_HALF = [("int32_narrow_deg2", 2 ** 30 + 10), ("int128_wide_any", 2 ** 126 + 10)]


# (name, the expression over x, y and B, whether its expand_cons is read,
# the items, each (body value, lo, hi) for the values of x and y).
UNMET = [
    ("x + B <= B - 1", lambda zv, x, y, B: x + B <= B - 1, False, [lambda x, y, B: (x + B, B, B - 1)]),
    ("x - B <= -B - 1", lambda zv, x, y, B: x - B <= -B - 1, False, [lambda x, y, B: (x - B, -B, -B - 1)]),
    ("x + B >= B + 2", lambda zv, x, y, B: x + B >= B + 2, False, [lambda x, y, B: (x + B, B + 2, B + 1)]),
    ("_between(x + B, B + 2, B)", lambda zv, x, y, B: zv._between(x + B, B + 2, B), False,
     [lambda x, y, B: (x + B, B + 2, B)]),
    ("_between(x + y + B, B + 2, B)", lambda zv, x, y, B: zv._between(x + y + B, B + 2, B), False,
     [lambda x, y, B: (x + y + B, B + 2, B)]),
    ("expand_cons(_cons_between(x + B, B + 2, B))", lambda zv, x, y, B: zv._cons_between(x + B, B + 2, B), True,
     [lambda x, y, B: (x + B, B + 2, B)]),
    ("expand_cons(_cons_between(x + y + B, B + 2, B))",
     lambda zv, x, y, B: zv._cons_between(x + y + B, B + 2, B), True, [lambda x, y, B: (x + y + B, B + 2, B)]),
    ("expand_cons(_cons_mark(x + B <= B - 1))", lambda zv, x, y, B: zv._cons_mark(x + B <= B - 1), True,
     [lambda x, y, B: (x + B, B, B - 1)]),
    ("array <=", lambda zv, x, y, B: zv.sum(zv.array([x + B, y - B]) <= [B - 1, -B - 1]), False,
     [lambda x, y, B: (x + B, B, B - 1), lambda x, y, B: (y - B, -B, -B - 1)]),
    ("_array_between", lambda zv, x, y, B: zv.sum(zv._array_between(zv.array([x + y + B]), [B + 2], [B])),
     False, [lambda x, y, B: (x + y + B, B + 2, B)]),
]


@pytest.mark.parametrize("tag, B", NEAR_HALF, ids=[t for t, _ in NEAR_HALF])
@pytest.mark.parametrize("name, build, expand, items", UNMET, ids=[u[0] for u in UNMET])
def test_unmet_range_near_half_the_type(tag, B, name, build, expand, items):
    zv = load(tag)
    x, y = fresh_vars(zv, 2)
    e = build(zv, x, y, B)
    energies = zv.expand_cons(e) if expand else e
    for (vx, vy), least, _ in least_energies(zv, energies, [x, y], []):
        assert least == sum(distance(*item(vx, vy, B)) ** 2 for item in items), (vx, vy)


@pytest.mark.parametrize("tag, B", NEAR_HALF, ids=[t for t, _ in NEAR_HALF])
def test_unmet_range_of_the_issue(tag, B):
    zv = load(tag)
    x = zv.var(fresh_name("x"))
    assert poly(zv, x + B <= B - 1) == {(x.index,): 3, (): 1}
    assert poly(zv, zv.expand_cons(zv._cons_between(x + B, B + 2, B))) == {(x.index,): -3, (): 4}


# (build, C): C * C passes the build's coefficients.  C*x + (1 - C)*x is x,
# with its two terms kept apart: squaring them apart passes the type, the
# penalty itself does not.
SQUARE_PASSES = [("int32_narrow_deg2", 2 ** 20), ("int64_wide_any", 2 ** 40), ("int128_wide_any", 2 ** 70)]
APART = [  # (name, the expression over f and y, its body over x and y, its bounds for C)
    ("_between(x, 1, 1)", lambda zv, f, y: zv._between(f, 1, 1), lambda x, y: x, lambda C: (1, 1)),
    ("x + y <= 1", lambda zv, f, y: f + y <= 1, lambda x, y: x + y, lambda C: (1 - C, 1)),
    ("array x + y >= 1", lambda zv, f, y: zv.sum(zv.array([f + y]) >= 1), lambda x, y: x + y,
     lambda C: (1, C + 1)),
]


@pytest.mark.parametrize("tag, C", SQUARE_PASSES, ids=[t for t, _ in SQUARE_PASSES])
@pytest.mark.parametrize("name, build, body, bounds", APART, ids=[a[0] for a in APART])
def test_penalty_refused_only_by_its_own_coefficients(tag, C, name, build, body, bounds):
    zv = load(tag)
    x, y = fresh_vars(zv, 2)
    f = C * x + (1 - C) * x
    assert f.term_count() == 2
    e = build(zv, f, y)
    lo, hi = bounds(C)  # a bound left out is the sum of f + y's terms of one sign
    for (vx, vy), least, _ in least_energies(zv, e, [x, y], []):
        assert least == distance(body(vx, vy), lo, hi) ** 2, (vx, vy)
