#include "module/registration.hpp"

#include "core_access/py_iter.hpp"
#include "solve/search.hpp"
#include "solve/search_params.hpp"
#include "solve/solver_types.hpp"

namespace zolvo::reg {

void bind_easy_solver(nb::module_ &m) {
    using easy_solver::EasySolver;
    nb::class_<EasySolver> cls(m, "EasySolver");
    cls.def(nb::init<const Expr &>());
    cls.def("__init__", [](EasySolver *self, Model &model) { new (self) EasySolver(std::move(model)); });
    cls.def("var_count", &EasySolver::var_count);
    // Each key is checked against the model before its value is converted.
    def_search_overloads(cls, [](EasySolver &solver, nb::dict kw, Params &params) {
        nb_for_each_pair(kw, [&](nb::handle key, nb::handle value) {
            const std::string k = nb_param_key(key);
            nb_int_param_guard(solver.int_var_count(), "EasySolver", k.c_str());
            params.items.set(k.c_str(), nb_param_value(value, "EasySolver", k).c_str());
        });
    });
}

void bind_exhaustive_solver(nb::module_ &m) {
    using exhaustive_solver::ExhaustiveSolver;
    nb::class_<ExhaustiveSolver> cls(m, "ExhaustiveSolver");
    cls.def(nb::init<const Expr &>());
    cls.def("__init__",
            [](ExhaustiveSolver *self, Model &model) { new (self) ExhaustiveSolver(std::move(model)); });
    cls.def("var_count", &ExhaustiveSolver::var_count);
    // With native integer variables the whole dictionary is checked before
    // any value is converted: only best_energy_sols is understood there.
    def_search_overloads(cls, [](ExhaustiveSolver &solver, nb::dict kw, Params &params) {
        if (solver.int_var_count() != 0) {
            nb_for_each_pair(kw, [&](nb::handle key, nb::handle) {
                const std::string k = nb_param_key(key);
                if (k != "best_energy_sols")
                    throw std::runtime_error("ExhaustiveSolver: search parameter '" + k +
                                             "' is not supported for native integer models yet");
            });
        }
        nb_for_each_pair(kw, [&](nb::handle key, nb::handle value) {
            const std::string k = nb_param_key(key);
            params.items.set(k.c_str(), nb_param_value(value, "ExhaustiveSolver", k).c_str());
        });
    });
}

} // namespace zolvo::reg
