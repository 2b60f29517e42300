// Scalar builder functions of the module: var(name), _make_varint,
// _int_var, _auto_var_name and sum(iterable).
#include "module/functions.hpp"

#include <nanobind/stl/string.h>

#include <stdexcept>

#include "core_access/handles.hpp"
#include "expr/scalar_ops.hpp"

namespace zolvo::reg {

void fn_var_scalar(nb::module_ &m) {
    m.def("var", [](const std::string &name) {
        return Var{zolvo_new_var(core_text_arg(name, "var(): the name"))};
    });
}

void fn_make_varint(nb::module_ &m) {
    m.def("_make_varint", [](const std::string &name, const energy_t &lo, const energy_t &hi) {
        const char *text = core_text_arg(name, "_make_varint(): the name");
        return Expr(zolvo_varintelem_create(text, CoreIntIn(lo).get(), CoreIntIn(hi).get()));
    });
}

void fn_int_var(nb::module_ &m) {
    m.def("_int_var", [](const std::string &name, const energy_t &lo, const energy_t &hi) {
        const char *text = core_text_arg(name, "_int_var(): the name");
        if (!(lo < hi))
            throw std::invalid_argument("_int_var: the bounds must satisfy lo < hi");
        const uint32_t id = zolvo_new_int_var(text, CoreIntIn(lo).get(), CoreIntIn(hi).get());
        if (id == kEmptySlot)
            throw std::runtime_error("Integer variable creation failed.");
        return IntVar{id};
    });
}

void fn_auto_var_name(nb::module_ &m) {
    m.def("_auto_var_name", []() { return scalar::core_text(zolvo_auto_var_name()); });
}

void fn_sum_iterable(nb::module_ &m) {
    m.def("sum", [](nb::iterable items) {
        Expr result(zolvo_expr_create());
        for (nb::handle item : items) {
            if (nb::isinstance<Term>(item))
                result += nb::cast<const Term &>(item);
            else if (nb::isinstance<Var>(item))
                zolvo_expr_iadd_var(result.handle, nb::cast<Var>(item).index);
            else if (nb::isinstance<Expr>(item))
                zolvo_expr_iadd_expr(result.handle, nb::cast<const Expr &>(item).handle);
            else
                result += scalar::widen(nb::cast<coeff_t>(item));
        }
        return result;
    });
}

} // namespace zolvo::reg
