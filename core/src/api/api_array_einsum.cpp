// zolvo_einsum: a thin forward into arrays/einsum.
#include "arrays/einsum.hpp"

extern "C" void *zolvo_einsum(const char *subscripts, uint64_t count, const int32_t *kinds,
                              const void *const *handles, int32_t symbolic, uint64_t rank) {
    return zolvo::core::einsum(subscripts, count, kinds, handles, symbolic, rank);
}
