"""Expression transformations in their two forms: the Expr methods change
the object and return it, the module functions return a new Expr and leave
their operand alone.  Results are checked by evaluating the terms over
every assignment; the guards of each form are checked as a matrix."""
import pytest

from support import DEGREE_TEXT, MASK, above_degree, terms_of, terms_value, terms_variables, value_assignments


def unbounded(zv):
    """Terms of any degree (the builds whose tag ends in "_any")."""
    return zv.__name__.endswith("_any")


@pytest.fixture
def quad(xyz):
    """(x + y - 1)(2x - z) + 3: repeated variables, a constant, mixed signs."""
    x, y, z = xyz
    return (x + y - 1) * (2 * x - z) + 3


def indices(*vs):
    return {v.index & MASK for v in vs}


# ------------------------------------------------- values by evaluation

# (transform, operand, domain of the operand's variables, relation between
# the value of the result r and of the operand e at the same point)
VALUE_TABLE = [
    ("simplify", "quad", (0, 1), lambda r, e: r == e),
    ("simplify_as_binary", "quad", (0, 1), lambda r, e: r == e),
    ("simplify_as_spin", "quad", (-1, 1), lambda r, e: r == e),
    ("sqr", "lin", (-1, 0, 2), lambda r, e: r == e * e),
]


@pytest.mark.parametrize("name, operand, domain, relation", VALUE_TABLE)
def test_transform_values(zv, xyz, name, operand, domain, relation, no_leaks):
    x, y, z = xyz
    e = (x + y - 1) * (2 * x - z) + 3 if operand == "quad" else x + 2 * y - z + 1
    before = terms_of(e)
    r = getattr(zv, name)(e)
    assert r is not e and terms_of(e) == before
    after = terms_of(r)
    assert terms_variables(after) <= indices(*xyz)
    for a in value_assignments(indices(*xyz), domain):
        assert relation(terms_value(after, a), terms_value(before, a)), a
    # The method gives the same result on the object itself.
    assert getattr(e, name)() is e
    assert terms_of(e) == after


def test_simplifications_differ_on_repeated_variables(zv, xyz):
    x, _, _ = xyz
    square = (x + 0) * x + 0
    assert terms_of(zv.simplify_as_binary(square)) == terms_of(x + 0)
    assert terms_of(zv.simplify_as_spin(square)) == terms_of(zv.expr() + 1)


def spin_of(x, sign):
    return 2 * x - 1 if sign > 0 else 1 - 2 * x


def test_spin_and_binary_conversions(zv, xyz, quad, no_leaks):
    """spin_to_binary(f)(x) = f(s(x)) and binary_to_spin(e)(s) = c * e(x(s))
    for one spin convention s(x) = ±(2x - 1) and one positive scale c."""
    vs = indices(*xyz)
    spin_f = zv.simplify_as_spin(quad)  # any polynomial read over spins
    b = terms_of(zv.spin_to_binary(spin_f))
    f = terms_of(spin_f)
    e = terms_of(zv.simplify_as_binary(quad))
    s2b = zv.binary_to_spin(quad)
    s = terms_of(s2b)
    conventions = []
    for sign in (1, -1):
        points = [(a, {k: spin_of(v, sign) for k, v in a.items()}) for a in value_assignments(vs)]
        if all(terms_value(b, a) == terms_value(f, sp) for a, sp in points):
            ratios = {terms_value(s, sp) / terms_value(e, a) for a, sp in points if terms_value(e, a) != 0}
            zero_ok = all(terms_value(s, sp) == 0 for a, sp in points if terms_value(e, a) == 0)
            if len(ratios) == 1 and min(ratios) > 0 and zero_ok:
                conventions.append(sign)
    assert conventions, "no spin convention fits both conversions"


