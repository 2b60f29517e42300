"""What differs between the six builds for Var, Term, IntVar and Expr:
integer widths of arguments and results, checked coefficient arithmetic, the
bool operand, and the capacity of a term's variable list; and a small table
of solver and array calls that every build must answer alike."""
import types

import pytest

from conftest import SETTINGS, Core
from support import counted, flat_ints, fresh_name, fresh_vars

def coeff_bits(tag):
    return SETTINGS[tag][0]


def energy_bits(tag):
    return SETTINGS[tag][1]


def max_degree(tag):
    return SETTINGS[tag][2]


def fits(bits, value):
    return bits == 0 or -(2 ** (bits - 1)) <= value < 2 ** (bits - 1)


def lin(e):
    """{literal: coeff} plus the constant of a linear expression."""
    out = {(): e.constant}
    for i in range(e.term_count()):
        t = e.term(i)
        out[tuple(t.var(j).index for j in range(t.degree))] = t.coeff
    return out


# Integer operands of coefficient kind: accepted exactly when they fit the
# build's coefficient integer; never wrapped into another number.
COEFF_VALUES = [2**31 - 1, -(2**31), 2**31, 2**62, 2**63 - 1, -(2**63), 2**63, 2**100, -(2**127), 2**127]
COEFF_USES = {
    "x + k": lambda zv, x, k: x + k,
    "k - x": lambda zv, x, k: k - x,
    "x * k": lambda zv, x, k: x * k,
    "Term(k)": lambda zv, x, k: zv.Term(k),
    "Expr(k)": lambda zv, x, k: zv.Expr(k),
    "e += k": lambda zv, x, k: zv.Expr(x).__iadd__(k),
    "x == k": lambda zv, x, k: x == k,
}


@pytest.mark.parametrize("use", list(COEFF_USES))
def test_coefficient_arguments(any_build, use):
    tag, zv = any_build
    (x,) = fresh_vars(zv, 1)
    for k in COEFF_VALUES:
        if use == "x == k" and fits(coeff_bits(tag), k) and not fits(coeff_bits(tag), 2 * k * k):
            # The penalty (x - k)**2 may not fit: the core then refuses it
            # rather than wrapping.
            try:
                COEFF_USES[use](zv, x, k)
            except OverflowError:
                pass
        elif fits(coeff_bits(tag), k):
            r = COEFF_USES[use](zv, x, k)
            if use == "x * k" or use == "Term(k)":
                assert r.coeff == k
            elif use in ("x + k", "Expr(k)", "e += k"):
                assert r.constant == k
        else:
            with pytest.raises(TypeError):
                COEFF_USES[use](zv, x, k)


# Arguments of energy kind: the bounds of integer variables.
ENERGY_VALUES = [2**31 - 1, 2**31, 2**100, 2**127 - 1, -(2**127), 2**127, 2**200]


def test_energy_arguments_and_results(any_build):
    tag, zv = any_build
    for v in ENERGY_VALUES:
        name = fresh_name("iv")
        lo, hi = (v, 0) if v < 0 else (-1, v)
        if fits(energy_bits(tag), v):
            iv = zv._int_var(name, lo, hi)
            assert (iv.lo, iv.hi) == (lo, hi)
        else:
            with pytest.raises(TypeError):
                zv._int_var(name, lo, hi)


BOOL_USES = {
    "x + True": lambda zv, x: x + True,
    "x * True": lambda zv, x: x * True,
    "True - x": lambda zv, x: True - x,
    "Expr(x) + True": lambda zv, x: zv.Expr(x) + True,
    "Term(True)": lambda zv, x: zv.Term(True),
    "sum([x, True])": lambda zv, x: zv.sum([x, True]),
}


@pytest.mark.parametrize("use", list(BOOL_USES))
def test_bool_operand(any_build, use):
    """True is 1 in the 64- and 32-bit builds (second dispatch pass); the
    arbitrary-precision and 128-bit builds refuse it."""
    tag, zv = any_build
    (x,) = fresh_vars(zv, 1)
    takes_bool = coeff_bits(tag) in (64, 32)
    if not takes_bool:
        with pytest.raises(RuntimeError if use.startswith("sum") else TypeError):
            BOOL_USES[use](zv, x)
        return
    r = BOOL_USES[use](zv, x)
    if isinstance(r, zv.Term):
        assert r.coeff == 1
    else:
        assert lin(r)[()] in (1, 0)
        assert lin(r)[()] == (0 if use == "x * True" else 1)


