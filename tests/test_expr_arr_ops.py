"""ExprArr arithmetic, element by element against the scalar operators:
every operator form with every operand kind on arrays of one to three axes,
refusals of views, aliasing, division and refused in-place operations."""
import math
import operator

import pytest

from support import (arithmetic_forms, assert_elements, counted, expr_items, fresh, fresh_int, fresh_name, fresh_vars, item_at,
                     poly, sample_array)

SHAPES = [(3,), (2, 3), (2, 1, 2)]


def var_array(zv, shape):
    return zv.var(fresh_name("w"), *shape)


# Operand kinds: (operand, its scalar counterpart at each flat position).
def expr_arr_operand(zv, shape):
    b = sample_array(zv, shape, "b")
    return b, expr_items(b)


def scalar_operand(make):
    def operand(zv, shape):
        o = make(zv)
        return o, [o] * math.prod(shape)

    return operand


def ref_operand(zv, shape):
    r = sample_array(zv, (2,), "r")[1]
    return r, [zv.Expr(r)] * math.prod(shape)


def var_array_operand(zv, shape):
    v = var_array(zv, shape)
    return v, [item_at(v, k) for k in range(math.prod(shape))]


def var_sub_view_operand(zv, shape):
    """A variable-array sub-view (no core handle of its own) of the shape."""
    v = var_array(zv, (2,) + shape)[1]
    return v, [item_at(v, k) for k in range(math.prod(shape))]


def int_array_operand(zv, shape):
    values = [(-1) ** k * (k + 2) for k in range(math.prod(shape))]
    nested = values
    for extent in reversed(shape[1:]):
        nested = [nested[i:i + extent] for i in range(0, len(nested), extent)]
    n = zv.array(nested)
    assert n.shape == shape
    return n, values


def int_view_operand(zv, shape):
    size = math.prod(shape)
    values = list(range(-3, -3 + 2 * size))
    n = zv.array([values[:size], values[size:]], (2,) + shape)[1]
    return n, values[size:]


OPERANDS = {
    "ExprArr": expr_arr_operand,
    "int": scalar_operand(lambda zv: -7),
    "Var": scalar_operand(fresh),
    "Term": scalar_operand(lambda zv: fresh(zv) * -3),
    "Expr": scalar_operand(lambda zv: zv.Expr(fresh(zv)) * 2 + 5),
    "_ExprRef": ref_operand,
    "IntVar": scalar_operand(lambda zv: fresh_int(zv, -2, 5)),
    "var array": var_array_operand,
    "var sub-view": var_sub_view_operand,
    "_IntArr": int_array_operand,
    "_IntArr view": int_view_operand,
}

FORMS = arithmetic_forms("a")

SCALAR_KINDS = ["int", "Var", "Term", "Expr", "_ExprRef", "IntVar"]
ARRAY_KINDS = ["ExprArr", "var array", "var sub-view", "_IntArr", "_IntArr view"]
REFLECTED = ("o + a", "o - a", "o * a")

# Which (form, operand kind) pairs exist; every other pair is a TypeError.
# A reflected form with an array operand is that array's own operator.
SUPPORTED = {
    *{(f, k) for f in ("a + o", "a - o", "a * o") for k in SCALAR_KINDS + ARRAY_KINDS},
    *{(f, k) for f in REFLECTED for k in ("int", "ExprArr")},
    *{(f, k) for f in ("a += o", "a -= o", "a *= o") for k in SCALAR_KINDS + ["ExprArr"]},
}
CASES = [(f, k) for f in FORMS for k in OPERANDS if k in SCALAR_KINDS + ["ExprArr"] or f not in REFLECTED]


def in_place_var_arrays(form, shape):
    # += and -= take one- and two-axis variable arrays with a core handle.
    return form in ("a += o", "a -= o") and len(shape) <= 2