def test_reduce_keeps_the_minimum(zv, xyz, no_leaks):
    x, y, z = xyz
    if unbounded(zv):
        e = 5 * x * y * z - 3 * x * y + 2 * z - 1
    else:
        e = 5 * x * y - 3 * x + 2 * z - 1
    before = terms_of(e)
    r = zv.reduce(e)
    assert terms_of(e) == before and r.max_degree <= 2
    after = terms_of(r)
    aux = terms_variables(after) - terms_variables(before)
    for a in value_assignments(terms_variables(before)):
        best = min(terms_value(after, {**a, **b}) for b in value_assignments(aux))
        assert best == terms_value(before, a)


def test_binarize_spreads_an_integer_variable(zv, xyz, no_leaks):
    x = xyz[0]
    iv = zv._int_var("n", -2, 3)
    for operand, expected in ((iv, set(range(-2, 4))),
                              (2 * iv + x, {2 * n + b for n in range(-2, 4) for b in (0, 1)})):
        r = zv.binarize(operand)
        p = terms_of(r)
        assert {terms_value(p, a) for a in value_assignments(terms_variables(p))} == expected
        assert not r.is_varint()


def test_binarize_of_binary_operands(zv, xyz, no_leaks):
    x, y, _ = xyz
    assert terms_of(zv.binarize(x)) == terms_of(x + 0)
    assert terms_of(zv.binarize(3 * x * y)) == terms_of(3 * x * y + 0)
    k = zv._make_varint("k", 0, 5)
    assert zv.binarize(k) is not k and k.binarize() is k


@pytest.mark.parametrize("operand, expected", [
    (lambda x, y: 6 * x + 9 * y + 0, 3),
    (lambda x, y: -4 * x - 10 * x * y + 0, 2),
    (lambda x, y: 7 * x, 7),
])
def test_gcd(zv, xyz, operand, expected, no_leaks):
    x, y, _ = xyz
    e = operand(x, y)
    before = terms_of(e) if isinstance(e, zv.Expr) else None
    assert zv.gcd(e) == expected
    if before is not None:
        assert e.gcd() == expected and terms_of(e) == before


@pytest.mark.parametrize("name", ["sqr", "simplify", "simplify_as_binary", "simplify_as_spin",
                                  "spin_to_binary", "binary_to_spin", "reduce", "gcd"])
def test_module_forms_take_an_int(zv, name, no_leaks):
    r = getattr(zv, name)(6)
    if name == "gcd":
        assert isinstance(r, int)
    else:
        assert isinstance(r, zv.Expr) and r.term_count() == 0
    assert int(zv.sqr(3)) == 9 and int(zv.reduce(3)) == 3


@pytest.mark.parametrize("name", ["sqr", "spin_to_binary", "binary_to_spin", "reduce",
                                  "gcd", "binarize", "expand_cons"])
def test_module_forms_lift_var_and_term(zv, xyz, name, no_leaks):
    x, y, _ = xyz
    for operand in (x, 2 * x * y):
        if name == "sqr" and operand is not x and above_degree(zv, 4):
            for square in (lambda: zv.sqr(operand), lambda: zv.sqr(operand + 0)):
                with pytest.raises(RuntimeError, match=DEGREE_TEXT):
                    square()
            continue
        r = getattr(zv, name)(operand)
        direct = getattr(zv, name)(operand + 0)
        if name == "gcd":
            assert r == direct
        else:
            assert isinstance(r, zv.Expr) and terms_of(r) == terms_of(direct)


def test_members_return_self(zv, xyz, no_leaks):
    x, y, _ = xyz
    for name in ("simplify", "simplify_as_binary", "simplify_as_spin", "sqr", "spin_to_binary",
                 "binary_to_spin", "reduce", "binarize", "expand_cons"):
        e = x + y
        assert getattr(e, name)() is e
        assert isinstance(e, zv.Expr)


