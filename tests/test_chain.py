"""Chained ranges: one-sided comparisons record the chain attributes and
`&` joins them with the pending-chain objects of the Python package."""
import pytest

from support import PendingChain, same


TWO_EXPR = ("& on two Expr constraints is not supported. Use (lo <= expr) & (zolvo.same <= hi), "
            "or zolvo.constrain(expr, between=(lo, hi)).")
NO_ONE_SIDED = ("& with zolvo.same needs a one-sided constraint (expr <= n or expr >= n) "
                "on the opposite side.")
NEED_BOTH = "& with zolvo.same needs one lower bound (>=) and one upper bound (<=)."


@pytest.fixture
def e(zv):
    """x + y + z: neg_sum 0, pos_sum 3."""
    x, y, z = zv.var("x"), zv.var("y"), zv.var("z")
    return x + y + z


def range_text(e, lo, hi):
    # The one rendering in which both bounds show (lo above neg_sum, hi below pos_sum).
    return f"({lo} <= {e} <= {hi})"


@pytest.mark.parametrize("make, attrs, pending", [
    (lambda e: e >= 2, {"_chain_lo": 2}, (2, None)),
    (lambda e: 2 <= e, {"_chain_lo": 2}, (2, None)),
    (lambda e: e <= 5, {"_chain_hi": 5}, (None, 5)),
    (lambda e: 5 >= e, {"_chain_hi": 5}, (None, 5)),
])
def test_one_sided_records_chain(zv, e, make, attrs, pending):
    c = make(e)
    assert isinstance(c, zv.Expr) and c is not e
    assert c.is_exprexpr()
    assert c._chain_body is e
    for name, bound in attrs.items():
        assert getattr(c, name) == bound and type(getattr(c, name)) is int
    other = "_chain_hi" if "_chain_lo" in attrs else "_chain_lo"
    assert not hasattr(c, other)
    assert c._pending == (e, *pending) and c._pending[0] is e


def test_one_sided_bodies_use_the_coefficient_sums(e):
    # e >= 2 is the range 2..pos_sum, e <= 1 the range neg_sum..1.
    assert (e >= 2).cons() == f"({e} >= 2)"
    assert (e <= 1).cons() == f"({e} <= 1)"


@pytest.mark.parametrize("join", [
    lambda e: (1 <= e) & (same <= 2),
    lambda e: (e >= 1) & (same <= 2),
    lambda e: (e <= 2) & (same >= 1),
    lambda e: (e <= 2) & (1 <= same),
    # The other side's bound wins over one of the same side ...
    lambda e: (e >= 0) & PendingChain(lo=1, hi=2),
    lambda e: (e <= 3) & PendingChain(lo=1, hi=2),
    # ... unless it is None.
    lambda e: (e <= 2) & PendingChain(lo=1, hi=None),
    lambda e: (e >= 1) & PendingChain(lo=None, hi=2),
])
def test_and_joins_into_a_range(zv, e, join, no_leaks):
    r = join(e)
    assert isinstance(r, zv.Expr) and r.is_exprexpr()
    assert r.cons() == range_text(e, 1, 2)
    assert str(r.body) == str(e)
    for name in ("_chain_body", "_chain_lo", "_chain_hi", "_pending"):
        assert not hasattr(r, name)


def test_and_equals_between(zv, e):
    assert ((1 <= e) & (same <= 2)).cons() == zv._between(e, 1, 2).cons()


@pytest.mark.parametrize("join, message", [
    # The right operand is looked at first.
    (lambda e: (e >= 1) & (e <= 3), TWO_EXPR),
    (lambda e: e & (e <= 3), TWO_EXPR),
    (lambda e: e & (same <= 3), NO_ONE_SIDED),
    (lambda e: e & PendingChain(), NO_ONE_SIDED),
    (lambda e: (e <= 5) & (same <= 7), NEED_BOTH),
    (lambda e: (e >= 1) & (same >= 0), NEED_BOTH),
    (lambda e: (e >= 1) & PendingChain(hi=None), NEED_BOTH),
])
def test_and_refusals(e, join, message):
    with pytest.raises(RuntimeError) as info:
        join(e)
    assert str(info.value) == message


