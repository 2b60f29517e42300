"""Integers cross the module boundary whole in both directions, at every
length the build's integer holds: past the 4,300 decimal digits Python
allows for decimal text, at the edges of 64-bit limbs, of long long and of
the fixed widths.  A value past the build's integer is refused, never
wrapped."""
import pytest

from conftest import SETTINGS
from support import fresh_vars
from test_int_subclass import Liar

VALUES = {
    "0": 0,
    "-1": -1,
    "2**63 - 1": 2**63 - 1,
    "-2**63": -2**63,
    "2**63": 2**63,
    "-2**63 - 1": -2**63 - 1,
    "2**64 - 1": 2**64 - 1,
    "-2**64": -2**64,
    "2**64 + 1": 2**64 + 1,
    "2**127 - 1": 2**127 - 1,
    "-2**127": -2**127,
    "2**127": 2**127,
    "-2**127 - 1": -2**127 - 1,
    "-2**128": -2**128,
    "10**4300": 10**4300,
    "-10**4301 - 7": -10**4301 - 7,
    "7**200000": 7**200000,
}


def fits(value, bits):
    return bits == 0 or -2 ** (bits - 1) <= value < 2 ** (bits - 1)


@pytest.mark.parametrize("make", [int, Liar], ids=["int", "int subclass"])
@pytest.mark.parametrize("value", VALUES.values(), ids=VALUES.keys())
def test_coefficient_crosses_whole_or_is_refused(any_build, value, make):
    tag, zv = any_build
    if fits(value, SETTINGS[tag][0]):
        coeff = zv.Term(make(value)).coeff
        assert type(coeff) is int and coeff == value
    else:
        with pytest.raises(TypeError):
            zv.Term(make(value))


def coefficient_parts(value, bits, at_most=4):
    """Coefficients of the build, at most `at_most`, that sum to value; None
    when there are more."""
    parts = []
    while not fits(value, bits):
        if len(parts) == at_most - 1:
            return None
        step = 2 ** (bits - 1) - 1 if value > 0 else -2 ** (bits - 1)
        parts.append(step)
        value -= step
    return parts + [value]


@pytest.mark.parametrize("value", VALUES.values(), ids=VALUES.keys())
def test_energy_crosses_whole(any_build, value):
    """An energy read back past long long, from coefficients that fit."""
    tag, zv = any_build
    coeff_bits, energy_bits, _ = SETTINGS[tag]
    parts = coefficient_parts(value, coeff_bits)
    # A model is taken when the sum of its |coefficients| fits the energy.
    if parts is None or not fits(sum(abs(c) for c in parts), energy_bits):
        pytest.skip("the build's types do not hold the value")
    xs = fresh_vars(zv, len(parts))
    e = zv.sum([c * x for c, x in zip(parts, xs)]) + 0
    s = zv.Sol(zv.Model(e)).set({x: 1 for x in xs})
    assert s.comp_energy() == value


def test_product_past_the_decimal_text_limit(zv):
    """The base build takes and gives integers of any length."""
    if SETTINGS[zv.__name__[len("_nb_"):]][0] != 0:
        pytest.skip("fixed-width build")
    x, y = fresh_vars(zv, 2)
    a, b = 10**4300 + 1, -(7**6000)
    t = (a * x) * (b * y)
    assert t.coeff == a * b
    s = zv.Sol(zv.Model(t + a * x)).set({x: 1, y: 1})
    assert s.comp_energy() == a * b + a
