// Variable arrays: class choice by rank, text, indexing, slicing and `~`.
#include "arrays/var_arr_core.hpp"

#include <stdexcept>
#include <string>
#include <unordered_map>

#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

namespace zolvo::vararr {

namespace {

uint32_t first_literal(const std::vector<uint32_t> &ids) { return ids.empty() ? 0 : ids.front(); }

std::string core_text(const char *text) { return std::string(text); }

nb::handle item(const nb::tuple &t, size_t a) { return PyTuple_GetItem(t.ptr(), static_cast<Py_ssize_t>(a)); }

// Whether the handle's literals are base_var, base_var + 1, ... (every row
// of such an array is a sub-view).  Variable-array handles live until the
// process ends, so an address is never reused and what one pass over the ids
// found is kept per handle: indexing a row then reads nothing.
bool consecutive_handle(const VarParts &p) {
    struct Run {
        uint32_t first;
        bool consecutive;
    };
    static std::unordered_map<const void *, Run> known;
    auto it = known.find(p.handle);
    if (it == known.end()) {
        const Literals lit(p);
        const uint64_t total = p.total();
        Run r{total == 0 ? 0 : lit[0], true};
        for (uint64_t k = 1; k < total && r.consecutive; ++k)
            r.consecutive = lit[k] == r.first + static_cast<uint32_t>(k);
        it = known.emplace(p.handle, r).first;
    }
    return it->second.consecutive && it->second.first == p.base_var;
}

} // namespace

nb::object make_vararr(VarParts p) {
    switch (p.shape.size()) {
    case 1: return nb::cast(VarTraits<NbVarArr1D>::make(p));
    case 2: return nb::cast(VarTraits<NbVarArr2D>::make(p));
    case 3: return nb::cast(VarTraits<NbVarArr3D>::make(p));
    case 4: return nb::cast(VarTraits<NbVarArr4D>::make(p));
    default: return nb::cast(NbVarArrND{p.base_var, std::move(p.shape), p.handle});
    }
}

VarParts from_literals(const std::vector<uint32_t> &ids, std::vector<uint64_t> shape) {
    void *h = zolvo_array_var_create_data(ids.empty() ? nullptr : ids.data(), shape.data(), shape.size());
    return {first_literal(ids), std::move(shape), h};
}

std::string text(const VarParts &p) {
    const Literals lit(p);
    if (p.shape.empty())
        return core_text(zolvo_var_str(lit[0]));
    return nb_nested_text(p.shape, nb_row_major_strides(p.shape), 0,
                          [&](uint64_t k) { return core_text(zolvo_var_str(lit[k])); });
}

nb::list elements(const VarParts &p) {
    const Literals lit(p);
    const uint64_t n = p.shape.empty() ? 0 : p.shape[0];
    nb::list out;
    for (uint64_t k = 0; k < n; ++k)
        out.append(nb::cast(Var{lit[k]}));
    return out;
}

nb::object index_int(const VarParts &p, int64_t i, const char *word) {
    const uint64_t n = p.shape.empty() ? 0 : p.shape[0];
    const uint64_t row = nb_norm_index(i, n, word);
    const Literals lit(p);
    if (p.shape.size() == 1)
        return nb::cast(Var{lit[row]});
    std::vector<uint64_t> rest(p.shape.begin() + 1, p.shape.end());
    const uint64_t inner = nb_shape_total(rest);
    const uint64_t first = row * inner;
    if (p.handle == nullptr || consecutive_handle(p))
        return make_vararr({p.base_var + static_cast<uint32_t>(first), std::move(rest), nullptr});
    // A sub-view names consecutive literals; a row of a gathered array that
    // does not hold consecutive literals gets a handle of its own.
    const uint32_t start = inner == 0 ? 0 : lit[first];
    bool consecutive = true;
    for (uint64_t k = 1; k < inner && consecutive; ++k)
        consecutive = lit[first + k] == start + static_cast<uint32_t>(k);
    if (consecutive)
        return make_vararr({start, std::move(rest), nullptr});
    std::vector<uint32_t> ids(inner);
    for (uint64_t k = 0; k < inner; ++k)
        ids[k] = lit[first + k];
    return make_vararr(from_literals(ids, std::move(rest)));
}

nb::object index_slice(const VarParts &p, const nb::slice &s, const char *word) {
    const uint64_t n = p.shape.empty() ? 0 : p.shape[0];
    const NbSliceSpan sel = nb_slice_span(s, n, std::string(word) + ": slice step != 1 not supported");
    std::vector<uint64_t> shape = p.shape;
    if (shape.empty())
        throw std::runtime_error(std::string(word) + ": 0-D");
    shape[0] = sel.count;
    const uint64_t inner = nb_shape_total(p.shape.data() + 1, p.shape.size() - 1);
    if (p.shape.size() >= 2 && p.handle == nullptr)
        return make_vararr({p.base_var + static_cast<uint32_t>(sel.start * inner), std::move(shape), nullptr});
    const Literals lit(p);
    std::vector<uint32_t> ids(sel.count * inner);
    for (uint64_t k = 0; k < ids.size(); ++k)
        ids[k] = lit[sel.start * inner + k];
    return make_vararr(from_literals(ids, std::move(shape)));
}

nb::object index_tuple(const VarParts &p, const nb::tuple &t) {
    NbTupleSelection sel = nb_tuple_selection(t, p.shape, nb_row_major_strides(p.shape), 0, "Var array");
    const Literals lit(p);
    if (sel.shape.empty())
        return nb::cast(Var{lit[sel.positions[0]]});
    std::vector<uint32_t> ids(sel.positions.size());
    for (size_t m = 0; m < ids.size(); ++m)
        ids[m] = lit[sel.positions[m]];
    return make_vararr(from_literals(ids, std::move(sel.shape)));
}

nb::object index_tuple_2d(const VarParts &p, const nb::tuple &t) {
    if (t.size() != 2)
        throw std::runtime_error("VarArr2D: only 2-tuple indexing");
    const uint64_t rows = p.shape[0], cols = p.shape[1];
    const bool int0 = PyLong_Check(item(t, 0).ptr()), int1 = PyLong_Check(item(t, 1).ptr());
    const bool slice0 = PySlice_Check(item(t, 0).ptr()), slice1 = PySlice_Check(item(t, 1).ptr());
    const Literals lit(p);
    if (int0 && int1) {
        const uint64_t i = nb_norm_index(nb_index_int64(item(t, 0)), rows, "VarArr2D");
        const uint64_t j = nb_norm_index(nb_index_int64(item(t, 1)), cols, "VarArr2D");
        return nb::cast(Var{lit[i * cols + j]});
    }
    if (slice0 && int1) {
        const NbSliceSpan sel =
            nb_slice_span(nb::borrow<nb::slice>(item(t, 0)), rows, "VarArr2D: step != 1 not supported");
        const uint64_t j = nb_norm_index(nb_index_int64(item(t, 1)), cols, "VarArr2D");
        std::vector<uint32_t> ids(sel.count);
        for (uint64_t k = 0; k < sel.count; ++k)
            ids[k] = lit[(sel.start + k) * cols + j];
        return make_vararr(from_literals(ids, {sel.count}));
    }
    if (int0 && slice1) {
        const uint64_t i = nb_norm_index(nb_index_int64(item(t, 0)), rows, "VarArr2D");
        const NbSliceSpan sel =
            nb_slice_span(nb::borrow<nb::slice>(item(t, 1)), cols, "VarArr2D: step != 1 not supported");
        std::vector<uint32_t> ids(sel.count);
        for (uint64_t k = 0; k < sel.count; ++k)
            ids[k] = lit[i * cols + sel.start + k];
        return make_vararr(from_literals(ids, {sel.count}));
    }
    return index_tuple(p, t);
}

VarParts invert(const VarParts &p) {
    if (p.handle == nullptr)
        return {p.base_var ^ kNegBit, p.shape, nullptr};
    void *h = zolvo_array_var_invert(p.handle);
    const uint32_t base = p.total() != 0 ? zolvo_array_var_data(h)[0] : 0;
    return {base, p.shape, h};
}

} // namespace zolvo::vararr
