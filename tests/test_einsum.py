"""einsum over variable, integer and expression arrays, checked against a
plain Python contraction of the operands' values under every assignment."""
import itertools
import random

import pytest

from support import contract, evaluate, flat_ints, fresh_vars, output_letters, poly, variables, var_words

# (subscripts, operand specs): an operand is ("v", shape) for a variable
# array, ("i", shape) for an integer array, ("e", shape) for an expression
# array of small linear expressions.  Three symbolic factors of one term
# would pass the two-variable cap of the deg2 builds, so every row keeps
# products at degree two.
CONTRACTIONS = [
    ("ij,jk->ik", [("i", (2, 3)), ("v", (3, 2))]),
    ("ij,jk->ik", [("v", (2, 2)), ("v", (2, 3))]),
    ("ij,jk", [("v", (2, 3)), ("i", (3, 2))]),
    ("ii->", [("v", (3, 3))]),
    ("ii", [("e", (2, 2))]),
    ("ii->i", [("v", (3, 3))]),
    ("i,j->ij", [("v", (2,)), ("v", (3,))]),
    ("i,j", [("i", (3,)), ("e", (2,))]),
    ("bij,bjk->bik", [("i", (2, 2, 3)), ("v", (2, 3, 2))]),
    ("ij,jk,kl->il", [("v", (2, 2)), ("i", (2, 3)), ("v", (3, 2))]),
    ("ij,it,jt->", [("i", (3, 3)), ("v", (3, 2)), ("v", (3, 2))]),
    ("ij->ji", [("e", (2, 3))]),
    ("ij->i", [("v", (2, 3))]),
    ("i,i", [("v", (4,)), ("i", (4,))]),
    ("i,i->", [("e", (3,)), ("e", (3,))]),
    ("ba", [("v", (2, 3))]),
    (" i j , j k -> i k ", [("i", (2, 2)), ("v", (2, 2))]),
    ("ij,\tjk\n->ik", [("v", (2, 2)), ("i", (2, 2))]),
]


def positions(shape):
    return list(itertools.product(*(range(n) for n in shape)))


def make_operand(zv, kind, shape, rng, var_array):
    """(array, {position: polynomial}) of one operand; var_array is the
    variable array of a "v" operand, made beforehand."""
    total = 1
    for n in shape:
        total *= n
    if kind == "i":
        values = [rng.randint(-4, 5) for _ in range(total)]
        arr = zv.array(values, list(shape))
        return arr, {p: {(): v} if v else {} for p, v in zip(positions(shape), values)}
    if kind == "v":
        return var_array, {p: {(w,): 1} for p, w in zip(positions(shape), var_words(var_array))}
    xs = fresh_vars(zv, 2)
    exprs = [zv.Expr(rng.randint(-3, 3) * xs[k % 2]) + rng.randint(-2, 2) for k in range(total)]
    arr = zv._make_expr_array(exprs, list(shape))
    return arr, {p: poly(zv, e) for p, e in zip(positions(shape), exprs)}


def result_polys(zv, result):
    """{output position: polynomial} of an einsum result."""
    if isinstance(result, int):
        return {(): {(): result} if result else {}}
    if isinstance(result, zv.Expr):
        return {(): poly(zv, result)}
    shape = result.shape
    if isinstance(result, zv._IntArr):
        return {p: {(): v} if v else {} for p, v in zip(positions(shape), flat_ints(result))}
    return {p: poly(zv, result._get_element(k)) for k, p in enumerate(positions(shape))}


@pytest.mark.parametrize("subscripts,specs", CONTRACTIONS)
def test_contraction_matches_the_reference(zv, no_leaks, subscripts, specs):
    rng = random.Random(subscripts + str(specs))
    var_arrays = [zv.var(f"ein{k}", *shape) if kind == "v" else None for k, (kind, shape) in enumerate(specs)]
    no_leaks()
    made = [make_operand(zv, kind, shape, rng, v) for (kind, shape), v in zip(specs, var_arrays)]
    result = zv.einsum(subscripts, *(arr for arr, _ in made))
    symbolic = any(kind != "i" for kind, _ in specs)
    _, out = output_letters(subscripts)
    if not out:
        assert type(result) is (zv.Expr if symbolic else int)
    else:
        assert type(result) is (zv.ExprArr if symbolic else zv._IntArr)
    got = result_polys(zv, result)
    words = variables(*(p for _, data in made for p in data.values()))
    shapes = [shape for _, shape in specs]
    if len(words) <= 8:
        trials = [dict(zip(words, bits)) for bits in itertools.product((0, 1), repeat=len(words))]
    else:
        trials = [{w: rng.randint(0, 1) for w in words} for _ in range(256)]
    for a in trials:
        values = [{p: evaluate(q, a) for p, q in data.items()} for _, data in made]
        expected = contract(subscripts, values, shapes)
        assert {p: evaluate(q, a) for p, q in got.items()} == expected, a


@pytest.mark.parametrize(
    "subscripts,expected",
    [
        ("ij,jk->ik", [[19, 22], [43, 50]]),
        ("ij,jk", [[19, 22], [43, 50]]),
        ("ij,ij->", 70),
        ("ii", 5),
        ("ij->ji", [[1, 3], [2, 4]]),
        ("ij,kl->ijkl", None),
    ],
)
def test_integer_only_contractions_give_integers(zv, no_leaks, subscripts, expected):
    a = zv.array([[1, 2], [3, 4]])
    b = zv.array([[5, 6], [7, 8]])
    ops = (a,) if subscripts.count(",") == 0 else (a, b)
    r = zv.einsum(subscripts, *ops)
    if expected is None:
        assert r.shape == (2, 2, 2, 2)
        assert flat_ints(r) == [x * y for x in (1, 2, 3, 4) for y in (5, 6, 7, 8)]
    elif isinstance(expected, int):
        assert type(r) is int and r == expected
    else:
        assert type(r) is zv._IntArr and r.shape == (2, 2)
        assert flat_ints(r) == [v for row in expected for v in row]


