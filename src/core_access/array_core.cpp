#include "core_access/array_core.hpp"

#include "core_access/int_arr_core.hpp"
#include "core_access/py_ints.hpp"

#include <stdexcept>
#include <string>
#include <utility>

namespace zolvo {

uint64_t nb_norm_index(int64_t i, uint64_t n, const char *name) {
    // Compared as signed only after the extent is known to fit: an extent
    // beyond INT64_MAX takes every non-negative index.
    if (i < 0) {
        const uint64_t back = uint64_t(0) - static_cast<uint64_t>(i);
        if (back <= n)
            return n - back;
    } else if (static_cast<uint64_t>(i) < n) {
        return static_cast<uint64_t>(i);
    }
    throw std::out_of_range(std::string(name) + ": index out of range");
}

uint64_t nb_shape_total(const uint64_t *shape, uint64_t ndim) {
    uint64_t total = 1;
    bool overflow = false;
    for (uint64_t a = 0; a < ndim; ++a) {
        if (shape[a] == 0)
            return 0;
        overflow |= __builtin_mul_overflow(total, shape[a], &total);
    }
    if (overflow)
        throw std::length_error("array shape: the number of elements does not fit 64 bits");
    return total;
}

std::vector<uint64_t> nb_row_major_strides(const std::vector<uint64_t> &shape) {
    std::vector<uint64_t> st(shape.size(), 1);
    for (size_t a = shape.size(); a-- > 1;)
        st[a - 1] = st[a] * shape[a];
    return st;
}

int64_t nb_index_int64(nb::handle item) {
    PyObject *obj = item.ptr();
    if (PyLong_Check(obj) || PyFloat_Check(obj))
        return nb::cast<int64_t>(item);
    nb::object number = nb::steal(PyNumber_Long(obj));
    if (!number.is_valid()) {
        PyTypeObject *type = Py_TYPE(obj);
        if (PyType_GetSlot(type, Py_nb_index) != nullptr || PyType_GetSlot(type, Py_nb_int) != nullptr)
            throw nb::python_error();
        PyErr_Clear();
        throw nb::cast_error();
    }
    if (int_may_truncate(obj) && !is_whole_value(obj, number.ptr()))
        throw nb::cast_error();
    return nb::cast<int64_t>(number);
}

NbSliceSpan nb_slice_span(const nb::slice &s, uint64_t extent, const std::string &step_message) {
    const auto [start, stop, step, count] = s.compute(extent);
    (void)stop;
    if (step != 1)
        throw std::runtime_error(step_message);
    return {static_cast<uint64_t>(start), static_cast<uint64_t>(count)};
}

NbTupleSelection nb_tuple_selection(const nb::tuple &t, const std::vector<uint64_t> &shape,
                                    const std::vector<uint64_t> &strides, uint64_t offset, const char *word) {
    const size_t rank = shape.size();
    if (t.size() > rank)
        throw std::runtime_error(std::string(word) + ": too many indices");
    std::vector<uint64_t> start(rank), length(rank);
    std::vector<bool> kept(rank);
    for (size_t a = 0; a < rank; ++a) {
        const uint64_t extent = shape[a];
        if (a >= t.size()) {
            start[a] = 0, length[a] = extent, kept[a] = true;
            continue;
        }
        nb::handle item = PyTuple_GetItem(t.ptr(), static_cast<Py_ssize_t>(a));
        if (PySlice_Check(item.ptr())) {
            const NbSliceSpan sel = nb_slice_span(nb::borrow<nb::slice>(item), extent,
                                                  std::string(word) + ": slice step != 1 not supported");
            start[a] = sel.start, length[a] = sel.count, kept[a] = true;
        } else {
            int64_t v = nb_index_int64(item);
            if (v < 0)
                v += static_cast<int64_t>(extent);
            if (v < 0 || static_cast<uint64_t>(v) >= extent)
                throw std::out_of_range(std::string(word) + " index out of range");
            start[a] = static_cast<uint64_t>(v), length[a] = 1, kept[a] = false;
        }
    }
    NbTupleSelection r;
    uint64_t fixed = offset;
    for (size_t a = 0; a < rank; ++a) {
        if (kept[a])
            r.shape.push_back(length[a]);
        else
            fixed += start[a] * strides[a];
    }
    if (r.shape.empty()) {
        r.positions.push_back(fixed);
        return r;
    }
    r.positions.resize(nb_shape_total(r.shape));
    std::vector<uint64_t> coord(rank, 0); // position inside each kept axis
    for (uint64_t m = 0; m < r.positions.size(); ++m) {
        uint64_t src = fixed;
        for (size_t a = 0; a < rank; ++a)
            if (kept[a])
                src += (start[a] + coord[a]) * strides[a];
        r.positions[m] = src;
        for (size_t a = rank; a-- > 0;) { // row-major increment over kept axes
            if (!kept[a])
                continue;
            if (++coord[a] < length[a])
                break;
            coord[a] = 0;
        }
    }
    return r;
}

nb::tuple nb_shape_tuple(const std::vector<uint64_t> &shape) {
    nb::object t = nb::steal(PyTuple_New(static_cast<Py_ssize_t>(shape.size())));
    if (!t.is_valid())
        throw nb::python_error();
    for (size_t a = 0; a < shape.size(); ++a) {
        PyObject *extent = PyLong_FromUnsignedLongLong(shape[a]);
        if (extent == nullptr)
            throw nb::python_error();
        if (PyTuple_SetItem(t.ptr(), static_cast<Py_ssize_t>(a), extent) != 0)
            throw nb::python_error();
    }
    return nb::borrow<nb::tuple>(t);
}

void nb_exprarr_set_counts(NbExprArr &a) {
    a.total = nb_shape_total(a.shape);
    if (a.shape.empty())
        a.stride0 = 1;
    else
        a.stride0 = a.shape[0] == 0 ? 0 : a.total / a.shape[0];
}

NbExprArr nb_wrap_owned_exprarr(void *h) {
    NbExprArr a;
    a.owned = h; // from here on the record releases h, also when a read fails
    a.shape = nb_core_shape(h, zolvo_array_expr_ndim, zolvo_array_expr_shape_at);
    nb_exprarr_set_counts(a);
    return a;
}

void nb_exprarr_write_back(NbExprArr &a, void *fresh) {
    ExprArrHandle source(fresh);
    if (a.owned == nullptr)
        throw std::runtime_error("ExprArr: cannot replace the elements of a view");
    for (uint64_t k = 0; k < a.total; ++k) {
        const Expr e(zolvo_array_expr_get(source.get(), k));
        zolvo_array_expr_set(a.owned, k, e.handle);
    }
}

// ------------------------------------------------------------ integer lists

namespace {

[[noreturn]] void refuse_ragged() {
    throw std::invalid_argument("integer list: nested lists must be regular (every list at one "
                                "depth of the same length, every integer at the same depth)");
}

// Depth-first walk that takes each depth's extent from the first container
// met there and refuses any container or integer that does not fit that shape.
struct NestedWalk {
    Nesting nesting;
    NestedInts out;
    bool seen_leaf = false;

