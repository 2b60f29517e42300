"""Reading constraints back under an assignment at the ends of a bounded
build's energy type.  Body values and distances are worked out exactly, so
is_feasible, violation_count, cons(sol) and violations answer wherever the
answer fits the type it is returned in: a far allowed value or a body that
passes the type on the way is no reason to refuse; only a value that
violations() cannot show is refused."""
import itertools

import pytest

from conftest import SETTINGS, Core, load
from support import counted, fresh_vars

BUILDS = ["int32_narrow_deg2", "int128_wide_any"]
NAMES = "xyabc"


def top_of(tag):
    return 2 ** (SETTINGS[tag][1] - 1) - 1


# Each constraint set: how it is made from the variables and the largest
# value T of the energy type, and its bound items in order, each as
# (body value under an assignment, allowed ranges, weight), in Python.
SETS = {
    "allowed value at the type's end": (
        lambda zv, v, T: zv._cons_equal(v["x"] + v["y"] - 5, [-5, T]),
        lambda T: [(lambda a: a["x"] + a["y"] - 5, [(-5, -5), (T, T)], 1)],
    ),
    "allowed values at both ends": (
        lambda zv, v, T: zv._cons_equal(v["x"] - v["y"], [-T - 1, T]),
        lambda T: [(lambda a: a["x"] - a["y"], [(-T - 1, -T - 1), (T, T)], 1)],
    ),
    "body past the type": (
        lambda zv, v, T: zv._cons_between((T + 1) // 2 * (v["a"] + v["b"]) + v["c"], 0, T),
        lambda T: [(lambda a: (T + 1) // 2 * (a["a"] + a["b"]) + a["c"], [(0, T)], 1)],
    ),
    "mixed set": (
        lambda zv, v, T: (zv._cons_equal(v["x"] + v["y"] - 5, [-5, T])
                          + 3 * zv._cons_between((T + 1) // 2 * (v["a"] + v["b"]) + v["c"], 0, T)
                          + (v["x"] + v["a"] <= 1)),
        lambda T: [
            (lambda a: a["x"] + a["y"] - 5, [(-5, -5), (T, T)], 1),
            (lambda a: (T + 1) // 2 * (a["a"] + a["b"]) + a["c"], [(0, T)], 3),
            (lambda a: a["x"] + a["a"], [(0, 1)], 1),
        ],
    ),
}


def distance(value, ranges):
    return min(max(0, lo - value, value - hi) for lo, hi in ranges)


def expected_rows(items, point):
    rows = []
    for body, ranges, weight in items:
        value = body(point)
        violation = distance(value, ranges)
        rows.append({"value": value, "lower": min(lo for lo, _ in ranges), "upper": max(hi for _, hi in ranges),
                     "violation": violation, "weight": weight, "satisfied": violation == 0})
    return rows


def fits(value, T):
    return -T - 1 <= value <= T


READERS = {
    "is_feasible": (lambda c, s: c.is_feasible(s), lambda rows: all(r["satisfied"] for r in rows)),
    "violation_count": (lambda c, s: c.violation_count(s), lambda rows: sum(not r["satisfied"] for r in rows)),
    "cons(sol)": (lambda c, s: c.cons(s), lambda rows: sum(not r["satisfied"] for r in rows)),
    "violations": (lambda c, s: c.violations(s), lambda rows: rows),
}


@pytest.mark.parametrize("tag", BUILDS)
@pytest.mark.parametrize("case", list(SETS))
@pytest.mark.parametrize("reader", list(READERS))
def test_reading_back_is_exact(tag, case, reader):
    zv = load(tag)
    T = top_of(tag)
    v = dict(zip(NAMES, fresh_vars(zv, len(NAMES))))
    make, items = SETS[case]
    c = make(zv, v, T)
    read, expect = READERS[reader]
    model = zv.Model(sum(v.values(), zv.Expr(0)))
    with counted(Core(tag)):
        for bits in itertools.product((0, 1), repeat=len(NAMES)):
            point = dict(zip(NAMES, bits))
            sol = zv.Sol(model).set({v[n]: point[n] for n in NAMES})
            rows = expected_rows(items(T), point)
            shown = all(fits(r[k], T) for r in rows for k in ("value", "violation"))
            if reader == "violations" and not shown:
                with pytest.raises(OverflowError, match="integer overflow in an evaluation"):
                    read(c, sol)
            else:
                assert read(c, sol) == expect(rows), point
            del sol
