// Python class Model: an expression compiled by the core, read-only.
#include "module/registration.hpp"

#include <string>

#include "core_access/handles.hpp"
#include "core_access/handle_checks.hpp"

namespace zolvo::reg {

namespace {

energy_t model_constant(const void *model) {
    return core_int(zolvo_model_constant, model);
}

} // namespace

// Every accessor passes its Python-facing name to nb_model_handle before calling the core with the
// handle it returns.
void bind_model(nb::module_ &m) {
    nb::class_<Model> cls(m, "Model");
    // Placement new builds the Model in the storage that nanobind provides; this overload compiles
    // the expression without a scale.
    cls.def("__init__",
            [](Model *self, const Expr &expr) { new (self) Model(zolvo_model_create(expr.handle)); });
    cls.def(
        "__init__",
        [](Model *self, const Expr &expr, double scale) {
            // The scaled overload names its arguments, so both expr= and scale= work as keywords.
            new (self) Model(zolvo_model_create_scaled(expr.handle, scale));
        },
        nb::arg("expr"), nb::arg("scale"));
    cls.def_prop_ro("scale", [](const Model &model) {
        return zolvo_model_scale(nb_model_handle(model, "Model.scale"));
    });
    cls.def_prop_ro("has_native_constraints", [](const Model &model) {
        const void *h = nb_model_handle(model, "Model.has_native_constraints");
        // Either a native constraint or a penalty remainder makes this true; the remainder is
        // queried only when there are no native constraints.
        if (zolvo_model_native_cons_count(h) != 0)
            return true;
        return zolvo_model_has_remainder(h) != 0;
    });
    cls.def_prop_ro("var_count", [](const Model &model) {
        return zolvo_model_var_count(nb_model_handle(model, "Model.var_count"));
    });
    cls.def_prop_ro("int_var_count", [](const Model &model) {
        return zolvo_model_int_var_count(nb_model_handle(model, "Model.int_var_count"));
    });
    // Terms of every degree from 1 up; degree 0 (the constant) is not a term.
    cls.def("term_count", [](const Model &model) {
        const void *h = nb_model_handle(model, "Model.term_count");
        // The sum covers degrees 1 through max_degree; max_degree is read again on each pass. With
        // max_degree 3 it adds the counts of degrees 1, 2 and 3. With max_degree 0 the loop never
        // runs and the result is 0.
        uint64_t sum = 0;
        for (uint64_t d = 1; d <= zolvo_model_max_degree(h); ++d)
            sum += zolvo_model_term_count(h, static_cast<uint32_t>(d));
        return sum;
    });
    // The degree is passed to the core unchanged; degree 0 is not routed through the summing
    // overload.
    cls.def("term_count", [](const Model &model, uint32_t degree) {
        return zolvo_model_term_count(nb_model_handle(model, "Model.term_count"), degree);
    });
    cls.def_prop_ro("max_degree", [](const Model &model) {
        return zolvo_model_max_degree(nb_model_handle(model, "Model.max_degree"));
    });
    cls.def_prop_ro("constant", [](const Model &model) {
        return model_constant(nb_model_handle(model, "Model.constant"));
    });
    cls.def("var", [](const Model &model, uint32_t index) {
        return Var{zolvo_model_var(nb_model_handle(model, "Model.var"), index)};
    });
    cls.def("has", [](const Model &model, Var literal) {
        // Only the Var's index reaches the core.
        return zolvo_model_has(nb_model_handle(model, "Model.has"), literal.index) != 0;
    });
    cls.def("has_negated_literals", [](const Model &model) {
        return zolvo_model_has_negated_literals(nb_model_handle(model, "Model.has_negated_literals")) != 0;
    });
    cls.def("__str__", [](const Model &model) {
        // Gives text like "Model(vars=5, max_deg=2, const=-3)". The constant is formatted with
        // int_to_string rather than std::to_string.
        const void *h = nb_model_handle(model, "Model.__str__");
        std::string text = "Model(vars=" + std::to_string(zolvo_model_var_count(h));
        text += ", max_deg=" + std::to_string(zolvo_model_max_degree(h));
        text += ", const=" + int_to_string(model_constant(h)) + ")";
        return text;
    });
}

} // namespace zolvo::reg
