// The term record: the one layout of a term value that the module hands the
// core by address (the expression-array functions taking `const void *term`).
// The module owns the memory (its zolvo::Term, whose layout it checks against
// this record at compile time); the core reads it in place for the length of
// the call and never writes or keeps it.
//
// Layout of one build, in this order:
//   coeff   the build's coeff_t (numeric_types.hpp): int32_t, int64_t or
//           __int128, or in the base build the cpp_int object itself, read
//           in place (both libraries compile the one type of that header)
//   slots   bounded builds (ZOLVO_MAXDEG > 0): ZOLVO_MAXDEG literal words,
//           ZOLVO_EMPTY_SLOT in every unused slot; a full term has no
//           terminator, so a reader stops after ZOLVO_MAXDEG slots.
//           Unbounded builds: the first two literal words, then
//   more    (unbounded builds only) null while the term has at most two
//           literals, else a heap block of the third and later literals
//           ended by ZOLVO_EMPTY_SLOT.
// Cost: the coefficient plus 4 bytes a slot (plus one pointer when
// unbounded), padded to the record's alignment: 12 bytes (int32_narrow_deg2),
// 16 (int64_wide_deg2), 24 (int64_wide_deg4, int64_wide_any), 32
// (int128_wide_any); in bigint_deg2 the cpp_int object plus 8.  Reading a
// term is linear in its degree.
#pragma once

#include <cstdint>

#include "zolvo/interface_constants.h"
#include "zolvo/numeric_types.hpp"

namespace zolvo {

struct TermRecord {
    coeff_t coeff;
#if ZOLVO_MAXDEG != 0
    uint32_t slots[ZOLVO_MAXDEG];
#else
    uint32_t slots[2];
    uint32_t *more;
#endif
};

} // namespace zolvo
