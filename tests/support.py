"""Helpers shared by the test modules: fresh variables, polynomials read
through the inspection members, their values and the assignments to check
them on, the rows of the operator tables, and the elements of arrays.
Fixtures are in conftest.py."""
import contextlib
import gc
import itertools
import math
import operator
import signal
import subprocess
import sys
import time

import pytest

NEG = 0x80000000
MASK = 0x7FFFFFFF

_names = itertools.count()


# ---------------------------------------------------------------- variables

def fresh_name(stem="v"):
    """A variable name no other test uses."""
    return f"{stem}{next(_names)}"


def fresh(zv, stem="v"):
    """A new binary variable with a name of its own."""
    return zv.var(fresh_name(stem))


def fresh_vars(zv, n, stem="v"):
    """n new binary variables."""
    return [fresh(zv, stem) for _ in range(n)]


def fresh_int(zv, lo, hi, stem="n"):
    """A new native integer variable with bounds lo..hi."""
    return zv._int_var(fresh_name(stem), lo, hi)


def int_var_word(zv, iv):
    """The variable word of an integer variable."""
    (key,) = poly(zv, zv.Expr(iv))
    return key[0] & MASK


# ------------------------------------------- polynomials keyed by literals

# ------------------------------------------------------------ degree cap

DEGREE_TEXT = "degree exceeds MAXDEG capacity"


def above_degree(zv, degree):
    """Whether a term of `degree` variables passes the build's cap (a
    bounded build refuses it)."""
    from conftest import SETTINGS
    cap = SETTINGS[zv.__name__[len("_nb_"):]][2]
    return cap != 0 and degree > cap


def literals(term):
    return tuple(sorted(term.var(i).index for i in range(term.degree)))


def poly(zv, obj):
    """{sorted literal words: coefficient} of a scalar object; the constant
    under the empty key; zero coefficients dropped."""
    out = {}

    def add(key, c):
        out[key] = out.get(key, 0) + c

    if isinstance(obj, int):
        add((), obj)
    elif isinstance(obj, zv.Var):
        add((obj.index,), 1)
    elif isinstance(obj, zv.Term):
        add(literals(obj), obj.coeff)
    elif isinstance(obj, zv.IntVar):
        return poly(zv, zv.Expr(obj))
    else:
        for i in range(obj.term_count()):
            t = obj.term(i)
            add(literals(t), t.coeff)
        add((), obj.constant)
    return {k: c for k, c in out.items() if c}


def evaluate(p, a):
    """Value of a polynomial when variable index k takes a[k]."""
    total = 0
    for key, c in p.items():
        v = c
        for w in key:
            x = a[w & MASK]
            v *= (1 - x) if w & NEG else x
        total += v
    return total


def variables(*polys):
    return sorted({w & MASK for p in polys for key in p for w in key})


def assignments(names, wide=()):
    """Every assignment: binary variables take 0/1, the variables in `wide`
    (integer variables) take a few integers."""
    domains = [(-2, 0, 1, 3) if n in wide else (0, 1) for n in names]
    for values in itertools.product(*domains):
        yield dict(zip(names, values))


def assert_same_function(zv, result, expected, operands, wide=()):
    """result is an expression whose value equals expected(values of operands)
    under every assignment."""
    got = poly(zv, result)
    ops = [poly(zv, o) for o in operands]
    for a in assignments(variables(got, *ops), wide):
        vals = [evaluate(p, a) for p in ops]
        assert evaluate(got, a) == expected(*vals), (a, got)


# --------------------------------------- comparisons, by brute force

def distance(value, lo, hi):
    """How far value lies outside lo..hi; a bound None is a side left open."""
    below = 0 if lo is None else lo - value
    above = 0 if hi is None else value - hi
    return max(0, below, above)


def least_energies_over(zv, expr, binaries, integers=(), int_range=()):
    """[(values of binaries then integers, the model's least energy over its
    other variables (the slack), a Sol at those values)] over every
    assignment, the integers over int_range."""
    binaries, integers = list(binaries), list(integers)
    keep = expr
    for v in binaries + integers:
        keep = keep + v - v  # every variable stays in the model
    model = zv.Model(keep)
    own = {v.index for v in binaries}
    slack = [model.var(i) for i in range(model.var_count) if model.var(i).index not in own]
    assert len(slack) <= 5
    out = []
    domains = [(0, 1)] * len(binaries) + [int_range] * len(integers)
    for point in itertools.product(*domains):
        given = dict(zip(binaries + integers, point))
        sol = zv.Sol(model)
        least = min(sol.set({**given, **dict(zip(slack, bits))}).comp_energy()
                    for bits in itertools.product((0, 1), repeat=len(slack)))
        out.append((point, least, sol))
    return out


