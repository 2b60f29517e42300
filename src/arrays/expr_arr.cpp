// Python class ExprArr: shape properties, element access, views and text.
//
// A view is one contiguous block of the array it was taken from (`base`
// from `offset` on); it keeps that object alive through the binding's
// keep-alive, so the borrowed handle stays valid for the view's life.  Slices
// and tuple results with kept axes are new arrays built from borrowed element
// pointers in one core call.
#include "module/registration.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include <nanobind/stl/string.h>

#include "arrays/expr_arr_parts.hpp"
#include "core_access/array_core.hpp"

namespace zolvo::reg {

namespace {

constexpr const char *kName = "ExprArr";

[[noreturn]] void refuse_0d() { throw std::runtime_error("ExprArr: 0-D"); }

// Row-major strides of the array inside its effective handle; axis 0 steps
// by stride0.
std::vector<uint64_t> strides_of(const NbExprArr &a) {
    std::vector<uint64_t> st = nb_row_major_strides(a.shape);
    if (!st.empty())
        st[0] = a.stride0;
    return st;
}

int array_type(const NbExprArr &a) {
    const int32_t kind = nb_exprarr_first_kind(a);
    if (kind == kPlainKind)
        return 0;
    if (kind >= 0)
        return 4;
    return is_comparison_kind(kind) ? 5 : 0;
}

// A new owning array holding copies of the elements at the given flat
// indices of a's effective handle, in the given shape.
NbExprArr gather(const NbExprArr &a, const std::vector<uint64_t> &indices, std::vector<uint64_t> shape) {
    // One copy at a time, stored and released: reading leaves the source
    // unboxed and needs no room beyond the result.
    NbExprArr r;
    r.owned = zolvo_array_expr_create_zero(shape.data(), shape.size());
    r.shape = std::move(shape);
    nb_exprarr_set_counts(r);
    for (size_t q = 0; q < indices.size(); ++q) {
        const Expr e(zolvo_array_expr_get(a.effective(), indices[q]));
        zolvo_array_expr_set(r.owned, q, e.handle);
    }
    return r;
}

nb::object index_int(const NbExprArr &a, int64_t i) {
    if (a.shape.empty())
        refuse_0d();
    const uint64_t row = nb_norm_index(i, a.shape[0], kName);
    if (a.shape.size() == 1)
        return nb::cast(NbExprRef{a.effective(), a.offset + row});
    NbExprArr view;
    view.base = a.effective();
    view.shape.assign(a.shape.begin() + 1, a.shape.end());
    view.offset = a.offset + row * a.stride0;
    nb_exprarr_set_counts(view);
    return nb::cast(std::move(view));
}

NbExprArr index_slice(const NbExprArr &a, nb::slice s) {
    if (a.shape.empty())
        refuse_0d();
    const NbSliceSpan sel = nb_slice_span(s, a.shape[0], "ExprArr: slice step != 1 not supported");
    const uint64_t first = a.offset + sel.start * a.stride0;
    std::vector<uint64_t> indices(sel.count * a.stride0);
    for (uint64_t k = 0; k < indices.size(); ++k)
        indices[k] = first + k;
    std::vector<uint64_t> shape = a.shape;
    shape[0] = sel.count;
    return gather(a, indices, std::move(shape));
}

nb::object index_tuple(const NbExprArr &a, nb::tuple t) {
    NbTupleSelection sel = nb_tuple_selection(t, a.shape, strides_of(a), a.offset, kName);
    if (sel.shape.empty())
        return nb::cast(NbExprRef{a.effective(), sel.positions[0]});
    return nb::cast(gather(a, sel.positions, std::move(sel.shape)));
}

[[noreturn]] void refuse_row_assignment() {
    throw std::runtime_error("ExprArr[i] = ... only supports no-op chained assignment");
}

// Copies n elements from `src` at `from` to `dst` at `to`, one element copy
// at a time.  Two blocks of one core array are copied in the direction that
// reads every source element before it is overwritten.
void copy_block(const void *src, uint64_t from, void *dst, uint64_t to, uint64_t n) {
    const bool backwards = src == dst && from < to;
    for (uint64_t step = 0; step < n; ++step) {
        const uint64_t k = backwards ? n - 1 - step : step;
        const Expr e(zolvo_array_expr_get(src, from + k));
        zolvo_array_expr_set(dst, to + k, e.handle);
    }
}

// m[i] = r on two or more axes: an expression array of the row's shape is
// copied in.  A view of that very row (m[i] = m[i], the store back of a
// chained assignment) holds its values already; the view object may be a
// fresh one, so it is known by core array, offset and shape.
void set_row(NbExprArr &m, uint64_t row, nb::handle value) {
    if (!nb::isinstance<NbExprArr>(value))
        refuse_row_assignment();
    const NbExprArr &r = nb::cast<const NbExprArr &>(value);
    if (!std::equal(m.shape.begin() + 1, m.shape.end(), r.shape.begin(), r.shape.end()))
        refuse_row_assignment();
    const uint64_t first = m.offset + row * m.stride0;
    if (r.effective() == m.effective() && r.offset == first)
        return;
    copy_block(r.effective(), r.offset, m.effective(), first, r.total);
}

// a[i] = value.  An element reference stands for a copy of its element, as
// everywhere else, except the write-back that ends a[i] op= x: a reference
// to this very element (same array and index), changed in place already.
void set_element(NbExprArr &a, int64_t i, nb::handle value) {
    if (a.shape.empty())
        refuse_0d();
    const uint64_t row = nb_norm_index(i, a.shape[0], kName);
    if (a.shape.size() >= 2)
        return set_row(a, row, value);
    const uint64_t index = a.offset + row;
    if (nb::isinstance<NbExprRef>(value)) {
        const NbExprRef &ref = nb::cast<const NbExprRef &>(value);
        if (ref.handle != a.effective() || ref.index != index)
            copy_block(ref.handle, ref.index, a.effective(), index, 1);
        return;
    }
    if (nb::isinstance<Expr>(value)) {
        zolvo_array_expr_set(a.effective(), index, nb::cast<const Expr &>(value).handle);
        return;
    }
    Expr tmp;
    if (nb::isinstance<Var>(value))
        tmp = Expr(nb::cast<Var>(value));
    else if (nb::isinstance<Term>(value))
        tmp = Expr(nb::cast<const Term &>(value));
    else
        tmp = Expr(energy_t(nb::cast<coeff_t>(value)));
    zolvo_array_expr_set(a.effective(), index, tmp.handle);
}

// a[i, j] op= x stores back the reference a[i, j] gave, already changed in
// place; that write-back is the only tuple assignment there is, every other
// one is left to the dispatcher's refusal.
void set_element_tuple(NbExprArr &a, nb::tuple t, nb::handle value) {
    if (nb::isinstance<NbExprRef>(value)) {
        const NbExprRef &ref = nb::cast<const NbExprRef &>(value);
        const NbTupleSelection sel = nb_tuple_selection(t, a.shape, strides_of(a), a.offset, kName);
        if (sel.shape.empty() && ref.handle == a.effective() && ref.index == sel.positions[0])
            return;
    }
    throw nb::next_overload();
}

std::string element_text(const void *h, uint64_t index) {
    Expr copy(zolvo_array_expr_get(h, index));
    return std::string(zolvo_expr_str(copy.handle));
}

std::string nb_exprarr_str(const NbExprArr &a) {
    if (a.shape.empty())
        return "[]";
    return nb_nested_text(a.shape, strides_of(a), a.offset,
                          [&](uint64_t p) { return element_text(a.effective(), p); });
}

void exprarr_properties(nb::class_<NbExprArr> &c) {
    c.def_prop_ro("shape", [](const NbExprArr &a) { return nb_shape_tuple(a.shape); });
    c.def_prop_ro("ndim", [](const NbExprArr &a) { return a.shape.size(); });
    c.def_prop_ro("total", [](const NbExprArr &a) { return a.total; });
    c.def_prop_ro("size", [](const NbExprArr &a) { return a.total; });
    c.def_prop_ro("type", &array_type);
}

void exprarr_get_element(nb::class_<NbExprArr> &c) {
    c.def("_get_element", [](const NbExprArr &a, PyCount i) {
        if (i.value >= a.total)
            throw std::out_of_range("ExprArr: index out of range");
        return Expr(zolvo_array_expr_get(a.effective(), a.offset + i.value));
    });
}

void exprarr_indexing(nb::class_<NbExprArr> &c) {
    c.def("__len__", [](const NbExprArr &a) { return a.shape.empty() ? uint64_t(0) : a.shape[0]; });
    c.def("__getitem__", &index_int, nb::keep_alive<0, 1>());
    c.def("__getitem__", &index_slice);
    c.def("__getitem__", &index_tuple, nb::keep_alive<0, 1>());
}

// The value is any object, None included: what no form takes is refused
// with the assignment's own error.
void exprarr_setitem(nb::class_<NbExprArr> &c) {
    c.def("__setitem__", &set_element, nb::arg(), nb::arg().none());
    c.def("__setitem__", &set_element_tuple, nb::arg(), nb::arg().none());
}

void exprarr_text(nb::class_<NbExprArr> &c) {
    c.def("__str__", &nb_exprarr_str);
    c.def("__repr__", &nb_exprarr_str);
}

} // namespace

void bind_expr_arr(nb::module_ &m) {
    nb::class_<NbExprArr> c(m, "ExprArr", nb::dynamic_attr());
    exprarr_properties(c);
    bind_expr_arr_transforms(c);
    exprarr_get_element(c);
    bind_expr_arr_operators(c);
    exprarr_indexing(c);
    bind_expr_arr_comparisons(c);
    exprarr_setitem(c);
    bind_expr_arr_sum(c);
    exprarr_text(c);
}

} // namespace zolvo::reg
