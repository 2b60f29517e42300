"""Equal terms kept apart merge into their exact total in every build: the
order in which they were written never decides.  C is the largest
coefficient of the build (2**31 - 1, 2**63 - 1, 2**127 - 1; 2**100 where
integers have no edge); C*x + C*x - C*x passes the coefficient type on the
way to C*x, which fits.  Only a total that does not fit is refused."""
import pytest

from conftest import SETTINGS, Core
from support import counted, fresh_vars


def largest(tag):
    bits = SETTINGS[tag][0]
    return 2**100 if bits == 0 else 2 ** (bits - 1) - 1


def fits(tag, value, constant=False):
    bits = SETTINGS[tag][1 if constant else 0]
    return bits == 0 or -(2 ** (bits - 1)) <= value < 2 ** (bits - 1)


# Multiples of C in the order they are added.
ORDERS = {
    "C + C - C": (1, 1, -1),
    "C - C + C": (1, -1, 1),
    "-C + C + C": (-1, 1, 1),
    "-C - C + C": (-1, -1, 1),
    "C + C - C - C": (1, 1, -1, -1),
    "C + C": (1, 1),
}


def written(zv, c, order, lit):
    e = zv.expr()
    for k in order:
        e += k * c * lit
    return e


def model_energy(zv, e, x):
    s = zv.Sol(zv.Model(e))
    s.set(x, 1)
    return s.comp_energy()


def array_simplify(zv, e):
    a = zv.expr(1)
    a[0] = e
    return zv.simplify(a)[0].read()


# Each merge: the literal its terms are written on, and the call.  Its result
# (an expression, or the model's energy at x = 1) is read at x = 1, y = 0,
# where C*x, C*~y and the spin product C*x*x all are C.
MERGES = {
    "simplify": ("x", lambda zv, e, x: zv.simplify(e)),
    "member simplify": ("x", lambda zv, e, x: zv.Expr(e).simplify()),
    "simplify_as_binary of ~y": ("~y", lambda zv, e, x: zv.simplify_as_binary(e)),
    "simplify_as_spin of x*x": ("x*x", lambda zv, e, x: zv.simplify_as_spin(e)),
    "reduce": ("x", lambda zv, e, x: zv.reduce(e)),
    "replace x by 1": ("x", lambda zv, e, x: zv.replace(e, {x: 1})),
    "expression array": ("x", lambda zv, e, x: array_simplify(zv, e)),
    "model": ("x", lambda zv, e, x: model_energy(zv, e, x)),
}
# Merges whose total is the result's constant (the energy type's range).
INTO_CONSTANT = {"simplify_as_spin of x*x", "replace x by 1"}


@pytest.mark.parametrize("order", list(ORDERS))
@pytest.mark.parametrize("merge", list(MERGES))
def test_merges_decide_on_the_total(any_build, merge, order):
    tag, zv = any_build
    c, multiples = largest(tag), ORDERS[order]
    total = sum(multiples) * c
    x, y = fresh_vars(zv, 2)
    name, run = MERGES[merge]
    lit = {"x": x, "~y": ~y, "x*x": x * x}[name]
    with counted(Core(tag)):
        e = written(zv, c, multiples, lit)
        if not fits(tag, total, merge in INTO_CONSTANT):
            with pytest.raises(OverflowError):
                run(zv, e, x)
            del e
            return
        r = run(zv, e, x)
        value = r if isinstance(r, int) else zv.Sol(zv.Expr(x) + y).set(x, 1).set(y, 0)(r)
        assert value == total
        if not isinstance(r, int):
            assert r.term_count() <= 1
        del e, r