# ------------------------------------------ polynomials as lists of terms

def terms_of(e):
    """(constant, [(coefficient, [variable words])]) read through e's terms,
    in the order the expression holds them."""
    terms = []
    for i in range(e.term_count()):
        t = e.term(i)
        terms.append((t.coeff, [t.var(j).index for j in range(t.degree)]))
    return e.constant, terms


def terms_value(p, a):
    total, terms = p
    for c, words in terms:
        for w in words:
            v = a[w & MASK]
            c *= (1 - v) if w & NEG else v
        total += c
    return total


def terms_variables(p):
    return {w & MASK for _, words in p[1] for w in words}


def value_assignments(indices, values=(0, 1)):
    """Every assignment of `values` to the variable indices, in index order."""
    indices = sorted(indices)
    for vals in itertools.product(values, repeat=len(indices)):
        yield dict(zip(indices, vals))


# ------------------------------------------------------- operator tables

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


def arithmetic_forms(s, in_place=("+", "-", "*")):
    """The arithmetic forms of a subject named s with an operand o, each a
    function (subject, operand): "s + o", "s - o", "s * o", the reflected
    "o + s" ..., then "s += o" ... for the operators in `in_place`."""
    binary = {"+": operator.add, "-": operator.sub, "*": operator.mul}
    augmented = {"+": operator.iadd, "-": operator.isub, "*": operator.imul}

    def reflected(f):
        return lambda v, o: f(o, v)

    forms = {f"{s} {op} o": f for op, f in binary.items()}
    forms.update({f"o {op} {s}": reflected(f) for op, f in binary.items()})
    forms.update({f"{s} {op}= o": augmented[op] for op in in_place})
    return forms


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


# ---------------------------------------------------------------- arrays

def flat_ints(arr):
    """The elements of an integer array (view or not) in row-major order."""
    if arr.ndim == 0:
        return [int(str(arr).strip("[]"))]
    if arr.ndim == 1:
        return [arr[i] for i in range(len(arr))]
    return [v for i in range(len(arr)) for v in flat_ints(arr[i])]


def var_words(arr):
    """The literal words of a variable array in row-major order."""
    if len(arr.shape) == 1:
        return [arr[i].index for i in range(arr.shape[0])]
    return [w for i in range(arr.shape[0]) for w in var_words(arr[i])]


def expr_elements(zv, arr):
    """The elements of an expression array as polynomials (see poly), row-major."""
    return [poly(zv, arr._get_element(k)) for k in range(arr.total)]


# ------------------------------------------------------- expression arrays

def unravel(shape, k):
    """The index tuple of flat row-major position k."""
    idx = []
    for n in reversed(shape):
        idx.append(k % n)
        k //= n
    return tuple(reversed(idx))


def item_at(a, k):
    """Flat element k of an array through one integer index per axis: an
    element reference of an ExprArr, a Var of a variable array, an int of an
    integer array."""
    r = a
    for i in unravel(a.shape, k):
        r = r[i]
    return r


def expr_items(a):
    """Copies of an ExprArr's own elements, row-major."""
    return [a._get_element(k) for k in range(a.total)]


def expr_array(zv, shape, items):
    """A new ExprArr of the given shape holding the items (row-major)."""
    a = zv.expr(*shape)
    for k, e in enumerate(items):
        item_at(a, k).write(zv.Expr(e))
    return a


def sample_array(zv, shape, stem="a"):
    """An ExprArr of distinct linear elements with constants of both signs."""
    n = math.prod(shape)
    vs = fresh_vars(zv, n + 1, stem)
    return expr_array(zv, shape, [zv.Expr(vs[k]) * (k + 2) - vs[k + 1] + (k - 1) for k in range(n)])


