// Expression arrays: many expressions in a few flat buffers.
//
// Layout (struct ExprArray):
//   terms     one Poly (poly.hpp layout: coef, vars, off) holding the terms of
//             every element that is not boxed; terms.constant stays 0
//   owner[t]  the flat element index of term t (kDead once removed)
//   konst[e]  the constant of element e
//   count[e]  the live terms of element e in `terms`
//   box[e]    null, or the element as a whole ExprObj (see below)
// A degree-2 term costs 8 + 8 + 4 + 4 = 24 bytes in the 64-bit builds, an
// element 16 (constant) + 4 (count) + 8 (index) bytes; building an array of
// a million terms allocates a handful of vectors.
//
// Terms are appended in any element order (an in-place sum appends the
// right operand's terms at the end).  An element's terms, in the order they
// were added, are found through the index: start[e] .. start[e + 1] covers
// the indexed prefix of `terms` (sorted by element), and tail[e] counts the
// element's terms appended after it.  Appended terms are chained per
// element from the last one back (tail_last[e], then tail_prev per appended
// term), linked by the first read that needs them, each term once, so
// reading one element costs its own terms however many others were
// appended.  group() rebuilds the whole store sorted by element (a stable
// counting sort, O(terms + elements)) and drops removed terms; whole-array
// operations call it once, single-element reads before the first index and
// when the appended terms are many (an eighth of the store).
//
// Boxes: an element that is not a plain expression (a comparison, a
// constraint set, an integer-valued expression) lives in its own ExprObj, and
// so does every element handed out by ref(): the scalar zolvo_expr_*
// functions change such an object in place.  A box stays where it is for the
// life of the array (a pool of ExprObj with stable addresses), so a reference
// stays valid and in-place array operations update the boxed element itself.
// Boxed elements go through the scalar engine's functions; unboxed elements
// through the flat fast paths.  Both give the same expressions.
//
// Flat comparisons: a comparison `lo <= body <= hi` in its own form (one
// bound item of weight 1 whose penalty is the object's polynomial, as
// zolvo_exprexprelem_create and the array comparisons make it) is stored
// without a box: its penalty is the element's flat run (terms and constant),
// its body element e of `cmps->bodies` (a second store of the same shape),
// its bounds cmps->lo[e] and cmps->hi[e], its open sides in cmps->is[e].
// About 120 bytes for a one-term body and penalty in the 64-bit builds,
// against some 625 for a box.  Only small penalties are stored so
// (kFlatCmpMaxTerms): a large one is moved into a box as it is, whose fixed
// cost is small against its terms, while the flat store would copy it and
// spend 4 more bytes a term.  A flat
// comparison is not plain; element() builds the comparison object from its
// parts, and ref() turns it into a box when the caller wants the object
// itself.
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "algebra/expr.hpp"
#include "arrays/shape.hpp"

namespace zolvo::core {

inline constexpr uint32_t kDead = 0xFFFFFFFFu;
// Element indices are 32-bit inside the store; kDead is reserved.
inline constexpr uint64_t kMaxExprElements = 0xFFFFFFFEull;

// The terms of one element as a run of a polynomial, and its constant.
struct Span {
    const Poly *poly = nullptr;
    size_t begin = 0, end = 0;
    const energy_t *constant = nullptr;
    size_t size() const { return end - begin; }
};

struct FlatCmps;

struct ExprArray : ArrayBase {
    static constexpr uint32_t kMagic = 0x7a41456eu; // "zAEn"
    static constexpr const char *kNullText = ": not a live expression array handle";
    static constexpr const char *kWrongText = kNullText;

    // Declared first, so destroyed after every other member: trims the heap
    // when ~ExprArray armed it (see there).
    struct TrimAtExit {
        bool armed = false;
        ~TrimAtExit();
    } trim_at_exit;
    Poly terms;
    std::vector<uint32_t> owner;
    std::vector<energy_t> konst;
    std::vector<uint32_t> count;
    std::vector<ExprObj *> box; // empty, or one entry per element
    std::deque<ExprObj> pool;   // the boxes, at stable addresses
    // Index of the prefix of `terms`; see above.
    std::vector<uint64_t> start;
    std::vector<uint32_t> tail;
    // Chains of the appended terms up to position `linked`: the position of
    // element e's last one (kDead for none; empty until a read links one),
    // and for appended term t the element's one before it, at
    // tail_prev[t - start[n]] (kDead for none or a removed term).
    std::vector<uint32_t> tail_last, tail_prev;
    size_t linked = 0;
    bool indexed = false;
    bool in_order = true; // owners nondecreasing and nothing removed
    uint64_t dead = 0;
    std::unique_ptr<FlatCmps> cmps; // null until the array holds a flat comparison

    explicit ExprArray(Shape s);
    ExprArray(const ExprArray &o); // deep copy (boxes included)
    ~ExprArray();

    uint64_t size() const { return shape.total; }
    bool boxed(uint64_t e) const { return !box.empty() && box[e] != nullptr; }
    bool flat_cmp(uint64_t e) const; // a flat comparison (see above)
    // A plain element, boxed or not: flat arithmetic applies to it.
    bool plain(uint64_t e) const { return boxed(e) ? !box[e]->extra : !flat_cmp(e); }
    // False when every element is plain, checked without a walk.
    bool may_hold_non_plain() const;

