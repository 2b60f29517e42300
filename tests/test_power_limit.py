"""Powers whose one term would pass the per-term degree limit of the
unbounded builds are refused at once, before they allocate; the bounded
builds refuse the first square above their degree, at once too."""
import pytest

from conftest import SETTINGS
from support import DEGREE_TEXT, fresh

LIMIT_TEXT = "exceeds the limit of 1048576 variables per term"


@pytest.mark.parametrize("k", [2**21, 10**8, 2**40, 2**62])
def test_runaway_power(zv, k, no_leaks):
    x = fresh(zv)
    unbounded = SETTINGS[zv.__name__[len("_nb_"):]][2] == 0
    if unbounded:
        with pytest.raises(RuntimeError, match=LIMIT_TEXT):
            x ** k
        with pytest.raises(RuntimeError, match=LIMIT_TEXT):
            zv.Expr(x) ** k
    else:
        with pytest.raises(RuntimeError, match=DEGREE_TEXT):
            x ** k


def test_power_at_the_limit(zv, no_leaks):
    x = fresh(zv)
    if SETTINGS[zv.__name__[len("_nb_"):]][2] != 0:
        with pytest.raises(RuntimeError, match=DEGREE_TEXT):
            zv.Expr(x) ** 2**20
        return
    assert str((zv.Expr(x) ** 2**20).simplify()) == str(x)