OVERFLOWS = {
    "Term * int": lambda zv, x, big: (big * x) * 4,
    "int * Term": lambda zv, x, big: 4 * (big * x),
    "Term * Term": lambda zv, x, big: (big * x) * (4 * x),
    "-Term": lambda zv, x, big: -(zv.Term(-big * 2)),
    "Var - int": lambda zv, x, big: x - (-big * 2),
}


@pytest.mark.parametrize("use", list(OVERFLOWS))
def test_module_coefficient_arithmetic_never_wraps(any_build, use):
    tag, zv = any_build
    bits = coeff_bits(tag)
    x, y = fresh_vars(zv, 2)
    if bits == 0:
        big = 2**62
        r = OVERFLOWS[use](zv, x, big)
        return
    big = 2 ** (bits - 2)  # big * 4 and -(-2 * big) do not fit
    with pytest.raises(OverflowError):
        OVERFLOWS[use](zv, x, big)
    # One step below the limit still works exactly.
    assert ((big * x) * 1).coeff == big
    assert (-(zv.Term(-big))).coeff == big


def test_capacity_per_build(any_build):
    tag, zv = any_build
    cap = max_degree(tag)
    vs = fresh_vars(zv, 10)
    if cap == 0:
        t = vs[0] * vs[1]
        for v in vs[2:]:
            t = t * v
        assert t.degree == 10
        assert [t.var(i) for i in range(10)] == vs
        u = zv.Term(1) * t
        assert [u.var(i) for i in range(10)] == vs and u.degree == t.degree
        e = zv.Expr(t) + 0
        assert e.max_degree == 10
        (term,) = [e.term(i) for i in range(e.term_count())]
        assert sorted(term.var(i).index for i in range(term.degree)) == sorted(v.index for v in vs)
        return
    t = vs[0] * vs[1]
    for v in vs[2:cap]:
        t = t * v
    assert t.degree == cap
    with pytest.raises(RuntimeError) as info:
        t * vs[cap]
    assert str(info.value) == f"VarArray: degree exceeds MAXDEG capacity ({cap})"
    with pytest.raises(RuntimeError) as info:
        vs[cap] * t
    assert str(info.value) == f"VarArray: degree exceeds MAXDEG capacity ({cap})"
    with pytest.raises(RuntimeError) as info:
        (vs[0] * 1) * (vs[1] * vs[2]) if cap == 2 else (vs[0] * vs[1] * vs[2]) * (vs[3] * vs[4])
    assert str(info.value) == "VarArray::append: degree exceeds MAXDEG capacity"


def test_full_term_crosses_to_the_core_intact(any_build):
    """A term holding exactly the build's capacity reaches the core whole."""
    tag, zv = any_build
    cap = max_degree(tag) or 6
    vs = fresh_vars(zv, cap)
    t = vs[0] * vs[1]
    for v in vs[2:]:
        t = t * v
    in_place = zv.Expr(1)
    in_place *= t
    for e in (zv.Expr(t), zv.Expr(1) * t, in_place):
        assert e.max_degree == cap
        (term,) = [e.term(i) for i in range(e.term_count())]
        assert sorted(term.var(i).index for i in range(term.degree)) == sorted(v.index for v in vs)


def test_assignment_maps_per_build(any_build):
    """Expr.__call__ with a dict or pairs exists in the fixed-width builds;
    ~x = v gives x the value 1 - v, which must fit the energy integer."""
    tag, zv = any_build
    (x,) = fresh_vars(zv, 1)
    e = zv.Expr(2 * x)
    if coeff_bits(tag) == 0:
        for assignment in ({x: 1}, [(x, 1)]):
            with pytest.raises(TypeError):
                e(assignment)
        return
    assert e({x: 1}) == e([(~x, 0)]) == 2
    lowest = -(2 ** (coeff_bits(tag) - 1))
    if fits(energy_bits(tag), 2 * (1 - lowest)):
        assert e({~x: lowest}) == 2 * (1 - lowest)
    else:
        with pytest.raises(OverflowError, match="does not fit"):
            e({~x: lowest})


