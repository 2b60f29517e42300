/*
 * Stores many expressions in a few shared flat vectors and still reads them one element at a time.
 * Building calls push or put per element, which append terms to one store, each tagged with its
 * owner. Reads go through group(), which either indexes the store as it is or counting-sorts it by
 * owner, and through locate(), which reaches terms appended after the index by per-element chains
 * that link_suffix links lazily. Elements that are not plain live in boxes from a deque pool, and
 * small comparisons live in the FlatCmps side store. Single-element changes (ref, set) make every
 * allocation first and finish with noexcept steps, undoing their pushes when one fails.
 */
#include "arrays/expr_array.hpp"

#include <algorithm>

#include "common/heap_trim.hpp"

namespace zolvo::core {

// Element indices are stored as uint32_t and kDead takes the top value, so a shape of
// kMaxExprElements + 1 elements or more is refused before any vector is sized.
void check_expr_count(uint64_t total) {
    if (total > kMaxExprElements)
        throw std::length_error("zolvo: an expression array holds at most 4294967294 elements");
}

// Only the per-element constants and counts are sized here; box stays empty until the first
// element is boxed, and start, tail and the chains stay empty until the first read.
ExprArray::ExprArray(Shape s) : ArrayBase(kMagic, std::move(s)) {
    check_expr_count(shape.total);
    konst.assign(shape.total, energy_t(0));
    count.assign(shape.total, 0);
}

// Many boxes are many small blocks: after those of a large array are freed,
// the heap is trimmed so the memory goes back to the system with the array.
// So too after a large comparison array, whose reads (a sum makes a
// constraint set of as many items) leave the heap full of small holes.
ExprArray::~ExprArray() {
    // This only decides: the trim runs in ~TrimAtExit, which, as the first member, is destroyed
    // after pool and cmps have released their blocks.
    trim_at_exit.armed = pool.size() >= kTrimAfterBlocks || (cmps && cmps->held >= kTrimAfterBlocks);
}

ExprArray::TrimAtExit::~TrimAtExit() {
    if (armed)
        trim_heap();
}

// Copies the flat store and its index state as they are, removed terms included; the flat
// comparison side store is copied whole.
ExprArray::ExprArray(const ExprArray &o)
    : ArrayBase(o), terms(o.terms), owner(o.owner), konst(o.konst), count(o.count), start(o.start),
      tail(o.tail), tail_last(o.tail_last), tail_prev(o.tail_prev), linked(o.linked), indexed(o.indexed),
      in_order(o.in_order), dead(o.dead),
      cmps(o.cmps ? std::make_unique<FlatCmps>(*o.cmps) : nullptr) {
    // Boxes point into o's pool, so they cannot be copied by pointer: each one is deep-copied, its
    // extra too, into a fresh box in this array's own pool at the same element.
    for (uint64_t e = 0; e < o.box.size(); ++e)
        if (o.box[e]) {
            const ExprObj &b = *o.box[e];
            ExprObj c(false);
            c.poly = b.poly;
            if (b.extra)
                c.extra = std::make_unique<Extra>(*b.extra);
            make_box(e, std::move(c));
        }
}

// ---- building ------------------------------------------------------------------------

template <class Add> void ExprArray::push_term(uint64_t e, Add &&add) {
    // The owner goes on first, so that if the add throws, popping it leaves owner and terms the
    // same length again.
    owner.push_back(static_cast<uint32_t>(e));
    try {
        add();
    } catch (...) {
        owner.pop_back();
        throw;
    }
    // One term with a smaller owner after a larger one clears in_order, so group() will need the
    // full sort and not just the prefix sums; e.g. owners 0, 2 then 1.
    if (owner.size() > 1 && owner[owner.size() - 2] > e)
        in_order = false;
    ++count[e];
    // Once the store is indexed, a new term lies past the index and can only be reached through
    // the element's chain, so tail counts it.
    if (indexed)
        ++tail[e];
}

void ExprArray::push(uint64_t e, const coeff_t &c, const uint32_t *w, unsigned n) {
    // A degree-0 term is a constant: it goes to konst[e] and takes no term slot.
    if (n == 0) {
        add_constant(e, energy_t(c));
        return;
    }
    // A zero coefficient is dropped here, so push never stores a zero term.
    if (c == 0)
        return;
    push_term(e, [&] { terms.push(c, w, n); });
}

void ExprArray::push_product(uint64_t e, const coeff_t &c, const uint32_t *w1, unsigned n1,
                             const uint32_t *w2, unsigned n2) {
    if (n1 + n2 == 0) {
        add_constant(e, energy_t(c));
        return;
    }
    if (c == 0)
        return;
    push_term(e, [&] { core::push_product(terms, c, w1, n1, w2, n2); });
}

void ExprArray::add_constant(uint64_t e, const energy_t &k) {
    // A zero is skipped, so an append with no constant costs no checked addition; the checked add
    // is labelled "the constant".
    if (k != 0)
        konst[e] = add<energy_t>(konst[e], k, "the constant");
}

void ExprArray::append(uint64_t e, const Span &s, bool negate) {
    for (size_t t = s.begin; t < s.end; ++t) {
        const coeff_t &c = s.poly->coef[t];
        push(e, negate ? neg<coeff_t>(c, "a coefficient") : c, s.poly->lits(t), s.poly->degree(t));
    }
    // When negating, the span's constant is subtracted directly, since add_constant takes no sign.
    if (negate)
        konst[e] = sub<energy_t>(konst[e], *s.constant, "the constant");
    else
        add_constant(e, *s.constant);
}

void ExprArray::append_poly(uint64_t e, const Poly &p, bool negate) {
    append(e, Span{&p, 0, p.size(), &p.constant}, negate);
}

ExprObj &ExprArray::make_box(uint64_t e, ExprObj &&v) {
    // box is allocated on the first box only, so arrays with no boxed element pay nothing for it.
    if (box.empty())
        box.assign(size(), nullptr);
    // A deque keeps earlier elements in place on emplace_back, so references handed out by ref()
    // and pointers in box stay valid while more boxes are made.
    pool.emplace_back(false);
    ExprObj &b = pool.back();
    b.poly = std::move(v.poly);
    b.extra = std::move(v.extra);
    // The element's flat terms, if any, are left alone; callers retire them themselves.
    box[e] = &b;
    return b;
}

bool stored_flat(const ExprObj &v) {
    // Only a comparison with exactly one item and a penalty of at most kFlatCmpMaxTerms terms,
    // with no declared, objective or integer-valued flag, can pass; the checks on the item follow.
    if (!v.is_cmp() || v.poly.size() > kFlatCmpMaxTerms || v.extra->declared || v.extra->objective_ || v.extra->varint || v.extra->items.size() != 1)
        return false;
    const Item &it = v.extra->items[0];
    // Read back, a flat element is a comparison with its classic penalty
    // (make_comparison): one over a caller's own penalty keeps its box.
    return it.kind == Item::Kind::Bound && it.has_penalty && it.classic_penalty && !it.penalty &&
           it.weight == 1 && it.allowed.empty() && it.exponent == 2 && it.is_abs;
}

FlatCmps &ExprArray::flat_cmps() {
    // Made on the first flat comparison, with a body store of the same shape, so arrays without
    // any flat comparison keep a null pointer.
    if (!cmps)
        cmps = std::make_unique<FlatCmps>(shape);
    return *cmps;
}

void ExprArray::put(uint64_t e, ExprObj &&v) {
    // An element that is already boxed stays boxed whatever v is: its object is replaced in place,
    // so earlier references see the new value.
    if (boxed(e)) {
        box[e]->poly = std::move(v.poly);
        box[e]->extra = std::move(v.extra);
    } else if (v.extra && stored_flat(v)) {
        FlatCmps &c = flat_cmps();
        Item &it = v.extra->items[0];
        append_poly(e, v.poly);
        c.bodies.append_poly(e, it.body);
        c.note(e, it);
    } else if (v.extra) {
        make_box(e, std::move(v));
    } else {
        append_poly(e, v.poly);
    }
}

// ---- index -----------------------------------------------------------------------------

void ExprArray::build_index() const {
    // The index is a cache over unchanged contents, so the const reads update it through a cast.
    auto &self = const_cast<ExprArray &>(*this);
    const uint64_t n = size();
    // In order and nothing removed: element e's run is its count[e] terms.
    self.start.resize(n + 1);
    // start is a prefix sum of the counts; e.g. counts 2, 0, 1 give start 0, 2, 2, 3, and element
    // 1 gets an empty run.
    self.start[0] = 0;
    for (uint64_t e = 0; e < n; ++e)
        self.start[e + 1] = self.start[e] + count[e];
    self.tail.assign(n, 0);
    self.tail_last.clear();
    self.tail_prev.clear();
    // Every term is now in the indexed prefix, so there is nothing to chain and linked already
    // points at the end.
    self.linked = self.start[n];
    self.indexed = true;
}

void ExprArray::regroup() const {
    auto &self = const_cast<ExprArray &>(*this);
    const uint64_t n = size();
    // first[e] is where element e's run will start after the sort: the prefix sum of the live
    // counts.
    std::vector<uint64_t> first(n + 1, 0);
    for (uint64_t e = 0; e < n; ++e)
        first[e + 1] = first[e] + count[e];
    const uint64_t live = first[n];
    std::vector<uint32_t> perm(live);
    {
        // pos[e] is the next free slot of e's run. Walking the terms in store order makes the sort
        // stable, so each element keeps its terms in the order they were added. Removed terms
        // (owner kDead) are skipped, which is how they are dropped. Example: owners 1, 0, kDead, 1
        // with counts 1, 2 give perm 1, 0, 3.
        std::vector<uint64_t> pos(first.begin(), first.end() - 1);
        for (size_t t = 0; t < owner.size(); ++t)
            if (owner[t] != kDead)
                perm[pos[owner[t]]++] = static_cast<uint32_t>(t);
    }
    // The new store is sized exactly from the live terms' degrees before anything is moved.
    Poly r;
    size_t nlits = 0;
    for (uint32_t t : perm)
        nlits += terms.degree(t);
    r.reserve(live, nlits);
    std::vector<uint32_t> o2;
    o2.reserve(live);
    for (uint32_t t : perm) {
        // Coefficients are moved, not copied, because the old store is discarded by the swap
        // below.
        r.coef.push_back(std::move(self.terms.coef[t]));
        const uint32_t *w = terms.lits(t);
        r.vars.insert(r.vars.end(), w, w + terms.degree(t));
        // off holds each term's end in vars, so the offset after its last literal is pushed per
        // term.
        r.off.push_back(static_cast<uint32_t>(r.vars.size()));
        o2.push_back(owner[t]);
    }
    // Nothing below allocates: the store switches over in one step.
    self.terms.swap(r);
    self.owner.swap(o2);
    self.start.swap(first);
    self.tail.assign(n, 0);
    self.tail_last.clear();
    self.tail_prev.clear();
    self.linked = self.start[n];
    self.indexed = true;
    self.in_order = true;
    self.dead = 0;
}

void ExprArray::group() const {
    // There is nothing to do when the index covers the whole store and nothing was removed.
    if (indexed && dead == 0 && start[size()] == terms.size())
        return;
    // With owners nondecreasing and no removed terms, the store is already sorted even with terms
    // appended after an index, so prefix sums alone rebuild the index; otherwise a full sort
    // copies the store.
    if (in_order && dead == 0)
        build_index();
    else
        regroup();
}

void ExprArray::link_suffix() const {
    auto &self = const_cast<ExprArray &>(*this);
    const size_t end = terms.size(), base = start[size()];
    // Each appended term is linked once: the next call starts where this one stopped.
    if (linked >= end)
        return;
    // Room first: nothing changes when it cannot be had.
    if (tail_last.empty())
        self.tail_last.assign(size(), kDead);
    // Reserving up front, at least doubling, gives the push_back calls below room in advance, so
    // the chains are not left half-linked.
    if (tail_prev.capacity() < end - base)
        self.tail_prev.reserve(std::max<size_t>(end - base, 2 * tail_prev.capacity()));
    for (size_t t = linked; t < end; ++t) {
        const uint32_t e = owner[t];
        // Each term records the element's previous last term, making a backward singly linked list
        // per element; a removed term gets kDead and joins no chain.
        self.tail_prev.push_back(e == kDead ? kDead : tail_last[e]);
        if (e != kDead)
            self.tail_last[e] = static_cast<uint32_t>(t);
    }
    self.linked = end;
}

void ExprArray::locate(uint64_t e, std::vector<size_t> &pos) const {
    pos.clear();
    // An element with no live terms needs neither an index nor a chain walk.
    if (count[e] == 0)
        return;
    if (!indexed)
        group();
    // Many terms appended since the index (a whole-array += say): sorting
    // them in once makes every element one run again, which reads faster
    // than chains through the whole store; it costs no more than the
    // appends did.
    if (tail[e] > 0 && (terms.size() - start[size()]) * 8 > terms.size())
        group();
    // The indexed run may hold removed terms, which carry kDead as owner and are skipped.
    for (uint64_t t = start[e]; t < start[e + 1]; ++t)
        if (owner[t] == e)
            pos.push_back(t);
    if (tail[e] == 0)
        return;
    // The appended terms, last to first along the chain, then put in order.
    link_suffix();
    const size_t first = pos.size();
    const uint64_t base = start[size()];
    // tail_prev is indexed from the start of the appended part, hence t - base; the walk stops at
    // kDead, the start of the chain.
    for (uint32_t t = tail_last[e]; t != kDead; t = tail_prev[t - base])
        if (owner[t] == e)
            pos.push_back(t);
    // The chain ran last to first; reversing only the appended part leaves every position in store
    // order after the indexed run.
    std::reverse(pos.begin() + static_cast<std::ptrdiff_t>(first), pos.end());
}

// ---- reading -----------------------------------------------------------------------------

Span ExprArray::span(uint64_t e) const {
    if (boxed(e)) {
        const Poly &p = box[e]->poly;
        return Span{&p, 0, p.size(), &p.constant};
    }
    // For an unboxed element the run is start[e] .. start[e + 1], and the constant comes from
    // konst, not from terms.
    return Span{&terms, start[e], start[e + 1], &konst[e]};
}

void ExprArray::element_poly(uint64_t e, Poly &out) const {
    if (boxed(e)) {
        out.append(box[e]->poly);
        return;
    }
    // The index must exist before tail[e] is read.
    if (count[e] > 0 && !indexed)
        group();
    // The run holds exactly the element's terms only when no term anywhere is removed and none of
    // e's terms was appended after the index.
    if (count[e] > 0 && dead == 0 && tail[e] == 0) {
        // The element's terms are one run of the store: copied in one go
        // into exactly sized room (a whole-array result read as one
        // expression is as large as the array).
        const size_t b = start[e], n = start[e + 1] - b;
        // The run's literal range goes from the first term's start offset to the last term's end,
        // both taken from off.
        const uint32_t lit0 = terms.off[b], lits = terms.off[b + n] - lit0;
        // Offsets are 32-bit, so the combined literal count must stay within that range.
        if (out.vars.size() + lits > 0xFFFFFFFFull)
            throw std::length_error("zolvo: expression too large");
        // Reserving only when out is empty sizes it exactly; appending to a non-empty out lets the
        // vectors grow as usual.
        if (out.no_terms())
            out.reserve(n, lits);
        // Offsets are rebased in unsigned 32-bit arithmetic: base may wrap, but base + off[t]
        // still lands right; e.g. with out holding 10 literals and lit0 = 40, the source offset 42
        // becomes 12.
        const uint32_t base = static_cast<uint32_t>(out.vars.size()) - lit0;
        out.coef.insert(out.coef.end(), terms.coef.begin() + b, terms.coef.begin() + b + n);
        out.vars.insert(out.vars.end(), terms.vars.begin() + lit0, terms.vars.begin() + lit0 + lits);
        for (size_t t = b + 1; t <= b + n; ++t)
            out.off.push_back(base + terms.off[t]);
        out.add_constant(konst[e]);
        return;
    }
    // Slow path: positions in order from locate, copied term by term.
    std::vector<size_t> pos;
    locate(e, pos);
    for (size_t t : pos)
        out.push(terms.coef[t], terms.lits(t), terms.degree(t));
    out.add_constant(konst[e]);
}

ExprObj ExprArray::element(uint64_t e) const {
    ExprObj r(false);
    if (boxed(e)) {
        const ExprObj &b = *box[e];
        r.poly = b.poly;
        if (b.extra)
            r.extra = std::make_unique<Extra>(*b.extra);
        return r;
    }
    element_poly(e, r.poly);
    // A flat comparison is rebuilt from its parts: the flat run becomes the penalty, the body is
    // read from the side store, and the bounds come from lo and hi.
    if (flat_cmp(e)) {
        Poly body;
        cmps->bodies.element_poly(e, body);
        ExprObj c = make_comparison(std::move(r.poly), std::move(body), cmps->lo[e], cmps->hi[e]);
        // The open sides, which are not among make_comparison's arguments, are set from is[e]
        // afterwards.
        c.extra->items[0].open_sides = cmps->open_sides(e);
        return c;
    }
    return r;
}

// ---- single-element changes ------------------------------------------------------------------

void ExprArray::drop_flat(uint64_t e, const std::vector<size_t> &pos) noexcept {
    // mark is the store's size, so no term counts as the element's afterwards.
    retire(e, pos, terms.size());
    konst[e] = 0;
}

ExprObj &ExprArray::ref(uint64_t e) {
    if (boxed(e))
        return *box[e];
    // Everything that can allocate (the copy, both locates, the new box) comes before the flat
    // terms are touched, so a throw leaves the element flat and unchanged.
    ExprObj v = element(e);
    std::vector<size_t> pos, body;
    locate(e, pos);
    const bool was_cmp = flat_cmp(e);
    if (was_cmp)
        cmps->bodies.locate(e, body);
    ExprObj &b = make_box(e, std::move(v));
    // The flat copy is now unused; marking it removed cannot fail.
    drop_flat(e, pos);
    if (was_cmp) {
        cmps->bodies.drop_flat(e, body);
        cmps->forget(e);
    }
    return b;
}

void ExprArray::undo_pushes(size_t mark, bool order0) noexcept {
    // Walks back from the last term, so each chained term pops the tail_prev entry it pushed and
    // restores tail_last[e] to the term before it.
    for (size_t t = terms.size(); t-- > mark;) {
        const uint32_t e = owner[t];
        --count[e];
        if (indexed) {
            --tail[e];
            // Only terms below linked were chained; later ones have no tail_prev entry.
            if (t < linked) {
                tail_last[e] = tail_prev.back();
                tail_prev.pop_back();
            }
        }
    }
    if (linked > mark)
        linked = mark;
    terms.truncate(mark, terms.constant);
    owner.resize(mark);
    in_order = order0;
}

void ExprArray::retire(uint64_t e, const std::vector<size_t> &old, size_t mark) noexcept {
    for (size_t t : old)
        owner[t] = kDead;
    // dead is kept in step so that group() knows a sort is needed to drop the removed terms.
    dead += old.size();
    count[e] -= static_cast<uint32_t>(old.size());
    if (!old.empty()) {
        in_order = false;
        // locate gave every live term, so only the terms pushed from mark on remain; they all lie
        // past the index and form the element's whole tail.
        if (indexed)
            tail[e] = count[e]; // what is left was pushed after the index
    }
    if (!indexed || tail_last.empty())
        return;
    // The chain ends before the old terms (linked only if a read ran since
    // the pushes from `mark` on).
    const uint64_t base = start[size()];
    // Example: when mark equals the store's size, no term is at or above mark, so tail_last[e]
    // itself becomes kDead.
    uint32_t *link = &tail_last[e];
    while (*link != kDead && *link >= mark)
        link = &tail_prev[*link - base];
    *link = kDead;
}

void ExprArray::set(uint64_t e, const ExprObj &v) {
    // The copy comes first: if it throws, the element is untouched.
    ExprObj c(false);
    c.poly = v.poly;
    if (v.extra)
        c.extra = std::make_unique<Extra>(*v.extra);
    if (boxed(e)) {
        box[e]->poly.swap(c.poly);
        box[e]->extra.swap(c.extra);
        return;
    }
    // flat means plain or a comparison in its own form; to_cmp means only the latter; was_cmp
    // means the element is a flat comparison now.
    const bool flat = !c.extra || stored_flat(c);
    const bool to_cmp = c.extra != nullptr && flat, was_cmp = flat_cmp(e);
    // The side store is made before the old positions are taken, so a failure here leaves nothing
    // changed.
    if (to_cmp)
        flat_cmps();
    ExprArray *bodies = cmps ? &cmps->bodies : nullptr;
    std::vector<size_t> old, old_body;
    // The old positions are taken before pushing, so they never include the new terms.
    locate(e, old);
    if (was_cmp)
        bodies->locate(e, old_body);
    // The store sizes and order flags at this point are the rollback points for both stores.
    const size_t mark = terms.size(), body_mark = bodies ? bodies->terms.size() : 0;
    const bool order0 = in_order, body_order0 = bodies && bodies->in_order;
    // A non-plain value goes into a new box; its old flat terms are retired below.
    if (!flat) {
        make_box(e, std::move(c));
    } else {
        try {
            for (size_t t = 0; t < c.poly.size(); ++t)
                push(e, c.poly.coef[t], c.poly.lits(t), c.poly.degree(t));
            if (to_cmp) {
                const Poly &b = c.extra->items[0].body;
                for (size_t t = 0; t < b.size(); ++t)
                    bodies->push(e, b.coef[t], b.lits(t), b.degree(t));
            }
        } catch (...) {
            // The rollback undoes the body store first, then this one, each back to its mark.
            if (to_cmp)
                bodies->undo_pushes(body_mark, body_order0);
            undo_pushes(mark, order0);
            throw;
        }
    }
    // Nothing below can fail (values are swapped in, never copied).
    retire(e, old, mark);
    // The new constant is swapped in, not copied; a boxed element's flat constant is zeroed.
    if (flat)
        std::swap(konst[e], c.poly.constant);
    else
        konst[e] = 0;
    if (was_cmp) {
        bodies->retire(e, old_body, body_mark);
        bodies->konst[e] = 0;
        cmps->forget(e);
    }
    // note() swaps the new bounds out of the copied item.
    if (to_cmp) {
        Item &it = c.extra->items[0];
        std::swap(bodies->konst[e], it.body.constant);
        cmps->note(e, it);
    }
}

void ExprArray::swap_store(ExprArray &o) noexcept {
    // These are swaps only: box and pool stay with this array.
    terms.swap(o.terms);
    owner.swap(o.owner);
    konst.swap(o.konst);
    count.swap(o.count);
    start.swap(o.start);
    tail.swap(o.tail);
    std::swap(indexed, o.indexed);
    std::swap(in_order, o.in_order);
    tail_last.swap(o.tail_last);
    tail_prev.swap(o.tail_prev);
    std::swap(linked, o.linked);
    std::swap(dead, o.dead);
    cmps.swap(o.cmps);
}

size_t ExprArray::bytes() const {
    // An estimate from capacities: 4 bytes per uint32_t entry, and 8 per uint64_t entry and per
    // box pointer on the 64-bit builds.
    size_t b = terms.bytes() + owner.capacity() * 4 + konst.capacity() * sizeof(energy_t) +
               count.capacity() * 4 + start.capacity() * 8 + tail.capacity() * 4 + box.capacity() * 8 +
               (tail_last.capacity() + tail_prev.capacity()) * 4;
    // Each box counts its object and its polynomial's bytes.
    for (const ExprObj &x : pool)
        b += sizeof(ExprObj) + x.poly.bytes();
    // lo's capacity is counted twice, once for lo and once for hi; is takes one byte per entry.
    if (cmps)
        b += sizeof(FlatCmps) + cmps->bodies.bytes() + cmps->lo.capacity() * 2 * sizeof(energy_t) +
             cmps->is.capacity();
    return b;
}

} // namespace zolvo::core
