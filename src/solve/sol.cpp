// Python classes Sol (an assignment held by the core) and SolverSol (a
// search result: the best solution plus further solutions and run
// information).
#include "module/registration.hpp"

#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nanobind/stl/string.h>

#include "core_access/handles.hpp"
#include "core_access/handle_checks.hpp"
#include "core_access/py_iter.hpp"

namespace zolvo::reg {

namespace {

constexpr auto kSelf = nb::rv_policy::reference;

// ------------------------------------------------------------ value readers

energy_t sol_energy(const void *sol) { return core_int(zolvo_sol_energy, sol); }

// Refuses to read an energy that a change of values has made stale.
void nb_sol_check_valid(const void *sol, const char *member) {
    if (zolvo_sol_energy_valid(sol) == 0)
        throw std::runtime_error(std::string("Sol.") + member +
                                 ": energy is invalid (variable changed after last computation). "
                                 "Call comp_energy() first.");
}

energy_t sol_eval(const void *sol, const void *expr) { return core_int(zolvo_sol_eval_expr, sol, expr); }
energy_t sol_get_int(const void *sol, uint32_t id) { return core_int(zolvo_sol_get_int, sol, id); }

energy_t term_value(const void *sol, const Term &t) {
    Expr tmp(t);
    return sol_eval(sol, tmp.handle);
}

// ------------------------------------------------------------------ setters

// Integer variables take values within their own bounds, both inclusive.
void set_int_checked(void *sol, uint32_t id, const energy_t &value) {
    CoreIntOut lo, hi;
    zolvo_int_var_bounds(id, lo.ptr(), hi.ptr());
    if (value < lo.value() || value > hi.value())
        throw std::invalid_argument("Sol.set: value outside the integer variable's bounds");
    zolvo_sol_set_int(sol, id, CoreIntIn(value).get());
}

// The per-variable values of an integer decomposition, zero-filled before the
// core writes them; the base build's limb buffers are freed on every path.
struct DecomposedBits {
    explicit DecomposedBits(size_t n) : ids(n, 0), values(n) {}
    bool nonzero(size_t i) const { return values.value(i) != 0; }

