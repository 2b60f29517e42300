// The callables of ExprArr come from several files; the class registration
// calls these in the order they are registered.  Also the pieces those files
// share: the owner rule and the record of a result that keeps its operand's
// shape.
#pragma once

#include <stdexcept>
#include <vector>

#include <nanobind/nanobind.h>

#include "core_access/array_records.hpp"
#include "core_access/array_core.hpp"
#include "core_access/handles.hpp"

namespace zolvo {

// The array's own core handle; a view (no handle of its own) is refused with
// `message` before anything reaches the core.
inline void *nb_exprarr_owned(const NbExprArr &a, const char *message) {
    if (a.owned == nullptr)
        throw std::runtime_error(message);
    return a.owned;
}

// Declared constraints cannot be constraint bodies: an array holding one is
// refused before any comparison, with the scalar comparison's message for `op`.
void nb_exprarr_no_declared(const NbExprArr &a, const char *op);

// An owning record for a new core array `h` that has `like`'s shape (the
// element-wise operators, which do not ask the core for the shape).  The
// record owns `h` from the start, so a failure here releases it.
inline NbExprArr nb_exprarr_like(void *h, const NbExprArr &like) {
    NbExprArr r;
    r.owned = h;
    r.shape = like.shape;
    nb_exprarr_set_counts(r);
    return r;
}

// The kind word of the array's first element, read where it is stored
// (plain for an empty array).
inline int32_t nb_exprarr_first_kind(const NbExprArr &a) {
    return a.total == 0 ? kPlainKind : zolvo_array_expr_attr(a.effective(), a.offset);
}

inline bool nb_exprarr_holds_boxes(const NbExprArr &a) { return nb_exprarr_first_kind(a) >= 0; }

// Element reads of a whole array.  Elements are read as copies, so a read
// leaves the array's store as it was (a borrowed element would be boxed for
// the array's life; comparisons too are stored flat); an array of
// integer-valued expressions, whose elements the core keeps as boxes anyway
// (its first element decides, as for `type`), is read in place, which
// copies nothing and changes nothing.
class NbElementReader {
public:
    explicit NbElementReader(const NbExprArr &a) : h_(a.effective()), boxes_(nb_exprarr_holds_boxes(a)) {}
    // Flat element k of the effective handle, valid until the next call.
    void *operator()(uint64_t k) {
        if (boxes_)
            return zolvo_array_expr_ref(h_, k);
        copy_ = Expr(zolvo_array_expr_get(h_, k));
        return copy_.handle;
    }

private:
    void *h_;
    bool boxes_;
    Expr copy_;
};

// The same rule for builders that hand every element to the core in one
// call.  A plain element is not copied up front (every copy alive at once
// would double the call's memory and leave the heap grown): it stands as a
// zero in that call and is stored into the new array afterwards, one copy at
// a time.  Boxes are borrowed.
class NbDeferredElements {
public:
    // The pointer to hand to the core for flat position `at` of the result.
    const void *read(void *h, uint64_t k, bool boxes, uint64_t at) {
        if (boxes)
            return zolvo_array_expr_ref(h, k);
        later_.push_back({h, k, at});
        return zero_.handle;
    }
    // Stores the deferred elements into the array the core made.
    void store(void *result) const {
        for (const Later &l : later_) {
            const Expr e(zolvo_array_expr_get(l.h, l.k));
            zolvo_array_expr_set(result, l.at, e.handle);
        }
    }

private:
    struct Later {
        void *h;
        uint64_t k;
        uint64_t at;
    };
    Expr zero_{zolvo_expr_create()};
    std::vector<Later> later_;
};

} // namespace zolvo

namespace zolvo::reg {

namespace nb = nanobind;
using ExprArrClass = nb::class_<NbExprArr>;
using SolClass = nb::class_<Sol>;

// Members of ExprArr, in their places of the class registration.
void bind_expr_arr_transforms(ExprArrClass &cls);  // simplify*, reduce, sqr (expr_arr_transforms.cpp)
void bind_expr_arr_operators(ExprArrClass &cls);   // arithmetic, in-place and unary (expr_arr_ops.cpp)
void bind_expr_arr_comparisons(ExprArrClass &cls); // __eq__, __le__, __ge__ (expr_arr_cons.cpp)
void bind_expr_arr_sum(ExprArrClass &cls);         // _sum (expr_arr_transforms.cpp)


// Module functions of expression arrays, one row each.
void fn_sqr_expr_arr(nb::module_ &m);        // sqr (ExprArr)
void fn_sum_expr_arr(nb::module_ &m);        // sum (ExprArr)
void fn_vector_sum_expr_arr(nb::module_ &m); // vector_sum (arr: ExprArr, axis)
void fn_simplify_expr_arr(nb::module_ &m);   // simplify_as_binary, simplify, simplify_as_spin (ExprArr)

} // namespace zolvo::reg
