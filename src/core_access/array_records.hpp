// Records behind the array classes and the helpers they share.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core_access/core_api.hpp"

namespace zolvo {

// Variable arrays: element k (row-major) is element k of `var_handle`'s id
// list when there is a handle, else the literal base_var + k.  Core variable
// arrays are never released: copies of a value share the handle.
struct NbVarArr1D {
    uint32_t base_var;
    uint64_t dim0;
    void *var_handle;
};
struct NbVarArr2D {
    uint32_t base_var;
    uint64_t dim0, dim1;
    void *var_handle;
};
struct NbVarArr3D {
    uint32_t base_var;
    uint64_t dim0, dim1, dim2;
    void *var_handle;
};
struct NbVarArr4D {
    uint32_t base_var;
    uint64_t dim0, dim1, dim2, dim3;
    void *var_handle;
};
struct NbVarArrND {
    uint32_t base_var;
    std::vector<uint64_t> shape;
    void *var_handle;
};

// One element of a core expression array.
struct NbExprRef {
    void *handle;
    uint64_t index;
};

// Expression array: owns `owned`, or views `base` from `offset` on.
struct NbExprArr {
    void *owned = nullptr;
    void *base = nullptr;
    std::vector<uint64_t> shape;
    uint64_t offset = 0;
    uint64_t stride0 = 1;
    uint64_t total = 1;

    NbExprArr() = default;
    NbExprArr(const NbExprArr &) = delete;
    NbExprArr &operator=(const NbExprArr &) = delete;
    NbExprArr(NbExprArr &&other) noexcept
        : owned(std::exchange(other.owned, nullptr)), base(std::exchange(other.base, nullptr)),
          shape(std::move(other.shape)), offset(other.offset), stride0(other.stride0),
          total(other.total) {
        other.shape.clear();
    }
    NbExprArr &operator=(NbExprArr &&other) noexcept {
        if (this != &other) {
            release();
            owned = std::exchange(other.owned, nullptr);
            base = std::exchange(other.base, nullptr);
            shape = std::move(other.shape);
            other.shape.clear();
            offset = other.offset;
            stride0 = other.stride0;
            total = other.total;
        }
        return *this;
    }
    ~NbExprArr() { release(); }

    void *effective() const noexcept { return owned != nullptr ? owned : base; }

private:
    void release() noexcept {
        if (owned != nullptr)
            zolvo_array_expr_destroy(std::exchange(owned, nullptr));
    }
};

// Integer array; a view borrows the handle of another integer array.
struct NbIntArr {
    void *handle = nullptr;
    std::vector<uint64_t> shape;
    uint64_t offset = 0;
    bool borrowed = false;

    NbIntArr() = default;
    NbIntArr(const NbIntArr &) = delete;
    NbIntArr &operator=(const NbIntArr &) = delete;
    NbIntArr(NbIntArr &&other) noexcept
        : handle(std::exchange(other.handle, nullptr)), shape(std::move(other.shape)),
          offset(other.offset), borrowed(other.borrowed) {
        other.shape.clear();
        other.borrowed = true;
    }
    NbIntArr &operator=(NbIntArr &&other) noexcept {
        if (this != &other) {
            release();
            handle = std::exchange(other.handle, nullptr);
            shape = std::move(other.shape);
            other.shape.clear();
            offset = other.offset;
            borrowed = std::exchange(other.borrowed, true);
        }
        return *this;
    }
    ~NbIntArr() { release(); }

private:
    void release() noexcept {
        if (handle != nullptr && !borrowed)
            zolvo_array_int_destroy(handle);
        handle = nullptr;
    }
};

// A view of `parent`'s elements from `offset` on in the given extents.  It is
// marked borrowed before it holds the parent's handle, so a failure while
// its extents are copied never releases the parent's array.
template <class Extent>
NbIntArr nb_intarr_view(const NbIntArr &parent, uint64_t offset, Extent first, Extent last) {
    NbIntArr view;
    view.borrowed = true;
    view.handle = parent.handle;
    view.offset = offset;
    view.shape.assign(first, last);
    return view;
}

} // namespace zolvo
