"""Sol: assignments held by the core, their values, setters, energies and text."""
import random

import pytest

from support import fresh, fresh_int, fresh_name

STALE = "energy is invalid (variable changed after last computation). Call comp_energy() first."


def fresh_sol(zv, e):
    """A solution over e's variables with every variable 0 and a valid energy."""
    s = zv.Sol(e)
    for i in range(s.var_count):
        s.set(s.model_var(i), 0)
    s.comp_energy()
    return s


# ----------------------------------------------------------------- empty Sol

EMPTY_MEMBERS = [
    ("Sol.energy", lambda s, x: s.energy),
    ("Sol.scale", lambda s, x: s.scale),
    ("Sol.energy_real", lambda s, x: s.energy_real),
    ("Sol.energy_int", lambda s, x: s.energy_int),
    ("Sol.tts", lambda s, x: s.tts),
    ("Sol.var_count", lambda s, x: s.var_count),
    ("Sol.get", lambda s, x: s.get(x)),
    ("Sol.set", lambda s, x: s.set(x, 1)),
    ("Sol.set", lambda s, x: s.set({x: 1})),
    ("Sol.set", lambda s, x: s.set([(x, 1)])),
    ("Sol.flip", lambda s, x: s.flip(x)),
    ("Sol.eval", lambda s, x: s.eval(x + 1)),
    ("Sol.__call__", lambda s, x: s(x)),
    ("Sol.__call__", lambda s, x: s(x + 1)),
    ("Sol.__getitem__", lambda s, x: s[x]),
    ("Sol.has", lambda s, x: s.has(x)),
    ("Sol.comp_energy", lambda s, x: s.comp_energy()),
    ("Sol.model_var", lambda s, x: s.model_var(0)),
    ("Sol.__str__", lambda s, x: str(s)),
    ("Sol.__str__", lambda s, x: repr(s)),
    # Evaluating a literal, a term or an expression on an empty solution.
    ("Var.__call__", lambda s, x: x(s)),
    ("Var.__call__", lambda s, x: (~x)(s)),
    ("Term.__call__", lambda s, x: (2 * x)(s)),
    ("Expr.__call__", lambda s, x: (x + 1)(s)),
]


def test_empty_solution_is_refused_before_the_core(zv, xyz, no_leaks):
    x, _, _ = xyz
    empty = zv.Sol()
    for who, use in EMPTY_MEMBERS:
        with pytest.raises(RuntimeError) as err:
            use(empty, x)
        assert str(err.value) == f"{who}: the solution is empty (it holds no values)"
    # A copy of an empty solution stays empty, and an empty reference is refused.
    with pytest.raises(RuntimeError, match="the solution is empty"):
        zv.Sol(empty).var_count
    full = fresh_sol(zv, x + 1)
    for use in (lambda: full.set(empty), lambda: full.set(empty, {x: 1}),
                lambda: full.set(empty, [(x, 1)])):
        with pytest.raises(RuntimeError, match=r"^Sol\.set: the solution is empty"):
            use()


# ------------------------------------------------------------- construction

def test_constructors(zv, xyz, no_leaks):
    x, y, z = xyz
    e = x + 2 * y
    assert zv.Sol(e).var_count == 2
    assert zv.Sol(zv.Model(zv.sum([x, y, z]))).var_count == 3
    # A Var reaches the expression constructor through the implicit conversion.
    assert zv.Sol(x).var_count == 1
    s = fresh_sol(zv, e).set(y, 1)
    c = zv.Sol(s)
    assert c(y) == 1
    c.flip(y)
    assert s(y) == 1 and c(y) == 0
    with pytest.raises(TypeError):
        zv.Sol(3)


# ------------------------------------------------------------ single values

def test_literal_value_rule(zv, xyz, no_leaks):
    x, y, z = xyz
    s = fresh_sol(zv, x + y)
    s.set(x, 1)
    assert (s(x), s[x], s(~x), s[~x]) == (1, 1, 0, 0)
    assert (s(y), s(~y)) == (0, 1)
    # z is not covered: reads 0, its negation 1.
    assert not s.has(z)
    assert s.has(x) and s.has(~x)
    assert (s(z), s[z], s(~z), s[~z]) == (0, 0, 1, 1)


@pytest.mark.parametrize(
    "value, stored",
    [(True, 1), (False, 0), (2, 1), (-3, 1), (0, 0), (1, 1), (2**62, 1)],
)
def test_set_single_variable(zv, xyz, value, stored, no_leaks):
    x, y, _ = xyz
    s = fresh_sol(zv, x + y)
    assert s.set(x, value) is s
    assert s[x] == stored


