// What the interface functions over expressions share: the handle casts
// and the wrapping of a finished result into a caller-owned handle.
#pragma once

#include "algebra/expr.hpp"

namespace zolvo::core::api {

inline ExprObj &E(void *h) { return as_expr(h); }
inline const ExprObj &E(const void *h) { return as_expr(h); }
// The same, the refusal of a null or foreign handle naming `fn`.
inline const ExprObj &E(const void *h, const char *fn) { return checked_handle<ExprObj>(h, fn); }

// The handle is created last, once nothing can fail any more.
inline void *wrap(ExprObj &&e) { return new_handle(std::move(e)); }

} // namespace zolvo::core::api
