"""Variable-array operators and constraint comparisons.

One table covers every operator form against every operand kind on arrays
of every class (including sub-views, negated and gathered arrays): a result
array must have the subject's shape, and each element must compute the same
function as the scalar operation on the two elements, over every
assignment of their variables."""
import itertools
import random

import pytest

from support import (MASK, NEG, assert_same_function, assignments, counted, elements, evaluate, fresh_array as fresh,
                     int_var_word, poly, positions, variables)

_names = itertools.count()
rng = random.Random(20261214)

SUBJECTS = {
    "1-D": lambda zv: fresh(zv, 4),
    "2-D": lambda zv: fresh(zv, 2, 3),
    "3-D": lambda zv: fresh(zv, 2, 1, 2),
    "4-D": lambda zv: fresh(zv, 1, 2, 1, 2),
    "N-D": lambda zv: fresh(zv, 1, 2, 1, 1, 2),
    "empty 2-D": lambda zv: fresh(zv, 2, 0),
    "1-D sub-view": lambda zv: fresh(zv, 3, 3)[1],
    "2-D sub-view": lambda zv: fresh(zv, 2, 2, 3)[1],
    "negated 1-D": lambda zv: ~fresh(zv, 3),
    "negated 2-D sub-view": lambda zv: ~fresh(zv, 2, 2, 2)[0],
    "gathered 1-D": lambda zv: fresh(zv, 3, 2)[:, 1],
    "gathered 3-D": lambda zv: fresh(zv, 2, 2, 3)[:, :, 1:3],
}


def same_class(zv, a):
    """A fresh array of a's class and shape."""
    b = fresh(zv, *a.shape)
    assert type(b) is type(a)
    return b


def int_array(zv, shape):
    """(_IntArr of the shape, its values): a solution's values of a fresh array."""
    y = fresh(zv, *shape)
    vals = [rng.randint(0, 1) for _ in positions(shape)]
    s = zv.Sol(zv.sum(y) + zv.var(f"pad{next(_names)}"))
    for v, b in zip(elements(y), vals):
        s.set(v, b)
    return s(y), vals


def operand(zv, kind, a):
    """(operand, its element for each flat position, integer-variable words)."""
    n = len(positions(a.shape))
    v, w = zv.var(f"o{next(_names)}"), zv.var(f"o{next(_names)}")
    if kind == "int":
        return -7, [-7] * n, ()
    if kind == "big int":
        k = 2**70 if zv.__name__.endswith("bigint_deg2") else 2**40 + 3
        return k, [k] * n, ()
    if kind == "Var":
        return v, [v] * n, ()
    if kind == "negated Var":
        return ~v, [~v] * n, ()
    if kind == "Term":
        return v * 3, [v * 3] * n, ()
    if kind == "Expr":
        e = v + 2 * w - 1
        return e, [e] * n, ()
    if kind == "IntVar":
        iv = zv._int_var(f"i{next(_names)}", 0, 3)
        return iv, [iv] * n, (int_var_word(zv, iv),)
    if kind == "same class":
        b = same_class(zv, a)
        return b, elements(b), ()
    if kind == "_IntArr":
        ia, vals = int_array(zv, a.shape)
        return ia, vals, ()
    if kind == "ExprArr":
        b = same_class(zv, a)
        e = b * 2
        return e, [e._get_element(k) for k in range(n)], ()
    if kind == "sequence":
        items = [v, w * 3, v + w, 4, -2, zv.Expr(5)]
        return items, items, ()
    raise AssertionError(kind)


KINDS = ["int", "big int", "Var", "negated Var", "Term", "Expr", "IntVar", "same class", "_IntArr", "ExprArr",
         "sequence"]

# (form, Python operation, the same on element values, operand kinds that
# give an array; every other kind raises TypeError).
FORMS = {
    "a + o": (lambda a, o: a + o, lambda s, o: s + o,
              {"int", "big int", "Var", "negated Var", "Term", "Expr", "IntVar", "same class", "_IntArr", "ExprArr"}),
    "a - o": (lambda a, o: a - o, lambda s, o: s - o,
              {"int", "big int", "Var", "negated Var", "Term", "Expr", "IntVar", "same class", "_IntArr", "ExprArr"}),
    "a * o": (lambda a, o: a * o, lambda s, o: s * o,
              {"int", "big int", "Var", "negated Var", "Term", "Expr", "IntVar", "same class", "_IntArr", "ExprArr"}),
    "o + a": (lambda a, o: a.__radd__(o), lambda s, o: o + s, {"int", "big int", "_IntArr"}),
    "o - a": (lambda a, o: a.__rsub__(o), lambda s, o: o - s, {"int", "big int", "_IntArr"}),
    "o * a": (lambda a, o: a.__rmul__(o), lambda s, o: o * s, {"int", "big int", "_IntArr"}),
}


