// Helpers every array class shares: index normalisation, slices and tuple
// indices, wrapping a new core
// expression array, integer-list conversion, the core variable-array handle
// of any variable array, the core term object of a Term, and integer runs.
//
// Cost: nothing here walks elements except the list conversion (one pass over
// the list), a tuple index (one pass over what it selects), a sub-view's
// holder (one id per element) and the materialised copy of an integer-array
// view (one read per element).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nanobind/nanobind.h>

#include "core_access/array_records.hpp"
#include "core_access/handles.hpp"
#include "core_access/not_equal.hpp"
#include "zolvo/nested_text.hpp"

namespace zolvo {

namespace nb = nanobind;

// i against an extent n: a negative i counts from the end once; outside
// [0, n) throws std::out_of_range "<name>: index out of range".
uint64_t nb_norm_index(int64_t i, uint64_t n, const char *name);

// Product of the extents (1 for no extents); throws std::length_error when
// it does not fit 64 bits.
uint64_t nb_shape_total(const uint64_t *shape, uint64_t ndim);
inline uint64_t nb_shape_total(const std::vector<uint64_t> &shape) {
    return nb_shape_total(shape.data(), shape.size());
}

// The extents of a core array of any kind, read with its family's ndim and
// shape_at functions: nb_core_shape(h, zolvo_array_int_ndim, zolvo_array_int_shape_at).
template <class Ndim, class ShapeAt>
std::vector<uint64_t> nb_core_shape(const void *h, Ndim ndim, ShapeAt shape_at) {
    std::vector<uint64_t> shape(ndim(h));
    for (std::size_t axis = 0; axis < shape.size(); ++axis)
        shape[axis] = shape_at(h, static_cast<int32_t>(axis));
    return shape;
}

// Row-major strides of the extents: 1 for the last axis, each earlier one
// the product of the extents after it.
std::vector<uint64_t> nb_row_major_strides(const std::vector<uint64_t> &shape);

// The nested-list text "[[a, b], [c, d]]" of an array of one or more axes
// whose element (i0, i1, ...) stands at position offset + sum i_d * strides[d];
// element_text(position) gives the text of one element.
template <class ElementText>
std::string nb_nested_text(const std::vector<uint64_t> &shape, const std::vector<uint64_t> &strides,
                           uint64_t offset, ElementText &&element_text) {
    return nested_text(shape, strides, offset, '[', ']', ", ", element_text);
}

// An index item as a signed 64-bit integer, converted as the binding
// library converts it; an error that the item's own __index__ or __int__
// raises propagates unchanged, any other failure is the cast error.
int64_t nb_index_int64(nb::handle item);

// The run a slice selects in an extent; only step 1 is served, any other
// step throws std::runtime_error(step_message).
struct NbSliceSpan {
    uint64_t start;
    uint64_t count;
};
NbSliceSpan nb_slice_span(const nb::slice &s, uint64_t extent, const std::string &step_message);

// A tuple index on an array whose element (i0, i1, ...) stands at position
// offset + sum i_d * strides[d]: an integer drops its axis, a slice and every
// axis past the tuple keep theirs.  `word` names the class in the messages
// ("<word>: too many indices", "<word>: slice step != 1 not supported",
// "<word> index out of range").  Cost: one pass over the selected elements.
struct NbTupleSelection {
    std::vector<uint64_t> shape;     // the kept axes' extents; empty: one element
    std::vector<uint64_t> positions; // every selected position, row-major
};
NbTupleSelection nb_tuple_selection(const nb::tuple &t, const std::vector<uint64_t> &shape,
                                    const std::vector<uint64_t> &strides, uint64_t offset, const char *word);

// The extents as a Python tuple of ints.
nb::tuple nb_shape_tuple(const std::vector<uint64_t> &shape);

// An owning record for a new core expression array (shape read back from the
// core).  A failure while reading the shape releases the handle.
NbExprArr nb_wrap_owned_exprarr(void *h);

// Fills `total` and `stride0` of a record from its shape.
void nb_exprarr_set_counts(NbExprArr &a);

// Replaces the elements of an owning array by those of `fresh` (same number
// of elements), keeping the core array itself, so that views and element
// references taken from it stay valid; `fresh` is released on every path.
void nb_exprarr_write_back(NbExprArr &a, void *fresh);

// An object that may be one integer or of another kind (an array
// comparison's bound, an item of array()) as one integer, true when it is
// one: what the build's integer caster takes where it converts (so a bound
// takes the same operands as `x + 0 <= k`); an int past the build's range is
// the cast error.  A list is never one, nor a bool where the caster declines
// it.
bool nb_one_int(nb::handle obj, coeff_t &out);

// A nested list of integers (or one integer) as a new core integer array,
// owned by the caller.  Ragged lists and lists nested deeper than
// kMaxListDepth are refused with std::invalid_argument before any core call.
inline constexpr unsigned kMaxListDepth = 64;
void *nb_list_to_coeff_impl(nb::handle obj);

// The core variable-array handle standing for one variable array during one
// operation: its own handle, borrowed, or for a sub-view (no handle) a new
// core array of its consecutive literals, released when the holder dies.
struct NbVarHold {
    void *var_handle = nullptr;
    bool owns_handle = false;

