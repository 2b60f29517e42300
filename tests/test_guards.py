"""The checks that refuse operations on declared constraints, native integer
variables and abs/relu items, with their exact messages, over every kind of
expression and every operation that runs them."""
import operator

import pytest

from support import fresh_vars, poly

DECLARED = (
    "declared constraints (zolvo.cons) do not support '{}'; allowed operations: "
    "+, -, * by a positive scalar, simplify*, and zolvo.replace"
)
INT_ATOMS = "zolvo: '{}' does not support native integer variables (int_var)"
SEMANTIC = "declared constraints (zolvo.cons) do not support '{}': it would silently drop the constraints"
ABS_RELU = "{}: zolvo.abs/relu terms have no classic penalty form (|f|**k is not a polynomial)"
NEG_WEIGHT = (
    "{}: a one-sided/range constraint carries a NEGATIVE weight; its slack-based penalty form is "
    "only valid for positive weights. Keep the expression in cons() form and use a bundled solver."
)


def need(zv, *names):
    for n in names:
        if not hasattr(zv, n):
            pytest.skip(f"{n} is not registered in this tree yet")


# Kinds of expression: (declared, has a constraint item, has integer variables).
KINDS = {
    "plain": (False, False, False),
    "int_atoms": (False, False, True),
    "objective_only": (True, False, False),
    "declared": (True, True, False),
    "declared_int": (True, True, True),
}


def build(zv, kind):
    x, y, w = fresh_vars(zv, 3)
    iv = zv._int_var(f"g{x.index}", 0, 3)
    if kind == "plain":
        return x + y, w
    if kind == "int_atoms":
        return iv + x, w
    need(zv, "_cons_between", "_cons_mark")
    if kind == "objective_only":
        return zv._cons_mark(x + y), w
    if kind == "declared":
        return zv._cons_between(body=x + y, lo=0, hi=1), w
    return zv._cons_between(body=iv + x, lo=0, hi=3), w


# Operation id -> (call, guards in the order they run, operation text).
def _imul(e, o):
    e *= o
    return e


def _idiv(e, o):
    e /= o
    return e


def _ifloordiv(e, o):
    e //= o
    return e


