"""Helpers shared by the test modules: reading an expression's terms as a
polynomial over literal words, evaluating it, and enumerating assignments."""
import itertools

import pytest

from test_expr_inspect import assert_same_function

NEG = 0x80000000
MASK = 0x7FFFFFFF


def poly(e):
    """(constant, [(coefficient, [variable words])]) read through e's terms."""
    terms = []
    for i in range(e.term_count()):
        t = e.term(i)
        terms.append((t.coeff, [t.var(j).index for j in range(t.degree)]))
    return e.constant, terms


def value(p, a):
    total, terms = p
    for c, words in terms:
        for w in words:
            v = a[w & MASK]
            c *= (1 - v) if w & NEG else v
        total += c
    return total


def variables(p):
    return {w & MASK for _, words in p[1] for w in words}


def assignments(indices, values=(0, 1)):
    indices = sorted(indices)
    for vals in itertools.product(values, repeat=len(indices)):
        yield dict(zip(indices, vals))


@pytest.fixture
def xyz(zv):
    return zv.var("x"), zv.var("y"), zv.var("z")


def operator_forms(s):
    """The binary operator forms of a subject named s with an operand o:
    "s + o", "o + s", ... "s == o", each (operation, the same on Python
    integers); a comparison's value is its penalty."""
    return {
        f"{s} + o": (lambda v, o: v + o, lambda a, b: a + b),
        f"o + {s}": (lambda v, o: o + v, lambda a, b: b + a),
        f"{s} - o": (lambda v, o: v - o, lambda a, b: a - b),
        f"o - {s}": (lambda v, o: o - v, lambda a, b: b - a),
        f"{s} * o": (lambda v, o: v * o, lambda a, b: a * b),
        f"o * {s}": (lambda v, o: o * v, lambda a, b: b * a),
        f"{s} == o": (lambda v, o: v == o, lambda a, b: (a - b) ** 2),
    }


def check_operator_row(zv, subject, operand, form, result, wide=()):
    """One row of an operator table.  form is (operation, the same on Python
    integers); result is the class name of the result, or the exception the
    operation raises.  A result must compute the same function as the Python
    form over every assignment (`wide`: the integer variables' words)."""
    op, py = form
    if not isinstance(result, str):
        with pytest.raises(result):
            op(subject, operand)
        return
    r = op(subject, operand)
    assert type(r).__name__ == result
    assert_same_function(zv, r, py, [subject, operand], wide)