# Every method that changes an Expr in place, with an operand it accepts:
# the object keeps its identity for hashing, so the dict and the set that
# hold it find it after the change.
MEMBER_CALLS = [
    ("simplify", lambda zv, e, x: e.simplify()),
    ("simplify_as_binary", lambda zv, e, x: e.simplify_as_binary()),
    ("simplify_as_spin", lambda zv, e, x: e.simplify_as_spin()),
    ("sqr", lambda zv, e, x: e.sqr()),
    ("spin_to_binary", lambda zv, e, x: e.spin_to_binary()),
    ("binary_to_spin", lambda zv, e, x: e.binary_to_spin()),
    ("reduce", lambda zv, e, x: e.reduce()),
    ("binarize", lambda zv, e, x: e.binarize()),
    ("expand_cons", lambda zv, e, x: e.expand_cons()),
    ("replace dict", lambda zv, e, x: e.replace({x: 1})),
    ("replace pairs", lambda zv, e, x: e.replace([(x, 0)])),
    ("+=", lambda zv, e, x: e.__iadd__(x)),
    ("*=", lambda zv, e, x: e.__imul__(3)),
]


@pytest.mark.parametrize("name, call", MEMBER_CALLS, ids=[row[0] for row in MEMBER_CALLS])
def test_members_keep_the_hash(zv, xyz, name, call, no_leaks):
    x = xyz[0]
    keys = [zv._make_varint(f"hk{i}", 0, 6) + x for i in range(12)]
    keys.append(zv._cons_between(x + xyz[1], 0, 1) + 2 * x)  # declared: expand_cons changes it
    values = {k: i for i, k in enumerate(keys)}
    members = set(keys)
    hashes = [hash(k) for k in keys]
    for k in keys:
        if name in ("sqr", "spin_to_binary", "binary_to_spin", "reduce", "binarize") and k.is_declared_cons():
            continue  # refused on a declared set
        assert call(zv, k, x) is k
    assert [hash(k) for k in keys] == hashes
    assert all(values[k] == i for i, k in enumerate(keys))
    assert all(k in members for k in keys)


def test_unsupported_operands(zv, xyz):
    x = xyz[0]
    for name in ("sqr", "simplify", "reduce", "gcd", "spin_to_binary", "binarize", "replace"):
        with pytest.raises(TypeError):
            getattr(zv, name)(2.5)
    with pytest.raises(TypeError):
        zv.binarize(3)
    with pytest.raises(TypeError):
        zv.replace(x + 0, 5)


# ------------------------------------------------------------- guard matrix

def declared_msg(op):
    return (f"declared constraints (zolvo.cons) do not support '{op}'; allowed operations: "
            "+, -, * by a positive scalar, simplify*, and zolvo.replace")


def int_atom_msg(op):
    return f"zolvo: '{op}' does not support native integer variables (int_var)"


BINARIZE = ("binarize: constraint expressions are not supported \u2014 call expand_cons() "
            "first, then binarize the plain penalty form")


@pytest.fixture
def declared(zv, xyz):
    x, y, _ = xyz
    return zv._cons_between(x + y, 0, 1)


@pytest.fixture
def with_int(zv, xyz):
    return 2 * zv._int_var("m", 0, 3) + xyz[0]


@pytest.mark.parametrize("call, message", [
    (lambda zv, d: d.sqr(), declared_msg("sqr")),
    (lambda zv, d: d.gcd(), declared_msg("gcd")),
    (lambda zv, d: d.spin_to_binary(), declared_msg("spin_to_binary")),
    (lambda zv, d: d.binary_to_spin(), declared_msg("binary_to_spin")),
    (lambda zv, d: d.reduce(), declared_msg("reduce")),
    (lambda zv, d: d.binarize(), BINARIZE),
    (lambda zv, d: zv.sqr(d), declared_msg("sqr")),
    (lambda zv, d: zv.reduce(d), declared_msg("reduce")),
    (lambda zv, d: zv.binarize(d), BINARIZE),
])
def test_declared_refusals(zv, declared, call, message):
    text = declared.cons()
    with pytest.raises(RuntimeError) as info:
        call(zv, declared)
    assert str(info.value) == message
    assert declared.cons() == text and declared.is_declared_cons()


# The operations a declared set allows, on (x*x + 2y + x <= 1) + 4x: the
# simplifications rewrite the body by their rules and keep the objective and
# the declaration; gcd reads the objective; an empty replacement keeps all.
# In-place methods return the set itself, functions a new expression.
BINARY_BODY = "4*{x}\n(2*{x} + 2*{y} <= 1)"
SPIN_BODY = "4*{x}\n({x} + 2*{y} + 1 <= 1)"
AS_GIVEN = "4*{x}\n({x}*{x} + 2*{y} + {x} <= 1)"


