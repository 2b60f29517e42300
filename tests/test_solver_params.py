"""EasySolver and ExhaustiveSolver parameters (and Ostra3Solver's where they
are read alike): forms, text, dispatch, the reading of numbers and seconds."""
import sys

import pytest

from conftest import SETTINGS, Core, load
from gurobi_support import FAULT, load_standin
from support import counted, fresh, fresh_int

SOLVERS = ["EasySolver", "ExhaustiveSolver"]
INT_KEYS = ["seed", "threads", "topk_sols", "time_limit", "target_energy",
            "best_energy_sols", "enable_default_callback"]


class Unprintable:
    """A parameter value whose text cannot be taken."""

    def __str__(self):
        raise KeyError("no text")


# --------------------------------------------------------------- parameters

@pytest.mark.parametrize("solver", SOLVERS)
def test_parameter_forms_and_dispatch(zv, solver, no_leaks):
    x, y = fresh(zv), fresh(zv)
    s = getattr(zv, solver)(x - y)

    class D(dict):
        pass

    for run in (lambda: s.search(), lambda: s.search({}), lambda: s.search({"seed": 3}),
                lambda: s.search(D(seed=3)), lambda: s.search(seed=3, time_limit=0),
                lambda: s.search(enable_default_callback=True)):
        assert run().energy == -1
    for bad in (lambda: s.search({}, seed=1), lambda: s.search(5), lambda: s.search([("seed", 1)]),
                lambda: s.search({}, {})):
        with pytest.raises(TypeError):
            bad()


class _Text(str):
    def __str__(self):
        return "not used"


class _Number(int):
    def __str__(self):
        return "7"


@pytest.mark.parametrize("solver", SOLVERS)
def test_parameters_arrive_as_text(zv, solver, no_leaks):
    # The run information echoes the received pairs as "key=value, ...".
    x, y = fresh(zv), fresh(zv)
    s = getattr(zv, solver)(x - y)
    assert s.search().info["params"] == s.search({}).info["params"] == ""
    assert s.search(time_limit=0, seed=3).info["params"] == "time_limit=0, seed=3"
    assert (s.search({"enable_default_callback": True, "target_energy": -1.5}).info["params"]
            == "enable_default_callback=True, target_energy=-1.5")
    # A str (or subclass) travels as its own text, an int subclass as the
    # text of its value, anything else as str(value).
    assert s.search(seed=_Text("5"), threads=_Number(2)).info["params"] == "seed=5, threads=2"
    assert s.search(**{"s\u00e9ed": "\u00e9"}).info["params"] == "s\u00e9ed=\u00e9"
    # Unknown keys are listed in order of arrival, the empty key among them.
    assert s.search(**{"": 1, "colour": 2}).info["unknown_params"] == ", colour"
    assert s.search(**{"colour": 2, "": 1}).info["unknown_params"] == "colour, "


class _NulText:
    def __str__(self):
        return "1\x00garbage"


@pytest.mark.parametrize("solver", SOLVERS + ["Ostra3Solver"])
@pytest.mark.parametrize("call, key", [
    (lambda s: s.search({"time_limit": "1\x00garbage"}), "time_limit"),
    (lambda s: s.search(time_limit="1\x00garbage"), "time_limit"),
    (lambda s: s.search(seed=_NulText()), "seed"),
    (lambda s: s.search({"seed": 1, "colour": "\x00"}), "colour"),
    (lambda s: s.search({"a\x00b": 1}), None),
    (lambda s: s.search(**{"seed\x00": 1}), None),
    (lambda s: s.search({"seed": 1, "\x00": "x"}), None),
])
def test_texts_with_nul_are_refused(zv, solver, call, key, no_leaks):
    """A value's refusal names the solver and the key, as every other
    refusal of a value does; a key holding a NUL cannot be named."""
    # The core reads a text up to its first NUL: "1\x00garbage" would arrive as 1.
    s = getattr(zv, solver)(fresh(zv) + 1)
    with pytest.raises(ValueError) as info:
        call(s)
    assert str(info.value) == (f"{solver}: parameter '{key}' must not contain a NUL character" if key else
                               "search(): a parameter key must not contain a NUL character")


@pytest.mark.parametrize("solver", SOLVERS)
def test_key_must_be_text_and_value_text_errors_propagate(zv, solver, no_leaks):
    x = fresh(zv)
    s = getattr(zv, solver)(x + 1)
    with pytest.raises(RuntimeError):
        s.search({1: 2})
    with pytest.raises(RuntimeError):
        s.search({"seed": 1, b"seed": 2})
    # The text of a value is taken with str(); its error reaches the caller.
    with pytest.raises(KeyError, match="no text"):
        s.search(seed=Unprintable())
    with pytest.raises(KeyError, match="no text"):
        s.search({"seed": Unprintable()})
    # On a model without native integer variables no key is refused.
    with pytest.raises(KeyError, match="no text"):
        s.search(thread_count=Unprintable())
    assert s.search(thread_count=4).energy == 1


