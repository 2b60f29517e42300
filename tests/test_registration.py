"""What the registration builds, for every build, without touching the core:
the classes and their order, the enumeration and its exports, the integer
event constants, attribute dictionaries, weak references, subclassing, the
module's exported entry, and the separation of builds in one interpreter."""
import enum
import importlib.util
import shutil
import subprocess
import sys
import weakref

import pytest

from conftest import ALL_BUILDS, load

CLASSES = [
    "Var", "Term", "Expr", "_ExprRef", "ExprArr", "IntVar", "_IntArr",
    "Model", "Sol", "SolverSol", "EasySolver", "ExhaustiveSolver",
    "Ostra3Solver", "GurobiSolver",
    "_VarArr1D", "_VarArr2D", "_VarArr3D", "_VarArr4D", "_VarArrND",
]
# Instances carry an attribute dictionary only for these two.
DYNAMIC = {"Expr", "ExprArr"}
CALLBACK_SOLVERS = ["Ostra3Solver", "GurobiSolver"]

# Instances that can be made without the core library, once the
# constructors are registered.
NO_CORE_INSTANCES = {
    "Var": lambda m: m.Var(5),
    "Term": lambda m: m.Term(),
    "Sol": lambda m: m.Sol(),
}


def try_instance(m, name):
    make = NO_CORE_INSTANCES.get(name)
    if make is None:
        return None
    try:
        return make(m)
    except TypeError:  # constructor not registered yet
        return None


def test_types_of_the_module_in_creation_order(any_build):
    _, m = any_build
    types = [k for k, v in vars(m).items() if isinstance(v, type)]
    expected = list(CLASSES)
    expected.insert(expected.index("Ostra3Solver"), "CallbackEvent")
    assert types == expected


def test_classes_are_plain_open_undocumented_and_module_owned(any_build):
    _, m = any_build
    for name in CLASSES:
        cls = getattr(m, name)
        assert cls.__name__ == name
        assert cls.__module__ == m.__name__
        assert cls.__doc__ is None, name
        expected_bases = (m.Sol,) if name == "SolverSol" else (object,)
        assert cls.__bases__ == expected_bases, name
        # Not final: Python subclasses can be made of every class.
        sub = type("Sub" + name, (cls,), {})
        assert issubclass(sub, cls)


def test_solver_sol_is_a_sol(any_build):
    _, m = any_build
    assert issubclass(m.SolverSol, m.Sol)
    assert not issubclass(m.Sol, m.SolverSol)


@pytest.mark.parametrize("name", CLASSES)
def test_attribute_dictionary_only_on_expr_and_expr_arr(any_build, name):
    _, m = any_build
    cls = getattr(m, name)
    if name in DYNAMIC:
        assert cls.__dictoffset__ != 0
    else:
        assert cls.__dictoffset__ == 0
    obj = try_instance(m, name)
    if obj is not None:
        if name in DYNAMIC:
            obj.anything = 1
            assert obj.anything == 1
        else:
            with pytest.raises(AttributeError):
                obj.anything = 1


@pytest.mark.parametrize("name", CLASSES)
def test_no_weak_references(any_build, name):
    _, m = any_build
    cls = getattr(m, name)
    assert cls.__weakrefoffset__ == 0
    obj = try_instance(m, name)
    if obj is not None:
        with pytest.raises(TypeError):
            weakref.ref(obj)


def test_callback_event_is_a_plain_enum_exported_to_the_module(any_build):
    _, m = any_build
    ev = m.CallbackEvent
    assert ev.__mro__ == (ev, enum.Enum, object)
    assert not issubclass(ev, int)
    assert [(e.name, e.value) for e in ev] == [("Start", 0), ("BestUpdated", 1), ("Timer", 2)]
    for member, number in [(ev.Start, 0), (ev.BestUpdated, 1), (ev.Timer, 2)]:
        assert getattr(m, member.name) is member
        assert member != number
        assert ev(number) is member
    assert m.Start is ev.Start


@pytest.mark.parametrize("solver", CALLBACK_SOLVERS)
def test_event_constants_are_plain_ints(any_build, solver):
    _, m = any_build
    cls = getattr(m, solver)
    constants = [k for k in vars(cls) if k.startswith("EVENT_")]
    assert constants == ["EVENT_START", "EVENT_BEST_UPDATED", "EVENT_TIMER"]
    for name, value in zip(constants, (0, 1, 2)):
        assert type(getattr(cls, name)) is int
        assert getattr(cls, name) == value
        assert getattr(cls, name) != getattr(m.CallbackEvent, ["Start", "BestUpdated", "Timer"][value])


@pytest.mark.parametrize("name", ["EasySolver", "ExhaustiveSolver"])
def test_solvers_without_callbacks_have_no_event_constants(any_build, name):
    _, m = any_build
    assert not any(k.startswith("EVENT_") for k in vars(getattr(m, name)))


def test_builds_in_one_interpreter_keep_separate_classes():
    modules = [load(tag) for tag in ALL_BUILDS]
    for name in CLASSES + ["CallbackEvent"]:
        objects = [getattr(m, name) for m in modules]
        assert len({id(o) for o in objects}) == len(modules), name
    # Each build has a registry of its own: its classes have their own metaclass.
    assert len({id(type(m.Var)) for m in modules}) == len(modules)
    assert modules[0].Start is not modules[1].Start


