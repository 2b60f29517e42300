// Module functions of the variable arrays (var with extents, var_array, sum,
// vector_sum, concat) and the Sol.__call__ overloads that evaluate them.
#include "module/registration.hpp"
#include "module/functions.hpp"

#include <stdexcept>
#include <string>

#include <nanobind/stl/string.h>

#include "arrays/var_arr_core.hpp"

namespace zolvo::reg {

namespace {

using namespace zolvo::vararr;

// The new array as its class R, so that each overload names its result type.
template <class R> R create_named(const std::string &name, std::vector<uint64_t> shape) {
    const uint64_t total = nb_shape_total(shape); // refuses an overflowing product first
    void *h = zolvo_array_var_create_named(core_text_arg(name, "var(): the name"), shape.data(), shape.size());
    // An empty array has no first literal to read, so its base is 0, e.g. var("x", 0); otherwise
    // base is the first id the core gave the new handle.
    const uint32_t base = total != 0 ? zolvo_array_var_data(h)[0] : 0;
    // The record keeps the handle h, through which Literals reads each element's id.
    return VarTraits<R>::make({base, std::move(shape), h});
}

} // namespace

void fn_var_arrays(nb::module_ &m) {
    // The overload is picked by the number of extents: var("x", 3, 4) gives a _VarArr2D, and five
    // or more give a _VarArrND.
    m.def("var", [](const std::string &name, PyCount d0) { return create_named<NbVarArr1D>(name, {d0.value}); });
    m.def("var", [](const std::string &name, PyCount d0, PyCount d1) {
        return create_named<NbVarArr2D>(name, {d0.value, d1.value});
    });
    m.def("var", [](const std::string &name, PyCount d0, PyCount d1, PyCount d2) {
        return create_named<NbVarArr3D>(name, {d0.value, d1.value, d2.value});
    });
    m.def("var", [](const std::string &name, PyCount d0, PyCount d1, PyCount d2, PyCount d3) {
        return create_named<NbVarArr4D>(name, {d0.value, d1.value, d2.value, d3.value});
    });
    // nb::args collects any extents after the fifth.
    m.def("var", [](const std::string &name, PyCount d0, PyCount d1, PyCount d2, PyCount d3, PyCount d4,
                    nb::args extra) {
        std::vector<uint64_t> shape{d0.value, d1.value, d2.value, d3.value, d4.value};
        // Each extent past the fifth must convert to PyCount; one that does not makes nb::cast
        // throw.
        for (nb::handle e : extra)
            shape.push_back(nb::cast<PyCount>(e).value);
        return create_named<NbVarArrND>(name, std::move(shape));
    });
    // var_array takes exactly two extents and builds the same _VarArr2D as var(name, d0, d1).
    m.def("var_array", [](const std::string &name, PyCount d0, PyCount d1) {
        return create_named<NbVarArr2D>(name, {d0.value, d1.value});
    });
}

void fn_concat_var_arrays(nb::module_ &m) {
    m.def(
        "concat",
        [](const NbVarArr2D &a, const NbVarArr2D &b, int32_t axis) {
            // The two-axis join passes axis to concat unchanged.
            return VarTraits<NbVarArr2D>::make(concat(parts(a), parts(b), axis));
        },
        nb::arg("a"), nb::arg("b"), nb::arg("axis") = 0);
    // One axis only: the two arrays are joined end to end whatever `axis` says.
    m.def(
        "concat",
        [](const NbVarArr1D &a, const NbVarArr1D &b, int32_t) {
            return VarTraits<NbVarArr1D>::make(concat(parts(a), parts(b), 0));
        },
        nb::arg("a"), nb::arg("b"), nb::arg("axis") = 0);
}

void fn_var_array_reductions(nb::module_ &m) {
    // One overload per class, each totalling every element into a single Expr.
    m.def("sum", [](const NbVarArr1D &a) { return sum(parts(a)); });
    m.def("sum", [](const NbVarArr2D &a) { return sum(parts(a)); });
    m.def("sum", [](const NbVarArr3D &a) { return sum(parts(a)); });
    m.def("sum", [](const NbVarArr4D &a) { return sum(parts(a)); });
    m.def("sum", [](const NbVarArrND &a) { return sum(parts(a)); });

    m.def(
        "vector_sum",
        [](const NbVarArr1D &, int32_t) -> NbExprArr {
            // A 1-D array gets its own overload so the call fails with this message, raised in
            // Python as ValueError, rather than with a no-matching-overload error.
            throw std::invalid_argument("vector_sum() needs a \u22652-D array (it reduces one axis); "
                                        "use sum() to total a 1-D array.");
        },
        nb::arg("arr"), nb::arg("axis") = -1);
    m.def("vector_sum", [](const NbVarArr2D &a, int32_t axis) { return vector_sum(parts(a), axis); },
          nb::arg("arr"), nb::arg("axis") = -1);
    m.def("vector_sum", [](const NbVarArr3D &a, int32_t axis) { return vector_sum(parts(a), axis); },
          nb::arg("arr"), nb::arg("axis") = -1);
    m.def("vector_sum", [](const NbVarArr4D &a, int32_t axis) { return vector_sum(parts(a), axis); },
          nb::arg("arr"), nb::arg("axis") = -1);
    m.def(
        "vector_sum",
        [](const NbVarArrND &a, int32_t axis) {
            // A _VarArrND without its own core handle is refused here, before its parts are read.
            if (a.var_handle == nullptr)
                throw std::runtime_error("vector_sum() on a sub-view is not supported");
            return vector_sum(parts(a), axis);
        },
        nb::arg("arr"), nb::arg("axis") = -1);
}

void def_sol_call_var_arrays(nb::class_<Sol> &cls) {
    // Calling a solution on a variable array of any rank returns a new integer array of its
    // values.
    cls.def("__call__", [](const Sol &s, const NbVarArr1D &a) { return evaluate(s, parts(a)); });
    cls.def("__call__", [](const Sol &s, const NbVarArr2D &a) { return evaluate(s, parts(a)); });
    cls.def("__call__", [](const Sol &s, const NbVarArr3D &a) { return evaluate(s, parts(a)); });
    cls.def("__call__", [](const Sol &s, const NbVarArr4D &a) { return evaluate(s, parts(a)); });
    cls.def("__call__", [](const Sol &s, const NbVarArrND &a) { return evaluate(s, parts(a)); });
}

} // namespace zolvo::reg