def test_integer_array_elements(any_build):
    """Integer-array elements are of coefficient kind: kept exactly when they
    fit, refused otherwise, never wrapped; element-wise sums that leave the
    width are refused by the core."""
    tag, zv = any_build
    for k in COEFF_VALUES:
        if fits(coeff_bits(tag), k):
            a = zv.array([k, 0])
            a[1] = k
            assert (a[0], a[1]) == (k, k)
            if fits(coeff_bits(tag), 2 * k):
                assert (a + a)[0] == 2 * k
            else:
                with pytest.raises(OverflowError):
                    a + a
        else:
            with pytest.raises(RuntimeError):
                zv.array([k])
            a = zv.array([0])
            with pytest.raises(TypeError):
                a[0] = k
            assert a[0] == 0


def test_einsum_products_meet_the_degree_cap(any_build):
    """A contraction of three variable arrays makes terms of degree three:
    kept where the build's cap allows them, refused where it does not."""
    tag, zv = any_build
    x, y, z = (zv.var(fresh_name("ein"), 2) for _ in range(3))
    if max_degree(tag) == 0 or max_degree(tag) >= 3:
        r = zv.einsum("i,i,i->", x, y, z)
        assert r.term_count(3) == 2 and r.max_degree == 3
    else:
        with pytest.raises(RuntimeError, match="MAXDEG"):
            zv.einsum("i,i,i->", x, y, z)


# Contractions whose partial sums or products leave the build's integers
# while the result need not: each row lists the same contraction with its
# data in several orders, all of which must give one answer, refused only
# when the answer itself does not fit (an integer result, or a term's
# coefficient, past the coefficient integer).  h is a quarter of the
# coefficient range (2**62 where it is unbounded); X is a variable array of
# two elements, E an expression array whose elements are all e + 1 (e one
# variable) and C one whose elements are all the constant 1.  `expected`
# gives the integer, or the polynomial of each output element (a rank-0
# result as a list of one) from h, X's words and e's word; `largest` the
# largest coefficient the result holds.
X, E, C = "X", "E", "C"
EINSUM_ORDER_CASES = [
    ("partial sum", "i->", lambda h: [([h, h, -h],), ([h, -h, h],), ([-h, h, h],)],
     lambda h, xw, ew: h, lambda h: h),
    ("zero factor", "i,i,i,i->", lambda h: [([h], [h], [h], [0]), ([0], [h], [h], [h])],
     lambda h, xw, ew: 0, lambda h: 0),
    ("cancelling products", "i,i,i->", lambda h: [([h, h], [h, -h], [h, h]), ([h, -h], [h, h], [h, h])],
     lambda h, xw, ew: 0, lambda h: 0),
    ("integer result too large", "i->", lambda h: [([h, h, h, -h],), ([-h, h, h, h],)],
     lambda h, xw, ew: 2 * h, lambda h: 2 * h),
    ("shared integer factor", "i,i,j->j", lambda h: [([h, h, -h], [1, 1, 1], X), ([h, -h, h], [1, 1, 1], X)],
     lambda h, xw, ew: [{(w,): h} for w in xw], lambda h: h),
    ("constants", "i,i->", lambda h: [([h, h, -h], E), ([-h, h, h], E)],
     lambda h, xw, ew: [{(ew,): h, (): h}], lambda h: h),
    # A mostly-zero integer operand is folded into the expression operand
    # before the expansion; the folded constants are summed the same way.
    ("constants, folded", "ij,j->i", lambda h: [(sparse_rows([h, h, -h]), E), (sparse_rows([-h, h, h]), E)],
     lambda h, xw, ew: [{(ew,): h, (): h}] + [{}] * 7, lambda h: h),
    ("zero factor, symbolic", "i,i,i,i,j->j", lambda h: [([h], [h], [h], [0], X), ([0], [h], [h], [h], X)],
     lambda h, xw, ew: [{}, {}], lambda h: 0),
    ("cancelling constants", "i,i,i,i->", lambda h: [([h, h], [h, -h], [h, h], C), ([h, -h], [h, h], [h, h], C)],
     lambda h, xw, ew: [{}], lambda h: 0),
    ("term too large", "i,i,j->j", lambda h: [([h, h, h, -h], [1, 1, 1, 1], X), ([-h, h, h, h], [1, 1, 1, 1], X)],
     lambda h, xw, ew: [{(w,): 2 * h} for w in xw], lambda h: 2 * h),
]