def test_objects_of_one_build_are_refused_by_another():
    modules = [load(tag) for tag in ALL_BUILDS]
    try:
        variables = [m.Var(3) for m in modules]
        solutions = [m.Sol() for m in modules]
    except TypeError:
        pytest.skip("Var and Sol constructors are not registered yet")
    for i, a in enumerate(modules):
        assert a.Var.index.fget(variables[i]) == 3
        for j, b in enumerate(modules):
            if i == j:
                continue
            assert not isinstance(variables[i], b.Var)
            with pytest.raises(TypeError):
                b.Var.index.fget(variables[i])
            with pytest.raises(TypeError):
                b.Sol(solutions[i])


def module_path(tag):
    return importlib.util.find_spec("_nb_" + tag).origin


@pytest.mark.skipif(shutil.which("nm") is None, reason="nm not available")
def test_module_exports_one_entry_and_never_binds_the_core(any_build):
    """PyInit__nb_<tag> is the only entry; the core's functions are neither
    linked nor imported, so loading the module never needs the core."""
    tag, _ = any_build
    out = subprocess.run(["nm", "-D", module_path(tag)], capture_output=True, text=True,
                         check=True).stdout
    symbols = [line.split() for line in out.splitlines() if line.strip()]
    defined_entries = [s[-1] for s in symbols if len(s) == 3 and s[1] == "T"
                       and s[-1].startswith("PyInit")]
    assert defined_entries == ["PyInit__nb_" + tag]
    assert not [s[-1] for s in symbols if s[-1].startswith("zolvo_")]


@pytest.mark.skipif(shutil.which("readelf") is None, reason="readelf not available")
def test_module_does_not_link_the_core(any_build):
    tag, _ = any_build
    out = subprocess.run(["readelf", "-d", module_path(tag)], capture_output=True, text=True,
                         check=True).stdout
    needed = [line for line in out.splitlines() if "(NEEDED)" in line]
    assert needed and not [line for line in needed if "zolvo" in line]


def test_module_has_no_docstring(any_build):
    _, m = any_build
    assert m.__doc__ is None


SUBINTERPRETER_IMPORT = r"""
import sys
try:
    import _interpreters as si
except ImportError:
    import _xxsubinterpreters as si
interp = si.create()
try:
    si.run_string(interp, "import " + sys.argv[1])
except Exception as e:
    print("refused", type(e).__name__, e)
else:
    print("imported")
"""


def test_isolated_subinterpreter_cannot_import(any_build):
    tag, _ = any_build
    if importlib.util.find_spec("_xxsubinterpreters") is None and \
            importlib.util.find_spec("_interpreters") is None:
        pytest.skip("no sub-interpreter support in this Python")
    proc = subprocess.run([sys.executable, "-c", SUBINTERPRETER_IMPORT, "_nb_" + tag],
                          capture_output=True, text=True, timeout=60)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.startswith("refused"), proc.stdout
    assert "does not support loading in subinterpreters" in proc.stdout


VAR_ARRAY_PROPERTIES = ["shape", "type", "ndim", "size", "total"]
PROPERTIES = {
    "Var": ["index"],
    "Term": ["coeff", "degree"],
    "Expr": ["pos_sum", "neg_sum", "max_degree", "constant", "min_val", "max_val",
             "var_count", "coeffs", "vars", "body"],
    "_ExprRef": ["constant", "max_degree"],
    "ExprArr": ["shape", "ndim", "total", "size", "type"],
    "IntVar": ["lo", "hi"],
    "_IntArr": ["shape", "ndim", "type", "size", "total"],
    "Model": ["scale", "has_native_constraints", "var_count", "int_var_count", "max_degree",
              "constant"],
    "Sol": ["energy", "scale", "energy_real", "energy_int", "tts", "var_count"],
    "SolverSol": ["size", "sols", "info"],
    "EasySolver": [],
    "ExhaustiveSolver": [],
    "Ostra3Solver": [],
    "GurobiSolver": [],
    **{name: VAR_ARRAY_PROPERTIES for name in
       ["_VarArr1D", "_VarArr2D", "_VarArr3D", "_VarArr4D", "_VarArrND"]},
}


def registered_properties(cls):
    return [(k, v) for k, v in vars(cls).items() if isinstance(v, property)]


@pytest.mark.parametrize("name", CLASSES)
def test_properties_are_read_only_and_in_order(any_build, name):
    """Every property registered so far is one of the class's own, read-only,
    and they stand in the class's order."""
    _, m = any_build
    found = registered_properties(getattr(m, name))
    names = [k for k, _ in found]
    expected = PROPERTIES[name]
    assert set(names) <= set(expected), names
    assert names == [p for p in expected if p in names]
    for key, prop in found:
        assert prop.fset is None, key
        assert prop.fdel is None, key


def test_all_67_properties(any_build):
    _, m = any_build
    total = sum(len(registered_properties(getattr(m, name))) for name in CLASSES)
    if total < 67:
        pytest.skip(f"{total} of 67 properties registered so far")
    assert sum(len(v) for v in PROPERTIES.values()) == 67
    for name in CLASSES:
        assert [k for k, _ in registered_properties(getattr(m, name))] == PROPERTIES[name]


def test_positional_only_callables_refuse_keywords(any_build):
    _, m = any_build
    if not hasattr(m, "var"):
        pytest.skip("module function var is not registered yet")
    with pytest.raises(TypeError):
        m.var(name="x")