    std::vector<uint32_t> ids;
    EnergyItems values;
};

// One entry of a bulk set.  The value is decoded first (an Expr, Var or Term
// is evaluated on the reference solution), then the key decides what is set.
// A value given for a binary variable is read as set(x, v) reads an
// integer (BinaryValue), so that both forms take the same integers; a bool
// only where the build takes one as an integer, while set(x, True) takes it
// in every build.  Any other value as the build's energy integer.
void nb_sol_set_entry(void *sol, nb::handle key, nb::handle value, const void *reference) {
    const bool binary_key = nb::isinstance<Var>(key);
    energy_t v{};
    bool nonzero = false;
    if (nb::isinstance<Expr>(value) || nb::isinstance<Var>(value) || nb::isinstance<Term>(value)) {
        if (reference == nullptr)
            throw nb::type_error("Sol.set: a Var/Term/Expr value requires a reference solution — "
                                 "use sol.set(ref_sol, ml)");
        if (nb::isinstance<Expr>(value)) {
            Expr tmp(nb::cast<const Expr &>(value));
            v = sol_eval(reference, tmp.handle);
        } else if (nb::isinstance<Var>(value)) {
            Expr tmp(nb::cast<Var>(value));
            v = sol_eval(reference, tmp.handle);
        } else {
            Expr tmp(nb::cast<const Term &>(value));
            v = sol_eval(reference, tmp.handle);
        }
        nonzero = v != 0;
    } else if (binary_key) {
        nonzero = nb::cast<BinaryValue>(value).value != 0;
    } else {
        v = nb::cast<energy_t>(value);
    }

    if (nb::isinstance<Expr>(key)) {
        const Expr &e = nb::cast<const Expr &>(key);
        if (zolvo_expr_attr(e.handle) >= 0) {
            const uint64_t n = zolvo_varintelem_var_count(e.handle);
            DecomposedBits bits(static_cast<size_t>(n));
            zolvo_varintelem_decompose(e.handle, CoreIntIn(v).get(), bits.ids.data(),
                                       bits.values.data());
            for (size_t i = 0; i < bits.ids.size(); ++i)
                zolvo_sol_set(sol, bits.ids[i], bits.nonzero(i) ? 1 : 0);
            return;
        }
    } else if (nb::isinstance<IntVar>(key)) {
        set_int_checked(sol, nb::cast<IntVar>(key).id, v);
        return;
    } else if (binary_key) {
        // Written to the variable itself: ~x = v means x = (v == 0).
        const uint32_t literal = nb::cast<Var>(key).index;
        if ((literal & kNegBit) != 0)
            zolvo_sol_set(sol, literal & ~kNegBit, nonzero ? 0 : 1);
        else
            zolvo_sol_set(sol, literal, nonzero ? 1 : 0);
        return;
    }
    throw std::runtime_error("Sol.set: unsupported key type");
}

void bulk_set(void *sol, nb::dict entries, const void *reference) {
    // Each pair is held while its entry runs: converting a value may run Python code.
    nb_for_each_pair(entries, [&](nb::handle k, nb::handle v) { nb_sol_set_entry(sol, k, v, reference); });
}

void bulk_set(void *sol, nb::sequence entries, const void *reference) {
    nb_for_each_tuple_pair(entries, "Sol.set",
                           [&](nb::handle k, nb::handle v) { nb_sol_set_entry(sol, k, v, reference); });
}

// Bulk sets from (key, value) pairs, optionally on top of a reference
// whose values the solution takes first and on which Var/Term/Expr values
// are evaluated.  No rollback: entries before a failing one stay set.
template <class Entries> void set_entries(Sol &s, Entries entries) {
    bulk_set(nb_sol_handle(s, "Sol.set"), entries, nullptr);
}

template <class Entries> void set_entries_on(Sol &s, const Sol &reference, Entries entries) {
    void *sol = nb_sol_handle(s, "Sol.set");
    const void *ref = nb_sol_handle(reference, "Sol.set");
    zolvo_sol_set_from_sol(sol, ref);
    bulk_set(sol, entries, ref);
}

// ------------------------------------------------------------------- text

std::string nb_sol_repr(const Sol &s) {
    const void *sol = nb_sol_handle(s, "Sol.__str__");
    nb_sol_check_valid(sol, "energy");
    std::string text = "Sol(energy=" + int_to_string(sol_energy(sol)) + ", {";
    for (uint32_t i = 0; i < zolvo_sol_var_count(sol); ++i) {
        if (i != 0)
            text += ", ";
        const uint32_t id = zolvo_sol_model_var(sol, i);
        text += std::string(zolvo_var_str(id));
        text += zolvo_sol_get(sol, id) != 0 ? ": 1" : ": 0";
    }
    text += "})";
    return text;
}

// ------------------------------------------------------------ registration

using SolClass = nb::class_<Sol>;

// A setter returns the solution itself, so that calls chain.
template <class... Args> void def_setter(SolClass &cls, const char *name, void (*set)(Sol &, Args...)) {
    cls.def(
        name,
        [set](Sol &s, Args... args) -> Sol & {
            set(s, std::forward<Args>(args)...);
            return s;
        },
        kSelf);
}

// Constructors: empty, for a model, for an expression, copy.
void def_constructors(SolClass &cls) {
    cls.def("__init__", [](Sol *self) { new (self) Sol(); });
    cls.def("__init__", [](Sol *self, const Model &model) {
        new (self) Sol(zolvo_sol_create(nb_model_handle(model, "Sol")));
    });
    cls.def("__init__", [](Sol *self, const Expr &expr) {
        new (self) Sol(zolvo_sol_create_from_expr(expr.handle));
    });
    cls.def("__init__", [](Sol *self, const Sol &other) { new (self) Sol(other); });
}

// Energies and figures of the run.
void def_energies(SolClass &cls) {
    cls.def_prop_ro("energy", [](const Sol &s) {
        const void *sol = nb_sol_handle(s, "Sol.energy");
        nb_sol_check_valid(sol, "energy");
        return sol_energy(sol);
    });
    cls.def_prop_ro("scale", [](const Sol &s) { return zolvo_sol_scale(nb_sol_handle(s, "Sol.scale")); });
    cls.def_prop_ro("energy_real", [](const Sol &s) {
        const void *sol = nb_sol_handle(s, "Sol.energy_real");
        nb_sol_check_valid(sol, "energy_real");
        // strtod rounds the exact decimal to the nearest double (ties to
        // even) and gives an infinity beyond the double range instead of
        // failing.
        const std::string text = int_to_string(sol_energy(sol));
        return std::strtod(text.c_str(), nullptr);
    });
    cls.def_prop_ro("energy_int", [](const Sol &s) {
        const void *sol = nb_sol_handle(s, "Sol.energy_int");
        nb_sol_check_valid(sol, "energy_int");
        return core_int(zolvo_sol_energy_int, sol);
    });
    cls.def_prop_ro("tts", [](const Sol &s) { return zolvo_sol_tts(nb_sol_handle(s, "Sol.tts")); });
    cls.def_prop_ro("var_count",
                    [](const Sol &s) { return zolvo_sol_var_count(nb_sol_handle(s, "Sol.var_count")); });
}

// Values of single variables.
void def_variable_values(SolClass &cls) {
    cls.def("get", [](const Sol &s, Var v) { return zolvo_sol_get(nb_sol_handle(s, "Sol.get"), v.index); });
    cls.def("get", [](const Sol &s, IntVar iv) { return sol_get_int(nb_sol_handle(s, "Sol.get"), iv.id); });
    def_setter(cls, "set", +[](Sol &s, IntVar iv, const energy_t &value) {
        set_int_checked(nb_sol_handle(s, "Sol.set"), iv.id, value);
    });
    cls.def("__call__", [](const Sol &s, IntVar iv) { return sol_get_int(nb_sol_handle(s, "Sol.__call__"), iv.id); });
    cls.def("__getitem__",
            [](const Sol &s, IntVar iv) { return sol_get_int(nb_sol_handle(s, "Sol.__getitem__"), iv.id); });
    def_setter(cls, "set", +[](Sol &s, const Sol &other) {
        void *sol = nb_sol_handle(s, "Sol.set");
        zolvo_sol_set_from_sol(sol, nb_sol_handle(other, "Sol.set"));
    });
    def_setter(cls, "set",
               +[](Sol &s, Var v, bool value) { zolvo_sol_set(nb_sol_handle(s, "Sol.set"), v.index, value ? 1 : 0); });
    def_setter(cls, "set", +[](Sol &s, Var v, BinaryValue value) {
        zolvo_sol_set(nb_sol_handle(s, "Sol.set"), v.index, value.value != 0 ? 1 : 0);
    });
    def_setter(cls, "flip", +[](Sol &s, Var v) { zolvo_sol_flip(nb_sol_handle(s, "Sol.flip"), v.index); });
    def_setter(cls, "set", &set_entries<nb::sequence>);
    def_setter(cls, "set", &set_entries<nb::dict>);
    def_setter(cls, "set", &set_entries_on<nb::sequence>);
    def_setter(cls, "set", &set_entries_on<nb::dict>);
}

// Values of a literal, a term and an expression, under `name` (`who` in
// messages).
void def_scalar_reads(SolClass &cls, const char *name, const char *who) {
    cls.def(name, [who](const Sol &s, Var v) { return literal_value(nb_sol_handle(s, who), v.index); });
    cls.def(name, [who](const Sol &s, const Term &t) { return term_value(nb_sol_handle(s, who), t); });
    cls.def(name, [who](const Sol &s, const Expr &e) { return sol_eval(nb_sol_handle(s, who), e.handle); });
}

void def_evaluation(SolClass &cls) {
    cls.def("eval", [](const Sol &s, const Expr &e) { return sol_eval(nb_sol_handle(s, "Sol.eval"), e.handle); });
    def_scalar_reads(cls, "__call__", "Sol.__call__");
    // Then the array overloads: the element reference, the five variable
    // arrays, the expression array.
    bind_sol_call_expr_ref(cls);
    def_sol_call_var_arrays(cls);
    bind_sol_call_expr_arr(cls);
    cls.def("has", [](const Sol &s, Var v) { return zolvo_sol_has(nb_sol_handle(s, "Sol.has"), v.index) != 0; });
    cls.def("comp_energy", [](Sol &s) {
        return core_int(zolvo_sol_compute_energy, nb_sol_handle(s, "Sol.comp_energy"));
    });
    cls.def("model_var", [](const Sol &s, uint32_t index) {
        return Var{zolvo_sol_model_var(nb_sol_handle(s, "Sol.model_var"), index)};
    });
    def_scalar_reads(cls, "__getitem__", "Sol.__getitem__");
}

} // namespace

void bind_sol(nb::module_ &m) {
    SolClass cls(m, "Sol");
    def_constructors(cls);
    def_energies(cls);
    def_variable_values(cls);
    def_evaluation(cls);
    cls.def("__str__", &nb_sol_repr);
    cls.def("__repr__", &nb_sol_repr);
}

void bind_solver_sol(nb::module_ &m) {
    nb::class_<SolverSol, Sol> cls(m, "SolverSol");
    cls.def("sols_count", [](const SolverSol &r) { return r.sols.size(); });
    cls.def_prop_ro("size", [](const SolverSol &r) { return r.sols.size(); });
    // Independent copies: changing them never changes the result.
    cls.def_prop_ro("sols", [](const SolverSol &r) {
        std::vector<Sol> copies(r.sols);
        nb::list out;
        for (Sol &copy : copies)
            out.append(nb::cast(std::move(copy)));
        return out;
    });
    cls.def("sol", [](const SolverSol &r, PyCount i) {
        if (i.value >= r.sols.size())
            throw std::out_of_range("sol index");
        return Sol(r.sols[static_cast<size_t>(i.value)]);
    });
    cls.def_prop_ro("info", [](const SolverSol &r) {
        nb::dict out;
        for (uint64_t i = 0; i < r.info.count; ++i) {
            const std::string value(r.info.items[i].value);
            nb::str text(value.data(), value.size());
            out[nb::str(r.info.items[i].key)] = text;
        }
        return out;
    });
}

} // namespace zolvo::reg