def sparse_rows(first):
    """An 8 x 8 integer matrix, zero but for the start of its first row."""
    return [first + [0] * (8 - len(first))] + [[0] * 8 for _ in range(7)]


def einsum_operand(zv, data, length, x, e):
    if data == X:
        return x
    if data in (E, C):
        return zv._make_expr_array([zv.Expr(e) + 1 if data == E else zv.Expr(1)] * length, [length])
    return zv.array(data)


@pytest.mark.parametrize("subscripts, orders, expected, largest", [row[1:] for row in EINSUM_ORDER_CASES],
                         ids=[row[0] for row in EINSUM_ORDER_CASES])
def test_einsum_refuses_only_results_that_do_not_fit(any_build, subscripts, orders, expected, largest):
    tag, zv = any_build
    bits = coeff_bits(tag)
    h = 2 ** (bits - 2) if bits else 2**62
    x = zv.var(fresh_name("eo"), 2)
    (e,) = fresh_vars(zv, 1)
    xw = [x[k].index for k in range(2)]
    for order in orders(h):
        length = max(len(d) for d in order if isinstance(d, list))
        operands = [einsum_operand(zv, d, length, x, e) for d in order]
        if not fits(bits, largest(h)):
            with pytest.raises(OverflowError):
                zv.einsum(subscripts, *operands)
            continue
        r = zv.einsum(subscripts, *operands)
        want = expected(h, xw, e.index)
        if isinstance(want, int):
            assert type(r) is int and r == want, order
        else:
            elements = [r] if isinstance(r, zv.Expr) else [r._get_element(k) for k in range(r.shape[0])]
            assert [lin_poly(el) for el in elements] == want, order


def lin_poly(e):
    """{literals: coeff} of an expression, like terms merged, zeros dropped."""
    out = {}
    if e.constant:
        out[()] = e.constant
    for i in range(e.term_count()):
        t = e.term(i)
        key = tuple(t.var(j).index for j in range(t.degree))
        out[key] = out.get(key, 0) + t.coeff
    return {k: v for k, v in out.items() if v}


def test_expression_array_values_are_coefficient_integers(any_build):
    """An expression array evaluated against a solution gives an integer
    array of coefficient integers: a value that does not fit is refused,
    never cut to its low bits; one element's value is an energy integer."""
    tag, zv = any_build
    x, y = fresh_vars(zv, 2)
    bits = coeff_bits(tag)
    big = 2 ** (bits - 2) if bits else 2**62
    a = zv.expr(1)
    a[0] = zv.Expr(x) * big + zv.Expr(y) * big
    s = zv.Sol(zv.Expr(x) + y)
    s.set(x, 1)
    s.set(y, 1)
    value = 2 * big
    if not fits(energy_bits(tag), value):
        with pytest.raises(OverflowError):
            s(a[0])
    else:
        assert s(a[0]) == value
    if fits(bits, value):
        assert s(a)[0] == value
    else:
        with pytest.raises(OverflowError):
            s(a)


# Terms kept apart (not merged) add up in order: C*x - D*x + 5, C the largest
# coefficient and D a quarter of the range, passes the energy type on the way
# (5 + C) where coefficients are as wide as energies (32 and 128 bits), while
# its value C - D + 5 fits.  Every evaluation decides on the value; 2C, which
# fits only the 128-bit energies of the 64-bit builds, is refused elsewhere.
def unmerged(zv, tag, x):
    bits = coeff_bits(tag)
    c, d = (2**100, 2**99) if bits == 0 else (2 ** (bits - 1) - 1, 2 ** (bits - 2))
    return zv.Expr(5) + c * x - d * x, c - d + 5, zv.Expr(c * x) + c * x, 2 * c


def element_of(zv, e):
    a = zv.expr(1)
    a[0] = e
    return a