def test_easy_guard_for_native_integer_models(zv, no_leaks):
    iv = fresh_int(zv, 0, 5)
    x = fresh(zv)
    s = zv.EasySolver(iv * x - iv + 2 * x)
    msg = "EasySolver: parameter 'thread_count' is not supported for native integer models yet"
    with pytest.raises(RuntimeError) as err:
        s.search(thread_count=4)
    assert str(err.value) == msg
    # The key is checked before its value's text is taken...
    with pytest.raises(RuntimeError) as err:
        s.search({"thread_count": Unprintable()})
    assert str(err.value) == msg
    # ... and pair by pair: an earlier value fails first.
    with pytest.raises(KeyError):
        s.search(seed=Unprintable(), thread_count=4)
    # Every understood key passes the check (its value then fails to convert).
    for key in INT_KEYS:
        with pytest.raises(KeyError):
            s.search(**{key: Unprintable()})
    r = s.search(seed=1, topk_sols=2, threads=4)
    assert r.energy == min(n * bx - n + 2 * bx for n in range(6) for bx in (0, 1))


def test_exhaustive_pre_pass_for_native_integer_models(zv, no_leaks):
    iv = fresh_int(zv, 0, 5)
    x = fresh(zv)
    s = zv.ExhaustiveSolver(iv * x - iv + 2 * x)
    for run in (lambda: s.search(seed=1), lambda: s.search({"seed": 1}),
                lambda: s.search(best_energy_sols=3, seed=1),
                lambda: s.search(best_energy_sols=Unprintable(), seed=1)):
        with pytest.raises(RuntimeError) as err:
            run()
        assert str(err.value) == (
            "ExhaustiveSolver: search parameter 'seed' is not supported for native integer models yet")
    with pytest.raises(RuntimeError) as err:
        s.search(topk_sols=2)
    assert "'topk_sols'" in str(err.value)
    with pytest.raises(RuntimeError):
        s.search({1: 2})
    with pytest.raises(KeyError):
        s.search(best_energy_sols=Unprintable())
    r = s.search(best_energy_sols=3)
    assert r.energy == min(n * bx - n + 2 * bx for n in range(6) for bx in (0, 1))


SECONDS_ACCEPTED = [" 0.01 ", "0.01\t", "\t+0.01", "+0", "-0", "1e-3", "inf", " +INF", "Infinity", "1e400"]
SECONDS_NEGATIVE = ["-1", "-1e-9", "-inf"]
SECONDS_NOT_A_NUMBER = ["++0.01", "+ 0.01", "+-1", "+-0", "-+0", "0.01s", "0.0 1", "", " ", "+", "nan", "0x10",
                        "infinite", "1_0"]


@pytest.mark.parametrize("solver, key", [("EasySolver", "time_limit"), ("ExhaustiveSolver", "time_limit"),
                                         ("Ostra3Solver", "time_limit"), ("Ostra3Solver", "callback_timer_interval")])
def test_every_seconds_parameter_reads_its_text_alike(zv, solver, key, no_leaks):
    """Spaces and tabs around the number, one sign, "inf" for a span that
    never ends; text that spells no number is refused as not a number, a
    negative number as below 0."""
    s = getattr(zv, solver)(fresh(zv) - fresh(zv))
    for text in SECONDS_ACCEPTED:
        # The target ends a search whose limit never comes.
        r = s.search({key: text, "target_energy": -1})
        assert r.info["params"] == f"{key}={text}, target_energy=-1"
    expects = f"{solver}: parameter '{key}' expects a number of seconds >= 0, got "
    for text in SECONDS_NEGATIVE + SECONDS_NOT_A_NUMBER:
        with pytest.raises(ValueError) as err:
            s.search({key: text})
        tail = ", which is not a number" if text in SECONDS_NOT_A_NUMBER else ""
        assert str(err.value) == f"{expects}'{text}'{tail}"


@pytest.mark.parametrize("key, text", [("target_energy", "+-1"), ("target_energy", "-+1"), ("target_energy", "--1"),
                                       ("seed", "+-1"), ("threads", "+-2"), ("topk_sols", "-+1"),
                                       ("best_energy_sols", "+-0")])
@pytest.mark.parametrize("solver", SOLVERS + ["Ostra3Solver"])
def test_one_sign_at_most(zv, solver, key, text, no_leaks):
    """A second sign makes the text no number, as it does for Python's
    float() and int(): never read as the number after the first sign."""
    s = getattr(zv, solver)(fresh(zv) - fresh(zv))
    with pytest.raises(ValueError, match=f"^{solver}: parameter '{key}' expects "):
        s.search({key: text})


