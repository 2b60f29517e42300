"""Bounded fuzzing with fixed seeds: random expression programs against a
Python reference, and random parameter texts to the solvers.  A crash ends
the run; a mismatch fails with the program or the parameters that show it."""
import itertools
import random

from conftest import SETTINGS
from support import contract, counted, fresh_name, fresh_vars

# ------------------------------------------------------ expression programs
#
# A program combines variables, negated literals, integers and earlier
# results with the scalar operators.  The reference keeps each value as its
# values on every assignment of the variables, with an upper bound on any
# coefficient the module may form on the way (sum of absolute coefficients)
# and on the degree.  A result must equal the reference on every assignment;
# an error is accepted only when a bound shows the build's limits were
# reached (coefficient width, degree cap), never on the base build's
# coefficients.

N_VARS = 4
POINTS = list(itertools.product((0, 1), repeat=N_VARS))
PROGRAMS = 600
STEPS = 6


class Ref:
    """Values on every point, coefficient bound, degree bound."""

    def __init__(self, values, bound, degree):
        self.values, self.bound, self.degree = values, bound, degree

    @staticmethod
    def const(k):
        return Ref([k] * len(POINTS), abs(k), 0)

    @staticmethod
    def literal(i, negated):
        return Ref([1 - p[i] if negated else p[i] for p in POINTS], 2 if negated else 1, 1)

    def add(self, other, sign=1):
        return Ref([a + sign * b for a, b in zip(self.values, other.values)],
                   self.bound + other.bound, max(self.degree, other.degree))

    def mul(self, other):
        return Ref([a * b for a, b in zip(self.values, other.values)],
                   self.bound * other.bound, self.degree + other.degree)

    def neg(self):
        return Ref([-a for a in self.values], self.bound, self.degree)

    def power(self, k):
        r = Ref.const(1)
        for _ in range(k):
            r = r.mul(self)
        return r


def small_int(rng):
    roll = rng.random()
    if roll < 0.7:
        return rng.randint(-9, 9)
    if roll < 0.9:
        return rng.choice([-1, 1]) * rng.randint(10, 10**6)
    return rng.choice([-1, 1]) * 2 ** rng.choice([31, 40, 62, 63, 64, 100, 127])


def as_object(zv, a):
    """An integer operand as an expression, so that it has the operator."""
    return zv.Expr(a) if isinstance(a, int) else a


def run_program(zv, xs, seed):
    """Runs one random program; returns (text, result, reference, bounds seen)."""
    rng = random.Random(seed)
    pool = []  # (text, object, Ref)
    for i, x in enumerate(xs):
        pool.append((f"x{i}", x, Ref.literal(i, False)))
    pool.append((f"~x{0}", ~xs[0], Ref.literal(0, True)))
    lines = []
    seen_bound, seen_degree = 0, 0

    def pick():
        if rng.random() < 0.2:
            k = small_int(rng)
            return repr(k), k, Ref.const(k)
        if rng.random() < 0.15:
            i = rng.randrange(N_VARS)
            return f"~x{i}", ~xs[i], Ref.literal(i, True)
        return rng.choice(pool)

    for step in range(STEPS):
        (ta, a, ra), (tb, b, rb) = pick(), pick()
        op = rng.choice(["+", "-", "*", "neg", "pow", "sum", "+=", "-=", "*=", "==", "Expr"])
        if op in ("+", "-", "*") and isinstance(a, int) and isinstance(b, int):
            op = "Expr"
        if op == "+":
            text, make, ref = f"{ta} + {tb}", lambda: a + b, ra.add(rb)
        elif op == "-":
            text, make, ref = f"{ta} - {tb}", lambda: a - b, ra.add(rb, -1)
        elif op == "*":
            text, make, ref = f"{ta} * {tb}", lambda: a * b, ra.mul(rb)
        elif op == "neg":
            text, make, ref = f"-({ta})", lambda: -a, ra.neg()
        elif op == "pow":
            k = rng.randint(0, 3)
            text, make, ref = f"({ta}) ** {k}", lambda: as_object(zv, a) ** k, ra.power(k)
        elif op == "sum":
            parts = [pick() for _ in range(rng.randint(0, 4))]
            text = "sum([" + ", ".join(p[0] for p in parts) + "])"
            ref = Ref.const(0)
            for p in parts:
                ref = ref.add(p[2])
            make = lambda: zv.sum([p[1] for p in parts])  # noqa: E731
        elif op in ("+=", "-=", "*="):
            def make(a=a, b=b, op=op):
                e = zv.Expr(a)
                if op == "+=":
                    e += b
                elif op == "-=":
                    e -= b
                else:
                    e *= b
                return e
            text = f"Expr({ta}) {op} {tb}"
            ref = {"+=": ra.add(rb), "-=": ra.add(rb, -1), "*=": ra.mul(rb)}[op]
        elif op == "==":
            k = rng.randint(-3, 3)
            text, make = f"({ta}) == {k}", lambda: as_object(zv, a) == k
            d = ra.add(Ref.const(k), -1)
            ref = d.mul(d)
        else:
            text, make, ref = f"Expr({ta})", lambda: zv.Expr(a), ra
        try:
            result = make()
        except TypeError as err:
            if "incompatible function arguments" not in str(err):
                raise
            # No overload takes these operand kinds (the operator tables
            # leave some pairs out), or an integer operand is too wide for
            # the build: a width error is one the bounds must explain.
            ints = [v for v in (a, b) if isinstance(v, int)]
            if not ints or max(abs(v) for v in ints) < 2 ** 31:
                continue
            result = err
        except (OverflowError, RuntimeError, ValueError) as err:
            if op == "pow" and "** 0 of an expression that holds comparisons" in str(err):
                continue  # ** 0 keeps no comparison silently: refused, not a width or degree error
            result = err
        seen_bound = max(seen_bound, ref.bound, ra.bound, rb.bound)
        seen_degree = max(seen_degree, ref.degree)
        lines.append(f"r{step} = {text}")
        if isinstance(result, Exception):
            return lines, result, ref, (seen_bound, seen_degree)
        pool.append((f"r{step}", result, ref))
    _, last, last_ref = pool[-1]
    return lines, last, last_ref, (seen_bound, seen_degree)