def test_big_integers_contract_exactly(zv, no_leaks):
    big = 2**61
    a = zv.array([big, 3])
    if zv.__name__ == "_nb_bigint_deg2":
        assert zv.einsum("i,i->", a, a) == big * big + 9
    else:
        with pytest.raises(OverflowError):
            zv.einsum("i,i->", a, a)


def test_views_contribute_their_own_elements(zv, no_leaks):
    x = zv.var("einview", 2, 2)
    no_leaks()
    ints = zv.array([[1, 2], [3, 4]])
    assert zv.einsum("i,i->", ints[1], ints[1]) == 25
    row = x[1]
    r = zv.einsum("i,i->", row, ints[0])
    assert poly(zv, r) == {(var_words(x)[2],): 1, (var_words(x)[3],): 2}


def test_comparison_operands_contract_by_their_value_stored_either_way(zv, no_leaks):
    # x_i + 1 >= 2 has the penalty 1 - x_i.  A comparison array keeps it
    # flat; reading an element through a reference gives that element a box
    # of its own.  The contraction, folded with the integer operand or
    # expanded, is the same either way.
    x = zv.var("eincmp", 3)
    no_leaks()
    flat = (x + 1) >= 2
    boxed = (x + 1) >= 2
    for i in (0, 2):
        assert boxed[i].term_count() == 1
    perm = zv.array([[0, 1, 0], [0, 0, 1], [1, 0, 0]])
    w = var_words(x)
    for arr in (flat, boxed):
        assert poly(zv, zv.einsum("i,i->", arr, zv.array([1, 2, 3]))) == {
            (): 6, (w[0],): -1, (w[1],): -2, (w[2],): -3}
        r = zv.einsum("i,ij->j", arr, perm)
        assert [poly(zv, r._get_element(j)) for j in range(3)] == [{(): 1, (w[k],): -1} for k in (2, 0, 1)]


@pytest.mark.parametrize(
    "make,error,message",
    [
        (lambda zv, x, e: zv.einsum("ij"), RuntimeError, "^einsum: no input arrays$"),
        (lambda zv, x, e: zv.einsum("i", zv.expr()), RuntimeError, "^einsum: unsupported input type$"),
        (lambda zv, x, e: zv.einsum("i", [1, 2]), RuntimeError, "^einsum: unsupported input type$"),
        (lambda zv, x, e: zv.einsum("ij", e[0]), RuntimeError, "^einsum: sub-view input not supported$"),
        (lambda zv, x, e: zv.einsum("ij", x, e[0]), RuntimeError, "^einsum: sub-view input not supported$"),
        (lambda zv, x, e: zv.einsum("i\0j", x), ValueError, "^einsum\\(\\): the subscripts must not contain a NUL character$"),
        (lambda zv, x, e: zv.einsum(b"ij", x), TypeError, None),
    ],
)
def test_refused_operands(zv, no_leaks, make, error, message):
    x = zv.var("einbad", 2, 2)
    no_leaks()
    e = zv._make_expr_array([zv.expr() + k for k in range(4)], [2, 2])
    with pytest.raises(error, match=message):
        make(zv, x, e)


@pytest.mark.parametrize("subscripts, found", [
    ("i\u00e9", "'\u00e9' (U+00E9)"),
    ("ij->\u00e9", "'\u00e9' (U+00E9)"),
    ("i\u00a0j", "'\u00a0' (U+00A0)"),
    ("i\u20acj", "'\u20ac' (U+20AC)"),
    ("ij,\U0001F600", "'\U0001F600' (U+1F600)"),
    ("i1", "'1'"),
])
def test_refused_characters_are_named(zv, no_leaks, subscripts, found):
    x = zv.var("einchar", 2, 2)
    no_leaks()
    with pytest.raises(ValueError) as info:
        zv.einsum(subscripts, x, x) if "," in subscripts else zv.einsum(subscripts, x)
    assert str(info.value).endswith(f"(found {found})")


@pytest.mark.parametrize(
    "subscripts,shapes",
    [
        ("ij,jk->ik", [(2, 3), (2, 2)]),  # j of unequal extents
        ("ij", [(2, 2), (2, 2)]),  # fewer subscripts than operands
        ("ij,jk", [(2, 2)]),  # more subscripts than operands
        ("ijk", [(2, 2)]),  # rank differs from the subscripts
        ("i", [(2, 2)]),
        ("ij->k", [(2, 2)]),  # output letter not among the inputs
        ("ij->ii", [(2, 2)]),  # output letter twice
        ("i1", [(2, 2)]),  # not a letter
        ("...i", [(2, 2)]),
        ("i-j", [(2, 2)]),
        ("ij->i->j", [(2, 2)]),
        ("ij,->ij", [(2, 2)]),
        ("", [(2, 2)]),
        ("ij\u00e9", [(2, 2)]),
    ],
)
def test_refused_subscripts(zv, no_leaks, subscripts, shapes):
    arrays = [zv.var(f"einsub{k}", *shape) for k, shape in enumerate(shapes)]
    no_leaks()
    with pytest.raises(ValueError):
        zv.einsum(subscripts, *arrays)