def assert_elements(zv, a, expected):
    """a's elements are, one by one, the expressions (or scalars) expected."""
    assert a.total == len(expected)
    for k, (got, want) in enumerate(zip(expr_items(a), expected)):
        assert poly(zv, got) == poly(zv, want), (k, str(got), str(want))


def fresh_array(zv, *shape):
    """A new variable array of the given extents with a name of its own."""
    return zv.var(fresh_name("a"), *shape)


def positions(shape):
    """Every full index of a shape, in row-major order."""
    return list(itertools.product(*(range(n) for n in shape)))


def at(arr, p):
    """The element at a full index: an int on one axis, a tuple otherwise."""
    return arr[p[0]] if len(p) == 1 else arr[p]


def elements(arr):
    """Every element of a variable array as a Var, in row-major order."""
    return [at(arr, p) for p in positions(arr.shape)]


def words(arr):
    """The literal words of a variable array's elements, in row-major order."""
    return [v.index for v in elements(arr)]


@contextlib.contextmanager
def counted(core):
    """Fails when the block leaves more core objects alive than it found.
    Variable arrays live to the end of the process, so a test makes its
    arrays before it enters the block, or calls the yielded function to
    start the count again once they are made."""
    # pytest keeps the last failed test's frames reachable from sys.last_*
    # (for a debugger) until the next failure; dropped here, they are not
    # freed in the middle of this count and reported as its fault.
    for name in ("last_type", "last_value", "last_traceback", "last_exc"):
        if hasattr(sys, name):
            setattr(sys, name, None)
    gc.collect()
    count = {"before": core.live_objects()}

    def restart():
        gc.collect()
        count["before"] = core.live_objects()

    yield restart
    gc.collect()
    assert core.live_objects() == count["before"]
    # Whatever is still alive now was reachable at a full collection: frozen,
    # it stays out of the next tests' collections (the test session's records
    # would otherwise grow the heap each of them walks).  Objects made later
    # are collected as before.
    gc.freeze()


# ------------------------------------------------------------ einsum

def output_letters(subscripts):
    """The operands' letters and the output letters of einsum subscripts
    (without an arrow: the letters used once, in alphabetical order)."""
    text = "".join(subscripts.split())
    inputs, arrow, out = text.partition("->")
    if not arrow:
        letters = inputs.replace(",", "")
        out = "".join(sorted(c for c in set(letters) if letters.count(c) == 1))
    return inputs.split(","), out


def contract(subscripts, operands, shapes):
    """{output index tuple: value} of the contraction of plain nested data
    (dicts from index tuples to numbers)."""
    inputs, out = output_letters(subscripts)
    extent = {}
    for letters, shape in zip(inputs, shapes):
        for c, n in zip(letters, shape):
            extent[c] = n
    letters = sorted(extent)
    result = {}
    for values in itertools.product(*(range(extent[c]) for c in letters)):
        at = dict(zip(letters, values))
        term = 1
        for sub, data in zip(inputs, operands):
            term *= data[tuple(at[c] for c in sub)]
        key = tuple(at[c] for c in out)
        result[key] = result.get(key, 0) + term
    return result


def interrupt_child(argv, env, ready, delay=0.0):
    """Starts a child interpreter, waits for its line `ready`, sends it SIGINT
    after `delay` seconds and returns the first line after that (split), the
    seconds that line took, the rest of the child's output and its exit code.
    The child is killed if it is still running at the end."""
    child = subprocess.Popen([sys.executable, *argv], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, env=env)
    try:
        assert child.stdout.readline().strip() == ready, child.stderr.read()
        time.sleep(delay)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        line = child.stdout.readline().split()
        waited = time.monotonic() - sent
        rest = child.stdout.read()
        child.wait(timeout=60)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert line, child.stderr.read()
    return line, waited, rest, child.returncode


class PendingChain:
    """What the package makes when its `same` marker meets an integer: an
    object with `_is_pending_chain` and the bound in `_chain_lo` or
    `_chain_hi`."""

    _is_pending_chain = True

    def __init__(self, **bounds):
        for side, bound in bounds.items():
            setattr(self, "_chain_" + side, bound)


class Same:
    """The package's `same` marker: `same <= hi` and `lo <= same`."""

    def __le__(self, hi):
        return PendingChain(hi=hi)

    def __ge__(self, lo):
        return PendingChain(lo=lo)


same = Same()