# ------------------------------------------------------------------ targets

TOP62 = 2 ** 62
TOP127 = 2 ** 127


# (least energy, target, met): the model's energies are the least and one
# more; a target is met when its floor is at or above the least energy.
TARGETS = [
    (TOP62, "4611686018427387903.5", False), (TOP62, "4611686018427387904.5", True),
    (TOP62, "4611686018427387903.999999999", False), (TOP62, "46116860184273879035e-1", False),
    (TOP62, "4.6116860184273879045E18", True), (TOP62 + 1, "4.611686018427388e18", True),
    (-TOP62, "-4611686018427387904.5", False), (-TOP62, "-4611686018427387903.5", True),
    (-TOP62, "-4611686018427387904.0", True), (-2, "-2.5", False), (-3, "-2.5", True), (-2, "-2.0", True),
    # A float keeps the value it holds (its text, 4.611686018427388e+18,
    # spells 2**62 + 96).
    (TOP62 + 1, float(TOP62), False), (TOP62, float(TOP62), True), (-3, -2.5, True),
    # Near the ends of 128 bits (coefficients that wide).
    (TOP127 - 3, "170141183460469231731687303715884105724.5", False),
    (TOP127 - 3, "170141183460469231731687303715884105725.5", True),
    (-TOP127 + 3, "-170141183460469231731687303715884105724.5", True),
    (-TOP127 + 3, "-170141183460469231731687303715884105725.5", False),
]


@pytest.mark.parametrize("tag", ["bigint_deg2", "int64_wide_any", "int128_wide_any"])
@pytest.mark.parametrize("solver", ["EasySolver", "Ostra3Solver", "GurobiSolver"])
@pytest.mark.parametrize("least, target, met", TARGETS)
def test_a_decimal_target_is_read_exactly(tag, solver, least, target, met, monkeypatch):
    """The search stops at an energy <= floor(target), the floor of the
    decimal written, never of a double near it."""
    zv = load(tag)
    if abs(least) > TOP62 + 1 and SETTINGS[tag][0] == 64:
        pytest.skip("a constant past 64 bits")
    if solver == "GurobiSolver":
        load_standin()
        monkeypatch.delenv(FAULT, raising=False)
    with counted(Core(tag)):
        z = fresh(zv)
        s = getattr(zv, solver)(least + z)
        if solver == "GurobiSolver":
            r = s.search(target_energy=target)
            # A met target may end the search OPTIMAL or INTERRUPTED.
            assert r.energy == least and (met or r.info["status"] == "OPTIMAL"), r.info["status"]
        else:
            r = s.search(seed=1, thread_count=1, target_energy=target)
            assert r.energy == least
            assert r.info["stop_reason"] == ("target_energy" if met else "converged")
        del r, s, z


BIG = 10 ** 400


def solver_of_five(zv, solver, monkeypatch):
    """`solver` over 5 + a fresh variable (least energy 5); GurobiSolver on
    the stand-in, with no fault planted."""
    if solver == "GurobiSolver":
        load_standin()
        monkeypatch.delenv(FAULT, raising=False)
    return getattr(zv, solver)(5 + fresh(zv))


# Targets past a double's range, read from their digits: (text, met by the
# energies 5 and 6), in every build (clamped where energies are fixed-width).
FAR_TARGETS = [("1e400", True), ("-1e400", False), ("+1.5E+400", True), (str(BIG) + ".5", True),
               ("-" + str(BIG) + ".5", False), (" 9e99999\t", True), ("-0.001e99999", False),
               ("1e-400", False), ("-1e-400", False)]


@pytest.mark.parametrize("solver", ["EasySolver", "Ostra3Solver", "GurobiSolver"])
def test_a_decimal_target_past_a_double_is_taken(any_build, solver, monkeypatch):
    tag, zv = any_build
    with counted(Core(tag)):
        s = solver_of_five(zv, solver, monkeypatch)
        for target, met in FAR_TARGETS:
            if solver == "GurobiSolver":
                r = s.search(target_energy=target)
                assert r.energy == 5 and (met or r.info["status"] == "OPTIMAL"), (target, r.info["status"])
            else:
                r = s.search(seed=1, thread_count=1, target_energy=target)
                assert r.energy == 5
                assert r.info["stop_reason"] == ("target_energy" if met else "converged"), target
        del r, s


