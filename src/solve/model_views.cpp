/*
 * Fills the two model views one field at a time from core queries on the handle. Integer values
 * arrive through CoreIntOut out-parameters, while the term arrays are pointers into the model.
 */
#include "solve/model_views.hpp"

namespace zolvo {

// Index i goes to the core unchecked. Each CoreIntOut is converted with value() after the bounds
// call fills it.
Model::NativeConstraintView Model::native_constraint(uint64_t i) const {
    NativeConstraintView view;
    CoreIntOut lo, hi, constant, weight;
    zolvo_model_native_cons_bounds(handle, i, lo.ptr(), hi.ptr(), constant.ptr(), weight.ptr());
    view.lo = lo.value();
    view.hi = hi.value();
    view.constant = constant.value();
    view.weight = weight.value();
    int32_t flag = 0;
    // The core reports the penalty flag as an int32; any nonzero value sets is_penalty.
    zolvo_model_native_cons_shape(handle, i, &view.penalty_shape, &flag);
    view.is_penalty = flag != 0;
    view.nterms = zolvo_model_native_cons_nterms(handle, i);
    view.vars = zolvo_model_native_cons_vars(handle, i);
    view.coeffs = zolvo_model_native_cons_coeffs(handle, i);
    return view;
}

Model::PenaltyRemainderView Model::penalty_remainder() const {
    PenaltyRemainderView view;
    CoreIntOut constant;
    // term_count is written straight into the view; only the constant goes through CoreIntOut.
    zolvo_model_remainder_info(handle, constant.ptr(), &view.term_count);
    view.constant = constant.value();
    view.head = zolvo_model_remainder_head(handle);
    view.vars = zolvo_model_remainder_vars(handle);
    view.coeffs = zolvo_model_remainder_coeffs(handle);
    return view;
}

} // namespace zolvo
