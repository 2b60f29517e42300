"""An int subclass is read by its value in every build and every integer
position, never through its own text (__str__ or __repr__)."""
import pytest

from support import fresh_vars, poly


class Seven(int):
    """An int whose text lies about its value."""

    def __str__(self):
        return "7"

    __repr__ = __str__


class NoText(int):
    """An int whose text cannot be made."""

    def __str__(self):
        raise ValueError("no text")

    __repr__ = __str__


# Each integer position with the same call made with a plain int.
POSITIONS = {
    "Expr == k": lambda zv, x, y, k: (x + y == k).cons(),
    "k * Var": lambda zv, x, y, k: poly(zv, k * x),
    "Var + k": lambda zv, x, y, k: poly(zv, x + k),
    "Term(k)": lambda zv, x, y, k: zv.Term(k).coeff,
    "Expr(k)": lambda zv, x, y, k: int(zv.Expr(k)),
    "Expr <= k": lambda zv, x, y, k: (x + y <= k).cons(),
    "_cons_between": lambda zv, x, y, k: zv._cons_between(x + y, k, k + 1).cons(),
    "_cons_equal": lambda zv, x, y, k: zv._cons_equal(x + y, [k]).cons(),
    "array leaf": lambda zv, x, y, k: str(zv.array([k, 2])),
    "_int_var bound": lambda zv, x, y, k: zv._int_var("ks", 0, k).hi,
    "ExprArr * k": lambda zv, x, y, k: str(zv.array([x + 0]) * k),
}


@pytest.mark.parametrize("position", list(POSITIONS))
@pytest.mark.parametrize("cls", [Seven, NoText])
def test_subclass_read_by_value(any_build, position, cls):
    _, zv = any_build
    x, y = fresh_vars(zv, 2)
    call = POSITIONS[position]
    assert call(zv, x, y, cls(1)) == call(zv, x, y, 1)


def test_bool_still_declines_where_only_int_is_taken(any_build):
    tag, zv = any_build
    (x,) = fresh_vars(zv, 1)
    if tag in ("bigint_deg2", "int128_wide_any"):
        with pytest.raises(TypeError):
            x + True
    else:
        assert poly(zv, x + True) == poly(zv, x + 1)