def values_of(zv, obj, xs):
    """Values of a scalar object on every point."""
    if isinstance(obj, int):
        return [obj] * len(POINTS)
    words = {x.index: i for i, x in enumerate(xs)}
    e = obj if isinstance(obj, zv.Expr) else zv.Expr(obj)
    terms = []
    for j in range(e.term_count()):
        t = e.term(j)
        terms.append((t.coeff, [t.var(k).index for k in range(t.degree)]))
    out = []
    for p in POINTS:
        total = e.constant
        for c, literals in terms:
            for w in literals:
                v = p[words[w & 0x7FFFFFFF]]
                c *= (1 - v) if w & 0x80000000 else v
            total += c
        out.append(total)
    return out


def test_expression_programs_match_the_reference(zv, no_leaks):
    tag = zv.__name__[len("_nb_"):]
    coeff_bits, _, cap = SETTINGS[tag]
    xs = fresh_vars(zv, N_VARS)
    for seed in range(PROGRAMS):
        lines, result, ref, (bound, degree) = run_program(zv, xs, seed)
        program = "\n".join(lines)
        if isinstance(result, Exception):
            too_wide = coeff_bits != 0 and bound >= 2 ** (coeff_bits - 1)
            too_deep = cap != 0 and degree > cap
            assert too_wide or too_deep, f"seed {seed}: {result!r}\n{program}"
            continue
        got = values_of(zv, result, xs)
        assert got == ref.values, f"seed {seed}\n{program}"


# ------------------------------------------------------ solver parameters

KEYS = ["seed", "threads", "thread_count", "topk_sols", "best_energy_sols", "time_limit",
        "target_energy", "enable_default_callback", "", " seed", "Seed", "unknown", "s\u00e9ed",
        "\u2603", "x" * 300, "a=b", "a, b"]
TEXTS = ["0", "1", "2", "-1", "+1", " 1", "1 ", "007", "1.5", "1e3", "-0", "nan", "inf", "-inf",
         "", " ", "True", "False", "true", "0x10", "1_000", "18446744073709551615",
         "18446744073709551616", "-9223372036854775809", "1" * 60, "-" + "9" * 45, "1e400",
         "\u0661", "\u00bd", "2**3", "one", "1,2", "\t2", "1000000", "1000001", "4096", "4097"]
SOLVERS = ["EasySolver", "ExhaustiveSolver"]
PARAM_CASES = 400


def long_run(key, text):
    """Values that would make the search itself long (a time limit, or a
    thread count far beyond the model): kept out of a bounded run."""
    try:
        v = float(text)
    except ValueError:
        return False
    if key == "time_limit":
        return not v <= 0.01
    return key in ("threads", "thread_count") and v > 8


def random_params(rng):
    params = {}
    for _ in range(rng.randint(1, 4)):
        key = rng.choice(KEYS)
        text = rng.choice(TEXTS)
        if rng.random() < 0.2:
            text = "".join(rng.choice("0123456789-+.eE x") for _ in range(rng.randint(0, 6)))
        if not long_run(key, text):
            params[key] = text
    return params


def test_random_parameter_texts(zv, no_leaks):
    x, y, z = fresh_vars(zv, 3)
    e = 3 * x - 2 * y + x * z
    rng = random.Random(2024)
    for case in range(PARAM_CASES):
        solver = rng.choice(SOLVERS)
        params = {"time_limit": "0", "threads": "1", **random_params(rng)}
        s = getattr(zv, solver)(e)
        try:
            result = s.search(params)
        except ValueError as err:
            # Every refusal names the solver, or the text that crossed.
            assert str(err).startswith((f"{solver}: parameter '", "search(): ")), (case, params, err)
            continue
        # A time limit may stop a search early: the energy must still be
        # the value of the solution it reports, and never below the optimum.
        assert result.energy == e(result) and result.energy >= -2, (case, params)
        if result.info.get("complete") == "true":
            assert result.energy == -2, (case, params)
        assert result.info["params"] == ", ".join(f"{k}={v}" for k, v in params.items()), (case, params)


