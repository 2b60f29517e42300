"""Variable arrays: creation, properties, text, indexing and views, and `~`.

Elements are identified by their literal words: var() numbers an array's
variables consecutively in row-major order, so an element's position is its
word minus the first element's word."""
import pytest

from support import NEG, at, elements, fresh_array as fresh, positions, words

CLASS_OF_RANK = {1: "_VarArr1D", 2: "_VarArr2D", 3: "_VarArr3D", 4: "_VarArr4D"}


def nested_text(arr):
    """The expected text: elements' own texts, nested by axis."""
    def row(prefix):
        d = len(prefix)
        if d == len(arr.shape) - 1:
            return "[" + ", ".join(str(at(arr, prefix + (e,))) for e in range(arr.shape[d])) + "]"
        return "[" + ", ".join(row(prefix + (e,)) for e in range(arr.shape[d])) + "]"
    return row(())


SHAPES = [(0,), (4,), (3, 4), (2, 0), (0, 3), (2, 3, 4), (2, 1, 3, 2), (1, 1, 1, 1, 1), (2, 1, 2, 1, 2, 3), (2, 2, 0, 2, 2)]


# ------------------------------------------------------------------ creation

@pytest.mark.parametrize("shape", SHAPES)
def test_created_arrays_number_their_variables_row_major(zv, shape):
    x = fresh(zv, *shape)
    assert type(x).__name__ == CLASS_OF_RANK.get(len(shape), "_VarArrND")
    total = 1
    for n in shape:
        total *= n
    assert (x.shape, x.ndim, x.size, x.total, x.type, len(x)) == (shape, len(shape), total, total, 1, shape[0])
    w = words(x)
    assert w == [w[0] + k for k in range(total)] if total else w == []
    assert str(x) == repr(x) == nested_text(x)


def test_creators_name_their_result_classes(zv):
    lines = zv.var.__doc__.splitlines()
    assert [line.rsplit("-> ", 1)[1] for line in lines] == [
        f"{zv.__name__}.{c}" for c in ("Var", "_VarArr1D", "_VarArr2D", "_VarArr3D", "_VarArr4D", "_VarArrND")]
    assert zv.var_array.__doc__.rsplit("-> ", 1)[1] == f"{zv.__name__}._VarArr2D"


def test_var_array_and_extent_conversion(zv):
    a = zv.var_array("va", 2, 3)
    assert type(a).__name__ == "_VarArr2D" and a.shape == (2, 3)
    assert zv.var("w", 2, 2, 2, 2, 2, 3, 4).shape == (2, 2, 2, 2, 2, 3, 4)
    assert str(fresh(zv, 0)) == "[]" and list(fresh(zv, 0)) == []
    assert str(fresh(zv, 2, 0)) == "[[], []]" and str(fresh(zv, 0, 3)) == "[]"
    with pytest.raises(TypeError):
        zv.var("x", -1)
    with pytest.raises(TypeError):
        zv.var("x", 2.0)
    with pytest.raises(TypeError):
        zv.var("x", name="y")
    with pytest.raises(RuntimeError):
        zv.var("x", 2, 2, 2, 2, 2, "a")


def test_an_overflowing_element_count_is_refused_before_the_core(zv, no_leaks):
    with pytest.raises(ValueError, match="does not fit 64 bits"):
        zv.var("big", 2**32, 2**32, 2**32)


# ------------------------------------------------------------------ indexing

@pytest.fixture
def x(zv):
    return fresh(zv, 3, 4)


def rel(arr, base):
    """Positions (word - base) of a Var or of every element of an array."""
    if hasattr(arr, "index"):
        return arr.index - base
    return [w - base for w in words(arr)]