@pytest.mark.parametrize("shape", SHAPES, ids=str)
@pytest.mark.parametrize("form, kind", CASES)
def test_operator_table(zv, core, form, kind, shape):
    a = sample_array(zv, shape)
    before = expr_items(a)
    o, per_element = OPERANDS[kind](zv, shape)
    op = FORMS[form]
    supported = (form, kind) in SUPPORTED or (kind == "var array" and in_place_var_arrays(form, shape))
    with counted(core):
        if not supported:
            refusal = RuntimeError if kind == "var sub-view" and in_place_var_arrays(form, shape) else TypeError
            with pytest.raises(refusal):
                op(a, o)
            assert_elements(zv, a, before)
            return
        r = op(a, o)
        assert type(r) is zv.ExprArr and r.shape == shape
        if form.startswith("a ") and "=" in form:
            assert r is a
        else:
            assert_elements(zv, a, before)  # operands unchanged
        assert_elements(zv, r, [op(zv.Expr(e), x) for e, x in zip(before, per_element)])
        del r


@pytest.mark.parametrize("shape", SHAPES, ids=str)
def test_unary_and_division(zv, shape):
    a = sample_array(zv, shape) * 6
    before = expr_items(a)
    assert_elements(zv, -a, [-e for e in before])
    p = +a
    assert p is not a
    assert_elements(zv, p, before)
    p += 1  # a copy: a is unchanged
    assert_elements(zv, a, before)
    assert_elements(zv, a / 3, [e / 3 for e in before])
    assert_elements(zv, 2 - a, [2 - e for e in before])
    same = a
    a /= -2
    assert a is same
    assert_elements(zv, a, [e / -2 for e in before])


@pytest.mark.parametrize("divisor, error", [(0, "division of an expression by zero"), (4, "not divisible")])
def test_division_errors_leave_the_array(zv, divisor, error):
    a = sample_array(zv, (2, 2)) * 2
    before = expr_items(a)
    with pytest.raises(ValueError, match=error):
        a / divisor
    with pytest.raises(ValueError, match=error):
        a /= divisor
    assert_elements(zv, a, before)