def test_and_with_a_lower_bound_of_none_on_self(e):
    c = e >= 1
    c._chain_lo = None
    with pytest.raises(RuntimeError, match=r"needs one lower bound"):
        c & PendingChain(hi=2)


@pytest.mark.parametrize("other", [5, "a", None, 2.5, object()])
def test_and_with_other_objects_is_not_implemented(e, other):
    assert (e >= 1).__and__(other) is NotImplemented
    assert e.__and__(other) is NotImplemented
    with pytest.raises(TypeError):
        (e >= 1) & other


@pytest.mark.parametrize("tamper", [
    lambda c: setattr(c, "_chain_body", 3),
    lambda c: setattr(c, "_chain_lo", 2.5),
])
def test_and_conversion_failures(e, tamper):
    c = e >= 1
    tamper(c)
    with pytest.raises(RuntimeError):
        c & PendingChain(hi=2)


def test_and_bound_must_be_an_int(e):
    with pytest.raises(RuntimeError):
        (e >= 1) & PendingChain(hi=2.5)


def test_chain_body_keeps_its_expression_alive(zv):
    x, y = zv.var("x"), zv.var("y")
    c = (x + y) >= 1
    text = str(c._chain_body)
    assert ((c & (same <= 1)).cons()) == f"({text} == 1)"


def test_one_sided_declared_messages(zv, e):
    declared = zv._cons_between(e, 0, 1)
    for op, compare in ((">=", lambda d: d >= 1), ("<=", lambda d: d <= 1), ("==", lambda d: d == 1)):
        with pytest.raises(RuntimeError) as info:
            compare(declared)
        assert str(info.value) == (
            f"declared constraints (zolvo.cons) do not support '{op} (a declared constraint "
            "cannot be a constraint body)'; allowed operations: +, -, * by a positive scalar, "
            "simplify*, and zolvo.replace")


RANGE_DECLARED = (
    "declared constraints (zolvo.cons) do not support 'a range constraint (a declared constraint "
    "cannot be a constraint body)'; allowed operations: +, -, * by a positive scalar, "
    "simplify*, and zolvo.replace")


class Hook:
    """A bound whose reading runs `action` first (the fixed-width builds read
    a bound through its __index__)."""

    def __init__(self, action, value):
        self.action = action
        self.value = value

    def __index__(self):
        self.action()
        return self.value


def give_declared(zv, body):
    body += 5 * zv._cons_between(zv.var("dx") + zv.var("dy"), 2, 2)


# How the body of `(1 <= body) & pending` comes to carry declared
# constraints: the join refuses it as _between does, whenever it got them.
@pytest.mark.parametrize("how", ["chain body replaced", "body changed in place", "while a bound is read"])
def test_and_refuses_a_declared_body(zv, how, no_leaks):
    body = zv.var("x") + zv.var("y")
    low = 1 <= body
    pending = PendingChain(hi=3)
    if how == "chain body replaced":
        low._chain_body = zv._cons_between(zv.var("x") + zv.var("y"), 0, 3)
    elif how == "body changed in place":
        give_declared(zv, body)
    else:
        try:
            low & PendingChain(hi=Hook(lambda: None, 3))
        except RuntimeError:
            pytest.skip("this build reads no bound through Python code")
        pending = PendingChain(hi=Hook(lambda: give_declared(zv, body), 3))
    with pytest.raises(RuntimeError) as info:
        low & pending
    assert str(info.value) == RANGE_DECLARED
    with pytest.raises(RuntimeError) as info:
        zv._between(body if how != "chain body replaced" else low._chain_body, 1, 3)
    assert str(info.value) == RANGE_DECLARED


# Strings of digits and objects with __int__ are taken by the 64-bit builds.
@pytest.mark.parametrize("bad", [2.5, None, "a", [1]])
def test_one_sided_bound_must_be_an_int(e, bad):
    with pytest.raises(TypeError):
        e.__ge__(bad)
    with pytest.raises(TypeError):
        e.__le__(bad)