    NbVarHold() = default;
    explicit NbVarHold(const NbVarArr1D &a) { init(a.base_var, &a.dim0, 1, a.var_handle); }
    explicit NbVarHold(const NbVarArr2D &a);
    explicit NbVarHold(const NbVarArr3D &a);
    explicit NbVarHold(const NbVarArr4D &a);
    explicit NbVarHold(const NbVarArrND &a) {
        init(a.base_var, a.shape.data(), a.shape.size(), a.var_handle);
    }
    NbVarHold(const NbVarHold &) = delete;
    NbVarHold &operator=(const NbVarHold &) = delete;
    ~NbVarHold() {
        if (owns_handle && var_handle != nullptr)
            zolvo_array_var_destroy(var_handle);
    }

    void init(uint32_t base, const uint64_t *shape, uint64_t ndim, void *handle);
};

// (handle, owned) for explicit parts; the caller releases an owned handle.
std::pair<void *, bool> nb_vararr_handle_from_shape(uint32_t base, const std::vector<uint64_t> &shape,
                                                    void *handle);
// (handle, owned) for any variable-array object, (null, false) otherwise.
std::pair<void *, bool> nb_vararr_to_handle(nb::handle obj);

// The core term object of a Term (an expression handle), released when the
// holder dies; core calls only borrow it.
class CoreTerm {
public:
    explicit CoreTerm(const Term &t) : object_(t.to_impl()) {}
    const void *get() const noexcept { return object_.handle; }

private:
    Expr object_;
};

// Which containers nest in nested integer data: Python lists only (anything
// else is an integer leaf), or every object that passes the sequence check
// except str.
enum class Nesting { Lists, Sequences };

// The shape (each depth's extent) and the row-major values of nested integer
// data; ragged data and nesting deeper than kMaxListDepth are refused with
// std::invalid_argument, a leaf that is no integer with the cast error.  The
// shape is empty when obj itself is a leaf; otherwise the number of values
// is the product of the shape.
struct NestedInts {
    std::vector<uint64_t> shape;
    CoeffItems values;
};
NestedInts nb_nested_ints(nb::handle obj, Nesting nesting);

// A core array made for the caller, released with its family's destroy
// function (Destroy) unless handed on; moved, never copied.
template <auto Destroy> class CoreArrayHandle {
public:
    CoreArrayHandle() noexcept = default;
    explicit CoreArrayHandle(void *h) noexcept : h_(h) {}
    CoreArrayHandle(CoreArrayHandle &&other) noexcept : h_(other.release()) {}
    CoreArrayHandle &operator=(CoreArrayHandle &&other) noexcept {
        reset(other.release());
        return *this;
    }
    ~CoreArrayHandle() { reset(); }
    void *get() const noexcept { return h_; }
    void *release() noexcept { return std::exchange(h_, nullptr); }
    void reset(void *h = nullptr) noexcept {
        if (void *old = std::exchange(h_, h); old != nullptr)
            Destroy(old);
    }

private:
    void *h_ = nullptr;
};

using IntArrHandle = CoreArrayHandle<zolvo_array_int_destroy>;
using ExprArrHandle = CoreArrayHandle<zolvo_array_expr_destroy>;
using TermArrHandle = CoreArrayHandle<zolvo_array_term_destroy>;

// How a 0-D integer array reaches the core: as the 0-D array it is, or as
// one element of shape [1] where the caller works on at least one axis.
enum class ZeroD { AsIs, OneAxis };

// The core integer-array handle of an _IntArr for one core call: its own
// handle, or for a view (and, with ZeroD::OneAxis, for a 0-D array) a
// materialised copy of its elements (released when the holder dies).
class IntArrHold {
public:
    explicit IntArrHold(const NbIntArr &a, ZeroD zero_d = ZeroD::AsIs);
    IntArrHold(const IntArrHold &) = delete;
    IntArrHold &operator=(const IntArrHold &) = delete;
    const void *get() const noexcept { return owned_.get() != nullptr ? owned_.get() : borrowed_; }

private:
    IntArrHandle owned_;
    const void *borrowed_ = nullptr;
};

} // namespace zolvo
