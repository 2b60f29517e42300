"""Penalties the core holds natively, checked on every assignment against
their definition worked out here: abs and relu terms after the transforms
that rewrite their bodies, and the penalty form expand_cons gives a declared
constraint that no assignment meets."""
import itertools

import pytest

from conftest import ALL_BUILDS, load
from support import fresh_vars, terms_of, terms_value, terms_variables, value_assignments


def point_energies(zv, expr, variables):
    """[(assignment by position, energy)] of expr's model over every
    assignment of `variables`."""
    keep = expr
    for v in variables:
        keep = keep + v - v  # every variable stays in the model
    model = zv.Model(keep)
    out = []
    for bits in itertools.product((0, 1), repeat=len(variables)):
        sol = zv.Sol(model).set(dict(zip(variables, bits)))
        out.append((bits, sol.comp_energy()))
    return out


def check_energies(zv, expr, variables, energy):
    """The energy of every assignment is energy(bits), and the exhaustive
    search finds the least."""
    seen = point_energies(zv, expr, variables)
    for bits, got in seen:
        assert got == energy(*bits), bits
    assert zv.ExhaustiveSolver(expr).search().energy == min(got for _, got in seen)


@pytest.fixture(params=ALL_BUILDS)
def build(request):
    return load(request.param)


# ------------------------------------------------ abs and relu, rewritten

# The body f = 2*~a + 2*~b + c - 1 (values -1 .. 4), and each transform with
# the value of the body it leaves, as a function of a, b, c: each but the
# binary simplifications takes it below f's least value.  (binary_to_spin
# and spin_to_binary refuse declared constraints, so abs and relu terms.)
def body(a, b, c):
    return 2 * ~a + 2 * ~b + c - 1


SPIN = lambda a, b, c: -2 * a - 2 * b + c - 1     # ~x reads -x
REPLACED = lambda a, b, c: 2 * (1 - (5 - 3 * c)) + 2 * (1 - b) + c - 1  # a -> 5 - 3c
SAME = lambda a, b, c: 2 * (1 - a) + 2 * (1 - b) + c - 1

TRANSFORMS = [
    ("replace", lambda zv, r, a, b, c: zv.replace(r, {a: 5 - 3 * c}), REPLACED),
    ("replace pairs", lambda zv, r, a, b, c: zv.replace(r, [(a, 5 - 3 * c)]), REPLACED),
    ("replace member", lambda zv, r, a, b, c: r.replace({a: 5 - 3 * c}), REPLACED),
    ("replace ~a", lambda zv, r, a, b, c: zv.replace(r, {~a: 3 * c - 4}), REPLACED),
    ("simplify_as_spin", lambda zv, r, a, b, c: zv.simplify_as_spin(r), SPIN),
    ("simplify_as_spin member", lambda zv, r, a, b, c: r.simplify_as_spin(), SPIN),
    ("simplify_as_spin array", lambda zv, r, a, b, c: zv.Expr(zv.simplify_as_spin(zv.array([r, r]))[1]), SPIN),
    ("simplify", lambda zv, r, a, b, c: zv.simplify(r), SAME),
    ("simplify_as_binary member", lambda zv, r, a, b, c: r.simplify_as_binary(), SAME),
]

SHAPES = [
    ("_relu_term", lambda f, k: max(0, f) ** k),
    ("_abs_term", lambda f, k: abs(f) ** k),
]


@pytest.mark.parametrize("name, transform, new_body", TRANSFORMS, ids=[t[0] for t in TRANSFORMS])
@pytest.mark.parametrize("fn, shape", SHAPES, ids=[s[0] for s in SHAPES])
@pytest.mark.parametrize("k", [1, 2])
def test_abs_relu_weigh_the_rewritten_body(build, name, transform, new_body, fn, shape, k):
    zv = build
    a, b, c = fresh_vars(zv, 3)
    term = 3 * getattr(zv, fn)(body(a, b, c), k)
    out = transform(zv, term, a, b, c)
    word = "relu" if fn == "_relu_term" else "abs"
    assert out.cons().startswith(f"3 * {word}(")
    check_energies(zv, out + a - b, [a, b, c],
                   lambda va, vb, vc: va - vb + 3 * shape(new_body(va, vb, vc), k))


def test_relu_of_the_issue_after_replace(zv):
    a, b = fresh_vars(zv, 2)
    r = zv.replace(zv._relu_term(a + 0, 1), {a: 3 * b - 5})
    check_energies(zv, r, [b], lambda vb: max(0, 3 * vb - 5))


# A relu whose body reaches the least value of the energy type: max(0, f)
# fits, and so does every step on the way.
@pytest.mark.parametrize("tag, K", [("int32_narrow_deg2", 2 ** 30), ("int128_wide_any", 2 ** 126)])
@pytest.mark.parametrize("extra", [0, 1])
@pytest.mark.parametrize("k", [1, 2])
def test_relu_of_a_body_down_to_the_least_value(tag, K, extra, k):
    zv = load(tag)
    a, b, c = fresh_vars(zv, 3)
    r = zv._relu_term(-K * a - K * b + extra * c, k)
    assert r.cons().startswith("relu(")
    check_energies(zv, r + c, [a, b, c],
                   lambda va, vb, vc: vc + max(0, -K * va - K * vb + extra * vc) ** k)


