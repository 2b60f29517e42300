// _IntArr: properties, indexing and views, slicing, item assignment, text,
// and the member transforms that integer arrays do not have.
#include "module/registration.hpp"

#include <stdexcept>
#include <string>
#include <vector>

#include "arrays/int_arr_ops.hpp"
#include "core_access/int_arr_core.hpp"
#include "core_access/array_core.hpp"
#include "core_access/handles.hpp"

namespace zolvo::reg {

namespace {

constexpr const char *kZeroDim = "_IntArr: 0-D not subscriptable";

// Extents after the first, and their product.
uint64_t row_size(const NbIntArr &a) noexcept {
    uint64_t r = 1;
    for (std::size_t axis = 1; axis < a.shape.size(); ++axis)
        r *= a.shape[axis];
    return r;
}

// A one-axis array gives the element, a deeper one a view that keeps the
// indexed object, and through it the owning array, alive.
nb::object item_at(NbIntArr &self, int64_t i) {
    if (self.shape.empty())
        throw std::runtime_error(kZeroDim);
    const uint64_t k = nb_norm_index(i, self.shape[0], "_IntArr");
    if (self.shape.size() == 1)
        return nb::cast(nb_intarr_get(self, k));
    nb::object result = nb::cast(nb_intarr_view(self, self.offset + k * row_size(self),
                                                self.shape.begin() + 1, self.shape.end()));
    nb::detail::keep_alive(result.ptr(), nb::find(&self).ptr());
    return result;
}

NbIntArr slice_of(const NbIntArr &self, const nb::slice &s) {
    if (self.shape.empty())
        throw std::runtime_error(kZeroDim);
    const NbSliceSpan sel = nb_slice_span(s, self.shape[0], "_IntArr: slice step != 1 not supported");
    const uint64_t r = row_size(self);
    std::vector<uint64_t> extents(self.shape);
    extents[0] = sel.count;
    return nb_wrap_owned_intarr(nb_intarr_copy_impl(self, sel.start * r, sel.count * r, extents));
}

void set_item(NbIntArr &self, int64_t i, const coeff_t &value) {
    if (self.shape.size() != 1)
        throw std::runtime_error("_IntArr: item assignment needs a fully-indexed element");
    const uint64_t k = nb_norm_index(i, self.shape[0], "_IntArr");
    zolvo_array_int_set(self.handle, self.offset + k, CoreIntIn(value).get());
}

[[noreturn]] void no_member_transform(const NbIntArr &) {
    throw nb::type_error("array member simplify/reduce/sqr require an Expr array; use the global "
                         "zolvo.simplify(arr) / zolvo.sqr(arr) etc., which return a new Expr array");
}

// An integer array has no comparison of its own: Python's default == would
// be the identity test (False for two arrays of equal values) and != its
// negation, whatever the values.  Both are refused with the way to compare.
// A variable or expression array on the right still gets its turn through
// Python's reflected operator, where == with an integer array is a
// constraint per element.
nb::object no_comparison(nb::handle other, const char *op) {
    if (nb::isinstance<NbExprArr>(other) || nb::isinstance<NbVarArr1D>(other) || nb::isinstance<NbVarArr2D>(other) ||
        nb::isinstance<NbVarArr3D>(other) || nb::isinstance<NbVarArr4D>(other) || nb::isinstance<NbVarArrND>(other))
        return nb::borrow(Py_NotImplemented);
    throw nb::type_error((std::string("_IntArr ") + op +
                          " ...: not supported (an integer array is not compared as a whole); compare its values, "
                          "e.g. list(a) == [1, 2, 3], or [list(r) for r in a] == [[1, 2], [3, 4]] for two axes")
                             .c_str());
}

} // namespace

void bind_int_arr(nb::module_ &m) {
    nb::class_<NbIntArr> cls(m, "_IntArr");
    cls.def("__str__", &nb_intarr_str);
    cls.def("__repr__", &nb_intarr_str);
    cls.def_prop_ro("shape", [](const NbIntArr &a) { return nb_shape_tuple(a.shape); });
    cls.def_prop_ro("ndim", [](const NbIntArr &a) { return a.shape.size(); });
    cls.def_prop_ro("type", [](const NbIntArr &) { return 3; });
    cls.def_prop_ro("size", [](const NbIntArr &a) { return nb_shape_total(a.shape); });
    cls.def_prop_ro("total", [](const NbIntArr &a) { return nb_shape_total(a.shape); });
    cls.def("__len__", [](const NbIntArr &a) { return a.shape.empty() ? uint64_t(0) : a.shape[0]; });
    cls.def("__getitem__", &item_at);
    cls.def("__setitem__", &set_item);
    cls.def("__getitem__", &slice_of);
    bind_int_arr_operators(cls);
    cls.def("__eq__", [](nb::handle, nb::handle other) { return no_comparison(other, "=="); }, nb::arg().none());
    cls.def("__ne__", [](nb::handle, nb::handle other) { return no_comparison(other, "!="); }, nb::arg().none());
    for (const char *name : {"sqr", "simplify", "simplify_as_binary", "reduce"})
        cls.def(name, &no_member_transform);
}

} // namespace zolvo::reg