INDEXING_3x4 = [
    ("x[1]", lambda x: x[1], "_VarArr1D", [4, 5, 6, 7]),
    ("x[-1]", lambda x: x[-1], "_VarArr1D", [8, 9, 10, 11]),
    ("x[1][2]", lambda x: x[1][2], "Var", 6),
    ("x[1, 2]", lambda x: x[1, 2], "Var", 6),
    ("x[-1, -4]", lambda x: x[-1, -4], "Var", 8),
    ("x[:, 0]", lambda x: x[:, 0], "_VarArr1D", [0, 4, 8]),
    ("x[1, 1:3]", lambda x: x[1, 1:3], "_VarArr1D", [5, 6]),
    ("x[0:2, 1:3]", lambda x: x[0:2, 1:3], "_VarArr2D", [1, 2, 5, 6]),
    ("x[1:3]", lambda x: x[1:3], "_VarArr2D", list(range(4, 12))),
    ("x[1:1]", lambda x: x[1:1], "_VarArr2D", []),
    ("x[-2:]", lambda x: x[-2:], "_VarArr2D", list(range(4, 12))),
    ("x[1][1:3]", lambda x: x[1][1:3], "_VarArr1D", [5, 6]),
    ("x[1][-1]", lambda x: x[1][-1], "Var", 7),
    ("x[1:3][1]", lambda x: x[1:3][1], "_VarArr1D", [8, 9, 10, 11]),
    ("x[:, 0][2]", lambda x: x[:, 0][2], "Var", 8),
    ("x[:, 0][-3:]", lambda x: x[:, 0][-3:], "_VarArr1D", [0, 4, 8]),
]


@pytest.mark.parametrize("label, index, cls, expected", INDEXING_3x4, ids=[c[0] for c in INDEXING_3x4])
def test_indexing_a_2d_array(zv, x, label, index, cls, expected):
    base = x[0, 0].index
    r = index(x)
    assert type(r).__name__ == cls
    assert rel(r, base) == expected
    if cls == "_VarArr1D":
        assert [v.index - base for v in r] == expected
    if cls != "Var":
        assert str(r) == nested_text(r)


ERRORS_3x4 = [
    ("x[3]", lambda x: x[3], IndexError, "VarArr2D: index out of range"),
    ("x[-4]", lambda x: x[-4], IndexError, "VarArr2D: index out of range"),
    ("x[1, 4]", lambda x: x[1, 4], IndexError, "VarArr2D: index out of range"),
    ("x[::2]", lambda x: x[::2], RuntimeError, "VarArr2D: slice step != 1 not supported"),
    ("x[::0]", lambda x: x[::0], ValueError, "slice step cannot be zero"),
    ("x[::2, 0]", lambda x: x[::2, 0], RuntimeError, "VarArr2D: step != 1 not supported"),
    ("x[0:2, ::2]", lambda x: x[0:2, ::2], RuntimeError, "Var array: slice step != 1 not supported"),
    ("x[1, 2, 3]", lambda x: x[1, 2, 3], RuntimeError, "VarArr2D: only 2-tuple indexing"),
    ("x['a':, 0]", lambda x: x["a":, 0], TypeError, "slice indices"),
    ("x[0.5]", lambda x: x[0.5], TypeError, None),
    ("x[1][4]", lambda x: x[1][4], IndexError, "VarArr1D: index out of range"),
    ("x[1][0, 0]", lambda x: x[1][0, 0], TypeError, None),
    ("x[1][::2]", lambda x: x[1][::2], RuntimeError, "VarArr1D: slice step != 1 not supported"),
]


@pytest.mark.parametrize("label, index, exc, message", ERRORS_3x4, ids=[c[0] for c in ERRORS_3x4])
def test_indexing_errors(zv, x, label, index, exc, message):
    with pytest.raises(exc) as info:
        index(x)
    if message:
        assert message in str(info.value)


GENERAL = [
    ((), (2, 3, 4), lambda p: True),
    ((slice(None), 1), (2, 4), lambda p: p[1] == 1),
    ((0, slice(None), 1), (3,), lambda p: p[0] == 0 and p[2] == 1),
    ((-1, slice(1, 3)), (2, 4), lambda p: p[0] == 1 and 1 <= p[1] < 3),
    ((slice(0, 0), 1), (0, 4), lambda p: False),
]