def test_set_refuses_values_outside_64_bits(zv, xyz):
    x, y, _ = xyz
    s = fresh_sol(zv, x + y)
    with pytest.raises(TypeError):
        s.set(x, 2**70)
    with pytest.raises(TypeError):
        s.set(x, 0.5)


def test_setters_return_the_same_object(zv, xyz, no_leaks):
    x, y, _ = xyz
    s = fresh_sol(zv, x + y)
    other = fresh_sol(zv, x + y)
    for call in (lambda: s.set(x, True), lambda: s.set(x, 1), lambda: s.flip(x),
                 lambda: s.set(other), lambda: s.set({x: 1}), lambda: s.set([(x, 0)]),
                 lambda: s.set(other, {y: 1}), lambda: s.set(other, [(y, 1)])):
        assert call() is s


def test_flip_and_copy_from_another_solution(zv, xyz, no_leaks):
    x, y, _ = xyz
    s = fresh_sol(zv, x + y)
    s.flip(x).flip(y).flip(y)
    assert (s(x), s(y)) == (1, 0)
    t = fresh_sol(zv, x + y).set(s)
    assert (t(x), t(y)) == (1, 0)


def test_terms_and_expressions_evaluate_like_python(zv, no_leaks):
    rng = random.Random(5)
    v = [fresh(zv) for _ in range(5)]
    terms = [(rng.randint(-9, 9), rng.sample(range(5), rng.randint(1, 2))) for _ in range(8)]
    const = rng.randint(-20, 20)
    items = []
    for c, idx in terms:
        t = c * v[idx[0]]
        for i in idx[1:]:
            t = t * v[i]
        items.append(t)
    e = zv.sum(items + [const])
    s = fresh_sol(zv, e)
    for _ in range(10):
        bits = [rng.randint(0, 1) for _ in v]
        for var, b in zip(v, bits):
            s.set(var, b)
        want = const + sum(c * all(bits[i] for i in idx) for c, idx in terms)
        assert s.eval(e) == s(e) == s[e] == want
        assert s.comp_energy() == want
        assert s.energy == want
        t = items[0]
        assert s[t] == s(t) == s(zv.Expr(t))


# ---------------------------------------------------------- energy validity

def test_stale_energy_is_refused_until_recomputed(zv, xyz, no_leaks):
    x, y, _ = xyz
    e = 3 * x - 2 * y + 4
    s = fresh_sol(zv, e)
    assert s.energy == 4
    s.flip(x)
    for name, read in (("energy", lambda: s.energy), ("energy", lambda: str(s)),
                       ("energy", lambda: repr(s)), ("energy_int", lambda: s.energy_int),
                       ("energy_real", lambda: s.energy_real)):
        with pytest.raises(RuntimeError) as err:
            read()
        assert str(err.value) == f"Sol.{name}: {STALE}"
    # Members that do not read the stored energy keep working.
    s.tts, s.scale, s[x], s.var_count
    assert s.comp_energy() == 7
    assert s.energy == 7
    assert s.energy_real == 7.0


def test_energy_real_rounds_to_nearest_even(zv, xyz, no_leaks):
    x, _, _ = xyz
    s = fresh_sol(zv, x + (2**53 + 1))
    assert s.energy == 2**53 + 1
    assert s.energy_real == float(2**53)
    if zv.__name__ == "_nb_bigint_deg2":
        # Beyond the double range the nearest value is an infinity.
        assert fresh_sol(zv, x - 10**400).energy_real == float("-inf")


def test_text(zv, no_leaks):
    x, y = fresh(zv, "tx"), fresh(zv, "ty")
    s = fresh_sol(zv, x - 2 * y)
    s.set(x, 1).set(y, 1)
    s.comp_energy()
    names = [str(s.model_var(i)) for i in range(s.var_count)]
    vals = {str(x): 1, str(y): 1}
    body = ", ".join(f"{n}: {vals[n]}" for n in names)
    assert str(s) == repr(s) == f"Sol(energy=-1, {{{body}}})"
    assert sorted(names) == sorted([str(x), str(y)])


# ---------------------------------------------------------------- bulk sets

@pytest.mark.parametrize(
    "key_negated, value, x_after",
    [(False, 5, 1), (False, -1, 1), (False, 0, 0), (True, 0, 1), (True, 7, 0)],
)
def test_bulk_set_literal_rule(zv, xyz, key_negated, value, x_after, no_leaks):
    x, y, _ = xyz
    key = ~x if key_negated else x
    for form in ({key: value}, [(key, value)]):
        s = fresh_sol(zv, x + y)
        s.set(x, 1 - x_after)
        s.set(form)
        assert s[x] == x_after


