"""An int subclass is read by its value in every build and every integer
position, never through its own code (__int__, __index__, __str__ or
__repr__)."""
import pytest

from support import fresh_name, fresh_vars, poly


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


class Liar(int):
    """An int whose every conversion lies about its value."""

    def __int__(self):
        return 7

    def __index__(self):
        return 7

    def __str__(self):
        return "7"

    __repr__ = __str__


def set_value(zv, k, how):
    """The value an integer variable of range 0..9 holds after Sol.set."""
    n = zv._int_var(fresh_name("s"), 0, 9)
    s = zv.Sol(zv.Model(zv.Expr(n) + 0))
    {"pair": lambda: s.set(n, k), "dict": lambda: s.set({n: k}), "list": lambda: s.set([(n, k)])}[how]()
    return s[n]


def searched(zv, solver, e, key, k):
    """What a search with parameter key=k reports: the parameters it
    received and how many solutions it kept."""
    r = getattr(zv, solver)(e).search(**{key: k})
    return r.info["params"], r.sols_count()


# Each integer position: (the value it is called with, the call).  The value
# is one where 7 in its place gives another result or an error.
POSITIONS = {
    # coefficients
    "k * Var": (2, lambda zv, x, y, k: poly(zv, k * x)),
    "Var + k": (2, lambda zv, x, y, k: poly(zv, x + k)),
    "Expr + k": (2, lambda zv, x, y, k: poly(zv, (x + y) + k)),
    "Term * k": (2, lambda zv, x, y, k: poly(zv, (x * y) * k)),
    "Term(k)": (2, lambda zv, x, y, k: zv.Term(k).coeff),
    "Expr(k)": (2, lambda zv, x, y, k: int(zv.Expr(k))),
    "ExprArr * k": (2, lambda zv, x, y, k: str(zv.array([x + 0]) * k)),
    "VarArr * k": (2, lambda zv, x, y, k: str(zv.array([x, y]) * k)),
    "array leaf": (2, lambda zv, x, y, k: str(zv.array([k, 2]))),
    # bounds
    "Expr == k": (2, lambda zv, x, y, k: (x + y == k).cons()),
    "Expr <= k": (2, lambda zv, x, y, k: (x + y <= k).cons()),
    "_cons_between": (1, lambda zv, x, y, k: zv._cons_between(x + y, k, k + 1).cons()),
    "ExprArr <= k": (2, lambda zv, x, y, k: str(zv.array([x + 0, y + 0]) <= k)),
    "ExprArr == k": (2, lambda zv, x, y, k: str(zv.array([x + 0, y + 0]) == k)),
    "VarArr >= k": (2, lambda zv, x, y, k: str(zv.array([x, y]) >= k)),
    "ExprArr <= [k, ...]": (2, lambda zv, x, y, k: str(zv.array([x + 0, y + 0]) <= [k, 1])),
    "_int_var bound": (2, lambda zv, x, y, k: zv._int_var(fresh_name("b"), 0, k).hi),
    # allowed sets
    "_cons_equal": (2, lambda zv, x, y, k: zv._cons_equal(x + y, [0, k]).cons()),
    # extents
    "var(name, k)": (2, lambda zv, x, y, k: zv.var(fresh_name("e"), k).shape),
    "len(var(name, k))": (2, lambda zv, x, y, k: len(zv.var(fresh_name("e"), k))),
    "var(name, 3, k)": (2, lambda zv, x, y, k: zv.var(fresh_name("e"), 3, k).shape),
    "expr(k, 3)": (2, lambda zv, x, y, k: zv.expr(k, 3).shape),
    "array(ints, shape=[k])": (2, lambda zv, x, y, k: zv.array([1, 2], shape=[k]).shape),
    # indices
    "VarArr[k]": (2, lambda zv, x, y, k: str(zv.var(f"{x}w", 3)[k])),
    "VarArr[k, 1]": (1, lambda zv, x, y, k: str(zv.var(f"{x}m", 3, 2)[k, 1])),
    "ExprArr[k]": (2, lambda zv, x, y, k: str(zv.array([x + 0, y + 1, x + y])[k])),
    "ExprArr._get_element(k)": (2, lambda zv, x, y, k: poly(zv, zv.array([x + 0, y + 1, x + y])._get_element(k))),
    "Expr.term(k)": (2, lambda zv, x, y, k: str(((x + 1) * (y + 2)).term(k))),
    "SolverSol.sol(k)": (2, lambda zv, x, y, k: int(zv.ExhaustiveSolver(x + 2 * y).search(topk_sols=4).sol(k).energy)),
    # axes
    "VarArr.sum(axis=k)": (1, lambda zv, x, y, k: str(zv.var(f"{x}a", 2, 3).sum(axis=k))),
    "concat(axis=k)": (1, lambda zv, x, y, k: str(zv.concat([zv.var(f"{x}c", 2, 2) + 0, zv.var(f"{x}d", 2, 2) + 0],
                                                              axis=k))),
    # exponents
    "Var ** k": (2, lambda zv, x, y, k: poly(zv, x ** k)),
    "Expr ** k": (2, lambda zv, x, y, k: poly(zv, (x + y) ** k)),
    "Term ** k": (2, lambda zv, x, y, k: poly(zv, (2 * x) ** k)),
    # solver parameters
    "search(topk_sols=k)": (2, lambda zv, x, y, k: searched(zv, "ExhaustiveSolver", x + 2 * y, "topk_sols", k)),
    "search(best_energy_sols=k)":
        (2, lambda zv, x, y, k: searched(zv, "ExhaustiveSolver", x + 2 * y, "best_energy_sols", k)),
    "search(time_limit=k)": (2, lambda zv, x, y, k: searched(zv, "ExhaustiveSolver", x + 2 * y, "time_limit", k)),
    "search(thread_count=k)":
        (2, lambda zv, x, y, k: searched(zv, "ExhaustiveSolver", x + 2 * y, "thread_count", k)),
    "search(seed=k)": (2, lambda zv, x, y, k: zv.EasySolver(x + 2 * y).search(seed=k).info["params"]),
    "search(target_energy=k)":
        (2, lambda zv, x, y, k: zv.EasySolver(x + 2 * y).search(target_energy=k).info["params"]),
    # Sol.set
    "Sol.set(n, k)": (2, lambda zv, x, y, k: set_value(zv, k, "pair")),
    "Sol.set({n: k})": (2, lambda zv, x, y, k: set_value(zv, k, "dict")),
    "Sol.set([(n, k)])": (2, lambda zv, x, y, k: set_value(zv, k, "list")),
}


@pytest.mark.parametrize("position", list(POSITIONS))
@pytest.mark.parametrize("cls", [Seven, NoText, Liar])
def test_subclass_read_by_value(any_build, position, cls):
    _, zv = any_build
    x, y = fresh_vars(zv, 2)
    value, call = POSITIONS[position]
    assert call(zv, x, y, cls(value)) == call(zv, x, y, value)


def test_bool_still_declines_where_only_int_is_taken(any_build):
    tag, zv = any_build
    (x,) = fresh_vars(zv, 1)
    if tag in ("bigint_deg2", "int128_wide_any"):
        with pytest.raises(TypeError):
            x + True
    else:
        assert poly(zv, x + True) == poly(zv, x + 1)