def expected_kind(form, kind, a):
    one_axis = type(a).__name__ == "_VarArr1D"
    if kind == "sequence":
        return "list" if one_axis and form in ("a * o", "o * a") else TypeError
    if one_axis and form == "o * a" and kind in ("same class", "ExprArr"):
        # Arrays pass the sequence check: the sequence product reads their
        # items, and element references are not integers.
        return "list" if kind == "same class" else RuntimeError
    return "ExprArr" if kind in FORMS[form][2] else TypeError


@pytest.mark.parametrize("form", FORMS.keys())
@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("subject", SUBJECTS.values(), ids=SUBJECTS.keys())
def test_operator_table(zv, subject, kind, form):
    a = subject(zv)
    o, items, wide = operand(zv, kind, a)
    op, py, _ = FORMS[form]
    want = expected_kind(form, kind, a)
    if not isinstance(want, str):
        with pytest.raises(want):
            op(a, o)
        return
    before = [str(x) for x in elements(a)]
    r = op(a, o)
    lits = elements(a)
    if want == "list":
        assert isinstance(r, list) and len(r) == min(len(lits), len(items))
        entries = r
    else:
        assert type(r).__name__ == "ExprArr" and r.shape == a.shape
        entries = [r._get_element(k) for k in range(len(lits))]
    for entry, lit, item in zip(entries, lits, items):
        assert_same_function(zv, entry, py, [lit, item], wide)
    assert [str(x) for x in elements(a)] == before


def test_natural_reflected_forms(zv):
    x = fresh(zv, 2, 3)
    for r, py in ((3 + x, lambda s: 3 + s), (3 - x, lambda s: 3 - s), (3 * x, lambda s: 3 * s)):
        for k, lit in enumerate(elements(x)):
            assert_same_function(zv, r._get_element(k), py, [lit])


def test_sequence_products_keep_variable_order(zv):
    x = fresh(zv, 4)
    v = zv.var(f"s{next(_names)}")
    t = v * 5
    e = v + 1
    right = x * [v, t, e, 3]
    left = [v, t, e, 3] * x
    xs = elements(x)
    assert [type(r).__name__ for r in right] == ["Term", "Term", "Expr", "Term"]
    assert [right[0].var(i).index for i in range(2)] == [xs[0].index, v.index]
    assert [left[0].var(i).index for i in range(2)] == [v.index, xs[0].index]
    assert [right[1].var(i).index for i in range(2)] == [v.index, xs[1].index] and right[1].coeff == 5
    assert (right[3].coeff, right[3].degree) == (3, 1)
    assert len([1, 2, 3] * fresh(zv, 2)) == 2 and len(fresh(zv, 5) * [1, 2, 3]) == 3
    assert x * [] == [] and (x * [0])[0].coeff == 0


class StrictSequence:
    """A sequence of ones whose item `stop` must never be read."""

    def __init__(self, length, stop):
        self.length, self.stop = length, stop

    def __len__(self):
        return self.length

    def __getitem__(self, i):
        if i == self.stop:
            raise AssertionError(f"item {i} read")
        if i >= self.length:
            raise IndexError(i)
        return 1


@pytest.mark.parametrize("product", [lambda x, s: x * s, lambda x, s: s * x])
def test_sequence_products_read_no_item_past_the_array(zv, product):
    x = fresh(zv, 2)
    assert [str(t) for t in product(x, StrictSequence(3, 2))] == [str(v) for v in elements(x)]
    assert len(product(x, StrictSequence(1, 5))) == 1
    with pytest.raises(AssertionError, match="item 1 read"):
        product(x, StrictSequence(3, 1))


@pytest.mark.parametrize("cls, order", [
    ("_VarArr1D", ["Var", "Term", "Expr", "int"]), ("_VarArr2D", ["Var", "Term", "Expr", "int"]),
    ("_VarArr3D", ["Var", "Term", "Expr", "int"]), ("_VarArr4D", ["int", "Var", "Term", "Expr"]),
    ("_VarArrND", ["int", "Var", "Term", "Expr"]),
])
def test_scalar_product_overload_order(zv, cls, order):
    kinds = [line.split("arg: ", 1)[1].split(",")[0].rsplit(".", 1)[-1]
             for line in getattr(zv, cls).__mul__.__doc__.splitlines()]
    assert [k for k in kinds if k in order] == order


