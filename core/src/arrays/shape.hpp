// Shapes of the core's arrays and the handle header every array kind shares.
//
// A shape is its extents in row-major order; `total` is their product, 1 for
// rank 0.  Every product is checked, so an element count never wraps.
// Elements are addressed by flat row-major index; `strides()` gives the
// row-major step of each axis.
//
// Handles: each array kind (variable, integer, expression) is a heap object
// derived from ArrayBase, counted as a live handle and tagged with its kind,
// so a handle of the wrong family (or a null one) is refused with
// std::invalid_argument instead of being misread.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/checked_handle.hpp"
#include "common/live_count.hpp"

namespace zolvo::core {

struct Shape {
    std::vector<uint64_t> ext;
    uint64_t total = 1;

    Shape() = default;
    explicit Shape(std::vector<uint64_t> extents);
    // From the interface form (extents, their count); null extents only with ndim 0.
    static Shape from(const uint64_t *shape, uint64_t ndim);

    uint64_t ndim() const { return ext.size(); }
    // Extent of an axis; std::out_of_range outside 0 .. ndim - 1.
    uint64_t at(int32_t axis) const;
    std::vector<uint64_t> strides() const;
    // The shape without one axis (the axis must be valid).
    Shape without(uint64_t axis) const;
    bool operator==(const Shape &o) const { return ext == o.ext; }
    bool operator!=(const Shape &o) const { return ext != o.ext; }
    std::string str() const; // "(2, 3)"
};

// name[i][j]... for flat position k of the shape (strides from strides()).
std::string position_name(const std::string &name, const Shape &s, const std::vector<uint64_t> &strides,
                          uint64_t k);

// Product of two element counts; std::overflow_error when it does not fit.
uint64_t checked_mul(uint64_t a, uint64_t b);

// Axis given as an int32 (taken as given: no negative-axis adjustment);
// std::out_of_range outside 0 .. ndim - 1.
uint64_t check_axis(int32_t axis, uint64_t ndim, const char *what);
// Flat index; std::out_of_range at or beyond `total`.
void check_index(uint64_t index, uint64_t total, const char *what);
// Shapes of two operands of an element-wise operation must be equal.
void check_same_shape(const Shape &a, const Shape &b, const char *what);

// Every array kind's handle: a counted heap object with the tag of its kind
// (checked_handle.hpp), which tells a handle of the wrong family (or a null
// one) from the right one.
struct ArrayBase : LiveCounted, Tagged {
    Shape shape;

    ArrayBase(uint32_t tag, Shape s) : Tagged(tag), shape(std::move(s)) {}
    ArrayBase(const ArrayBase &) = default;
};

} // namespace zolvo::core
