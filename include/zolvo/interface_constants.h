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

/* Callback solver (zolvo_callback_fn): the event argument, and the answer
 * that asks for no change of the Timer interval (the core takes any negative
 * answer so).
 *
 * Constraint items (zolvo_cons_item_shape): the *flag word of an item, plain
 * (the caller's preset) or an abs or relu item.  The sides of a bound item
 * its maker left open (zolvo_cons_leave_open, zolvo_cons_item_open), as bits.
 *
 * Integer-linear form (zolvo_ilp_col_kind): the kind of a column. */
#define ZOLVO_EVENT_START 0
#define ZOLVO_EVENT_BEST_UPDATED 1
#define ZOLVO_EVENT_TIMER 2
#define ZOLVO_TIMER_NO_REQUEST (-1.0)
#define ZOLVO_ITEM_PLAIN 0
#define ZOLVO_ITEM_ABS 1
#define ZOLVO_ITEM_RELU 2
#define ZOLVO_OPEN_LOW 1
#define ZOLVO_OPEN_HIGH 2
#define ZOLVO_ILP_COL_BINARY 0
#define ZOLVO_ILP_COL_INTEGER 1

#ifdef __cplusplus
namespace zolvo {
inline constexpr int32_t kEventStart = ZOLVO_EVENT_START;
inline constexpr int32_t kEventBestUpdated = ZOLVO_EVENT_BEST_UPDATED;
inline constexpr int32_t kEventTimer = ZOLVO_EVENT_TIMER;
inline constexpr double kTimerNoRequest = ZOLVO_TIMER_NO_REQUEST;
inline constexpr int32_t kItemPlain = ZOLVO_ITEM_PLAIN;
inline constexpr int32_t kItemAbs = ZOLVO_ITEM_ABS;
inline constexpr int32_t kItemRelu = ZOLVO_ITEM_RELU;
inline constexpr int32_t kOpenLow = ZOLVO_OPEN_LOW;
inline constexpr int32_t kOpenHigh = ZOLVO_OPEN_HIGH;
inline constexpr int32_t kIlpColBinary = ZOLVO_ILP_COL_BINARY;
inline constexpr int32_t kIlpColInteger = ZOLVO_ILP_COL_INTEGER;
} // namespace zolvo
#endif

#endif
