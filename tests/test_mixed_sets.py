"""A sum that holds comparisons and declared constraints keeps every
comparison as a constraint item, in either order and with an objective in
front: the checks against a solution, cons() and body see it, and the
energy is the comparisons' penalties plus the declared constraints'."""
import pytest

from support import fresh_vars

# Comparisons violated at x = y = 1 (z = 0), each with its body's text.
COMPARISONS = {
    "Expr ==": (lambda zv, x, y: x + y == 1, "{x} + {y}"),
    "Expr <=": (lambda zv, x, y: x + y <= 1, "{x} + {y}"),
    "Expr >=": (lambda zv, x, y: x + y >= 3, "{x} + {y}"),
    "_between": (lambda zv, x, y: zv._between(x + y, 0, 1), "{x} + {y}"),
    "Var ==": (lambda zv, x, y: x == 0, "{x}"),
    "Term ==": (lambda zv, x, y: x * y == 0, "{x}*{y}"),
    "element ==": (lambda zv, x, y: zv.array([x + y])[0] == 1, "{x} + {y}"),
}
# The comparisons whose penalties have slack: they take no negative weight,
# not even on the way (-1 * c), which is refused.
WITH_SLACK = {"Expr <=", "Expr >=", "_between"}
# Declared constraints satisfied at y = 1, z = 0.
DECLARED = {
    "_cons_between": lambda zv, y, z: zv._cons_between(y + z, 1, 1),
    "_cons_equal": lambda zv, y, z: zv._cons_equal(y + z, [1, 2]),
}
# How the two meet, with the weights they end with and the objective's text.
SUMS = {
    "comparison + declared": (lambda zv, x, c, d: c + d, 1, 1, None),
    "declared + comparison": (lambda zv, x, c, d: d + c, 1, 1, None),
    "objective in front": (lambda zv, x, c, d: 3 * x + 2 * c + 4 * d, 2, 4, "3*{x}"),
    "declared += comparison": (lambda zv, x, c, d: _iadd(d, c), 1, 1, None),
    "declared - -comparison": (lambda zv, x, c, d: d - (-1) * c, 1, 1, None),
}


def _iadd(d, c):
    d += c
    return d


@pytest.mark.parametrize("comparison", list(COMPARISONS))
@pytest.mark.parametrize("declared", list(DECLARED))
@pytest.mark.parametrize("how", list(SUMS))
def test_comparisons_stay_items(any_build, comparison, declared, how):
    _, zv = any_build
    x, y, z = fresh_vars(zv, 3)
    make_cmp, body_text = COMPARISONS[comparison]
    combine, cmp_weight, declared_weight, objective = SUMS[how]
    names = {"x": str(x), "y": str(y), "z": str(z)}
    if how == "declared - -comparison" and comparison in WITH_SLACK:
        with pytest.raises(RuntimeError, match="cannot take a negative weight"):
            combine(zv, x, make_cmp(zv, x, y), DECLARED[declared](zv, y, z))
        return
    c = combine(zv, x, make_cmp(zv, x, y), DECLARED[declared](zv, y, z))
    assert c.is_declared_cons()
    sol = zv.Sol(zv.Model(c)).set({x: 1, y: 1, z: 0})
    assert not c.is_feasible(sol)
    assert c.violation_count(sol) == 1
    report = c.violations(sol)
    rows = report[1:] if objective else report
    bodies = [str(b) for b in c.body][-2:]
    cmp_body, declared_body = body_text.format(**names), f"{y} + {z}"
    assert sorted(bodies) == sorted([cmp_body, declared_body])
    assert sorted(zip(bodies, [r["satisfied"] for r in rows], [r["weight"] for r in rows])) == sorted(
        [(cmp_body, False, cmp_weight), (declared_body, True, declared_weight)])
    lines = c.cons().split("\n")
    assert len(lines) == (3 if objective else 2)
    if objective:
        assert lines[0] == objective.format(**names)
    assert any(cmp_body in line for line in lines[-2:])
    # The energy: the comparison's penalty (its own polynomial, weighted) and
    # the declared constraint's distance, squared and weighted.
    alone = make_cmp(zv, x, y)
    penalty = zv.Sol(zv.Model(alone + x - x)).set({x: 1, y: 1}).comp_energy()
    assert sol.comp_energy() == (3 if objective else 0) + cmp_weight * penalty


def test_expanded_form_keeps_the_energy(zv, no_leaks):
    x, y, z = fresh_vars(zv, 3)
    c = 3 * x + 2 * (x + y == 1) + 4 * zv._cons_between(y + z, 1, 1)
    flat = c.expand_cons()
    for bits in range(8):
        point = {x: bits & 1, y: bits >> 1 & 1, z: bits >> 2 & 1}
        energy = zv.Sol(zv.Model(c)).set(point).comp_energy()
        assert zv.Sol(zv.Model(flat)).set(point).comp_energy() == energy
        want = 3 * point[x] + 2 * (point[x] + point[y] - 1) ** 2 + 4 * (point[y] + point[z] - 1) ** 2
        assert energy == want


def test_native_constraints_are_only_the_declared(zv, no_leaks):
    x, y, z = fresh_vars(zv, 3)
    model = zv.Model((x + y == 1) + zv._cons_between(y + z, 1, 1))
    sol = zv.Sol(model).set({x: 1, y: 1, z: 0})
    assert sol.comp_energy() == 1
