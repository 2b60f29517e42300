// One implementation behind the five variable-array classes.
//
// The records differ only in how they store their extents; every operation
// works on VarParts (first literal, shape, optional core handle), and
// VarTraits<R> converts between a record and its parts.  Results whose rank
// differs from the operand's pick their class by rank (make_vararr).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nanobind/nanobind.h>

#include "core_access/array_records.hpp"
#include "core_access/array_core.hpp"
#include "core_access/handles.hpp"

namespace zolvo::vararr {

namespace nb = nanobind;

struct VarParts {
    uint32_t base_var = 0;
    std::vector<uint64_t> shape;
    void *handle = nullptr;

    uint64_t total() const { return nb_shape_total(shape); }
};

template <class R> struct VarTraits;

template <> struct VarTraits<NbVarArr1D> {
    static constexpr const char *word = "VarArr1D";
    static VarParts parts(const NbVarArr1D &a) { return {a.base_var, {a.dim0}, a.var_handle}; }
    static NbVarArr1D make(const VarParts &p) { return {p.base_var, p.shape[0], p.handle}; }
};
template <> struct VarTraits<NbVarArr2D> {
    static constexpr const char *word = "VarArr2D";
    static VarParts parts(const NbVarArr2D &a) { return {a.base_var, {a.dim0, a.dim1}, a.var_handle}; }
    static NbVarArr2D make(const VarParts &p) { return {p.base_var, p.shape[0], p.shape[1], p.handle}; }
};
template <> struct VarTraits<NbVarArr3D> {
    static constexpr const char *word = "VarArr3D";
    static VarParts parts(const NbVarArr3D &a) {
        return {a.base_var, {a.dim0, a.dim1, a.dim2}, a.var_handle};
    }
    static NbVarArr3D make(const VarParts &p) {
        return {p.base_var, p.shape[0], p.shape[1], p.shape[2], p.handle};
    }
};
template <> struct VarTraits<NbVarArr4D> {
    static constexpr const char *word = "VarArr4D";
    static VarParts parts(const NbVarArr4D &a) {
        return {a.base_var, {a.dim0, a.dim1, a.dim2, a.dim3}, a.var_handle};
    }
    static NbVarArr4D make(const VarParts &p) {
        return {p.base_var, p.shape[0], p.shape[1], p.shape[2], p.shape[3], p.handle};
    }
};
template <> struct VarTraits<NbVarArrND> {
    static constexpr const char *word = "VarArrND";
    static VarParts parts(const NbVarArrND &a) { return {a.base_var, a.shape, a.var_handle}; }
    static NbVarArrND make(const VarParts &p) { return {p.base_var, p.shape, p.handle}; }
};

template <class R> VarParts parts(const R &a) { return VarTraits<R>::parts(a); }

// Reads the literal at a flat position by the element rule: the handle's id
// list when there is a handle, else base_var + k.
class Literals {
public:
    explicit Literals(const VarParts &p)
        : data_(p.handle != nullptr ? zolvo_array_var_data(p.handle) : nullptr), base_(p.base_var) {}
    uint32_t operator[](uint64_t k) const noexcept {
        return data_ != nullptr ? data_[k] : base_ + static_cast<uint32_t>(k);
    }

private:
    const uint32_t *data_;
    uint32_t base_;
};

// A new Python variable array of the class of p's rank (1 to 4 axes: the
// fixed classes, otherwise _VarArrND).
nb::object make_vararr(VarParts p);

// A new array with its own core handle holding the literals in that shape.
VarParts from_literals(const std::vector<uint32_t> &ids, std::vector<uint64_t> shape);

// The temporary or borrowed core handle of p (see NbVarHold).
inline void hold(NbVarHold &h, const VarParts &p) {
    h.init(p.base_var, p.shape.data(), p.shape.size(), p.handle);
}

// Members shared by every class.
std::string text(const VarParts &p);
nb::object index_int(const VarParts &p, int64_t i, const char *word);
nb::object index_slice(const VarParts &p, const nb::slice &s, const char *word);
nb::object index_tuple(const VarParts &p, const nb::tuple &t);
nb::object index_tuple_2d(const VarParts &p, const nb::tuple &t);
VarParts invert(const VarParts &p);
nb::list elements(const VarParts &p);

// Reductions and joining.
Expr sum(const VarParts &p);
NbExprArr vector_sum(const VarParts &p, int32_t axis);
VarParts concat(const VarParts &a, const VarParts &b, int32_t axis);

// Values of the literals under a solution, as a new integer array.
NbIntArr evaluate(const Sol &s, const VarParts &p);

} // namespace zolvo::vararr
