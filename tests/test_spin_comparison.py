"""The spin transforms on comparisons.  spin_to_binary builds every
comparison anew over its binary body (each spin s is 2x - 1): at every
binary assignment, at the best values of the slack variables, the energy is
the objective plus weight * d^2 of each comparison's body against its
bounds, all read over the spins, and the comparison stays one that cons()
and the checks against a solution see.  binary_to_spin and simplify_as_spin
refuse an expression holding a comparison: its penalty and slack variables
are over binary variables."""
import pytest

from support import distance, fresh_name, fresh_vars, least_energies_over, poly

NO_OBJECTIVE = lambda a, b, c: 0  # noqa: E731


def spins(zv):
    return fresh_vars(zv, 3, "s")


def pair_array(zv, a, b, c):
    return zv.array([a + b, b - c])


# Comparisons over the spins a, b, c: (name, the comparison, its body over
# spin values, lo, hi); a bound None is a side left open.
KINDS = [
    (">=", lambda zv, a, b, c: a + b + c >= 1, lambda a, b, c: a + b + c, 1, None),
    ("<=", lambda zv, a, b, c: a + b - c <= -1, lambda a, b, c: a + b - c, None, -1),
    ("==", lambda zv, a, b, c: a - b == 0, lambda a, b, c: a - b, 0, 0),
    # simplify reduced the penalty with x * x = x, which no spin obeys.
    ("== simplified", lambda zv, a, b, c: zv.simplify(a + b == 1), lambda a, b, c: a + b, 1, 1),
    # Over the binaries 0 <= a + b <= 2 never binds; over the spins it does.
    ("_between, written", lambda zv, a, b, c: zv._between(a + b, 0, 2), lambda a, b, c: a + b, 0, 2),
    ("_between, reversed", lambda zv, a, b, c: zv._between(a + 0, 1, -1), lambda a, b, c: a, 1, -1),
    ("array element >=", lambda zv, a, b, c: zv.Expr((pair_array(zv, a, b, c) >= 1)[0]),
     lambda a, b, c: a + b, 1, None),
    ("reference <=", lambda zv, a, b, c: pair_array(zv, a, b, c)[1] <= -1, lambda a, b, c: b - c, None, -1),
]

# Where a comparison stands: (name, the expression around the comparison
# `cmp`, the objective over spin values, the comparison's weight).
PLACEMENTS = [
    ("alone", lambda zv, a, b, c, cmp: cmp, NO_OBJECTIVE, 1),
    ("in a sum", lambda zv, a, b, c, cmp: a - 2 * c + 10 * cmp, lambda a, b, c: a - 2 * c, 10),
]

# spin_to_binary, module and member forms: (name, the call, whether it
# returns its argument).
TO_BINARY = [
    ("spin_to_binary(e)", lambda zv, e: zv.spin_to_binary(e), False),
    ("e.spin_to_binary()", lambda zv, e: e.spin_to_binary(), True),
]


def check_over_spins(zv, result, names, objective, items):
    """The energies and checks of `result` (over binaries) at every
    assignment: the objective and the items (weight, body, lo, hi) read at
    the spin values 2x - 1."""
    for point, least, sol in least_energies_over(zv, result, names):
        s = [2 * x - 1 for x in point]
        dists = [(distance(body(*s), lo, hi), weight) for weight, body, lo, hi in items]
        assert least == objective(*s) + sum(w * d * d for d, w in dists), (point, str(result))
        broken = sorted(dw for dw in dists if dw[0])
        assert result.is_feasible(sol) == (not broken), point
        assert result.violation_count(sol) == len(broken), point


@pytest.mark.parametrize("form, call, in_place", TO_BINARY, ids=[t[0] for t in TO_BINARY])
@pytest.mark.parametrize("place, around, objective, weight", PLACEMENTS, ids=[p[0] for p in PLACEMENTS])
@pytest.mark.parametrize("kind, build, body, lo, hi", KINDS, ids=[k[0] for k in KINDS])
def test_spin_to_binary_keeps_a_comparison(any_build, form, call, in_place, place, around, objective, weight,
                                           kind, build, body, lo, hi):
    _, zv = any_build
    names = spins(zv)
    e = around(zv, *names, build(zv, *names))
    before = str(e), e.cons()
    r = call(zv, e)
    assert (r is e) == in_place
    if not in_place:
        assert (str(e), e.cons()) == before
    assert len(r.cons().splitlines()) == len(before[1].splitlines())
    check_over_spins(zv, r, names, objective, [(weight, body, lo, hi)])