@pytest.mark.parametrize("shape", [(2, 3, 4), (2, 3, 4, 1), (2, 3, 4, 1, 1)])
@pytest.mark.parametrize("index, out, keep", GENERAL)
def test_general_tuple_indexing_gathers_in_row_major_order(zv, shape, index, out, keep):
    y = fresh(zv, *shape)
    base = at(y, (0,) * len(shape)).index
    r = y[index]
    full_out = out + shape[3:]
    assert r.shape == full_out
    assert type(r).__name__ == CLASS_OF_RANK.get(len(full_out), "_VarArrND")
    want = [k for k, p in enumerate(positions(shape)) if keep(p)]
    assert rel(r, base) == want


@pytest.mark.parametrize("index, exc, message", [
    ((0, 0, 0, 0), RuntimeError, "Var array: too many indices"),
    ((0, 5), IndexError, "Var array index out of range"),
    ((-3, 0), IndexError, "Var array index out of range"),
    ((0, "a"), RuntimeError, None),
    ((slice(None, None, 2),), RuntimeError, "Var array: slice step != 1 not supported"),
])
def test_general_tuple_indexing_errors(zv, index, exc, message):
    y = fresh(zv, 2, 3, 4)
    with pytest.raises(exc) as info:
        y[index]
    if message:
        assert str(info.value) == message
    assert type(y[1, 2, 3]).__name__ == "Var"


def test_integer_indexing_of_wide_arrays_drops_one_axis(zv):
    n5 = fresh(zv, 2, 1, 2, 1, 2)
    n6 = fresh(zv, 2, 1, 2, 1, 2, 3)
    assert type(n5[1]).__name__ == "_VarArr4D" and n5[1].shape == (1, 2, 1, 2)
    assert type(n6[-1]).__name__ == "_VarArrND" and n6[-1].shape == (1, 2, 1, 2, 3)
    assert rel(n6[1], n6[0, 0, 0, 0, 0, 0].index) == list(range(12, 24))
    with pytest.raises(IndexError, match="VarArrND: index out of range"):
        n6[2]


def test_rows_of_gathered_arrays_hold_their_own_variables(zv):
    """A row of an array whose literals are not consecutive is the indexed
    row, not a run of consecutive literals from its first one."""
    z = fresh(zv, 2, 3, 4)
    g = z[:, :, 1:3]
    for i in range(2):
        assert words(g[i]) == words(z[i, :, 1:3])
        for j in range(3):
            assert words(g[i][j]) == words(z[i, j, 1:3])
    col = fresh(zv, 3, 2)[:, 1]
    assert [v.index for v in col] == words(col) == [col[k].index for k in range(3)]
    # Arrays with a handle of consecutive literals (a slice of a created
    # array, its negation): rows are sub-views, read again and again.
    w = fresh(zv, 4, 5)
    for arr, src in ((w[1:], lambda i: w[i + 1]), (~w, lambda i: ~w[i])):
        for _ in range(2):
            for i in range(len(arr)):
                assert words(arr[i]) == words(src(i))
                assert [arr[i][j].index for j in range(5)] == words(src(i))


def test_iteration(zv, x):
    base = x[0, 0].index
    assert [rel(row, base) for row in x] == [[0, 1, 2, 3], [4, 5, 6, 7], [8, 9, 10, 11]]
    col = x[:, 2]
    assert [v.index - base for v in col] == [2, 6, 10]
    assert [v.index for v in iter(col)] == words(col)


# ---------------------------------------------------------------------- ~

@pytest.mark.parametrize("make", [
    lambda zv: fresh(zv, 3),
    lambda zv: fresh(zv, 3, 4),
    lambda zv: fresh(zv, 3, 4)[1],
    lambda zv: fresh(zv, 2, 3, 4)[:, 1],
    lambda zv: fresh(zv, 2, 2, 3)[1],
    lambda zv: fresh(zv, 1, 2, 1, 2),
])
def test_invert_negates_every_element(zv, make):
    a = make(zv)
    n = ~a
    assert type(n) is type(a) and n.shape == a.shape
    assert words(n) == [w ^ NEG for w in words(a)]
    assert words(~n) == words(a)
    assert str(n) == nested_text(n)
    assert [str(v) for v in elements(n)] == [str(~v) for v in elements(a)]


def test_wide_arrays_have_no_invert(zv):
    with pytest.raises(TypeError):
        ~fresh(zv, 1, 1, 1, 1, 1)