def test_division_is_judged_on_merged_terms(zv):
    # 3x + x is 4x: divisible by 2 and 4, though neither term is alone.
    x, y = fresh_vars(zv, 2)
    scattered = zv.Expr(x) * 3 + 0 + x + y * 2 + y * 6
    for k in (2, 4, -4):
        expected = poly(zv, zv.Expr(x) * (4 // k) + y * (8 // k))
        assert poly(zv, scattered / k) == expected
        a = zv._make_expr_array([scattered, scattered + 4], [2])
        assert [poly(zv, e) for e in expr_items(a / k)] == [expected, {**expected, (): 4 // k}]
        a /= k
        assert [poly(zv, e) for e in expr_items(a)] == [expected, {**expected, (): 4 // k}]
    for k in (3, 8):
        with pytest.raises(ValueError, match="not divisible by"):
            scattered / k
        with pytest.raises(ValueError, match="not divisible by"):
            zv._make_expr_array([scattered], [1]) / k


# (the operation on a one-axis array a, its expr_items from a's expr_items before)
ALIASING = {
    "a += a": (lambda a: a.__iadd__(a), lambda b: [e + e for e in b]),
    "a -= a": (lambda a: a.__isub__(a), lambda b: [e - e for e in b]),
    "a *= a": (lambda a: a.__imul__(a), lambda b: [e * e for e in b]),
    "a += a[0]": (lambda a: a.__iadd__(a[0]), lambda b: [e + b[0] for e in b]),
    "a -= a[1]": (lambda a: a.__isub__(a[1]), lambda b: [e - b[1] for e in b]),
    "a *= a[2]": (lambda a: a.__imul__(a[2]), lambda b: [e * b[2] for e in b]),
    "a[0] += a[0]": (lambda a: a.__setitem__(0, a[0].__iadd__(a[0])), lambda b: [b[0] + b[0]] + b[1:]),
    "a[1] -= a[1]": (lambda a: a.__setitem__(1, a[1].__isub__(a[1])), lambda b: b[:1] + [b[1] - b[1]] + b[2:]),
}


@pytest.mark.usefixtures("no_leaks")
@pytest.mark.parametrize("case", ALIASING)
def test_aliasing_operands_act_as_copies(zv, case):
    """The right operand naming the left one (itself, one of its expr_items)
    gives what the same operation gives on a copy."""
    run, expected = ALIASING[case]
    a = sample_array(zv, (3,))
    before = expr_items(a)
    run(a)
    assert_elements(zv, a, expected(before))


def test_aliasing_two_axes(zv, no_leaks):
    a = sample_array(zv, (2, 3))
    before = expr_items(a)
    row = a[1]
    a += a
    doubled = [e + e for e in before]
    assert_elements(zv, a, doubled)
    assert_elements(zv, row, doubled[3:])
    a *= a
    assert_elements(zv, a, [e * e for e in doubled])


# (name, operation on the view v of a row, an owning row w, a Var x, an Expr e)
VIEW_REFUSALS = [
    ("v + 1", lambda v, w, x, e: v + 1, "ExprArr + int: sub-view not supported"),
    ("1 + v", lambda v, w, x, e: 1 + v, "int + ExprArr: sub-view not supported"),
    ("v - 1", lambda v, w, x, e: v - 1, "ExprArr - int: sub-view not supported"),
    ("1 - v", lambda v, w, x, e: 1 - v, "sub-view"),
    ("v * 2", lambda v, w, x, e: v * 2, "ExprArr * int: sub-view not supported"),
    ("2 * v", lambda v, w, x, e: 2 * v, "int * ExprArr: sub-view not supported"),
    ("v / 1", lambda v, w, x, e: v / 1, "ExprArr / int: sub-view not supported"),
    ("v * x", lambda v, w, x, e: v * x, "sub-view"),
    ("v - e", lambda v, w, x, e: v - e, "sub-view"),
    ("v + w", lambda v, w, x, e: v + w, "ExprArr + ExprArr: sub-view not supported"),
    ("w - v", lambda v, w, x, e: w - v, "ExprArr - ExprArr: sub-view not supported"),
    ("v * w", lambda v, w, x, e: v * w, "ExprArr * ExprArr: sub-view not supported"),
    ("-v", lambda v, w, x, e: -v, "ExprArr.__neg__: sub-view not supported"),
    ("+v", lambda v, w, x, e: +v, "ExprArr.__pos__: sub-view not supported"),
    ("v += 1", lambda v, w, x, e: v.__iadd__(1), "ExprArr.__iadd__: sub-view not supported"),
    ("v -= x", lambda v, w, x, e: v.__isub__(x), "ExprArr.__isub__: sub-view not supported"),
    ("v *= e", lambda v, w, x, e: v.__imul__(e), "ExprArr.__imul__: sub-view not supported"),
    ("v /= 1", lambda v, w, x, e: v.__itruediv__(1), "ExprArr /= int: sub-view not supported"),
    ("v += w", lambda v, w, x, e: v.__iadd__(w), "ExprArr += ExprArr: sub-view not supported"),
    ("w -= v", lambda v, w, x, e: w.__isub__(v), "ExprArr -= ExprArr: sub-view not supported"),
    ("v *= w", lambda v, w, x, e: v.__imul__(w), "ExprArr *= ExprArr: sub-view not supported"),
]


@pytest.mark.usefixtures("no_leaks")
@pytest.mark.parametrize("name, op, message", VIEW_REFUSALS, ids=[r[0] for r in VIEW_REFUSALS])
def test_views_are_refused(zv, name, op, message):
    a = sample_array(zv, (2, 3))
    w = sample_array(zv, (3,), "w")
    before, w_before = expr_items(a), expr_items(w)
    with pytest.raises(RuntimeError) as info:
        op(a[1], w, fresh(zv), zv.Expr(fresh(zv)))
    assert str(info.value) == message
    assert_elements(zv, a, before)
    assert_elements(zv, w, w_before)


SHAPE_MISMATCHES = [
    ("a + b", operator.add, "ExprArr + ExprArr: shape mismatch"),
    ("a - b", operator.sub, "ExprArr - ExprArr: shape mismatch"),
    ("a * b", operator.mul, "ExprArr * ExprArr: shape mismatch"),
    ("a += b", operator.iadd, "ExprArr += ExprArr: shape mismatch"),
    ("a -= b", operator.isub, "ExprArr -= ExprArr: shape mismatch"),
    ("a *= b", operator.imul, "ExprArr *= ExprArr: shape mismatch"),
]


@pytest.mark.usefixtures("no_leaks")
@pytest.mark.parametrize("name, op, message", SHAPE_MISMATCHES, ids=[r[0] for r in SHAPE_MISMATCHES])
@pytest.mark.parametrize("other", [(3, 2), (6,), (2, 3, 1)], ids=str)
def test_shape_mismatch_is_refused_first(zv, name, op, message, other):
    a = sample_array(zv, (2, 3))
    before = expr_items(a)
    with pytest.raises(RuntimeError, match=message.replace("*", r"\*").replace("+", r"\+")):
        op(a, sample_array(zv, other, "b"))
    assert_elements(zv, a, before)
    # The shape check comes before the owner rule: a view of another shape.
    with pytest.raises(RuntimeError, match="shape mismatch"):
        op(a, a[0])


@pytest.mark.parametrize("op", [operator.iadd, operator.isub, operator.add], ids=["+=", "-=", "+"])
@pytest.mark.parametrize("other", [(3, 2), (6,), (2,)], ids=str)
def test_variable_array_of_another_shape(zv, core, op, other):
    """The core refuses, before it writes anything."""
    a = sample_array(zv, (2, 3))
    before = expr_items(a)
    v = var_array(zv, other)
    with counted(core):
        with pytest.raises((RuntimeError, ValueError), match="shape"):
            op(a, v)
        assert_elements(zv, a, before)


def test_in_place_variable_array_refusals(zv):
    a = sample_array(zv, (3,))
    before = expr_items(a)
    v1 = var_array(zv, (2, 3))[0]  # a one-axis sub-view
    v2 = var_array(zv, (2, 2, 3))[1]  # a two-axis sub-view
    cases = [
        (lambda: a.__iadd__(v1), "ExprArr.__iadd__: var sub-view not supported"),
        (lambda: a.__isub__(v1), "ExprArr.__isub__: sub-view not supported"),
        (lambda: a.__iadd__(v2), "ExprArr.__iadd__: sub-view not supported"),
        (lambda: a.__isub__(v2), "ExprArr.__isub__: sub-view not supported"),
    ]
    for call, message in cases:
        with pytest.raises(RuntimeError) as info:
            call()
        assert str(info.value) == message
    assert_elements(zv, a, before)
    # The binary forms take the same sub-views.
    assert_elements(zv, a + v1, [e + x for e, x in zip(before, [item_at(v1, k) for k in range(3)])])


@pytest.mark.parametrize("expr", ["a // 2", "2 / a", "a ** 2", "a / x", "a /= x", "a + 1.5", "a + [1, 2]"])
def test_operators_without_an_overload(zv, expr):
    a, x = sample_array(zv, (2,)), fresh(zv)
    with pytest.raises(TypeError):
        exec(expr, {"a": a, "x": x})


def test_in_place_results_are_seen_through_views_and_references(zv, no_leaks):
    a = sample_array(zv, (2, 3))
    row, ref = a[1], a[0][2]
    x = fresh(zv)
    for step in (lambda: a.__iadd__(x), lambda: a.__imul__(3), lambda: a.__isub__(a)):
        same = a
        assert step() is same
        assert_elements(zv, row, expr_items(a)[3:])
        assert str(ref) == str(a._get_element(2))


def test_results_keep_the_left_shape_and_live_alone(zv, no_leaks):
    a = sample_array(zv, (2, 0))
    for r in (a + 1, -a, +a, a * fresh(zv), 3 - a):
        assert r.shape == (2, 0) and r.total == 0
    b = sample_array(zv, (2, 2))
    doubled = [e * 2 for e in expr_items(b)]
    c = b * 2
    del b  # the result owns its expr_items
    assert_elements(zv, c, doubled)
