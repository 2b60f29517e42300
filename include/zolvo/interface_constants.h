/* Constants of the words that cross the core interface, defined once for
 * both sides (the module and the core library).
 *
 * Variable words (32-bit literals):
 *   bit 31  the negated literal of a binary variable (~x)
 *   bit 30  a native integer variable (in model variable lists); its index
 *           is in the low 30 bits
 *   all ones  an empty term slot or an absent index
 *
 * Expression kind word (zolvo_expr_attr, signed 32-bit):
 *   -1                 a plain expression
 *   0 or more          an integer-valued expression over binary variables
 *   top two bits 10    a comparison (penalty, body, bounds)
 *   top two bits 11    a set of declared constraints
 *
 * Operand kinds of zolvo_einsum (signed 32-bit, one per operand):
 *   0  a variable array   1  an integer array   3  an expression array */
#ifndef ZOLVO_INTERFACE_CONSTANTS_H
#define ZOLVO_INTERFACE_CONSTANTS_H

#include <stdint.h>

#define ZOLVO_NEG_BIT 0x80000000u
#define ZOLVO_INT_VAR_BIT 0x40000000u
#define ZOLVO_INDEX_MASK 0x3FFFFFFFu
#define ZOLVO_EMPTY_SLOT 0xFFFFFFFFu
#define ZOLVO_KIND_SHIFT 30
#define ZOLVO_KIND_COMPARISON 2u
#define ZOLVO_KIND_CONSTRAINT_SET 3u
#define ZOLVO_EINSUM_VARS 0
#define ZOLVO_EINSUM_INTS 1
#define ZOLVO_EINSUM_EXPRS 3

#ifdef __cplusplus
namespace zolvo {
inline constexpr uint32_t kNegBit = ZOLVO_NEG_BIT;
inline constexpr uint32_t kIntVarBit = ZOLVO_INT_VAR_BIT;
inline constexpr uint32_t kIndexMask = ZOLVO_INDEX_MASK;
inline constexpr uint32_t kEmptySlot = ZOLVO_EMPTY_SLOT;
inline constexpr int32_t kPlainKind = -1;
// The kind word's top two bits (see above).
inline constexpr uint32_t kind_class(int32_t word) {
    return static_cast<uint32_t>(word) >> ZOLVO_KIND_SHIFT;
}
inline constexpr bool is_comparison_kind(int32_t word) {
    return word != kPlainKind && kind_class(word) == ZOLVO_KIND_COMPARISON;
}
inline constexpr bool is_constraint_set_kind(int32_t word) {
    return word != kPlainKind && kind_class(word) == ZOLVO_KIND_CONSTRAINT_SET;
}
inline constexpr int32_t kComparisonKind = static_cast<int32_t>(ZOLVO_KIND_COMPARISON << ZOLVO_KIND_SHIFT);
inline constexpr int32_t kConstraintSetKind = static_cast<int32_t>(ZOLVO_KIND_CONSTRAINT_SET << ZOLVO_KIND_SHIFT);
inline constexpr int32_t kEinsumVars = ZOLVO_EINSUM_VARS;
inline constexpr int32_t kEinsumInts = ZOLVO_EINSUM_INTS;
inline constexpr int32_t kEinsumExprs = ZOLVO_EINSUM_EXPRS;
} // namespace zolvo
#endif

#endif
