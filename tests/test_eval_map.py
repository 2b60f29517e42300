"""Expr.__call__ with an assignment written in Python (a dict or a sequence
of (key, value) pairs), which the fixed-width builds have."""
import pytest

from support import fresh, fresh_name


@pytest.fixture
def fixed(zv):
    if zv.__name__ == "_nb_bigint_deg2":
        pytest.skip("the base build evaluates against solutions only")
    return zv


@pytest.fixture
def xy(fixed):
    return fresh(fixed), fresh(fixed)


@pytest.mark.parametrize("assignment, expected", [
    (lambda x, y: {x: 1, y: 1}, 5),
    (lambda x, y: [(x, 1)], 2),                  # y unassigned counts 0
    (lambda x, y: ((x, 1), (y, 1)), 5),
    (lambda x, y: {~x: 1}, 0),                   # ~x = 1 means x = 0
    (lambda x, y: {~x: 0, y: 1}, 5),
    (lambda x, y: {}, 0),
    (lambda x, y: [], 0),
    (lambda x, y: {x: 5}, 10),                   # passed on unchanged
    (lambda x, y: [(x, 1, 7)], 2),               # further elements ignored
    (lambda x, y: [(x, 0), (x, 1)], 2),          # the last entry wins
])
def test_values_under_an_assignment(fixed, xy, assignment, expected, no_leaks):
    x, y = xy
    e = 2 * x + 3 * y
    assert e(assignment(x, y)) == expected
    assert e.term_count() == 2 and e.constant == 0


def test_agrees_with_a_solution_on_every_assignment(fixed, xy, no_leaks):
    x, y = xy
    e = 7 * x * y - 4 * ~x + 3 * y - 1
    for vx in (0, 1):
        for vy in (0, 1):
            s = fixed.Sol(e)
            s.set({x: vx, y: vy})
            assert e({x: vx, y: vy}) == e([(y, vy), (x, vx)]) == s.eval(e)


def test_integer_valued_keys_are_taken_apart(fixed, xy, no_leaks):
    x, _ = xy
    k = fixed._make_varint(fresh_name("k"), 0, 6)
    for v in range(7):
        assert k({k: v}) == v
        assert (2 * k + x)([(k, v), (x, 1)]) == 2 * v + 1


class Pairs(dict):
    pass


def test_dict_subclass_and_tuple_subclass(fixed, xy, no_leaks):
    x, y = xy
    e = 2 * x + 3 * y

    class Pair(tuple):
        pass

    assert e(Pairs({x: 1})) == 2
    assert e([Pair((y, 1))]) == 3


@pytest.mark.parametrize("assignment, error", [
    (lambda zv, x: [[x, 1]], RuntimeError),                 # an item that is no tuple
    (lambda zv, x: "ab", RuntimeError),
    (lambda zv, x: [(x,)], ValueError),                      # a tuple of one element
    (lambda zv, x: {1: 2}, RuntimeError),                    # a key that is no variable
    (lambda zv, x: {zv._int_var(fresh_name(), 0, 3): 1}, RuntimeError),
    (lambda zv, x: {x + 1: 1}, RuntimeError),                # an Expr of another kind
    (lambda zv, x: {x: 1.5}, RuntimeError),                  # a float never converts
    (lambda zv, x: 5, TypeError),                            # no overload
])
def test_bad_assignments(fixed, xy, assignment, error, no_leaks):
    x, y = xy
    e = 2 * x + 3 * y
    with pytest.raises(error):
        e(assignment(fixed, x))


DECLARED = (
    "declared constraints (zolvo.cons) do not support 'evaluation with a variable-assignment "
    "map (evaluate against a Sol instead)'; allowed operations: +, -, * by a positive scalar, "
    "simplify*, and zolvo.replace")
INT_ATOMS = ("zolvo: 'evaluation with a variable-assignment map' does not "
             "support native integer variables (int_var)")


def test_pairs_are_read_before_the_checks(fixed, xy, no_leaks):
    x, y = xy
    declared = fixed._cons_between(x + y, 0, 1)
    with pytest.raises(RuntimeError) as info:
        declared({x: 1})
    assert str(info.value) == DECLARED
    with_int = 2 * fixed._int_var(fresh_name(), 0, 3) + x
    with pytest.raises(ValueError):  # the bad pair is reported first
        with_int([("not a pair",)])
    with pytest.raises(RuntimeError) as info:
        with_int([(x, 1)])
    assert str(info.value) == INT_ATOMS


class Hook:
    """A value whose reading runs `action` first."""

    def __init__(self, action, value=1):
        self.action = action
        self.value = value

    def __index__(self):
        self.action()
        return self.value


# What a value's reading does to the evaluated expression in place, and the
# refusal that follows: the check sees the expression as it is once every
# pair has been read.
@pytest.mark.parametrize("change, message", [
    (lambda zv, e, x, y: e.__iadd__(5 * zv._cons_between(x + y, 2, 2)), DECLARED),
    (lambda zv, e, x, y: e.replace({x: zv._int_var(fresh_name(), 1, 3)}), INT_ATOMS),
    (lambda zv, e, x, y: e.__iadd__(zv.Expr(zv._int_var(fresh_name(), 1, 3))), INT_ATOMS),
])
@pytest.mark.parametrize("form", [lambda y, v: {y: v}, lambda y, v: [(y, v)]])
def test_a_value_that_changes_the_expression(fixed, xy, change, message, form, no_leaks):
    x, y = xy
    e = 2 * x + 3 * y
    with pytest.raises(RuntimeError) as info:
        e(form(y, Hook(lambda: change(fixed, e, x, y))))
    assert str(info.value) == message