EVALUATIONS = {
    "Sol(e)": lambda zv, s, e: s(e),
    "Sol.eval": lambda zv, s, e: s.eval(e),
    "e(Sol)": lambda zv, s, e: e(s),
    "e(dict)": lambda zv, s, e: e({v: s(v) for v in variables_of(e)}),
    "e(pairs)": lambda zv, s, e: e([(v, s(v)) for v in variables_of(e)]),
    "element reference": lambda zv, s, e: s(element_of(zv, e)[0]),
    "expression array": lambda zv, s, e: flat_ints(s(element_of(zv, e)))[0],
    "constraint value": lambda zv, s, e: zv._cons_between(e, 0, 0).violations(s)[0]["value"],
}


def variables_of(e):
    return list({e.term(i).var(0).index: e.term(i).var(0) for i in range(e.term_count())}.values())


@pytest.mark.parametrize("path", list(EVALUATIONS))
def test_evaluation_decides_on_the_value(any_build, path):
    tag, zv = any_build
    if coeff_bits(tag) == 0 and path in ("e(dict)", "e(pairs)"):
        pytest.skip("assignment maps are a fixed-width feature")
    (x,) = fresh_vars(zv, 1)
    e, value, wide, wide_value = unmerged(zv, tag, x)
    s = zv.Sol(zv.Expr(x))
    s.set(x, 1)
    assert EVALUATIONS[path](zv, s, e) == value
    if path == "expression array" and not fits(coeff_bits(tag), wide_value):
        return  # an integer-array element is a coefficient integer
    if fits(energy_bits(tag), wide_value):
        assert EVALUATIONS[path](zv, s, wide) == wide_value
    else:
        with pytest.raises(OverflowError):
            EVALUATIONS[path](zv, s, wide)


def test_evaluation_of_constraints_decides_on_the_value(any_build):
    """The model of the unmerged expression and the constraints on it read
    the same value: energy, violation count, satisfied or not."""
    tag, zv = any_build
    (x,) = fresh_vars(zv, 1)
    e, value, _, _ = unmerged(zv, tag, x)
    s = zv.Sol(e)
    s.set(x, 1)
    assert (s.comp_energy(), s(e), zv.Sol(element_of(zv, e)[0]).set(x, 1).comp_energy()) == (value, value, value)
    assert zv._cons_between(e, value, value).violation_count(s) == 0
    assert zv._cons_between(e, value, value).cons(s) == 0
    assert zv._cons_between(e, 0, value - 1).cons(s) == 1


def test_energy_bound_refusal_says_which_bound(any_build):
    """A model whose energy bound |constant| + sum of |coefficient| passes the
    energy type is refused although each of its energies fits (the searches
    need the bound); the message names that bound."""
    tag, zv = any_build
    bits = energy_bits(tag)
    top = 2**200 if bits == 0 else 2 ** (bits - 1) - 1
    k = zv._make_varint(fresh_name("k"), -top, -top + 15)  # bits of weight 1, 2, 4, 8
    if bits == 0:
        assert zv.Sol(k).comp_energy() == -top
        return
    with pytest.raises(OverflowError) as info:
        zv.Sol(k)
    assert str(info.value) == (
        "zolvo: the model's energy bound |constant| + sum of |coefficient| over its terms (integer variables at "
        f"their largest magnitude, constraints at their largest penalty) is {top + 15}, beyond this build's "
        f"energy type (largest {top}); the searches add energies term by term and need this bound to fit, even "
        "where the energy of every assignment fits")


# -k*x - k*y: optimum -2k at x = y = 1.  Per build, what a search gives:
# the exact optimum, or the refusal of a coefficient that does not fit
# (TypeError: no overload takes it) or of a model whose energies may not fit.
SEARCH_CASES = [
    (2**29, {}),
    (2**40, {"int32_narrow_deg2": TypeError}),
    (2**62, {"int32_narrow_deg2": TypeError}),
    (2**126, {"int32_narrow_deg2": TypeError, "int64_wide_any": TypeError,
              "int64_wide_deg2": TypeError, "int64_wide_deg4": TypeError,
              "int128_wide_any": OverflowError}),
]