# (least energy, target, met) in the build of unbounded energies, where a
# target keeps every digit.
EXACT_FAR_TARGETS = [
    (BIG, "1e400", True), (BIG + 1, "1e400", False), (BIG, str(BIG) + ".999", True),
    (BIG + 1, str(BIG) + ".999", False), (-BIG, "-1e400", True), (-BIG, "-1.00000000000000000001e400", False),
    (-BIG, "-" + str(BIG - 1) + ".5", True), (-BIG + 1, "-" + str(BIG - 1) + ".5", False),
    (-BIG + 1, "-" + str(BIG - 1) + ".0", True),
]


@pytest.mark.parametrize("solver", ["EasySolver", "Ostra3Solver"])
@pytest.mark.parametrize("least, target, met", EXACT_FAR_TARGETS, ids=range(len(EXACT_FAR_TARGETS)))
def test_a_decimal_target_past_a_double_is_exact_in_unbounded_energies(solver, least, target, met):
    zv = load("bigint_deg2")
    with counted(Core("bigint_deg2")):
        s = getattr(zv, solver)(least + fresh(zv))
        r = s.search(seed=1, thread_count=1, target_energy=target)
        assert r.energy == least
        assert r.info["stop_reason"] == ("target_energy" if met else "converged")
        del r, s


@pytest.mark.parametrize("solver", ["EasySolver", "Ostra3Solver", "GurobiSolver"])
def test_a_decimal_target_of_more_than_a_million_digits(any_build, solver, monkeypatch):
    """Unbounded energies build a target's integer part up to a million
    digits (an exponent would ask for any number in a few characters, and
    longer integer text would take seconds to read); fixed-width energies
    clamp it, as they clamp any target."""
    tag, zv = any_build
    with counted(Core(tag)):
        s = solver_of_five(zv, solver, monkeypatch)
        for target in ("1e1000000", "-12.5e999999", "1e99999999999999999999", "1" + "0" * 1000000):
            if SETTINGS[tag][1] == 0:
                with pytest.raises(ValueError) as err:
                    s.search(target_energy=target)
                assert str(err.value) == (f"{solver}: parameter 'target_energy' expects an integer or a finite "
                                          f"number, got '{target}', whose integer part has more than 1000000 digits")
            else:
                r = s.search(target_energy=target)
                assert r.energy == 5
                if solver != "GurobiSolver":
                    assert r.info["stop_reason"] == ("converged" if target.startswith("-") else "target_energy")
                del r
        del s


# An int parameter of any length is read by its value, never through str(),
# whose digit limit (4,300 unless set lower) would refuse it: its digits
# arrive whole (the run information echoes them), exact in unbounded
# energies and clamped in fixed-width ones.
LONG = 10 ** 5000
LONG_TEXT = "1" + "0" * 5000


class _LongNumber(int):
    def __str__(self):
        return "7"


# (parameters, their echoed text, the stop reason)
LONG_PARAMS = [
    ({"target_energy": LONG}, "target_energy=" + LONG_TEXT, "target_energy"),
    ({"target_energy": _LongNumber(LONG)}, "target_energy=" + LONG_TEXT, "target_energy"),
    ({"target_energy": -LONG}, "target_energy=-" + LONG_TEXT, "converged"),
    # Past the lowered limit of the test, far below Python's own.
    ({"target_energy": 10 ** 700}, "target_energy=1" + "0" * 700, "target_energy"),
    # A deadline that never comes: the met target ends the search.
    ({"time_limit": LONG, "target_energy": 10 ** 30}, f"time_limit={LONG_TEXT}, target_energy=1{'0' * 30}",
     "target_energy"),
]


@pytest.mark.parametrize("params, echoed, stop_reason", LONG_PARAMS, ids=range(len(LONG_PARAMS)))
@pytest.mark.parametrize("solver", ["EasySolver", "Ostra3Solver"])
def test_an_int_parameter_of_any_length_is_read_by_value(any_build, solver, params, echoed, stop_reason):
    tag, zv = any_build
    limit = sys.get_int_max_str_digits()
    sys.set_int_max_str_digits(640)
    try:
        with counted(Core(tag)):
            s = getattr(zv, solver)(5 + fresh(zv))
            r = s.search(params)
            assert r.energy == 5 and r.info["stop_reason"] == stop_reason
            assert r.info["params"] == echoed
            del r, s
    finally:
        sys.set_int_max_str_digits(limit)


@pytest.mark.parametrize("solver", ["EasySolver", "Ostra3Solver"])
def test_a_seed_of_any_length_is_refused_by_its_range(zv, solver, no_leaks):
    s = getattr(zv, solver)(fresh(zv) + 5)
    with pytest.raises(ValueError) as err:
        s.search(seed=LONG)
    assert str(err.value) == (f"{solver}: parameter 'seed' expects a non-negative integer below 2**64, "
                              f"got '{LONG_TEXT}'")