def test_spin_to_binary_of_an_array_of_comparisons(any_build):
    _, zv = any_build
    a, b, c = names = spins(zv)
    e = zv.sum(pair_array(zv, a, b, c) >= [1, 0]) + zv.sum(zv._array_between(zv.array([a - c]), None, [-1]))
    items = [(1, lambda a, b, c: a + b, 1, None), (1, lambda a, b, c: b - c, 0, None),
             (1, lambda a, b, c: a - c, None, -1)]
    check_over_spins(zv, zv.spin_to_binary(e), names, NO_OBJECTIVE, items)


def test_the_reported_spin_cases(zv):
    s = zv.var(fresh_name("s"), 4)
    H = zv.sum(s) + 10 * (zv.sum(s) + 0 >= 2)  # at least three of four up
    E = zv.spin_to_binary(H)
    assert zv.ExhaustiveSolver(E).search().energy == 2
    assert E.cons().endswith(">= 2)")
    x, y = fresh_vars(zv, 2)
    c = x + y == 1
    c.simplify()
    assert zv.ExhaustiveSolver(zv.spin_to_binary(c) + 0).search().energy == 1  # x + y is -2, 0 or 2


def test_a_given_penalty_is_rewritten_as_it_stands(zv):
    """A comparison over a caller's own penalty (_make_exprexpr) has no
    bounds to build one from: spin_to_binary rewrites that penalty as
    given, as it does any polynomial."""
    a, b, c = spins(zv)
    penalty = (a - b) * (a - b)
    r = zv.spin_to_binary(zv._make_exprexpr(penalty, a - b))
    assert r.is_exprexpr()
    assert poly(zv, r) == poly(zv, zv.spin_to_binary(penalty))


def test_spin_to_binary_still_refuses_declared_constraints(zv):
    a, b, c = spins(zv)
    with pytest.raises(RuntimeError, match="does not support declared constraints"):
        zv.spin_to_binary(zv._cons_mark(a + b >= 1))


# The transforms that read an expression's variables as spins: (name, the
# call, whether it changes its argument in place).
TO_SPIN = [
    ("binary_to_spin(e)", lambda zv, e: zv.binary_to_spin(e), False),
    ("e.binary_to_spin()", lambda zv, e: e.binary_to_spin(), True),
    ("simplify_as_spin(e)", lambda zv, e: zv.simplify_as_spin(e), False),
    ("e.simplify_as_spin()", lambda zv, e: e.simplify_as_spin(), True),
]
REFUSED_PLACEMENTS = PLACEMENTS + [
    ("marked", lambda zv, a, b, c, cmp: zv._cons_mark(cmp), NO_OBJECTIVE, 1),
]


@pytest.mark.parametrize("form, call, in_place", TO_SPIN, ids=[t[0] for t in TO_SPIN])
@pytest.mark.parametrize("place, around, objective, weight", REFUSED_PLACEMENTS,
                         ids=[p[0] for p in REFUSED_PLACEMENTS])
@pytest.mark.parametrize("kind, build, body, lo, hi", KINDS[:4], ids=[k[0] for k in KINDS[:4]])
def test_a_transform_to_spins_refuses_a_comparison(any_build, form, call, in_place, place, around, objective,
                                                   weight, kind, build, body, lo, hi):
    _, zv = any_build
    names = spins(zv)
    e = around(zv, *names, build(zv, *names))
    before = str(e), e.cons()
    declared = place == "marked" and form.startswith(("binary_to_spin", "e.binary_to_spin"))
    with pytest.raises(RuntimeError, match="declared constraints" if declared else
                       r"does not support comparisons.*expand_cons\(\)"):
        call(zv, e)
    assert (str(e), e.cons()) == before


@pytest.mark.parametrize("form", ["arr.simplify_as_spin()", "simplify_as_spin(arr)"])
def test_simplify_as_spin_refuses_an_array_of_comparisons(zv, form):
    a, b, c = spins(zv)
    arr = pair_array(zv, a, b, c) >= 1
    before = [str(arr[k]) for k in range(2)]
    with pytest.raises(RuntimeError, match="does not support comparisons"):
        arr.simplify_as_spin() if form.startswith("arr.") else zv.simplify_as_spin(arr)
    assert [str(arr[k]) for k in range(2)] == before