@pytest.mark.parametrize("operands, exc, message", [
    (lambda zv: (fresh(zv, 3), fresh(zv, 4)), RuntimeError, "VarArr1D + VarArr1D: length mismatch"),
    (lambda zv: (fresh(zv, 2, 3), fresh(zv, 3, 2)), RuntimeError, "VarArr2D + VarArr2D: shape mismatch"),
    (lambda zv: (fresh(zv, 2, 1, 3), fresh(zv, 2, 3, 1)), RuntimeError, "VarArr3D + VarArr3D: shape mismatch"),
    (lambda zv: (fresh(zv, 1, 1, 1, 1, 1), fresh(zv, 1, 1, 1, 1, 1, 1)), RuntimeError,
     "VarArrND + VarArrND: shape mismatch"),
    (lambda zv: (fresh(zv, 3), fresh(zv, 3, 1)), TypeError, None),
])
def test_same_class_operands_must_agree(zv, core, operands, exc, message):
    a, b = operands(zv)
    with counted(core):
        for op, sign in ((lambda: a + b, "+"), (lambda: a - b, "-"), (lambda: a * b, "*")):
            if message is None and sign == "*":
                continue  # a 1-D array times any sequence is the sequence product
            with pytest.raises(exc) as info:
                op()
            if message:
                assert str(info.value) == message.replace("+", sign)


def test_expression_array_views_are_refused(zv, core):
    x = fresh(zv, 2)
    e = fresh(zv, 3, 2) + 0
    with counted(core):
        for op in (lambda: x + e[1], lambda: x - e[1], lambda: x * e[1]):
            with pytest.raises(RuntimeError, match="^sub-view$"):
                op()


def test_base_build_integer_operands(zv):
    x = fresh(zv, 2)
    with pytest.raises(TypeError):
        x * 2.0
    if zv.__name__.endswith("bigint_deg2"):
        with pytest.raises(TypeError):
            x * True


def test_operators_on_sub_views_release_their_temporaries(zv, core):
    x = fresh(zv, 3, 4)
    y = fresh(zv, 2, 2, 4)
    v = zv.var(f"t{next(_names)}")
    ia, _ = int_array(zv, (4,))
    with counted(core):
        results = [x[1] + 1, x[1] - v, x[1] * (v * 2), 4 - x[1], x[1] + y[0][1], y[1] * y[0], y[0] >= 1,
                   y[0] <= [[1, 0, 1, 1], [0, 1, 1, 0]], x[2] * ia, x[2].__rsub__(ia), x[1] + (v + 1), y[1] + 0]
        assert all(type(r).__name__ == "ExprArr" for r in results)
        del results


# -------------------------------------------------------------- comparisons

def literal_value(word, a):
    bit = a[word & MASK]
    return 1 - bit if word & NEG else bit


COMPARED = {
    "1-D": lambda zv: fresh(zv, 4),
    "2-D": lambda zv: fresh(zv, 2, 2),
    "3-D": lambda zv: fresh(zv, 2, 1, 2),
    "4-D": lambda zv: fresh(zv, 1, 2, 1, 2),
    "N-D": lambda zv: fresh(zv, 1, 2, 1, 1, 2),
    "negated 2-D": lambda zv: ~fresh(zv, 2, 2),
    "gathered 1-D": lambda zv: fresh(zv, 4, 2)[:, 0],
}

def nested(values, shape):
    if len(shape) == 1:
        return list(values)
    step = len(values) // shape[0] if shape[0] else 0
    return [nested(values[i * step:(i + 1) * step], shape[1:]) for i in range(shape[0])]


def bound_of(zv, kind, a):
    n = len(positions(a.shape))
    vals = [rng.choice([0, 1]) for _ in range(n)]
    if kind == "int":
        k = rng.choice([-1, 0, 1, 2])
        return k, [k] * n
    if kind == "list":
        return nested(vals, a.shape), vals
    ia, ivals = int_array(zv, a.shape)
    return ia, ivals


RELATIONS = {
    "==": (lambda a, b: a == b, lambda v, k: v == k),
    ">=": (lambda a, b: a >= b, lambda v, k: v >= k),
    "<=": (lambda a, b: a <= b, lambda v, k: v <= k),
}


@pytest.mark.parametrize("kind", ["int", "list", "_IntArr"])
@pytest.mark.parametrize("rel", RELATIONS.keys())
@pytest.mark.parametrize("subject", COMPARED.values(), ids=COMPARED.keys())
def test_penalties_vanish_exactly_on_the_feasible_set(zv, subject, rel, kind):
    a = subject(zv)
    bound, ks = bound_of(zv, kind, a)
    op, feasible = RELATIONS[rel]
    r = op(a, bound)
    assert type(r).__name__ == "ExprArr" and r.shape == a.shape
    for k, lit in enumerate(elements(a)):
        pp = poly(zv, r._get_element(k))
        own = [lit.index & MASK]
        slack = sorted(set(variables(pp)) - set(own))
        for asg in assignments(own):
            best = min(evaluate(pp, {**asg, **s}) for s in assignments(slack))
            assert (best == 0) == feasible(literal_value(lit.index, asg), ks[k]), (k, asg, best)
    if rel == "==":
        assert not hasattr(r, "_chain_body")
    else:
        assert r._chain_body is a
        assert getattr(r, "_chain_lo" if rel == ">=" else "_chain_hi") is bound
        assert not hasattr(r, "_pending")


