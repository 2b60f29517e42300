// Interface functions of the rewriting transforms (simplify, spin/binary,
// reduce, binarize, expand_cons, replace).
#include <stdexcept>
#include <vector>

#include "api/api_expr_common.hpp"

using namespace zolvo::core;
using namespace zolvo::core::api;

// ---- transforms --------------------------------------------------------------------

extern "C" void *zolvo_expr_simplify(const void *e) { return wrap(simplified(E(e), Rules::Binary)); }
extern "C" void *zolvo_expr_simplify_as_binary(const void *e) {
    return wrap(simplified(E(e), Rules::BinaryPure));
}
extern "C" void *zolvo_expr_simplify_as_spin(const void *e) { return wrap(simplified(E(e), Rules::Spin)); }
extern "C" void *zolvo_expr_spin_to_binary(const void *e) { return wrap(spin_to_binary(E(e))); }
extern "C" void *zolvo_expr_binary_to_spin(const void *e) { return wrap(binary_to_spin(E(e))); }
extern "C" void *zolvo_expr_reduce(const void *e) { return wrap(reduced(E(e))); }
extern "C" void *zolvo_expr_binarize(const void *e) { return wrap(binarized(E(e))); }
extern "C" void *zolvo_expr_expand_cons(const void *e) { return wrap(expand_cons(E(e))); }

extern "C" void *zolvo_expr_replace(const void *e, const uint32_t *ids, const void *const *repl,
                                    uint64_t count) {
    if (count > 0 && (ids == nullptr || repl == nullptr))
        throw std::invalid_argument("zolvo_expr_replace: null lists with a nonzero count");
    std::vector<const ExprObj *> r(count);
    for (uint64_t i = 0; i < count; ++i)
        r[i] = &E(repl[i]);
    return wrap(replaced(E(e), ids, r.data(), count));
}