# ------------------------------------------- expand_cons of unmet constraints

def body_value(coeffs, constant, bits):
    return constant + sum(k * v for k, v in zip(coeffs, bits))


def distance(value, ranges):
    return min(max(0, lo - value, value - hi) for lo, hi in ranges)


# (coefficients, constant) of the body over fresh variables, values in the
# comment; then the declared constraints of it, as _cons_between bounds
# (lo, hi) or _cons_equal lists.
BODIES = [
    ((1, 1), 0),          # 0 .. 2
    ((2, -1, 3), -1),     # -2 .. 4
    ((1, 1, 1, 1), -2),   # -2 .. 2
]
BOUNDS = [
    ("above the body", (3, 4)),
    ("far above the body", (9, 12)),
    ("below the body", (-7, -3)),
    ("one value above", (5, 5)),
    ("reversed inside", (2, 0)),
    ("reversed wide", (4, -2)),
    ("reversed by one", (1, 0)),
    ("reversed above", (9, 7)),
    ("reversed below", (-3, -6)),
    ("reversed around", (3, -3)),
    ("reversed far", (20, -20)),
    ("meetable", (0, 1)),
    ("meetable one-sided", (1, None)),
]
ALLOWED = [
    ("allowed above", [5, 7]),
    ("allowed below", [-9, -5, -4]),
    ("allowed on both sides", [-6, 8]),
    ("allowed one value above", [6]),
]


def ranges_of(kind, allowed, low, high):
    if kind != "equal":
        lo, hi = allowed
        return [(low if lo is None else lo, high if hi is None else hi)]
    return [(v, v) for v in allowed]


def declared(zv, kind, allowed, e):
    if kind == "marked":  # a comparison made a declared constraint keeps its penalty
        return zv._cons_mark(zv._between(e, *allowed))
    return zv._cons_between(e, *allowed) if kind == "between" else zv._cons_equal(e, allowed)


MARKED = [b for b in BOUNDS if b[0] in ("above the body", "below the body", "reversed inside", "reversed around",
                                        "reversed far", "meetable")]
CASES = ([("between", name, allowed) for name, allowed in BOUNDS] + [("equal", name, allowed) for name, allowed in ALLOWED]
         + [("marked", "marked " + name, allowed) for name, allowed in MARKED])


@pytest.mark.parametrize("kind, name, allowed", CASES, ids=[c[1] for c in CASES])
@pytest.mark.parametrize("coeffs, constant", BODIES)
@pytest.mark.parametrize("weight", [1, 3])
def test_expanded_unmet_constraint_keeps_every_energy(build, kind, name, allowed, coeffs, constant, weight):
    zv = build
    xs = fresh_vars(zv, len(coeffs))
    e = sum((k * x for k, x in zip(coeffs, xs)), zv.Expr(constant))
    values = [body_value(coeffs, constant, bits) for bits in itertools.product((0, 1), repeat=len(xs))]
    ranges = ranges_of(kind, allowed, min(values), max(values))
    objective = xs[0] - 2 * xs[-1]
    original = objective + weight * declared(zv, kind, allowed, e)
    flat = zv.expand_cons(original)
    assert not flat.is_declared_cons()
    # The minimum of the expanded form over its slack variables, for every
    # assignment of the original variables, is the declared energy.
    pen = terms_of(flat)
    own = [x.index for x in xs]
    slack = terms_variables(pen) - set(own)
    assert len(slack) <= 14
    for bits in itertools.product((0, 1), repeat=len(xs)):
        want = bits[0] - 2 * bits[-1] + weight * distance(body_value(coeffs, constant, bits), ranges) ** 2
        point = dict(zip(own, bits))
        best = min(terms_value(pen, {**point, **s}) for s in value_assignments(slack))
        assert best == want, (bits, best, want)
    for point, got in point_energies(zv, original, xs):
        assert got == point[0] - 2 * point[-1] + weight * distance(
            body_value(coeffs, constant, point), ranges) ** 2
    assert zv.ExhaustiveSolver(flat).search().energy == zv.ExhaustiveSolver(original).search().energy


def test_expand_cons_of_the_issue_keeps_the_optimum(zv):
    a, b = fresh_vars(zv, 2)
    e = 4 * (a + b) + zv._cons_between(a + b, 3, 4)
    assert zv.ExhaustiveSolver(e).search().energy == 8
    assert zv.ExhaustiveSolver(zv.expand_cons(e)).search().energy == 8


# The read-back of a range weighs what the energy weighs: bounds in the
# wrong order count the farther one.
@pytest.mark.parametrize("lo, hi", [(10, 0), (7, 1), (3, -3), (-3, -6)])
def test_violation_of_reversed_bounds_is_the_energys_distance(zv, lo, hi, no_leaks):
    x, y = fresh_vars(zv, 2)
    c = zv._cons_between(8 * x - 2 * y, lo, hi)
    for (vx, vy), energy in point_energies(zv, c, [x, y]):
        value = 8 * vx - 2 * vy
        d = max(lo - value, value - hi)
        report = c.violations(zv.Sol(zv.Model(c + x - x + y - y)).set({x: vx, y: vy}))
        assert [(r["value"], r["violation"]) for r in report] == [(value, d)]
        assert energy == d * d
