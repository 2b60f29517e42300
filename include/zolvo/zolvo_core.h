/* The flat interface of the core library.
 *
 * One declaration per core function, shared by the module (whose lazy
 * forwarding functions take their types from here) and by the core library
 * (which defines them), so the two sides cannot drift apart.
 *
 * Conventions:
 *  - objects are opaque handles; a `const void*` argument is borrowed and
 *    unchanged, a non-const handle in first position is changed in place;
 *  - creators, clones, operations, transforms, searches and extractions
 *    return a new handle owned by the caller, released with the family's
 *    destroy function; destroy functions receive only non-null handles;
 *  - element references, bodies, data arrays and every `const char*` text are
 *    borrowed from the object they were read from;
 *  - integers travel as the build's interface integers below: an input is
 *    built by the caller for one call; an output record of the base build gets
 *    a limb buffer from malloc that the caller frees with free();
 *  - an absent index is 0xFFFFFFFF;
 *  - failures are C++ standard exceptions thrown through these functions
 *    (they are deliberately not noexcept); only zolvo_model_ilp_build
 *    reports failure by a null result (see zolvo_ilp_last_error). */
#ifndef ZOLVO_CORE_H
#define ZOLVO_CORE_H

#include <stddef.h>
#include <stdint.h>

#include "build_settings.h"
#include "interface_constants.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Arbitrary-precision integer record of the base build: sign -1/0/+1,
 * limb count, 64-bit limbs least significant first in a malloc'd buffer.
 * Zero is sign 0, no limbs, a null buffer. */
typedef struct zolvo_abi_bigint_t {
    int32_t sign;
    uint32_t nlimbs;
    uint64_t *limbs;
} zolvo_abi_bigint_t;

/* Two's-complement 128-bit value as two halves (64- and 128-bit builds). */
typedef struct zolvo_flat_int128_t {
    uint64_t lo;
    uint64_t hi;
} zolvo_flat_int128_t;

/* The first two variable slots of a term, 0xFFFFFFFF marking an empty slot. */
typedef struct zolvo_var_base2_t {
    uint32_t v0;
    uint32_t v1;
} zolvo_var_base2_t;

/* One text parameter; a list of them ends with two null pointers. */
typedef struct zolvo_kv_pair_t {
    char *key;
    char *value;
} zolvo_kv_pair_t;

/* The build's interface integers.
 *   zolvo_int_in_t      an integer argument (coefficient or energy kind)
 *   zolvo_int_out_t     where the core writes an integer result
 *   zolvo_coeff_item_t  one element of a run of coefficient integers
 *   zolvo_energy_item_t one element of a run of energy integers
 *                       (solution integer values, integer search hints) */
#if ZOLVO_INT_ABI_BIGINT
typedef const zolvo_abi_bigint_t *zolvo_int_in_t;
typedef zolvo_abi_bigint_t *zolvo_int_out_t;
typedef zolvo_abi_bigint_t zolvo_coeff_item_t;
typedef zolvo_abi_bigint_t zolvo_energy_item_t;
#elif ZOLVO_INT_ABI_FLAT128
typedef zolvo_flat_int128_t zolvo_int_in_t;
typedef __int128 *zolvo_int_out_t;
#  if ZOLVO_COEFF_BITS == 64
typedef int64_t zolvo_coeff_item_t;
#  else
typedef __int128 zolvo_coeff_item_t;
#  endif
typedef __int128 zolvo_energy_item_t;
#else
typedef int32_t zolvo_int_in_t;
typedef int32_t *zolvo_int_out_t;
typedef int32_t zolvo_coeff_item_t;
typedef int32_t zolvo_energy_item_t;
#endif

/* Callback of the callback solver, called while a search runs, possibly on
 * the core's own threads: (user data given at registration, a new solution
 * handle that the callee owns and releases with zolvo_sol_destroy, event
 * ZOLVO_EVENT_START / _BEST_UPDATED / _TIMER).  The result is the next timer
 * interval in seconds, 0 or more, or ZOLVO_TIMER_NO_REQUEST. */
typedef double (*zolvo_callback_fn)(void *user, void *sol, int32_t event);

/* Asked by a running search whether to stop (nonzero: stop); see
 * zolvo_set_interrupt_check. */
typedef int32_t (*zolvo_interrupt_check_fn)(void);

#if defined(ZOLVO_CORE_BUILD)
#  define ZOLVO_API __attribute__((visibility("default")))
#else
#  define ZOLVO_API
#endif

/* Every function: ZOLVO_FN(result type, name, (parameters)).  The module
 * includes this header for the types only and reaches the functions through
 * its lazy forwarders (core_api.hpp). */
#ifndef ZOLVO_CORE_TYPES_ONLY
#define ZOLVO_FN(ret, name, params) ZOLVO_API ret name params;
#include "core_api.def"
#undef ZOLVO_FN
#endif

#ifdef __cplusplus
}
#endif

#endif