    bool nests(nb::handle obj) const {
        if (nesting == Nesting::Lists)
            return PyList_Check(obj.ptr());
        return PySequence_Check(obj.ptr()) && !PyUnicode_Check(obj.ptr()) && !is_unsized_array(obj.ptr());
    }

    void walk(nb::handle obj, unsigned depth) {
        std::vector<uint64_t> &shape = out.shape;
        if (!nests(obj)) {
            // An integer belongs exactly one level below the deepest container.
            if (depth != shape.size())
                refuse_ragged();
            seen_leaf = true;
            // Text is never a number here, whatever the build's integer
            // conversion would make of it.
            if (PyUnicode_Check(obj.ptr()))
                throw nb::cast_error();
            out.values.push(nb::cast<coeff_t>(obj));
            return;
        }
        if (depth >= kMaxListDepth)
            throw std::invalid_argument("integer list: nested deeper than " +
                                        std::to_string(kMaxListDepth) + " levels");
        const Py_ssize_t size = PyObject_Size(obj.ptr());
        if (size < 0)
            throw nb::python_error();
        const auto n = static_cast<uint64_t>(size);
        if (depth == shape.size()) {
            if (seen_leaf) // integers were met at this depth already
                refuse_ragged();
            shape.push_back(n);
        } else if (shape[depth] != n) {
            refuse_ragged();
        }
        // Items are taken by iteration and counted: a container may change,
        // or iterate otherwise than its length says, while items are converted.
        uint64_t count = 0;
        for (nb::handle item : nb::iter(obj)) {
            if (++count > n)
                refuse_ragged();
            walk(item, depth + 1);
        }
        if (count != n)
            refuse_ragged();
    }
};

} // namespace

NestedInts nb_nested_ints(nb::handle obj, Nesting nesting) {
    NestedWalk w{nesting, {}};
    w.walk(obj, 0);
    if (!w.out.shape.empty() && nb_shape_total(w.out.shape) != w.out.values.size())
        refuse_ragged();
    return std::move(w.out);
}

bool nb_one_int(nb::handle obj, coeff_t &out) {
    if (PyList_Check(obj.ptr()))
        return false;
    nb::detail::make_caster<coeff_t> caster;
    if (caster.from_python(obj, static_cast<uint8_t>(nb::detail::cast_flags::convert), nullptr)) {
        out = std::move(caster.value);
        return true;
    }
    // An int the build's integer cannot hold is of no other kind either.  A
    // bool the caster declines (the builds of Python ints only) is no
    // integer there: the caller refuses it as it refuses any other kind
    // (TypeError), as the scalar operators do.
    if (PyLong_Check(obj.ptr()) && !PyBool_Check(obj.ptr()))
        throw nb::cast_error();
    // The caster clears what went wrong on its way.  In the builds that read
    // integers through __index__, an error the object's own __index__ raises
    // is the user's and propagates; an index past the build's integer is the
    // cast error, as for an int; a refusal (TypeError) is no match.
    if constexpr (kTakesNumpyIntegers) {
        if (PyIndex_Check(obj.ptr())) {
            nb::object index = nb::steal(PyNumber_Index(obj.ptr()));
            if (index.is_valid())
                throw nb::cast_error();
            if (!PyErr_ExceptionMatches(PyExc_TypeError))
                throw nb::python_error();
            PyErr_Clear();
        }
    }
    return false;
}

void *nb_list_to_coeff_impl(nb::handle obj) {
    NestedInts ints = nb_nested_ints(obj, Nesting::Lists);
    if (ints.shape.empty())
        ints.shape.push_back(ints.values.size());
    return zolvo_array_int_create_data(ints.values.data(), ints.shape.data(), ints.shape.size());
}

// ------------------------------------------------------- variable handles

NbVarHold::NbVarHold(const NbVarArr2D &a) {
    const uint64_t dims[] = {a.dim0, a.dim1};
    init(a.base_var, dims, 2, a.var_handle);
}

NbVarHold::NbVarHold(const NbVarArr3D &a) {
    const uint64_t dims[] = {a.dim0, a.dim1, a.dim2};
    init(a.base_var, dims, 3, a.var_handle);
}

NbVarHold::NbVarHold(const NbVarArr4D &a) {
    const uint64_t dims[] = {a.dim0, a.dim1, a.dim2, a.dim3};
    init(a.base_var, dims, 4, a.var_handle);
}

void NbVarHold::init(uint32_t base, const uint64_t *shape, uint64_t ndim, void *handle) {
    if (handle != nullptr) {
        var_handle = handle;
        owns_handle = false;
        return;
    }
    const uint64_t total = nb_shape_total(shape, ndim);
    if (total > std::vector<uint32_t>().max_size())
        throw std::length_error("variable array: too many elements for a list of literals");
    std::vector<uint32_t> ids(total);
    for (uint64_t k = 0; k < total; ++k)
        ids[k] = base + static_cast<uint32_t>(k);
    var_handle = zolvo_array_var_create_data(ids.empty() ? nullptr : ids.data(), shape, ndim);
    owns_handle = true;
}

std::pair<void *, bool> nb_vararr_handle_from_shape(uint32_t base, const std::vector<uint64_t> &shape,
                                                    void *handle) {
    NbVarHold hold;
    hold.init(base, shape.data(), shape.size(), handle);
    const bool owned = hold.owns_handle;
    hold.owns_handle = false; // handed to the caller
    return {hold.var_handle, owned};
}

std::pair<void *, bool> nb_vararr_to_handle(nb::handle obj) {
    if (nb::isinstance<NbVarArr1D>(obj)) {
        const auto &a = nb::cast<const NbVarArr1D &>(obj);
        return nb_vararr_handle_from_shape(a.base_var, {a.dim0}, a.var_handle);
    }
    if (nb::isinstance<NbVarArr2D>(obj)) {
        const auto &a = nb::cast<const NbVarArr2D &>(obj);
        return nb_vararr_handle_from_shape(a.base_var, {a.dim0, a.dim1}, a.var_handle);
    }
    if (nb::isinstance<NbVarArr3D>(obj)) {
        const auto &a = nb::cast<const NbVarArr3D &>(obj);
        return nb_vararr_handle_from_shape(a.base_var, {a.dim0, a.dim1, a.dim2}, a.var_handle);
    }
    if (nb::isinstance<NbVarArr4D>(obj)) {
        const auto &a = nb::cast<const NbVarArr4D &>(obj);
        return nb_vararr_handle_from_shape(a.base_var, {a.dim0, a.dim1, a.dim2, a.dim3}, a.var_handle);
    }
    if (nb::isinstance<NbVarArrND>(obj)) {
        const auto &a = nb::cast<const NbVarArrND &>(obj);
        return nb_vararr_handle_from_shape(a.base_var, a.shape, a.var_handle);
    }
    return {nullptr, false};
}

// ----------------------------------------------------------- integer views

IntArrHold::IntArrHold(const NbIntArr &a, ZeroD zero_d) {
    if (!a.borrowed && !(zero_d == ZeroD::OneAxis && a.shape.empty())) {
        borrowed_ = a.handle;
        return;
    }
    owned_.reset(nb_intarr_own_impl(a));
}

} // namespace zolvo