@pytest.mark.parametrize("call, in_place, text", [
    (lambda zv, d: d.simplify(), True, BINARY_BODY),
    (lambda zv, d: d.simplify_as_binary(), True, BINARY_BODY),
    (lambda zv, d: d.simplify_as_spin(), True, SPIN_BODY),
    (lambda zv, d: zv.simplify(d), False, BINARY_BODY),
    (lambda zv, d: zv.simplify_as_binary(d), False, BINARY_BODY),
    (lambda zv, d: zv.simplify_as_spin(d), False, SPIN_BODY),
    (lambda zv, d: zv.replace(d, {}), False, AS_GIVEN),
    (lambda zv, d: d.replace([]), True, AS_GIVEN),
])
def test_declared_accepted(zv, xyz, call, in_place, text, no_leaks):
    x, y, _ = xyz
    declared = zv._cons_between(x * x + 2 * y + x, 0, 1) + 4 * x
    before = declared.cons()
    result = call(zv, declared)
    assert result.is_declared_cons() and (result is declared) == in_place
    assert result.cons() == text.format(x=x, y=y)
    assert str(result) == f"4*{x}"
    if not in_place:
        assert declared.cons() == before


def test_declared_gcd_reads_the_objective(zv, xyz, no_leaks):
    x, y, _ = xyz
    declared = zv._cons_between(3 * x + 5 * y, 0, 7) + 6 * x - 4 * y
    assert zv.gcd(declared) == 2


@pytest.mark.parametrize("call, op", [
    (lambda zv, i: i.simplify_as_spin(), "simplify_as_spin"),
    (lambda zv, i: zv.simplify_as_spin(i), "simplify_as_spin"),
    (lambda zv, i: zv.spin_to_binary(i), "spin_to_binary"),
    (lambda zv, i: zv.binary_to_spin(i), "binary_to_spin"),
    (lambda zv, i: i.spin_to_binary(), "spin_to_binary"),
    (lambda zv, i: i.binary_to_spin(), "binary_to_spin"),
    (lambda zv, i: i.reduce(), "reduce"),
    (lambda zv, i: zv.reduce(i), "reduce"),
])
def test_int_atom_refusals(zv, with_int, call, op):
    before = terms_of(with_int)
    with pytest.raises(RuntimeError) as info:
        call(zv, with_int)
    assert str(info.value) == int_atom_msg(op)
    assert terms_of(with_int) == before


def test_reduce_reports_declared_before_int_atoms(zv, with_int):
    both = zv._cons_between(with_int, 0, 4)
    for reduce in (zv.reduce, lambda e: e.reduce()):
        with pytest.raises(RuntimeError) as info:
            reduce(both)
        assert str(info.value) == declared_msg("reduce")


def test_binarize_refuses_comparisons_only(zv, xyz, no_leaks):
    x, y, _ = xyz
    for c in ((x + y) == 1, (x + y) >= 1):
        for call in (zv.binarize, lambda c: c.binarize()):
            with pytest.raises(RuntimeError) as info:
                call(c)
            assert str(info.value) == BINARIZE
    iv = zv._int_var("p", 0, 2)
    assert isinstance(zv.binarize(iv), zv.Expr)
    assert isinstance(zv.binarize(zv._make_varint("q", 0, 2)), zv.Expr)


# ---------------------------------------------------------------- replace

