"""Comparisons never answer with Python's own True or False where a
constraint or a value comparison was meant: == with an integer is a
constraint for every scalar kind (an array element included), != is refused
(there is no not-equal constraint), and integer arrays refuse to be compared
as a whole.  Only Var == Var and IntVar == IntVar (and their !=) are
identity tests, which keep variables usable as dictionary keys."""
import pytest

from support import fresh, fresh_int, poly

pytestmark = pytest.mark.usefixtures("no_leaks")

NOT_EQUAL = r"^{} != \.\.\.: not supported \(there is no not-equal constraint\); use ==, <= or >=$"


def element_array(zv):
    return zv.array([fresh(zv) * 2 + 1 for _ in range(3)])


def block_array(zv):
    m = zv.expr(2, 2)
    m[0][0] = fresh(zv) * 3 - 1
    return m


# Every scalar kind that takes part in constraints: (class word, subject).
# The element references come from a one-axis array, a tuple index and a
# row view, and keep their array alive.
SCALARS = {
    "Var": ("Var", fresh),
    "Term": ("Term", lambda zv: 2 * fresh(zv)),
    "Expr": ("Expr", lambda zv: zv.Expr(fresh(zv)) + 1),
    "IntVar": ("IntVar", lambda zv: fresh_int(zv, -2, 5)),
    "a[0]": ("_ExprRef", lambda zv: element_array(zv)[0]),
    "m[0, 0]": ("_ExprRef", lambda zv: block_array(zv)[0, 0]),
    "m[0][0]": ("_ExprRef", lambda zv: block_array(zv)[0][0]),
}


@pytest.mark.parametrize("kind", SCALARS)
def test_equal_with_an_integer_is_the_constraint_of_the_expression(zv, kind):
    s = SCALARS[kind][1](zv)
    for c in (s == 1, 1 == s):
        assert type(c) is zv.Expr and c.is_exprexpr()
        want = zv.Expr(s) == 1
        assert poly(zv, c) == poly(zv, want) and c.cons() == want.cons()
    # Weighted into an objective, the constraint stays.
    assert poly(zv, 10 * (s == 1)) == poly(zv, 10 * (zv.Expr(s) == 1))


def test_equal_on_element_references_sums_as_constraints(zv):
    a = element_array(zv)
    total = zv.sum([a[i] == 3 for i in range(3)])
    assert total.term_count() > 0  # not the 0 of three False
    assert poly(zv, total) == poly(zv, zv.sum([zv.Expr(a[i]) == 3 for i in range(3)]))


def test_equal_on_an_element_refuses_what_expr_refuses(zv):
    a = element_array(zv)
    a[0].write(zv._cons_between(zv.Expr(fresh(zv)) + fresh(zv), 0, 1))
    message = r"== \(a declared constraint cannot be a constraint body\)"
    with pytest.raises(RuntimeError, match=message):
        zv.Expr(a[0]) == 1
    with pytest.raises(RuntimeError, match=message):
        a[0] == 1


@pytest.mark.parametrize("operand", ["float", "None", "Expr", "itself"])
@pytest.mark.parametrize("kind", ["Term", "Expr", "a[0]", "m[0, 0]"])
def test_equal_with_anything_but_an_integer_is_refused(zv, kind, operand):
    s = SCALARS[kind][1](zv)
    other = {"float": 1.5, "None": None, "Expr": zv.Expr(fresh(zv)), "itself": s}[operand]
    with pytest.raises(TypeError):
        s == other


# Var != Var and IntVar != IntVar are identity tests (below), not refused.
NOT_EQUAL_CASES = [(kind, operand) for kind in SCALARS
                   for operand in ("int", "big int", "float", "None", "Expr", "Term", "itself")
                   if not (operand == "itself" and kind in ("Var", "IntVar"))]


@pytest.mark.parametrize("kind, operand", NOT_EQUAL_CASES)
def test_not_equal_is_refused(zv, kind, operand):
    word, make = SCALARS[kind]
    s = make(zv)
    other = {"int": 1, "big int": 2**200, "float": 1.5, "None": None, "Expr": zv.Expr(fresh(zv)),
             "Term": 3 * fresh(zv), "itself": s}[operand]
    with pytest.raises(TypeError, match=NOT_EQUAL.format(word)):
        s != other
    if operand in ("int", "big int", "float", "None"):
        with pytest.raises(TypeError, match=NOT_EQUAL.format(word)):
            other != s


def test_variables_compare_by_identity_and_stay_dictionary_keys(zv):
    x, y = fresh(zv), fresh(zv)
    assert (x == y, x != y, x == x, x != x) == (False, True, True, False)
    assert (~x != x, ~~x != x) == (True, False)
    n, k = fresh_int(zv, 0, 3), fresh_int(zv, 0, 3)
    assert (n == k, n != k, n == n, n != n) == (False, True, True, False)
    table = {x: 1, y: 2, n: 3}
    assert (table[x], table[y], table[n], x in [y, x], n in [k]) == (1, 2, 3, True, False)
    # An identity test is a bool, so it weighs nothing: the constraint is
    # written as a difference.
    assert 10 * (x == y) == 0
    assert poly(zv, 10 * (x - y == 0)) == poly(zv, 10 * (zv.Expr(x) - y == 0))


INT_ARRAY = r"^_IntArr {} \.\.\.: not supported \(an integer array is not compared as a whole\); compare its values"


@pytest.mark.parametrize("operand", ["equal values", "itself", "int", "list", "None"])
@pytest.mark.parametrize("op", ["==", "!="])
def test_integer_arrays_refuse_comparison_as_a_whole(zv, op, operand):
    a = zv.array([1, 2, 3])
    other = {"equal values": zv.array([1, 2, 3]), "itself": a, "int": 1, "list": [1, 2, 3], "None": None}[operand]
    compare = (lambda p, q: p == q) if op == "==" else (lambda p, q: p != q)
    with pytest.raises(TypeError, match=INT_ARRAY.format(op)):
        compare(a, other)
    with pytest.raises(TypeError, match=INT_ARRAY.format(op)):
        compare(other, a)


def test_integer_arrays_compare_through_their_values(zv, no_leaks):
    b = zv.var("b", 3)
    no_leaks()  # variable arrays live to the end of the process
    a, m = zv.array([1, 2, 3]), zv.array([[1, 2], [3, 4]])
    assert list(a) == [1, 2, 3] and list(a) != [1, 2, 4]
    assert [list(r) for r in m] == [[1, 2], [3, 4]]
    best = zv.ExhaustiveSolver(zv.sum(b) - 2 * b[1]).search()
    assert list(best(b)) == [0, 1, 0]


@pytest.mark.parametrize("array", ["VarArr1D", "VarArr2D", "ExprArr"])
def test_integer_array_on_the_left_of_an_array_comparison_is_its_constraint(zv, array, no_leaks):
    """A variable or expression array on the right still compares with the
    integer array element by element (Python's reflected operator)."""
    shape = (2,) if array != "VarArr2D" else (1, 2)
    x = zv.var("k", *shape)
    no_leaks()
    subject = x + 0 if array == "ExprArr" else x
    ia = zv.array([1, 0]) if array != "VarArr2D" else zv.array([[1, 0]])
    got, want = ia == subject, subject == ia
    assert type(got) is zv.ExprArr and str(got) == str(want)
    with pytest.raises(TypeError, match="not-equal"):
        ia != subject
