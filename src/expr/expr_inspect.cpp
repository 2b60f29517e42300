// Members of Expr that read an expression without changing it: counts,
// degree, constant and coefficient sums, single terms, text, the value under
// a solution, and the members of integer-valued expressions.
#include "expr/expr_parts.hpp"

#include <nanobind/stl/string.h>

#include "expr/guards.hpp"
#include "expr/scalar_ops.hpp"
#include "core_access/handle_checks.hpp"

namespace zolvo::reg {

namespace {

// Term i as the core stores it: coefficient and literals.
Term term_at(const Expr &self, PyCount i) {
    CoreIntOut coefficient;
    zolvo_var_base2_t slots{kEmptySlot, kEmptySlot};
    const uint32_t *further = nullptr;
    zolvo_expr_term_at_data(self.handle, i.value, coefficient.ptr(), &slots, &further);
    Term t;
    t.coeff = scalar::narrow(coefficient.value());
    if (slots.v0 != kEmptySlot) {
        t.vars.push(slots.v0);
        if (slots.v1 != kEmptySlot) {
            t.vars.push(slots.v1);
            // The further literals end with the empty marker; a bounded list
            // holds at most MAXDEG - 2 of them.
            if (further != nullptr) {
                const unsigned limit = MAXDEG == 0 ? ~0u : (MAXDEG > 2 ? MAXDEG - 2 : 0);
                for (unsigned j = 0; j < limit && further[j] != kEmptySlot; ++j)
                    t.vars.push(further[j]);
            }
        }
    }
    return t;
}

std::string text_of(const Expr &self) { return scalar::core_text(zolvo_expr_str(self.handle)); }

} // namespace

void bind_expr_inspection(ExprClass &cls) {
    cls.def("term_count", [](const Expr &self) { return zolvo_expr_term_count(self.handle); })
        .def("term_count",
             [](const Expr &self, uint32_t degree) {
                 return zolvo_expr_term_count_degree(self.handle, degree);
             })
        .def("has", [](const Expr &self, Var v) { return zolvo_expr_has(self.handle, v.index) != 0; })
        .def("term", &term_at)
        .def_prop_ro("pos_sum", [](const Expr &self) { return core_int(zolvo_expr_pos_sum, self.handle); })
        .def_prop_ro("neg_sum", [](const Expr &self) { return core_int(zolvo_expr_neg_sum, self.handle); })
        .def("__int__",
             [](const Expr &self) {
                 if (zolvo_expr_term_count(self.handle) != 0)
                     throw std::runtime_error("Cannot convert Expr with variables to int");
                 return core_int(zolvo_expr_constant, self.handle);
             })
        .def_prop_ro("max_degree", [](const Expr &self) { return zolvo_expr_max_degree(self.handle); })
        .def_prop_ro("constant", [](const Expr &self) { return core_int(zolvo_expr_constant, self.handle); })
        .def("__str__", &text_of)
        .def("__repr__", &text_of)
        .def("__call__",
             [](const Expr &self, const Sol &s) {
                 return core_int(zolvo_sol_eval_expr, nb_sol_handle(s, "Expr.__call__"), self.handle);
             });
    // The fixed-width builds also evaluate against an assignment map.
    bind_expr_eval_map(cls);
    cls.def_prop_ro("min_val",
                     [](const Expr &self) {
                         nb_require_varint(self, "min_val");
                         return core_int(zolvo_varintelem_min, self.handle);
                     })
        .def_prop_ro("max_val",
                     [](const Expr &self) {
                         nb_require_varint(self, "max_val");
                         return core_int(zolvo_varintelem_max, self.handle);
                     })
        .def_prop_ro("var_count",
                     [](const Expr &self) {
                         nb_require_varint(self, "var_count");
                         return zolvo_varintelem_var_count(self.handle);
                     })
        .def_prop_ro("coeffs",
                     [](const Expr &self) {
                         nb_require_varint(self, "coeffs");
                         const uint64_t n = zolvo_varintelem_var_count(self.handle);
                         std::vector<energy_t> values;
                         values.reserve(n);
                         for (uint64_t i = 0; i < n; ++i) {
                             values.push_back(core_int(zolvo_varintelem_coeff, self.handle, i));
                         }
                         nb::list result;
                         for (const energy_t &v : values)
                             result.append(nb::cast(v));
                         return result;
                     })
        .def("get_var",
             [](const Expr &self, PyCount i) {
                 nb_require_varint(self, "get_var");
                 return Var{zolvo_varintelem_var(self.handle, i.value)};
             })
        .def_prop_ro("vars",
                     [](const Expr &self) {
                         nb_require_varint(self, "vars");
                         const uint64_t n = zolvo_varintelem_var_count(self.handle);
                         std::vector<uint32_t> ids;
                         ids.reserve(n);
                         for (uint64_t i = 0; i < n; ++i)
                             ids.push_back(zolvo_varintelem_var(self.handle, i));
                         nb::list result;
                         for (uint32_t id : ids)
                             result.append(nb::cast(Var{id}));
                         return result;
                     })
        .def("_clone_handle", [](const Expr &self) {
            return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(zolvo_expr_clone(self.handle)));
        });
}

} // namespace zolvo::reg