@pytest.mark.parametrize("mapping, substitute", [
    (lambda x, y, z: {x: 1}, lambda a: {**a, "x": 1}),
    (lambda x, y, z: {x: 0, z: 1}, lambda a: {**a, "x": 0, "z": 1}),
    (lambda x, y, z: {x: y}, lambda a: {**a, "x": a["y"]}),
    (lambda x, y, z: {x: ~y}, lambda a: {**a, "x": 1 - a["y"]}),
    (lambda x, y, z: {x: 2 * y * z}, lambda a: {**a, "x": 2 * a["y"] * a["z"]}),
    (lambda x, y, z: {x: y + z - 1}, lambda a: {**a, "x": a["y"] + a["z"] - 1}),
    (lambda x, y, z: [(x, y), (z, 1)], lambda a: {**a, "x": a["y"], "z": 1}),
    (lambda x, y, z: [(x, 1, "ignored")], lambda a: {**a, "x": 1}),
    (lambda x, y, z: ((z, x),), lambda a: {**a, "z": a["x"]}),
    (lambda x, y, z: {}, lambda a: a),
    (lambda x, y, z: [], lambda a: a),
])
def test_replace_values(zv, xyz, quad, mapping, substitute, no_leaks):
    x, y, z = xyz
    names = {"x": x.index, "y": y.index, "z": z.index}
    before = terms_of(quad)
    m = mapping(x, y, z)
    r = zv.replace(quad, m)
    assert r is not quad and terms_of(quad) == before
    after = terms_of(r)
    for a in value_assignments(indices(x, y, z)):
        named = {n: a[i] for n, i in names.items()}
        substituted = {names[n]: v for n, v in substitute(named).items()}
        assert terms_value(after, a) == terms_value(before, substituted), named
    assert quad.replace(m) is quad and terms_of(quad) == after


def test_replace_integer_variable_keys(zv, xyz, no_leaks):
    x, y, _ = xyz
    iv = zv._int_var("r", 0, 5)
    e = 3 * iv + x
    for m, expected in (({iv: 4}, lambda a: 12 + a[x.index]),
                        ({iv: x}, lambda a: 4 * a[x.index]),
                        ({iv: 2 * y}, lambda a: 6 * a[y.index] + a[x.index]),
                        ([(iv, y + 1)], lambda a: 3 * a[y.index] + 3 + a[x.index]),
                        ({iv: zv._int_var("s", 0, 1)}, None)):
        r = zv.replace(e, m)
        if expected is None:
            assert r.term_count() == 2
            continue
        p = terms_of(r)
        for a in value_assignments(indices(x, y)):
            assert terms_value(p, a) == expected(a)


def test_replace_integer_valued_key(zv, xyz, no_leaks):
    x = xyz[0]
    k = zv._make_varint("k", 0, 6)
    e = 2 * k + x
    for n in range(7):
        p = terms_of(zv.replace(e, {k: n}))
        assert terms_variables(p) == indices(x)
        assert [terms_value(p, {x.index & MASK: b}) for b in (0, 1)] == [2 * n, 2 * n + 1]


@pytest.mark.parametrize("mapping, error", [
    (lambda zv, x, k, iv: {k: x}, RuntimeError),         # k is then taken as a Var
    (lambda zv, x, k, iv: {3: x}, RuntimeError),
    (lambda zv, x, k, iv: {x: 2.5}, RuntimeError),
    (lambda zv, x, k, iv: {x: 1, k: 2, iv: 2.5}, RuntimeError),  # after owned replacements
    (lambda zv, x, k, iv: [(x, x + 1), (3, 1)], RuntimeError),
    (lambda zv, x, k, iv: [[x, 1]], RuntimeError),       # pairs must be tuples
    (lambda zv, x, k, iv: [x], RuntimeError),
    (lambda zv, x, k, iv: [(x,)], IndexError),
    (lambda zv, x, k, iv: [()], IndexError),
    (lambda zv, x, k, iv: 5, TypeError),
    (lambda zv, x, k, iv: {x}, TypeError),
])
def test_replace_refusals(zv, xyz, mapping, error, no_leaks):
    x, y, _ = xyz
    k = zv._make_varint("k2", 0, 3)
    iv = zv._int_var("t", 0, 3)
    e = x + y
    before = terms_of(e)
    m = mapping(zv, x, k, iv)
    with pytest.raises(error):
        zv.replace(e, m)
    with pytest.raises(error):
        e.replace(m)
    assert terms_of(e) == before


REPLACE_KEY = ("replace(): a key must be a Var, an IntVar, or an integer-valued expression "
               "with an int value")


