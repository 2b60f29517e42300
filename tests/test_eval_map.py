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


def test_refusals_come_before_any_pair_is_read(fixed, xy, no_leaks):
    x, y = xy
    declared = fixed._cons_between(x + y, 0, 1)
    with pytest.raises(RuntimeError) as info:
        declared({1: 2})
    assert str(info.value) == (
        "declared constraints (zolvo.cons) do not support 'evaluation with a variable-assignment "
        "map (evaluate against a Sol instead)'; allowed operations: +, -, * by a positive scalar, "
        "simplify*, and zolvo.replace")
    with_int = 2 * fixed._int_var(fresh_name(), 0, 3) + x
    with pytest.raises(RuntimeError) as info:
        with_int([("not a pair",)])
    assert str(info.value) == ("zolvo: 'evaluation with a variable-assignment map' does not "
                               "support native integer variables (int_var)")