def test_bulk_set_sequence_forms(zv, xyz, no_leaks):
    x, y, _ = xyz
    s = fresh_sol(zv, x + y).set(x, 0).set(y, 1)
    s.set([(x, 1), (y, 0, 5)])  # further tuple items are ignored
    assert (s[x], s[y]) == (1, 0)
    s.set(((x, 0),))
    assert s[x] == 0
    s.set(tuple_subclass_pairs(x, 1))
    assert s[x] == 1
    for bad in ([[x, 1]], "ab"):
        with pytest.raises(RuntimeError):
            s.set(bad)
    with pytest.raises(ValueError, match=r"^Sol\.set: each item must be a \(key, value\) tuple$"):
        s.set([(x,)])


class _Pair(tuple):
    pass


def tuple_subclass_pairs(k, v):
    return [_Pair((k, v))]


def test_bulk_set_value_needs_reference(zv, xyz, no_leaks):
    x, y, z = xyz
    s = fresh_sol(zv, x + y + z)
    msg = "Sol.set: a Var/Term/Expr value requires a reference solution — use sol.set(ref_sol, ml)"
    # The value is decoded before the key: even an unsupported key reports this.
    for entries in ({x: y}, {x: y + z}, {x: 2 * y}, {"nonsense": y}, [(x, y)]):
        with pytest.raises(TypeError) as err:
            s.set(entries)
        assert str(err.value) == msg


def test_bulk_set_on_top_of_a_reference(zv, xyz, no_leaks):
    x, y, z = xyz
    e = x + y + z
    ref = fresh_sol(zv, e).set(y, 1).set(z, 0)
    for value, want in ((y + z, 1), (y * z, 0), (z, 0), (~z, 1), (3 * y, 1), (y - 1, 0)):
        s = fresh_sol(zv, e).set(x, 1 - want)
        assert s.set(ref, {x: value}) is s
        assert s[x] == want
        # The reference's values were copied first.
        assert (s[y], s[z]) == (1, 0)
        s2 = fresh_sol(zv, e).set(x, 1 - want)
        s2.set(ref, [(x, value)])
        assert s2[x] == want


def test_bulk_set_refusals(zv, xyz, no_leaks):
    x, y, _ = xyz
    s = fresh_sol(zv, x + y)
    with pytest.raises(RuntimeError, match=r"^Sol\.set: unsupported key type$"):
        s.set({x + y: 1})
    with pytest.raises(RuntimeError, match=r"^Sol\.set: unsupported key type$"):
        s.set({"x": 1})
    # float values are not integers, nor is a bool where only Python ints
    # are; an IntVar value is not evaluated.
    iv = fresh_int(zv, 0, 3)
    for entries in ({x: 1.0}, {x: None}) + (({x: True},) if zv.__name__ == "_nb_bigint_deg2" else ()):
        with pytest.raises(RuntimeError):
            s.set(entries)
    ref = fresh_sol(zv, x + y)
    with pytest.raises(RuntimeError):
        s.set(ref, {x: iv})


def test_bulk_set_has_no_rollback(zv, xyz, no_leaks):
    x, y, _ = xyz
    s = fresh_sol(zv, x + y).set(x, 0).set(y, 0)
    with pytest.raises(RuntimeError, match="unsupported key type"):
        s.set([(x, 1), ("bad", 1), (y, 1)])
    assert (s[x], s[y]) == (1, 0)


def test_bulk_set_of_an_integer_valued_expression(zv, no_leaks):
    n = zv._make_varint(fresh_name(), 0, 6)
    s = fresh_sol(zv, n)
    for value in range(7):
        s.set({n: value})
        assert s(n) == value


# ------------------------------------------------------- integer variables

def test_integer_variables(zv, xyz, no_leaks):
    x, _, _ = xyz
    iv = fresh_int(zv, -3, 4)
    e = iv * x + iv
    s = zv.Sol(e)
    for value in (-3, 0, 4):
        assert s.set(iv, value) is s
        assert s[iv] == s(iv) == s.get(iv) == value
    for outside in (-4, 5, 2**80):
        with pytest.raises(ValueError, match=r"^Sol\.set: value outside the integer variable's bounds$"):
            s.set(iv, outside)
        with pytest.raises(ValueError, match=r"^Sol\.set: value outside the integer variable's bounds$"):
            s.set({iv: outside})
    assert s[iv] == 4
    s.set({iv: 2}).set(x, 1)
    assert s.comp_energy() == 4
    # Only binary variables are listed in the text.
    assert str(iv) not in str(s) and str(x) in str(s)