# ------------------------------------------------------ arrays and einsum

ARRAY_CASES = 800
EINSUM_CASES = 800
REFUSALS = (ValueError, RuntimeError, TypeError, OverflowError)


def random_nested(rng, depth=0):
    """A nested list: mostly regular integer data, sometimes ragged, deep, or
    holding other objects."""
    roll = rng.random()
    if depth > 0 and roll < 0.35:
        return rng.choice([rng.randint(-9, 9), rng.randint(-9, 9), 2**70, -(2**63), 1.5, None, "a",
                           True, (1, 2)])
    if depth > 6 or roll < 0.05:
        return []
    length = rng.randint(0, 3)
    if rng.random() < 0.7:  # regular: one shape below
        shape = [rng.randint(0, 3) for _ in range(rng.randint(0, 3))]

        def fill(dims):
            return [fill(dims[1:]) for _ in range(dims[0])] if dims else rng.randint(-99, 99)
        return [fill(shape) for _ in range(length)]
    return [random_nested(rng, depth + 1) for _ in range(length)]


def regular_shape(data):
    """The shape of regular integer data, or None."""
    if isinstance(data, bool) or not isinstance(data, (int, list)):
        return None
    if isinstance(data, int):
        return ()
    shapes = {regular_shape(item) for item in data}
    if len(shapes) > 1 or None in shapes:
        return None
    return (len(data),) + (shapes.pop() if shapes else ())


def flat(data):
    return [v for item in data for v in flat(item)] if isinstance(data, list) else [data]


def element(a, index):
    for i in index:
        a = a[i]
    return a


def test_random_nested_lists_to_array(zv, no_leaks):
    tag = zv.__name__[len("_nb_"):]
    bits = SETTINGS[tag][0]
    rng = random.Random(7)
    for case in range(ARRAY_CASES):
        data = random_nested(rng)
        try:
            a = zv.array(data)
        except REFUSALS:
            shape = regular_shape(data)
            fits = shape is not None and all(bits == 0 or -(2 ** (bits - 1)) <= v < 2 ** (bits - 1)
                                              for v in flat(data))
            # A regular list of fitting integers of rank one or more is refused
            # only when it holds no element at all below the top level.
            assert not (fits and shape and 0 not in shape[1:]), (case, data)
            continue
        shape = regular_shape(data)
        if shape is None or not shape:
            continue  # symbolic or mixed data: only that nothing broke
        assert tuple(a.shape)[:len(shape)] == shape, (case, data)
        if 0 not in shape:
            for index in itertools.product(*(range(n) for n in shape)):
                assert element(a, index) == element(data, index), (case, data, index)


def test_random_einsum(zv, core):
    # Variable arrays live to the end of the process: one per shape, made
    # before the live objects are counted.
    arrays = {shape: zv.var(fresh_name("en"), *shape)
              for rank in (1, 2, 3) for shape in itertools.product((1, 2, 3), repeat=rank)}
    with counted(core):
        run_einsum_cases(zv, arrays)


def run_einsum_cases(zv, arrays):
    rng = random.Random(11)
    for case in range(EINSUM_CASES):
        sizes = {c: rng.randint(1, 3) for c in "ijkl"}
        terms = ["".join(rng.sample("ijkl", rng.randint(0, 2))) for _ in range(rng.randint(1, 3))]
        used = sorted(set("".join(terms)))
        output = "".join(rng.sample(used, rng.randint(0, len(used)))) if used else ""
        if rng.random() < 0.1:
            output += rng.choice("ijklz")  # sometimes a letter that may be wrong
        subscripts = ",".join(terms) + "->" + output
        operands, symbolic = [], False
        for term in terms:
            shape = [sizes[c] for c in term]
            if rng.random() < 0.1:
                shape.append(2)  # an operand whose rank disagrees
            if rng.random() < 0.3 and shape:
                operands.append((arrays[tuple(shape)], shape))
                symbolic = True
                continue

            def fill(dims):
                return [fill(dims[1:]) for _ in range(dims[0])] if dims else rng.randint(-5, 5)
            data = fill(shape)
            operands.append((data, shape))
        try:
            args = [zv.array(op) if isinstance(op, list) else op for op, _ in operands]
            r = zv.einsum(subscripts, *args)
        except REFUSALS:
            continue
        if symbolic or len(set(output)) != len(output):
            continue
        data = [{index: element(op, index) for index in itertools.product(*(range(n) for n in shape))}
                for op, shape in operands]
        ref = contract(subscripts, data, [shape for _, shape in operands])
        if not output:
            assert r == ref[()], (case, subscripts, operands)
            continue
        for key, value in ref.items():
            assert element(r, key) == value, (case, subscripts, operands, key)
