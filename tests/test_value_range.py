"""Equal terms kept apart do not decide whether a body is accepted: a
declared constraint, an allowed-value set and their texts take the body's
value range from its merged terms, and a missing bound is the body's term
sum on that side (neg_sum for a missing lower bound), refused only when
that sum itself does not fit."""
import pytest

from conftest import SETTINGS
from support import fresh_int, fresh_vars


def _largest(tag):
    bits = SETTINGS[tag][0]
    return 2**(bits - 1) - 1 if bits else 2**200


# (builder, expected cons() text) for the body C*x + C*x - C*x.
DECLARED = {
    "upper only": (lambda zv, b: zv._cons_between(b, None, 5), "({b} <= 5)"),
    "both bounds": (lambda zv, b: zv._cons_between(b, 0, 5), "(0 <= {b} <= 5)"),
    "lower only": (lambda zv, b: zv._cons_between(b, 1, None), "({b} >= 1)"),
    "allowed set": (lambda zv, b: zv._cons_equal(b, [0, 1]), "({b} == {{0, 1}})"),
}


@pytest.mark.parametrize("kind", list(DECLARED))
def test_declared_on_terms_kept_apart(any_build, kind):
    tag, zv = any_build
    (x,) = fresh_vars(zv, 1)
    c = _largest(tag)
    body = c * x + c * x - c * x
    make, text = DECLARED[kind]
    coeff_bits, energy_bits, _ = SETTINGS[tag]
    if kind == "lower only" and coeff_bits and coeff_bits == energy_bits:
        # The missing upper bound is the positive term sum 2C, past the type.
        with pytest.raises(OverflowError, match="integer overflow in a value range"):
            make(zv, body)
        return
    assert make(zv, body).cons() == text.format(b=body)


def test_missing_bound_is_the_term_sum(any_build):
    tag, zv = any_build
    (x,) = fresh_vars(zv, 1)
    c = _largest(tag)
    body = c * x + c * x - c * x
    assert body.neg_sum == -c
    lower = zv._cons_between(body, None, 5).violations(zv.Sol(zv.Model(x + 0)).set({x: 0}))[0]["lower"]
    assert lower == -c


def test_integer_variable_terms_kept_apart(any_build):
    tag, zv = any_build
    if SETTINGS[tag][0] != 64:
        pytest.skip("a 64-bit coefficient times a bound of 2**63 fits only the 128-bit energy")
    n = fresh_int(zv, 0, 2**63)
    c = 2**63 - 1
    body = c * n + c * n + c * n - c * n - c * n
    assert zv._cons_between(body, None, 5).cons() == f"({body} <= 5)"
    assert zv._cons_between(body, 0, 5).cons() == f"(0 <= {body} <= 5)"


def test_texts_of_unmerged_bodies_keep_their_sums(zv, no_leaks):
    x, y = fresh_vars(zv, 2)
    body = x + y - y
    assert (body <= 1).cons() == f"({body} <= 1)"
    assert zv._cons_between(body, None, 1).cons() == f"({body} <= 1)"
    assert (body.neg_sum, body.pos_sum) == (-1, 2)
