"""Every array comparison (==, <=, >=, _array_between) reads its whole bound
before it checks the array's elements: reading the bound can run the
bound's own code (a list's __iter__, an operand's __index__), and a
declared constraint that code puts into the array is refused, never taken
as a constraint body."""
import pytest

from conftest import SETTINGS
from support import fresh_vars


class PlantingList(list):
    """A bound list whose iteration first runs `plant`."""

    plant = None

    def __iter__(self):
        self.plant()
        return super().__iter__()


class PlantingIndex:
    """A bound integer whose __index__ first runs `plant`."""

    plant = None

    def __index__(self):
        self.plant()
        return 1


FORMS = {
    "ExprArr <= list": (lambda zv, a, b: a <= b, PlantingList),
    "ExprArr >= list": (lambda zv, a, b: a >= b, PlantingList),
    "_array_between list, None": (lambda zv, a, b: zv._array_between(a, b, None), PlantingList),
    "_array_between None, list": (lambda zv, a, b: zv._array_between(a, None, b), PlantingList),
    "ExprArr == list": (lambda zv, a, b: a == b, PlantingList),
    "ExprArr <= index": (lambda zv, a, b: a <= b, PlantingIndex),
    "ExprArr >= index": (lambda zv, a, b: a >= b, PlantingIndex),
    "ExprArr == index": (lambda zv, a, b: a == b, PlantingIndex),
}


@pytest.mark.parametrize("form", list(FORMS))
def test_declared_constraint_planted_by_the_bound_is_refused(any_build, form):
    tag, zv = any_build
    x, y = fresh_vars(zv, 2)
    compare, make = FORMS[form]
    if make is PlantingIndex and SETTINGS[tag][0] not in (64, 32):
        pytest.skip("this build reads Python ints only as one bound")
    a = zv.array([x + 0, y + 0])
    bound = make([1, 1]) if make is PlantingList else make()

    def plant():
        a[0] = zv._cons_between(x + y, 0, 1)

    bound.plant = plant
    with pytest.raises(RuntimeError, match="declared constraints"):
        compare(zv, a, bound)