    // ---- building ----------------------------------------------------------
    // Appends c * w[0..n) to element e (n == 0 adds to the constant; a zero
    // coefficient adds nothing); e must not be boxed.
    void push(uint64_t e, const coeff_t &c, const uint32_t *w, unsigned n);
    void push_product(uint64_t e, const coeff_t &c, const uint32_t *w1, unsigned n1, const uint32_t *w2,
                      unsigned n2);
    void add_constant(uint64_t e, const energy_t &k);
    // Appends a run of another polynomial (negated when asked) and its constant.
    void append(uint64_t e, const Span &s, bool negate = false);
    void append_poly(uint64_t e, const Poly &p, bool negate = false);
    // Element e (not yet written) becomes `v`: flat when plain or a
    // comparison in its own form, else boxed.
    void put(uint64_t e, ExprObj &&v);
    // Moves `v` into a new box for element e (its flat terms and flat
    // comparison parts must be gone).
    ExprObj &make_box(uint64_t e, ExprObj &&v);

    // ---- reading -------------------------------------------------------------
    // Sorts the store by element and indexes it; afterwards span(e) of every
    // unboxed element is its whole run.
    void group() const;
    // Run of an unboxed element after group(); of a plain box, its polynomial.
    Span span(uint64_t e) const;
    // The element as a new (uncounted) expression; works in any state.
    ExprObj element(uint64_t e) const;
    // The element's value polynomial, appended to `out` (terms and constant).
    void element_poly(uint64_t e, Poly &out) const;

    // ---- single-element changes -------------------------------------------------
    ExprObj &ref(uint64_t e);                 // boxes the element when needed
    void set(uint64_t e, const ExprObj &v);   // stores a copy
    // Marks the flat terms at `pos` (element e's, from locate) removed and
    // zeroes the constant.
    void drop_flat(uint64_t e, const std::vector<size_t> &pos) noexcept;
    // Term positions of an unboxed element, in order.
    void locate(uint64_t e, std::vector<size_t> &pos) const;

    // Undoes every push since the store had `mark` terms (in_order was
    // `order0` then); noexcept, for the rollback of a failed change.
    void undo_pushes(size_t mark, bool order0) noexcept;

    // Takes over the store of `o` (same shape) keeping this array's boxes
    // where `o` has none: used to commit an in-place result.  noexcept.
    void swap_store(ExprArray &o) noexcept;
    size_t bytes() const;

private:
    // Appends the one term `add` puts on `terms`
    // as element e's, with its owner and the element's counts.
    template <class Add> void push_term(uint64_t e, Add &&add);
    void build_index() const;
    void regroup() const;
    FlatCmps &flat_cmps();
    // Chains the appended terms not linked yet (allocates first; nothing
    // changes when that fails).
    void link_suffix() const;

    // Marks element e's terms `old` (from locate) removed; the terms pushed
    // from position `mark` on (none when it is the store's size) are its
    // terms now.
    void retire(uint64_t e, const std::vector<size_t> &old, size_t mark) noexcept;
};

// The parts of the flat comparisons (see above): one entry per element,
// made when the first one is stored.
struct FlatCmps {
    ExprArray bodies;
    std::vector<energy_t> lo, hi;
    // Nonzero where the element is a flat comparison: kFlat, and its item's
    // open sides shifted above it.
    std::vector<uint8_t> is;
    uint64_t held = 0; // how many are
    static constexpr uint8_t kFlat = 1;

    explicit FlatCmps(const Shape &s) : bodies(s), lo(s.total), hi(s.total), is(s.total, 0) {}
    // Element e becomes (stops being) a flat comparison; the bounds are
    // swapped out of `it`, so nothing is allocated.
    void note(uint64_t e, Item &it) noexcept {
        using std::swap;
        swap(lo[e], it.lo);
        swap(hi[e], it.hi);
        is[e] = static_cast<uint8_t>(kFlat | it.open_sides << 1);
        ++held;
    }
    uint8_t open_sides(uint64_t e) const noexcept { return static_cast<uint8_t>(is[e] >> 1); }
    void forget(uint64_t e) noexcept {
        is[e] = 0;
        --held;
    }
};

inline bool ExprArray::flat_cmp(uint64_t e) const { return cmps && cmps->is[e]; }
inline bool ExprArray::may_hold_non_plain() const { return !box.empty() || (cmps && cmps->held > 0); }

// Penalties of more terms keep their box (see above).
inline constexpr size_t kFlatCmpMaxTerms = 64;

// Whether an array stores `v` as a flat comparison: a comparison in its own
// form with a penalty of at most kFlatCmpMaxTerms terms.
bool stored_flat(const ExprObj &v);

inline ExprArray &as_expr_array(void *h) { return checked_handle<ExprArray>(h, "zolvo"); }
inline const ExprArray &as_expr_array(const void *h) { return checked_handle<ExprArray>(h, "zolvo"); }

// Refuses arrays beyond the store's element index range.
void check_expr_count(uint64_t total);

} // namespace zolvo::core