@pytest.mark.parametrize("mapping", [
    lambda zv, x, k: {x + 0: 1},            # an expression that is not integer-valued
    lambda zv, x, k: {k: x},                # integer-valued, but the value is no int
    lambda zv, x, k: {3: x},
    lambda zv, x, k: [(x, 1), ("x", 1)],
    lambda zv, x, k: {x: 1, x * x: 0},      # after an owned replacement
])
def test_replace_names_what_a_key_may_be(zv, xyz, mapping, no_leaks):
    x, y, _ = xyz
    k = zv._make_varint("k3", 0, 3)
    e = x + y
    for call in (lambda m: zv.replace(e, m), lambda m: e.replace(m)):
        with pytest.raises(RuntimeError) as info:
            call(mapping(zv, x, k))
        assert str(info.value) == REPLACE_KEY
    assert terms_of(e) == terms_of(x + y)


@pytest.mark.parametrize("key", ["var", "int_var"])
@pytest.mark.parametrize("form", ["function", "method"])
def test_replace_takes_an_int_var_as_n_plus_0(zv, xyz, key, form, no_leaks):
    x, y, _ = xyz
    n = zv._int_var("rn", 0, 3)
    old = x if key == "var" else zv._int_var("ro", 0, 3)
    e = 2 * zv.Expr(old) + y
    expected = zv.replace(e, {old: n + 0})
    if form == "function":
        got = zv.replace(e, {old: n})
        got_pairs = zv.replace(e, [(old, n)])
    else:
        got = zv.Expr(e).replace({old: n})
        got_pairs = zv.Expr(e).replace([(old, n)])
    assert str(got) == str(expected) == str(got_pairs)
    # A comparison's new penalty has slack variables of its own: its
    # constraint text is compared.
    comparison = zv.replace(x + y <= 1, {x: n})
    assert comparison.cons() == zv.replace(x + y <= 1, {x: n + 0}).cons()


def test_replace_may_use_the_object_itself(zv, xyz, no_leaks):
    x, y, _ = xyz
    e = x + 2 * y
    assert e.replace({x: e}) is e
    p = terms_of(e)
    for a in value_assignments(indices(x, y)):
        assert terms_value(p, a) == a[x.index] + 4 * a[y.index]


def test_replace_holds_the_values_it_borrows(zv, xyz, no_leaks):
    """The pairs of a sequence that makes them on demand (and a dict whose
    values nobody else holds) are kept alive until the core has read them."""
    x, y, z = xyz

    class Pairs:
        def __len__(self):
            return 2

        def __getitem__(self, i):
            if i >= 2:
                raise IndexError(i)
            return ((x, y + z), (y, z * 3 + 0))[i]

    e = x + y
    p = terms_of(zv.replace(e, Pairs()))
    q = terms_of(zv.replace(e, {x: y + z, y: z * 3 + 0}))
    for a in value_assignments(indices(x, y, z)):
        want = a[y.index] + a[z.index] + 3 * a[z.index]
        assert terms_value(p, a) == want and terms_value(q, a) == want


def test_replace_with_declared_constraints(zv, declared, xyz, no_leaks):
    x = xyz[0]
    r = zv.replace(declared, {x: 1})
    assert r.is_declared_cons()
    assert declared.replace({x: 0}) is declared


def test_replace_reads_an_expr_value_after_later_values_ran_python_code(zv, xyz, no_leaks):
    # Converting the second value runs Python code (the fixed-width builds'
    # integer conversion calls __int__), which transforms the first value in
    # place and releases the handle it had when it was read.
    x, y, z = xyz
    first = zv.Expr(z) + z

    class Two:
        def __int__(self):
            first.simplify()
            scratch = [zv.Expr(z) * 7 + 3 for _ in range(8)]  # reuse of freed handles
            del scratch
            return 2

        __index__ = __int__

    try:
        r = zv.replace(x + y, {x: first, y: Two()})
    except RuntimeError:
        pytest.skip("this build's integer conversion runs no Python code")
    assert terms_of(r) == terms_of(2 * zv.Expr(z) + 2)