@pytest.mark.parametrize("k, refusals", SEARCH_CASES, ids=[f"2**{k.bit_length() - 1}" for k, _ in SEARCH_CASES])
def test_search_energies_per_build(any_build, k, refusals):
    tag, zv = any_build
    x, y = fresh_vars(zv, 2)
    for solver in (zv.ExhaustiveSolver, zv.EasySolver):
        if tag in refusals:
            with pytest.raises(refusals[tag]):
                solver(-k * x - k * y).search(seed=1, threads=1)
            continue
        best = solver(-k * x - k * y).search(seed=1, threads=1)
        assert (best.energy, best[x], best[y]) == (-2 * k, 1, 1)


# Solver and array calls whose results cross from the core as the build's
# integers (solutions, energies, contractions, evaluations), with values that
# every build holds: each build must give the same answers.  The model is
# 2x + 3y - 7xy - 4 + 2a0 - 3a1, lowest -9 at x = y = a1 = 1, a0 = 0.
def small_model(zv):
    x, y = fresh_vars(zv, 2)
    a = zv.var(fresh_name("bd"), 2)
    w = zv.einsum("i,i->", zv.array([2, -3]), a)
    e = 2 * x + 3 * y - 7 * x * y - 4 + w
    values = zv.expr(2)
    values[0] = 2 * x - 1
    values[1] = x * y + 5
    return types.SimpleNamespace(x=x, y=y, a=a, w=w, e=e, values=values, best=zv.ExhaustiveSolver(e).search())


SMALL_CALLS = [
    ("ExhaustiveSolver", lambda zv, m: m.best.energy, -9),
    ("EasySolver", lambda zv, m: zv.EasySolver(m.e).search(seed=1, threads=1).energy, -9),
    ("energy conversions", lambda zv, m: (m.best.energy_int, m.best.energy_real, m.best.info["energy"]),
     (-9, -9.0, "-9")),
    ("listed energies", lambda zv, m: [s.energy for s in zv.ExhaustiveSolver(m.e).search(topk_sols=4).sols],
     [-9, -7, -7, -6]),
    ("literal values", lambda zv, m: (m.best[m.x], m.best[~m.x], m.best[m.y], flat_ints(m.best(m.a))),
     (1, 0, 1, [0, 1])),
    ("expression values", lambda zv, m: (m.best(m.e), m.best.eval(m.e), m.best(m.x * m.y), m.best(m.w)),
     (-9, -9, 1, -3)),
    ("expression array values", lambda zv, m: flat_ints(m.best(m.values)), [1, 6]),
    ("energy after a change", lambda zv, m: (lambda s: (s.comp_energy(), s.energy, s(m.e)))(zv.Sol(m.e).set(m.x, 1)),
     (-2, -2, -2)),
    ("einsum of integers", lambda zv, m: flat_ints(zv.einsum("ij,j->i", zv.array([[1, 2], [3, 4]]),
                                                             zv.array([5, -6]))), [-7, -9]),
    ("einsum over variables", lambda zv, m: poly_of(zv.einsum("i,i->", zv.array([2, -3]), m.a))
     == [((m.a[0].index,), 2), ((m.a[1].index,), -3)], True),
    ("element equalities", lambda zv, m: str(zv.sum([m.values[i] == 1 for i in range(2)]))
     == str(zv.sum([zv.Expr(m.values[i]) == 1 for i in range(2)])), True),
    ("comparisons without an answer", lambda zv, m: refused(
        lambda: m.x != 1, lambda: 2 * m.x != 1, lambda: m.e != 1, lambda: m.values[0] != 1,
        lambda: m.best(m.a) == zv.array([0, 1]), lambda: m.best(m.a) != [0, 1]), ["TypeError"] * 6),
]


def refused(*calls):
    """The exception each call raises (its class name), or its result."""
    out = []
    for call in calls:
        try:
            out.append(call())
        except Exception as e:  # the class is the answer
            out.append(type(e).__name__)
    return out


def poly_of(e):
    return sorted((tuple(e.term(i).var(j).index for j in range(e.term(i).degree)), e.term(i).coeff)
                  for i in range(e.term_count()))


@pytest.mark.parametrize("call, expected", [row[1:] for row in SMALL_CALLS], ids=[row[0] for row in SMALL_CALLS])
def test_small_solver_and_array_calls(any_build, call, expected):
    tag, zv = any_build
    m = small_model(zv)
    with counted(Core(tag)):
        assert call(zv, m) == expected


