// Python class ExprArr: shape properties, element access, views and text.
//
// A view is one contiguous block of the array it was taken from (`base`
// from `offset` on); it keeps that object alive through the binding's
// keep-alive, so the borrowed handle stays valid for the view's life.  Slices
// and tuple results with kept axes are new arrays built from borrowed element
// pointers in one core call.
#include "module/registration.hpp"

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
    std::vector<uint64_t> st(a.shape.size(), 1);
    for (size_t d = a.shape.size(); d-- > 1;)
        st[d - 1] = st[d] * a.shape[d];
    if (!st.empty())
        st[0] = a.stride0;
    return st;
}

int array_type(const NbExprArr &a) {
    if (a.total == 0)
        return 0;
    const int32_t kind = zolvo_expr_attr(zolvo_array_expr_ref(a.effective(), a.offset));
    if (kind == kPlainKind)
        return 0;
    if (kind >= 0)
        return 4;
    return is_comparison_kind(kind) ? 5 : 0;
}

struct Span {
    uint64_t start;
    uint64_t count;
};

Span unpack_slice(nb::handle s, uint64_t extent) {
    auto [start, stop, step, count] = nb::borrow<nb::slice>(s).compute(extent);
    (void)stop;
    if (step != 1)
        throw std::runtime_error("ExprArr: slice step != 1 not supported");
    return {static_cast<uint64_t>(start), static_cast<uint64_t>(count)};
}

// A new owning array holding copies of the elements at the given flat
// indices of a's effective handle, in the given shape.
NbExprArr gather(const NbExprArr &a, const std::vector<uint64_t> &indices, std::vector<uint64_t> shape) {
    std::vector<const void *> elems(indices.size());
    for (size_t q = 0; q < indices.size(); ++q)
        elems[q] = zolvo_array_expr_ref(a.effective(), indices[q]);
    NbExprArr r;
    r.owned = zolvo_array_expr_create_data(elems.empty() ? nullptr : elems.data(), shape.data(), shape.size());
    r.shape = std::move(shape);
    nb_exprarr_set_counts(r);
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
    const Span sel = unpack_slice(s, a.shape[0]);
    const uint64_t first = a.offset + sel.start * a.stride0;
    std::vector<uint64_t> indices(sel.count * a.stride0);
    for (uint64_t k = 0; k < indices.size(); ++k)
        indices[k] = first + k;
    std::vector<uint64_t> shape = a.shape;
    shape[0] = sel.count;
    return gather(a, indices, std::move(shape));
}

nb::object index_tuple(const NbExprArr &a, nb::tuple t) {
    const size_t rank = a.shape.size();
    if (t.size() > rank)
        throw std::runtime_error("ExprArr: too many indices");
    std::vector<uint64_t> start(rank), extent(rank);
    std::vector<bool> kept(rank);
    for (size_t d = 0; d < rank; ++d) {
        if (d >= t.size()) {
            start[d] = 0, extent[d] = a.shape[d], kept[d] = true;
            continue;
        }
        nb::handle item = PyTuple_GetItem(t.ptr(), static_cast<Py_ssize_t>(d));
        if (PySlice_Check(item.ptr())) {
            const Span sel = unpack_slice(item, a.shape[d]);
            start[d] = sel.start, extent[d] = sel.count, kept[d] = true;
        } else {
            int64_t v = nb::cast<int64_t>(item);
            if (v < 0)
                v += static_cast<int64_t>(a.shape[d]);
            if (v < 0 || static_cast<uint64_t>(v) >= a.shape[d])
                throw std::out_of_range("ExprArr index out of range");
            start[d] = static_cast<uint64_t>(v), extent[d] = 1, kept[d] = false;
        }
    }
    const std::vector<uint64_t> strides = strides_of(a);
    uint64_t fixed = a.offset;
    std::vector<uint64_t> out_shape;
    for (size_t d = 0; d < rank; ++d) {
        if (kept[d])
            out_shape.push_back(extent[d]);
        else
            fixed += start[d] * strides[d];
    }
    if (out_shape.empty())
        return nb::cast(NbExprRef{a.effective(), fixed});
    std::vector<uint64_t> indices(nb_shape_total(out_shape));
    std::vector<uint64_t> coord(rank, 0);
    for (uint64_t q = 0; q < indices.size(); ++q) {
        uint64_t src = fixed;
        for (size_t d = 0; d < rank; ++d)
            if (kept[d])
                src += (start[d] + coord[d]) * strides[d];
        indices[q] = src;
        for (size_t d = rank; d-- > 0;) {
            if (!kept[d])
                continue;
            if (++coord[d] < extent[d])
                break;
            coord[d] = 0;
        }
    }
    return nb::cast(gather(a, indices, std::move(out_shape)));
}

void set_element(NbExprArr &a, int64_t i, nb::handle value) {
    if (a.shape.empty())
        refuse_0d();
    const uint64_t row = nb_norm_index(i, a.shape[0], kName);
    if (a.shape.size() >= 2) {
        if (nb::isinstance<NbExprArr>(value))
            return; // completes a[i] op= b on a view: the view changed in place
        throw std::runtime_error("ExprArr[i] = ... only supports no-op chained assignment");
    }
    if (nb::isinstance<NbExprRef>(value))
        return; // completes a[i] op= x: the reference changed the element already
    const uint64_t index = a.offset + row;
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

std::string element_text(const void *h, uint64_t index) {
    Expr copy(zolvo_array_expr_get(h, index));
    return std::string(zolvo_expr_str(copy.handle));
}

void append_row(std::string &out, const NbExprArr &a, const std::vector<uint64_t> &strides, size_t d,
                uint64_t pos) {
    out += '[';
    for (uint64_t e = 0; e < a.shape[d]; ++e) {
        if (e != 0)
            out += ", ";
        const uint64_t p = pos + e * strides[d];
        if (d + 1 == a.shape.size())
            out += element_text(a.effective(), p);
        else
            append_row(out, a, strides, d + 1, p);
    }
    out += ']';
}

std::string nb_exprarr_str(const NbExprArr &a) {
    if (a.shape.empty())
        return "[]";
    std::string out;
    append_row(out, a, strides_of(a), 0, a.offset);
    return out;
}

void exprarr_properties(nb::class_<NbExprArr> &c) {
    c.def_prop_ro("shape", [](const NbExprArr &a) { return nb_shape_tuple(a.shape); });
    c.def_prop_ro("ndim", [](const NbExprArr &a) { return a.shape.size(); });
    c.def_prop_ro("total", [](const NbExprArr &a) { return a.total; });
    c.def_prop_ro("size", [](const NbExprArr &a) { return a.total; });
    c.def_prop_ro("type", &array_type);
}

void exprarr_get_element(nb::class_<NbExprArr> &c) {
    c.def("_get_element", [](const NbExprArr &a, uint64_t i) {
        if (i >= a.total)
            throw std::out_of_range("ExprArr: index out of range");
        return Expr(zolvo_array_expr_get(a.effective(), a.offset + i));
    });
}

void exprarr_indexing(nb::class_<NbExprArr> &c) {
    c.def("__len__", [](const NbExprArr &a) { return a.shape.empty() ? uint64_t(0) : a.shape[0]; });
    c.def("__getitem__", &index_int, nb::keep_alive<0, 1>());
    c.def("__getitem__", &index_slice);
    c.def("__getitem__", &index_tuple, nb::keep_alive<0, 1>());
}

void exprarr_setitem(nb::class_<NbExprArr> &c) { c.def("__setitem__", &set_element); }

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