def test_reflected_comparisons(zv):
    x = fresh(zv, 4)
    lo = 3 <= x
    assert lo._chain_lo == 3 and lo._chain_body is x
    bound = [1, 0, 1, 1]
    hi = bound >= x
    assert hi._chain_hi is bound
    assert str(3 == x) == str(x == 3)


class MyList(list):
    pass


def test_comparison_dispatch_and_refusals(zv, core):
    x = fresh(zv, 4)
    row = fresh(zv, 3, 4)[0]
    z = fresh(zv, 2, 2, 2, 2)[1]  # a three-axis sub-view
    with counted(core):
        comparison_refusals(zv, x, row, z)


def comparison_refusals(zv, x, row, z):
    assert (x == MyList([1, 0, 1, 0])).shape == (4,)
    for bad in (None, (1, 2, 3, 4), 1.5, "a"):
        with pytest.raises(TypeError):
            x == bad
    for bad in ("a", None, 1.5, (1, 2), x):
        with pytest.raises(TypeError, match="^VarArr1D >= bound must be int, list, or integer array$"):
            x >= bad
    with pytest.raises(TypeError, match="^VarArr1D <= bound must be int, list, or integer array$"):
        x <= None
    for op, what in ((lambda: row == 1, "int"), (lambda: row == [1, 1, 1, 1], "list")):
        with pytest.raises(RuntimeError, match=f"^VarArr1D == {what}: sub-view not supported$"):
            op()
    assert (row >= 1).shape == (4,) and (row <= 1).shape == (4,)
    with pytest.raises(RuntimeError, match="^VarArr3D == int: sub-view not supported$"):
        z == 1
    assert (z >= 1).shape == (2, 2, 2) and (z <= [[[1] * 2] * 2] * 2).shape == (2, 2, 2)
    with pytest.raises(TypeError, match="^VarArr3D >= bound must be int, list, or integer array$"):
        z >= None
    if zv.__name__.endswith("bigint_deg2"):
        with pytest.raises(TypeError):
            x == True  # noqa: E712
        # A bool the build does not take as an integer is an operand of
        # the wrong kind, as in x == True.
        with pytest.raises(TypeError, match="^VarArr1D >= bound must be int, list, or integer array$"):
            x >= True


NOT_EQUAL = {
    "1-D": lambda zv: fresh(zv, 2),
    "2-D": lambda zv: fresh(zv, 2, 1),
    "3-D": lambda zv: fresh(zv, 2, 1, 1),
    "4-D": lambda zv: fresh(zv, 1, 2, 1, 1),
    "N-D": lambda zv: fresh(zv, 1, 1, 2, 1, 1),
    "1-D sub-view": lambda zv: fresh(zv, 2, 2)[0],
    "ExprArr": lambda zv: fresh(zv, 2) + 1,
}


@pytest.mark.parametrize("operand", ["int", "list", "_IntArr", "None", "itself"])
@pytest.mark.parametrize("subject", NOT_EQUAL.values(), ids=NOT_EQUAL.keys())
def test_not_equal_is_refused_rather_than_answered_with_a_bool(zv, subject, operand):
    """There is no not-equal constraint; Python's fallback would negate the
    truth of the == array and hand back a bool, the constraint lost."""
    a = subject(zv)
    other = {"int": 1, "list": [1, 0], "_IntArr": zv.array([1, 0]), "None": None, "itself": a}[operand]
    word = type(a).__name__.lstrip("_")
    message = rf"^{word} != \.\.\.: not supported \(there is no not-equal constraint\); use ==, <= or >=$"
    with pytest.raises(TypeError, match=message):
        a != other
    with pytest.raises(TypeError, match=message):
        other != a


def test_orderings_without_a_constraint_are_refused(zv):
    for a in (fresh(zv, 2), fresh(zv, 2, 1, 1), fresh(zv, 1, 1, 1, 1, 2), fresh(zv, 2) + 1):
        for op in (lambda: a < 1, lambda: a > 1, lambda: 1 < a, lambda: 1 > a):
            with pytest.raises(TypeError):
                op()


def test_empty_array_comparisons_carry_their_labels(zv):
    e = fresh(zv, 0) >= 1
    assert e.shape == (0,) and e._chain_lo == 1