# A declared constraint counts towards the energy bound at its largest
# penalty: its weight times the square of the largest distance from a value
# of its body to what it allows.  The body b0 + b1 + b2 + shift takes the
# values shift .. shift + 3, and each constraint keeps that distance at 1 or
# 2 however far from 0 the shift lies; weight 5 keeps every energy at 21 or
# below, so every build whose coefficients hold the shift solves it.  Each
# form with its optimum.
LARGEST_PENALTY_SHIFTS = [19999, 2**62, 2**126]
LARGEST_PENALTY_CONSTRAINTS = {
    "range inside": (lambda zv, body, c: zv._cons_between(body, c + 1, c + 2), 0),
    "one-sided": (lambda zv, body, c: zv._cons_between(body, None, c + 1), 0),
    "allowed ends": (lambda zv, body, c: zv._cons_equal(body, [c, c + 3]), 0),
    "allowed around": (lambda zv, body, c: zv._cons_equal(body, [c - 1, c + 4]), 5),
}


@pytest.mark.parametrize("shift", LARGEST_PENALTY_SHIFTS, ids=lambda c: f"2**{c.bit_length() - 1}" if c > 2**20 else str(c))
@pytest.mark.parametrize("form", list(LARGEST_PENALTY_CONSTRAINTS))
def test_declared_constraint_counts_at_its_largest_penalty(any_build, shift, form):
    tag, zv = any_build
    b = fresh_vars(zv, 3)
    (x,) = fresh_vars(zv, 1)
    if not fits(coeff_bits(tag), shift + 4):
        with pytest.raises(TypeError):
            b[0] + b[1] + b[2] + shift
        return
    body = b[0] + b[1] + b[2] + shift
    make, optimum = LARGEST_PENALTY_CONSTRAINTS[form]
    e = 5 * make(zv, body, shift) + x
    assert zv.ExhaustiveSolver(e).search().energy == optimum
    assert zv.EasySolver(e).search(threads=1, seed=1).energy == optimum


# A body whose values pass the energy type counts at its largest penalty
# too: T - 1 + 2*x takes T + 1, one past the type's largest value T, and
# each constraint keeps the largest distance at 1, so weight 5 keeps every
# energy at 5 or below.  Each form with its energies at x = 0 and x = 1.
BODY_PAST_THE_TYPE = {
    "range at the top": (lambda zv, body, T: zv._cons_between(body, T - 1, T), [0, 5]),
    "allowed at both ends": (lambda zv, body, T: zv._cons_equal(body, [-T - 1, T]), [5, 5]),
}


@pytest.mark.parametrize("form", list(BODY_PAST_THE_TYPE))
def test_body_past_the_energy_type_counts_at_its_largest_penalty(any_build, form):
    tag, zv = any_build
    T = 2 ** (energy_bits(tag) - 1) - 1 if energy_bits(tag) else 2**200
    if not fits(coeff_bits(tag), T):
        pytest.skip("a constant of a sum takes this build's coefficients, narrower than its energies")
    x, z = fresh_vars(zv, 2)
    make, energies = BODY_PAST_THE_TYPE[form]
    e = 5 * make(zv, T - 1 + 2 * x, T) + z
    for value, energy in enumerate(energies):
        assert zv.Sol(zv.Model(e)).set({x: value, z: 0}).comp_energy() == energy
    assert zv.ExhaustiveSolver(e).search().energy == min(energies)
    assert zv.EasySolver(e).search(threads=1, seed=1).energy == min(energies)


def test_largest_penalty_past_the_energy_type_is_refused(any_build):
    """8 * (K*b0 + K*b1 <= 0) with K an eighth of the coefficient range: its
    largest penalty 8 * (2K)**2 passes the energy type of every fixed-width
    build (by 1 in the 64-bit builds), and the bound names that penalty."""
    tag, zv = any_build
    b0, b1 = fresh_vars(zv, 2)
    k = 2 ** (coeff_bits(tag) - 3) if coeff_bits(tag) else 2**200
    e = 8 * zv._cons_between(k * b0 + k * b1, None, 0)
    if energy_bits(tag) == 0:
        assert zv.ExhaustiveSolver(e).search().energy == 0
        return
    with pytest.raises(OverflowError, match=rf"is {8 * (2 * k) ** 2}, beyond this build's energy type"):
        zv.ExhaustiveSolver(e)