OPS = {
    "e * x": (lambda zv, e, x: e * x, "D", "* by a variable"),
    "e.__rmul__(x)": (lambda zv, e, x: e.__rmul__(x), "D", "* by a variable"),
    "e *= x": (lambda zv, e, x: _imul(e, x), "D", "* by a variable"),
    "e * term": (lambda zv, e, x: e * (2 * x), "D", "* by a term"),
    "e *= term": (lambda zv, e, x: _imul(e, 2 * x), "D", "* by a term"),
    "e * f": (lambda zv, e, x: e * (x + 1), "D", "* by an expression"),
    "f * e": (lambda zv, e, x: (x + 1) * e, "D", "* by an expression"),
    "e *= f": (lambda zv, e, x: _imul(e, x + 1), "D", "* by an expression"),
    "e / 1": (lambda zv, e, x: e / 1, "D", "/"),
    "e // 1": (lambda zv, e, x: e // 1, "D", "/"),
    "e /= 1": (lambda zv, e, x: _idiv(e, 1), "D", "/"),
    "e //= 1": (lambda zv, e, x: _ifloordiv(e, 1), "D", "/"),
    "e ** 0": (lambda zv, e, x: e**0, "D", "** (power)"),
    "e ** 2": (lambda zv, e, x: e**2, "D", "** (power)"),
    "e ** 3": (lambda zv, e, x: e**3, "D", "** (power)"),
    "e * 0": (lambda zv, e, x: e * 0, "S", "* by zero"),
    "0 * e": (lambda zv, e, x: 0 * e, "S", "* by zero"),
    "e *= 0": (lambda zv, e, x: _imul(e, 0), "S", "* by zero"),
    # Never refused by the module.
    "e ** 1": (lambda zv, e, x: e**1, "", ""),
    "e * -3": (lambda zv, e, x: e * -3, "", ""),
    "e * 2": (lambda zv, e, x: e * 2, "", ""),
    "e + x": (lambda zv, e, x: e + x, "", ""),
    "e - f": (lambda zv, e, x: e - (x + 1), "", ""),
    "x * e": (lambda zv, e, x: x * e, "", ""),
    "-e": (lambda zv, e, x: -e, "", ""),
    # Operations of the comparison and transform bindings that run these checks.
    "sqr(e)": (lambda zv, e, x: zv.sqr(e), "D", "sqr"),
    "reduce(e)": (lambda zv, e, x: zv.reduce(e), "DI", "reduce"),
    "e.reduce()": (lambda zv, e, x: e.reduce(), "DI", "reduce"),
    "e.spin_to_binary()": (lambda zv, e, x: e.spin_to_binary(), "DI", "spin_to_binary"),
    "e.binary_to_spin()": (lambda zv, e, x: e.binary_to_spin(), "DI", "binary_to_spin"),
    "spin_to_binary(e)": (lambda zv, e, x: zv.spin_to_binary(e), "I", "spin_to_binary"),
    "binary_to_spin(e)": (lambda zv, e, x: zv.binary_to_spin(e), "I", "binary_to_spin"),
    "simplify_as_spin(e)": (lambda zv, e, x: zv.simplify_as_spin(e), "I", "simplify_as_spin"),
    "e.gcd()": (lambda zv, e, x: e.gcd(), "D", "gcd"),
    "e == 1": (lambda zv, e, x: e == 1, "D", "== (a declared constraint cannot be a constraint body)"),
    "e <= 1": (lambda zv, e, x: e <= 1, "D", "<= (a declared constraint cannot be a constraint body)"),
    "e >= 1": (lambda zv, e, x: e >= 1, "D", ">= (a declared constraint cannot be a constraint body)"),
    "_between(e)": (lambda zv, e, x: zv._between(e, 0, 1), "D",
                    "a range constraint (a declared constraint cannot be a constraint body)"),
    "_cons_between(e)": (lambda zv, e, x: zv._cons_between(body=e, lo=0, hi=1), "D",
                         "a constraint body (the expression already carries declared constraints)"),
    "_abs_term(e)": (lambda zv, e, x: zv._abs_term(e, 1), "D",
                     "abs() body (the expression already carries declared constraints)"),
    "_relu_term(e)": (lambda zv, e, x: zv._relu_term(e, 2), "D",
                      "relu() body (the expression already carries declared constraints)"),
}


def is_guard_message(text):
    return text.startswith("declared constraints (zolvo.cons) do not support '") or (
        text.startswith("zolvo: '") and text.endswith("' does not support native integer variables (int_var)")
    )


def expected_message(kind, guards, text):
    declared, has_item, int_atoms = KINDS[kind]
    for g in guards:
        if g == "D" and declared:
            return DECLARED.format(text)
        if g == "I" and int_atoms:
            return INT_ATOMS.format(text)
        if g == "S" and has_item:
            return SEMANTIC.format(text)
    return None


@pytest.mark.parametrize("kind", list(KINDS))
@pytest.mark.parametrize("op_id", list(OPS))
def test_guard_matrix(zv, no_leaks, kind, op_id):
    call, guards, text = OPS[op_id]
    e, x = build(zv, kind)
    before = poly(zv, e)
    message = expected_message(kind, guards, text)
    try:
        run = lambda: call(zv, e, x)  # noqa: E731
        if message is None:
            try:
                run()
            except (RuntimeError, ValueError, OverflowError) as err:
                # The core may refuse on its own; no module check fired.
                assert not is_guard_message(str(err)), str(err)
            return
        with pytest.raises(RuntimeError) as info:
            run()
    except AttributeError as err:
        if "object has no attribute" in str(err):
            pytest.skip(f"{op_id}: not registered in this tree yet")
        raise
    assert str(info.value) == message
    assert poly(zv, e) == before  # refused before anything changed


def test_right_operand_is_checked_after_the_left(zv):
    need(zv, "_cons_between")
    x, y = fresh_vars(zv, 2)
    declared = zv._cons_between(body=x + y, lo=0, hi=1)
    for op in (operator.mul, operator.imul):
        with pytest.raises(RuntimeError) as info:
            op(x + 1, declared)
        assert str(info.value) == DECLARED.format("* by an expression")


def test_declared_and_int_atoms_reports_declared_first(zv):
    e, _ = build(zv, "declared_int")
    if not hasattr(e, "reduce"):
        pytest.skip("reduce is not registered in this tree yet")
    with pytest.raises(RuntimeError) as info:
        e.reduce()
    assert str(info.value) == DECLARED.format("reduce")


def test_abs_relu_items_and_negative_weights(zv, no_leaks):
    need(zv, "_cons_between", "_abs_term", "_relu_term", "expand_cons")
    x, y = fresh_vars(zv, 2)
    op = "expand_cons()"
    rng = zv._cons_between(body=x + y, lo=0, hi=1)
    eq = zv._cons_between(body=x + y, lo=1, hi=1)
    absitem = zv._abs_term(x - y, 1)
    reluitem = zv._relu_term(x - y, 2)
    cases = [
        (x + y, None),
        (rng, None),
        (-1 * eq, None),  # an equality item with a negative weight passes
        (-1 * rng, NEG_WEIGHT.format(op)),
        (absitem, ABS_RELU.format(op)),
        (reluitem, ABS_RELU.format(op)),
        (absitem + -1 * rng, ABS_RELU.format(op)),  # the first offending item decides
        (-1 * rng + absitem, NEG_WEIGHT.format(op)),
    ]
    for e, message in cases:
        if message is None:
            zv.expand_cons(e)
            continue
        for run in (lambda: zv.expand_cons(e), lambda: e.expand_cons()):
            with pytest.raises(RuntimeError) as info:
                run()
            assert str(info.value) == message
