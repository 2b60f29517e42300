"""One build, one reading of an integer: a symbolic array's items, the
extents given as `shape` and both forms of `Sol.set` for a binary variable
read a value as the build's other integer positions do, and refuse what
they refuse (the solver parameters, which read an int subclass by its value
too, are in test_int_subclass.py).  The builds with 64- and 32-bit
coefficients take whatever int() converts without dropping a fraction
(floats excepted); bigint_deg2 and int128_wide_any take Python ints only;
no build takes a value past the integer the position holds."""
from decimal import Decimal
from fractions import Fraction

import numpy as np
import pytest

from conftest import SETTINGS
from support import fresh_vars

NOT_AN_INT = object()


def converts(tag):
    """Whether the build takes more than Python ints as integers."""
    return SETTINGS[tag][0] in (64, 32)


def fits(value, bits):
    return bits == 0 or -2 ** (bits - 1) <= value < 2 ** (bits - 1)


def read_by(tag, value, number, bits):
    """The integer a build reads for `value` in a position of `bits` bits (0:
    any length), or None for a refusal.  `number` is what int() makes of a
    value that is no Python int, NOT_AN_INT when it drops a fraction."""
    if type(value) is int:
        n = value
    elif converts(tag) and number is not NOT_AN_INT:
        n = number
    else:
        return None
    return n if fits(n, bits) else None


# Values that are no Python int, with the number the converting builds read.
NUMBERS = {
    "np.int64(2)": (np.int64(2), 2),
    "np.uint8(3)": (np.uint8(3), 3),
    "0-d array": (np.array(2), 2),
    "True": (True, 1),
    "Fraction(4, 2)": (Fraction(4, 2), 2),
    "Decimal('-3')": (Decimal("-3"), -3),
    "Fraction(3, 2)": (Fraction(3, 2), NOT_AN_INT),
    "np.float32(1.5)": (np.float32(1.5), NOT_AN_INT),
    "0-d array 1.5": (np.array(1.5), NOT_AN_INT),
}
# Python ints at the edges of the builds' integers.
LONG_INTS = {"2**63": 2**63, "-2**127 - 1": -2**127 - 1}

# ------------------------------------------------------- symbolic array items

ITEM_FORMS = {
    "array, joined": lambda zv, x, k: zv.array([x, k]),
    "array, stacked": lambda zv, x, k: zv.array([zv.array([x]), k]),
    "concat": lambda zv, x, k: zv.concat([x, k]),
}
ITEMS = {**NUMBERS, **{name: (v, v) for name, v in LONG_INTS.items()}}


@pytest.mark.parametrize("form", list(ITEM_FORMS))
@pytest.mark.parametrize("item", list(ITEMS))
def test_symbolic_item_reads_as_integer_data(any_build, item, form):
    """An integer among variables is what it is among integers: the value of
    array([1, k]), or the same refusal."""
    tag, zv = any_build
    (x,) = fresh_vars(zv, 1)
    value, number = ITEMS[item]
    make = ITEM_FORMS[form]
    want = read_by(tag, value, number, SETTINGS[tag][0])
    # A bool among symbolic items is its integer in every build.
    symbolic_want = number if type(value) is bool else want
    if symbolic_want is None:
        with pytest.raises(RuntimeError, match=r"^std::bad_cast$"):
            make(zv, x, value)
    else:
        assert str(make(zv, x, value)) == str(make(zv, x, symbolic_want))
    if want is None:
        with pytest.raises(RuntimeError, match=r"^std::bad_cast$"):
            zv.array([1, value])
    else:
        assert str(zv.array([1, value])) == str(zv.array([1, want]))


# ------------------------------------------------------------------- shape

@pytest.mark.parametrize("shape, extent", [
    (np.int64(2), 2), (np.array(2), 2), (Fraction(4, 2), 2),
    (np.array(2.5), None), (np.array(-1), None),
], ids=["np.int64", "0-d array", "Fraction(4, 2)", "0-d array 2.5", "0-d array -1"])
def test_shape_given_as_one_number(any_build, shape, extent):
    """A shape that is one number (not only a Python int) is one axis; its
    extent follows the rule of every extent, the same in every build."""
    _, zv = any_build
    x, y = fresh_vars(zv, 2)
    calls = (lambda: zv.array([1, 2], shape=shape), lambda: zv.array([x, y], shape=shape))
    for call in calls:
        if extent is None:
            with pytest.raises(RuntimeError, match=r"^std::bad_cast$"):
                call()
        else:
            assert call().shape == (extent,)
    assert zv.array([1, 2], shape=np.array([2])).shape == (2,)


# --------------------------------------------------------------- Sol.set

# True is left out: set(x, True) is the bool overload's in every build.
SET_VALUES = {
    **{name: pair for name, pair in NUMBERS.items() if name != "True" and pair[1] is not NOT_AN_INT},
    "np.int64(0)": (np.int64(0), 0),
    "text": ("1", 1),
    "2**40": (2**40, 2**40),
    "2**63 - 1": (2**63 - 1, 2**63 - 1),
    "-2**63 - 1": (-2**63 - 1, -2**63 - 1),
    "2**70": (2**70, 2**70),
}
BULK_FORMS = {
    "dict": lambda zv, s, x, v: s.set({x: v}),
    "pairs": lambda zv, s, x, v: s.set([(x, v)]),
    "dict on a reference": lambda zv, s, x, v: s.set(zv.Sol(s), {x: v}),
}


@pytest.mark.parametrize("item", list(SET_VALUES))
def test_binary_value_the_same_in_both_forms(any_build, item):
    """set(x, v) and set({x: v}) take the same values, a signed 64-bit
    integer read by the build's rule, and store 1 for any nonzero one; the
    positional form refuses with TypeError, a bulk entry with the cast
    error."""
    tag, zv = any_build
    x, y = fresh_vars(zv, 2)
    value, number = SET_VALUES[item]
    want = read_by(tag, value, number, 64)
    s = zv.Sol(zv.Model(x + y))
    if want is None:
        with pytest.raises(TypeError):
            s.set(x, value)
        for form in BULK_FORMS.values():
            with pytest.raises(RuntimeError, match=r"^std::bad_cast$"):
                form(zv, s, x, value)
        return
    stored = 1 if want != 0 else 0
    for form in [lambda zv, s, x, v: s.set(x, v), *BULK_FORMS.values()]:
        s.set(x, 1 - stored)
        form(zv, s, x, value)
        assert s[x] == stored
