/* Numeric settings of one build.
 *
 * The build system compiles the same sources six times and selects the
 * settings with ZOLVO_BUILD_ID; nothing else in the tree decides widths or
 * degree caps.  Plain C so that the core interface header can use it. */
#ifndef ZOLVO_BUILD_SETTINGS_H
#define ZOLVO_BUILD_SETTINGS_H

#define ZOLVO_BUILD_BIGINT_DEG2 1
#define ZOLVO_BUILD_INT64_WIDE_ANY 2
#define ZOLVO_BUILD_INT64_WIDE_DEG2 3
#define ZOLVO_BUILD_INT128_WIDE_ANY 4
#define ZOLVO_BUILD_INT64_WIDE_DEG4 5
#define ZOLVO_BUILD_INT32_NARROW_DEG2 6

/* ZOLVO_MAXDEG 0 means "unbounded".  Bit widths of 0 mean arbitrary
 * precision. */
#if !defined(ZOLVO_BUILD_ID)
#  error "ZOLVO_BUILD_ID must be set by the build system"
#elif ZOLVO_BUILD_ID == ZOLVO_BUILD_BIGINT_DEG2
#  define ZOLVO_BUILD_TAG "bigint_deg2"
#  define ZOLVO_MAXDEG 2
#  define ZOLVO_COEFF_BITS 0
#  define ZOLVO_ENERGY_BITS 0
#elif ZOLVO_BUILD_ID == ZOLVO_BUILD_INT64_WIDE_ANY
#  define ZOLVO_BUILD_TAG "int64_wide_any"
#  define ZOLVO_MAXDEG 0
#  define ZOLVO_COEFF_BITS 64
#  define ZOLVO_ENERGY_BITS 128
#elif ZOLVO_BUILD_ID == ZOLVO_BUILD_INT64_WIDE_DEG2
#  define ZOLVO_BUILD_TAG "int64_wide_deg2"
#  define ZOLVO_MAXDEG 2
#  define ZOLVO_COEFF_BITS 64
#  define ZOLVO_ENERGY_BITS 128
#elif ZOLVO_BUILD_ID == ZOLVO_BUILD_INT128_WIDE_ANY
#  define ZOLVO_BUILD_TAG "int128_wide_any"
#  define ZOLVO_MAXDEG 0
#  define ZOLVO_COEFF_BITS 128
#  define ZOLVO_ENERGY_BITS 128
#elif ZOLVO_BUILD_ID == ZOLVO_BUILD_INT64_WIDE_DEG4
#  define ZOLVO_BUILD_TAG "int64_wide_deg4"
#  define ZOLVO_MAXDEG 4
#  define ZOLVO_COEFF_BITS 64
#  define ZOLVO_ENERGY_BITS 128
#elif ZOLVO_BUILD_ID == ZOLVO_BUILD_INT32_NARROW_DEG2
#  define ZOLVO_BUILD_TAG "int32_narrow_deg2"
#  define ZOLVO_MAXDEG 2
#  define ZOLVO_COEFF_BITS 32
#  define ZOLVO_ENERGY_BITS 32
#else
#  error "unknown ZOLVO_BUILD_ID"
#endif

#define ZOLVO_LIB_FILE "zolvo_" ZOLVO_BUILD_TAG ".so"

/* How integers cross the core interface. */
#define ZOLVO_INT_ABI_BIGINT (ZOLVO_COEFF_BITS == 0)
#define ZOLVO_INT_ABI_FLAT128 (ZOLVO_COEFF_BITS == 64 || ZOLVO_COEFF_BITS == 128)
#define ZOLVO_INT_ABI_INT32 (ZOLVO_COEFF_BITS == 32)
#define ZOLVO_FIXED_WIDTH (ZOLVO_COEFF_BITS != 0)

#endif
